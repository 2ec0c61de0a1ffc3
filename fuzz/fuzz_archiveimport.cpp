// SPDX-License-Identifier: GPL-3.0-or-later
// What "telvoran-archive import" reads before it touches the archive: a
// plain channel file, a details file, and a playlist merged into a
// catalogue. The input is read as each of them. Whatever it holds, every
// channel that would join the archive fits the archive's limits and its
// channel lines, and a merge keeps the ids of the channels it knows.

#include "FuzzSupport.h"

#include "ArchiveImport.h"
#include "catalogue/M3uPlaylist.h"

namespace {
bool fitsLine(const QByteArray& text, qsizetype limit)
{
    if (text.size() > limit)
        return false;
    for (const char c : text) {
        if (c == '|' || c == '\n' || c == '\r' || c == '\0')
            return false;
    }
    return true;
}

bool fitsArchive(const ChannelFields& channel)
{
    return fitsLine(channel.name, FieldLimit::Name) && fitsLine(channel.streamUrl, FieldLimit::StreamUrl)
        && fitsLine(channel.mediaType, FieldLimit::MediaType)
        && fitsLine(channel.homepage, FieldLimit::Homepage) && fitsLine(channel.country, FieldLimit::Country)
        && fitsLine(channel.category, FieldLimit::Category) && fitsLine(channel.comment, FieldLimit::Comment);
}

QList<ArchiveChannel> knownChannels()
{
    QList<ArchiveChannel> known;
    for (const char* line : { "1|Alpha News|http://a.example/1|300|mp||Germany|News||0|0|0|0|0|0|0",
             "2|Beta Kids|http://b.example/2|0|mp||Germany|Children||0|0|0|0|0|0|0",
             "3|Gamma|http://b.example/2|150|rp||France|Cable||2|7|0|1|0|0|0" })
        known.append(parseChannelLine(line));
    return known;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QList<ArchiveChannel> known = knownChannels();
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const ArchiveImport::ChannelFile file = ArchiveImport::readChannelFile(bytes);
    for (const ArchiveChannel& channel : file.channels) {
        FUZZ_CHECK(fitsArchive(channel));
        FUZZ_CHECK(!channel.name.isEmpty() && channel.streamUrl.contains("://"));
        // What the archive serves of it reads back as the same channel.
        QByteArray line = channelLine(channel);
        line.chop(1);
        FUZZ_CHECK(static_cast<const ChannelFields&>(parseChannelLine(line)) == channel);
    }

    const ArchiveImport::DetailsFile details = ArchiveImport::readDetailsFile(bytes);
    if (!details.isDetails)
        FUZZ_CHECK(details.details.isEmpty());
    for (const auto& [id, channelDetails] : details.details)
        FUZZ_CHECK(id > 0);

    const M3u::ReadResult playlist = M3u::read(QByteArray(bytes.data(), bytes.size()));
    const ArchiveImport::PlaylistMerge merge
        = ArchiveImport::mergePlaylist(known, playlist.entries, "Unknown");
    FUZZ_CHECK(merge.channels.size() + merge.repeated + merge.oversized <= playlist.entries.size());
    for (const ArchiveChannel& channel : merge.channels) {
        FUZZ_CHECK(fitsArchive(channel));
        if (channel.id == 0)
            continue;
        // A known address keeps the first known channel's id.
        const auto first = std::find_if(known.cbegin(), known.cend(),
            [&](const ArchiveChannel& k) { return k.streamUrl == channel.streamUrl; });
        FUZZ_CHECK(first != known.cend() && first->id == channel.id);
    }
    return 0;
}
