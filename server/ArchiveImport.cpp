// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveImport.h"

#include "ByteSplit.h"
#include "catalogue/Channel.h"
#include "catalogue/ChannelDetailsStore.h"

#include <QHash>
#include <QSet>

namespace ArchiveImport {
// Channel files, details files and playlists are turned into lists for an import, with counts of
// what was left out; nothing here writes to the archive. The two readers work on raw bytes and
// pass over bad lines rather than stop at them. mergePlaylist compares entries with the known
// channels by stream address and gives back whole channels, not differences.
ChannelFile readChannelFile(QByteArrayView bytes)
{
    ChannelFile file;
    for (QByteArrayView line : splitBytes(bytes, '\n')) {
        if (line.isEmpty() || line == "\r")
            continue;
        const ArchiveChannel channel = parseChannelLine(line);
        // The tests run in this order, so a line that is both incomplete and too long counts only
        // as skipped.
        if (channel.name.isEmpty() || !channel.streamUrl.contains("://"))
            ++file.skipped;
        else if (!fitsFieldLimits(channel))
            ++file.oversized;
        else
            file.channels.append(channel);
    }
    return file;
}

DetailsFile readDetailsFile(QByteArrayView bytes)
{
    DetailsFile file;
    ChannelDetailsStore store;
    const ChannelDetailsStore::ReadReport report = store.read(bytes, ChannelDetailsStore::Source::Archive);
    if (report.error != ChannelDetailsStore::ReadReport::Error::None) {
        file.isDetails = false;
        return file;
    }
    file.skippedLines = report.skippedLines;
    file.refusedValues = report.refusedValues;
    for (const auto& [id, details] : store.archiveDetails()) {
        const qint64 channelId = parseStrictId(id);
        if (channelId > 0)
            file.details.append({ channelId, details });
        else
            ++file.notArchiveIds;
    }
    return file;
}

PlaylistMerge mergePlaylist(
    const QList<ArchiveChannel>& known, const QList<M3u::Entry>& entries, QByteArrayView defaultCountry)
{
    QHash<QByteArray, qsizetype> knownStreams;
    // value() gives back an index already stored, so the first channel wins: if channels 2 and 5
    // share an address, the insert for 5 writes 2 again.
    for (qsizetype i = 0; i < known.size(); ++i)
        knownStreams.insert(known[i].streamUrl, knownStreams.value(known[i].streamUrl, i));
    QSet<QByteArray> seen;
    PlaylistMerge merge;
    for (const M3u::Entry& entry : entries) {
        if (seen.contains(entry.address)) {
            ++merge.repeated;
            continue;
        }
        // Marked before the size check: when the first entry proves oversized, a later one with
        // its address still counts as repeated.
        seen.insert(entry.address);
        const auto match = knownStreams.constFind(entry.address);
        const bool isKnown = match != knownStreams.constEnd();
        Channel channel;
        if (isKnown) {
            // Starts from the known channel, so what applyEntry does not set keeps its old value.
            channel = programChannel(known[*match]);
            M3u::applyEntry(&channel, entry, defaultCountry);
        } else {
            channel = M3u::channelFromEntry(entry, defaultCountry);
        }
        ArchiveChannel stored = archiveChannel(channel);
        stored.id = isKnown ? known[*match].id : 0;
        // What the entry says of the details, over what the channel had.
        stored.details = isKnown ? known[*match].details : ChannelDetails();
        for (int field = 0; field < ChannelDetails::FieldCount; ++field) {
            const auto which = ChannelDetails::Field(field);
            // An empty detail leaves the old one, so a playlist can add or replace details but not
            // remove them.
            if (!entry.details[which].isEmpty())
                stored.details[which] = entry.details[which];
        }
        // Checked on the merged channel, so texts kept from the known one count too.
        if (fitsFieldLimits(stored))
            merge.channels.append(stored);
        else
            ++merge.oversized;
    }
    return merge;
}
}
