// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ArchiveChannel.h"
#include "ArchiveDatabase.h"
#include "ChannelDetailsCache.h"
#include "ChannelListCache.h"
#include "PlaylistCache.h"

#include <QByteArray>
#include <QList>

#include <memory>

// The lists of one state of the catalogue: the channel list and the
// playlist, each answer in both forms with its digests. Made on a thread of
// its own from the channels read, then handed to the thread that serves the
// lists, which alone uses it from then on (it keeps the answers it makes
// later in it).
struct ListSnapshot
{
    // The choices to have ready in a new snapshot: those asked for lately.
    struct Warm
    {
        QList<std::pair<bool, QList<QByteArray>>> lists; // adult, left-out categories
        bool playlists = false; // whether anyone asks for playlists at all
        QList<PlaylistCache::Choice> playlistChoices;
    };

    ArchiveDatabase::Generations generations;
    ChannelListCache list;
    // The details of each list, by the key of the list's choice.
    ChannelDetailsCache details;
    AnswerCache detailsAnswers { ChannelDetailsCache::MaxAnswers };
    // Its entries carry the details.
    PlaylistCache playlist;

    ListSnapshot() = default;
    ListSnapshot(const ListSnapshot&) = delete; // the playlist points into it
    ListSnapshot& operator=(const ListSnapshot&) = delete;

    static std::shared_ptr<ListSnapshot> build(const QList<ArchiveChannel>& channels,
        const ArchiveDatabase::Generations& generations, const Warm& warm);
};
