// SPDX-License-Identifier: GPL-3.0-or-later
// A playlist file or download, as "Import playlist..." and the archive's
// import read it: whatever comes in, the entries handed out are fit for a
// channel line, and what the program writes from them reads back the same.

#include "FuzzSupport.h"

#include "catalogue/M3uPlaylist.h"

#include <algorithm>

namespace {
bool fitsChannelLine(const QByteArray& text)
{
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '|')
            return false;
    }
    return true;
}

bool isBareNumber(const QByteArray& text)
{
    return !text.isEmpty() && text != "0"
        && std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; });
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    const M3u::ReadResult result = M3u::read(bytes);
    FUZZ_CHECK(result.entries.size() <= M3u::MaxEntries);
    if (result.error != M3u::ReadResult::Error::None)
        FUZZ_CHECK(result.entries.isEmpty());

    QByteArray written = M3u::header();
    qsizetype previousLine = 0;
    for (const M3u::Entry& entry : result.entries) {
        FUZZ_CHECK(!entry.name.isEmpty());
        FUZZ_CHECK(fitsChannelLine(entry.name));
        FUZZ_CHECK(M3u::isAcceptedStreamAddress(entry.address));
        FUZZ_CHECK(!entry.address.contains('|'));
        FUZZ_CHECK(entry.line > previousLine);
        previousLine = entry.line;
        for (const auto& [key, value] : entry.attributes) {
            FUZZ_CHECK(!key.isEmpty());
            FUZZ_CHECK(fitsChannelLine(value));
        }
        for (int field = 0; field < ChannelDetails::FieldCount; ++field) {
            const auto which = ChannelDetails::Field(field);
            FUZZ_CHECK(Details::acceptedDetail(which, entry.details[which]) == entry.details[which]);
        }
        const Channel channel = M3u::channelFromEntry(entry, "Unknown");
        FUZZ_CHECK(fitsChannelLine(channel.category) && fitsChannelLine(channel.country));
        FUZZ_CHECK(M3u::appendChannel(&written, channel, false, entry.details));
    }

    // The program's own playlist of those channels gives every one of them
    // back, by name and address. (A line it writes can outgrow the longest
    // one read, by the attributes it adds, so only smaller lists are held to
    // that.)
    if (written.size() > M3u::MaxLineBytes)
        return 0;
    const M3u::ReadResult again = M3u::read(written);
    FUZZ_CHECK(again.skippedTotal() == 0);
    FUZZ_CHECK(again.entries.size() == result.entries.size());
    for (qsizetype i = 0; i < again.entries.size(); ++i) {
        FUZZ_CHECK(again.entries[i].name == result.entries[i].name);
        FUZZ_CHECK(again.entries[i].address == result.entries[i].address);
        // Attribute values lose their double quotes; the rest comes back,
        // but for a guide id that is a bare number: in the program's own
        // lists a number there is the channel's number in the archive.
        ChannelDetails details = result.entries[i].details;
        if (!details.tvgId.contains('"') && !details.logo.contains('"') && !details.quality.contains('"')
            && !details.labels.contains('"') && !details.languages.contains('"')) {
            ChannelDetails readAgain = again.entries[i].details;
            if (isBareNumber(details.tvgId)) {
                FUZZ_CHECK(readAgain.tvgId.isEmpty());
                details.tvgId.clear();
            }
            FUZZ_CHECK(readAgain == details);
        }
    }
    return 0;
}
