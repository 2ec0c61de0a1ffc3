// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaylistTransfer.h"

#include "ChannelDetailsStore.h"
#include "ChannelList.h"

#include <QSet>

namespace PlaylistTransfer {

// The indices go straight to the catalogue, so they must be valid for it; one given twice is
// written twice. Each adds to one of the two counters, so written plus leftOut equals
// channels.size().
ExportResult exportChannels(const ChannelCatalogue& catalogue, const std::vector<qsizetype>& channels,
    const ChannelDetailsStore* details)
{
    ExportResult result;
    result.playlist = M3u::header();
    for (qsizetype index : channels) {
        const ChannelDetails extra = details ? details->details(catalogue, index) : ChannelDetails();
        if (M3u::appendChannel(&result.playlist, catalogue.channel(index), false, extra))
            ++result.written;
        else
            ++result.leftOut;
    }
    return result;
}

ImportReport importAsFavorites(
    ChannelList& list, const M3u::ReadResult& playlist, ChannelDetailsStore* details)
{
    ImportReport report;
    report.refusedAddresses = playlist.skippedFor(M3u::Skip::UnsupportedAddress).count;
    // The skips for every other reason, entries beyond the channel limit among them.
    report.brokenLines = playlist.skippedTotal() - report.refusedAddresses;

    const ChannelCatalogue& catalogue = list.catalogue();
    QSet<QByteArray> knownAddresses;
    knownAddresses.reserve(catalogue.size() + playlist.entries.size());
    for (qsizetype i = 0; i < catalogue.size(); ++i)
        knownAddresses.insert(catalogue.text(i, ChannelCatalogue::StreamUrl).toByteArray());

    QList<Channel> added;
    for (const M3u::Entry& entry : playlist.entries) {
        if (knownAddresses.contains(entry.address)) {
            ++report.alreadyInCatalogue;
            continue;
        }
        // Noted at once, so that a second entry with the same address counts as known: a new
        // address listed twice gives added 1 and alreadyInCatalogue 1.
        knownAddresses.insert(entry.address);
        // Stored by address, because all channels added here share LocalChannelId.
        if (details)
            details->setLocalDetails(entry.address, entry.details);
        Channel channel = M3u::channelFromEntry(entry, UnknownCountry);
        channel.id = LocalChannelId;
        added.append(std::move(channel));
    }
    report.added = added.size();
    // Added in one call after the loop; an import that brings nothing new leaves the list
    // untouched.
    if (!added.isEmpty())
        list.addLocalFavorites(added);
    return report;
}

}
