// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListSnapshot.h"

// Turns the channels read into ready answers in the order they depend on each other: the channel
// list first, then the details prepared from each list's plain form, then the playlist, which
// takes the list's lines and a pointer to the details. Answers are kept under the key of their
// choice.
std::shared_ptr<ListSnapshot> ListSnapshot::build(
    const QList<ArchiveChannel>& channels, const ArchiveDatabase::Generations& generations, const Warm& warm)
{
    auto snapshot = std::make_shared<ListSnapshot>();
    snapshot->generations = generations;
    ChannelListCache& list = snapshot->list;
    list.rebuild(channels);
    // The two lists every program asks for unless its user left out
    // categories: with and without adult channels.
    QList<std::pair<bool, QList<QByteArray>>> lists { { false, {} }, { true, {} } };
    for (const auto& choice : warm.lists) {
        if (!lists.contains(choice))
            lists.append(choice);
    }
    snapshot->details.rebuild(channels);
    // The program asks for the details of the list it got.
    for (const auto& [adult, leftOut] : lists) {
        const ChannelListCache::Choice choice = list.choose(adult, leftOut);
        if (!list.find(choice))
            list.keep(choice, list.prepare(choice));
        if (!snapshot->detailsAnswers.find(choice.key))
            snapshot->detailsAnswers.keep(choice.key, snapshot->details.prepare(list.find(choice)->plain));
    }
    // The playlist holds on to this pointer, so it has to be the details inside the same snapshot.
    snapshot->playlist.rebuild(list.allLines(), &snapshot->details);
    if (warm.playlists) {
        PlaylistCache& playlist = snapshot->playlist;
        // Has to come before keyOf(), which would otherwise take each named country or category
        // for an unknown one.
        playlist.makeEntries();
        QList<PlaylistCache::Choice> choices { PlaylistCache::Choice() };
        choices += warm.playlistChoices;
        for (const PlaylistCache::Choice& choice : choices) {
            const QByteArray key = playlist.keyOf(choice);
            if (!playlist.find(key))
                playlist.keep(key, playlist.prepare(choice));
        }
    }
    return snapshot;
}
