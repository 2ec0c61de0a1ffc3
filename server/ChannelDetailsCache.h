// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnswerCache.h"
#include "ArchiveChannel.h"

#include <QByteArray>
#include <QHash>

// The details of the listed channels, as the program downloads them beside
// the channel list: for a channel list as get3.php answers it, the details
// line of each of its channels that has any, after a line naming the list
// they were made for. Built once per state of the catalogue; an answer is
// made on its first request and then served as it stands, with a tag that
// changes whenever the answer does.
class ChannelDetailsCache
{
public:
    static constexpr int MaxAnswers = 32;

    void rebuild(const QList<ArchiveChannel>& channels);

    struct Answer
    {
        QByteArray body;
        bool gzipped = false;
        QByteArray digest; // for Repr-Digest, of the form sent
        QByteArray tag; // for ETag: the same for the gzip and the plain form
    };
    // plainList: the channel list of the request's choice of adult content
    // and categories, unpacked.
    Answer answer(const QByteArray& plainList, bool acceptGzip);

    // The same answer in both forms, made without keeping it (const: any
    // thread may make it while the cache is only read).
    AnswerCache::Forms prepare(const QByteArray& plainList) const;

    // The details of a channel of the catalogue; empty when it has none.
    ChannelDetails detailsOf(qint64 channelId) const { return m_details.value(channelId); }

private:
    QByteArray assemble(const QByteArray& plainList, const QByteArray& identity) const;

    QHash<qint64, ChannelDetails> m_details;
    AnswerCache m_answers { MaxAnswers };
};
