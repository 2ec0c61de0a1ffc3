// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnswerCache.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

#include <vector>

class ChannelDetailsCache;

// The catalogue as an extended M3U playlist, for any player: the whole of
// it or one country's or one category's channels, adult channels only when
// asked for, each entry with the channel's rating and flag counts. Built
// from the channel list's lines on the first request after the catalogue
// changed, so a server that is never asked for a playlist never builds one.
class PlaylistCache
{
public:
    static constexpr int MaxAnswers = 64;

    struct Choice
    {
        bool adult = false;
        QByteArray country; // empty: every country
        QByteArray category; // empty: every category
        // Channels to leave out (the streams that fail for everyone), and
        // a number that changes whenever the set does.
        QSet<qint64> leaveOut;
        quint64 leaveOutRevision = 0;
        // The XMLTV guide of these channels, named in the header for the
        // players that read a guide from there; empty: none.
        QByteArray guideAddress;
        bool operator==(const Choice&) const = default;
    };

    // The playlist's first line, naming its guide.
    static QByteArray guideHeader(const QByteArray& guideAddress);
    static QByteArray withGuideHeader(QByteArray playlist, const Choice& choice);

    // channelLines: the catalogue as a plain channel file; details: where
    // the channels' details are, which the entries carry too.
    void rebuild(const QByteArray& channelLines, const ChannelDetailsCache* details = nullptr);
    QByteArray answer(const Choice& choice, bool acceptGzip = false, bool* gzipped = nullptr);

    // The same in steps, for a server that makes answers on another thread
    // than the one that serves them (see ChannelListCache): the entries are
    // made once by makeEntries(), then answers by key.
    void makeEntries();
    bool hasEntries() const { return m_prepared; }
    QByteArray keyOf(const Choice& choice) const;
    const AnswerCache::Forms* find(const QByteArray& key) const { return m_answers.find(key); }
    AnswerCache::Forms prepare(const Choice& choice) const;
    void keep(const QByteArray& key, AnswerCache::Forms forms) { m_answers.keep(key, std::move(forms)); }

private:
    struct Entry
    {
        qsizetype offset = 0;
        qsizetype length = 0;
        bool adult = false;
        int country = 0;
        int category = 0;
        qint64 channelId = 0;
    };
    static constexpr int Any = -1;
    static constexpr int Unknown = -2;

    int indexOf(const QHash<QByteArray, int>& keys, const QByteArray& text) const;
    QByteArray assemble(const Choice& choice) const;

    QByteArray m_channelLines;
    const ChannelDetailsCache* m_details = nullptr;
    bool m_prepared = false;
    QByteArray m_entries;
    std::vector<Entry> m_index;
    QHash<QByteArray, int> m_countries;
    QHash<QByteArray, int> m_categories;
    AnswerCache m_answers { MaxAnswers };
};
