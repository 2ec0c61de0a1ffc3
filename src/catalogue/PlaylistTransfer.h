// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "M3uPlaylist.h"

#include <QByteArray>

#include <vector>

class ChannelCatalogue;
class ChannelDetailsStore;
class ChannelList;

// Channel lists between the program and other players: the rows a user sees
// become a playlist, and a playlist from anywhere becomes favourites.
namespace PlaylistTransfer {

struct ExportResult
{
    QByteArray playlist;
    qsizetype written = 0;
    // Channels whose address no player should be sent to (a local file, a
    // script), which the playlist leaves out.
    qsizetype leftOut = 0;
};

// The channels of the catalogue at these indices, in this order, with their
// details where the store has them.
ExportResult exportChannels(const ChannelCatalogue& catalogue, const std::vector<qsizetype>& channels,
    const ChannelDetailsStore* details = nullptr);

// Channels a playlist brought and why the rest stayed out.
struct ImportReport
{
    qsizetype added = 0;
    // The catalogue plays that address already, or the list gave it before.
    qsizetype alreadyInCatalogue = 0;
    qsizetype refusedAddresses = 0;
    // Lines that are no channel: too long, not text, without a name or an address.
    qsizetype brokenLines = 0;
};

// The country of an entry that names none, as the submission form has it.
inline constexpr char UnknownCountry[] = "Unknown";

// Every entry whose address the catalogue does not have joins it as a
// channel of this machine (like a submitted one) and becomes a favourite;
// the store keeps what the entry says beyond a channel line.
ImportReport importAsFavorites(
    ChannelList& list, const M3u::ReadResult& playlist, ChannelDetailsStore* details = nullptr);

}
