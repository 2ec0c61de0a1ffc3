// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GuideStore.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <vector>

// The guide's answers: the program's guide file for a country, for a list
// of channels or for every channel, and XMLTV for other players. The
// archive holds every schedule packed, as the import packed it, so an
// answer is put together from the packed pieces on its first request after
// the guide or the catalogue changed, and kept with an entity tag that
// names its content.
class GuideCache
{
public:
    static constexpr int MaxAnswers = 64;
    // More channels than a list of favourites holds are asked for by
    // country or as a whole.
    static constexpr int MaxChannelIds = 5000;

    struct Choice
    {
        bool adult = false;
        QByteArray country; // empty: every country
        bool byChannels = false;
        QList<qint64> channels; // with byChannels
    };

    struct Answer
    {
        QByteArray gzip;
        QByteArray entityTag; // quoted, as ETag gives it
    };

    bool isLoaded() const { return m_loaded; }
    // Reads every schedule's packed pieces and forgets the answers made.
    bool load(GuideStore& store);
    // The same with schedules read elsewhere (on the database's thread).
    void adopt(std::vector<GuideStore::PackedSchedule> schedules);
    void clear();

    Answer document(const Choice& choice);
    Answer xmltv(const Choice& choice);
    // The answer unpacked, for a client that takes no gzip.
    static QByteArray unpacked(const QByteArray& gzip);

    // Whether an If-None-Match header names the tag.
    static bool matchesEntityTag(QByteArrayView ifNoneMatch, QByteArrayView entityTag);

private:
    struct Selected
    {
        size_t schedule;
        QList<qint64> channels;
    };

    QByteArray keyOf(const Choice& choice, bool xmltv) const;
    std::vector<Selected> select(const Choice& choice) const;
    const Answer& remember(const QByteArray& key, Answer answer);

    bool m_loaded = false;
    std::vector<GuideStore::PackedSchedule> m_schedules;
    QHash<QByteArray, Answer> m_answers;
    QList<QByteArray> m_order;
};
