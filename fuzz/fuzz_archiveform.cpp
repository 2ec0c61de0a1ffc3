// SPDX-License-Identifier: GPL-3.0-or-later
// What telvoran-archive reads from its clients and moderators besides the
// HTTP request itself: URL-encoded forms and queries, the category filter of
// the channel list, the Accept-Encoding header, and channel lines of the
// files that "import" reads.

#include "FuzzSupport.h"

#include "ArchiveChannel.h"
#include "ChannelListCache.h"
#include "FormFields.h"
#include "Gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));

    const FormFields form(input);
    for (const char* key : { "id", "rating", "flag", "name", "stream", "bitrate", "type", "homepage",
             "country", "genre", "comment", "adult", "filter", "channel", "page" }) {
        const QByteArray value = form.value(key);
        FUZZ_CHECK(value.size() <= input.size());
        ChannelListCache::parseFilter(value);
        const qint64 id = parseStrictId(value);
        FUZZ_CHECK(id >= 0);
    }
    FUZZ_CHECK(FormFields::percentDecode(input).size() <= input.size());
    acceptsGzip(input);

    // An imported line is stored as read and exported as written: reading
    // the written line must give the same channel.
    const ArchiveChannel channel = parseChannelLine(input);
    const QByteArray line = channelLine(channel);
    FUZZ_CHECK(line.endsWith('\n') && line.count('\n') == 1);
    FUZZ_CHECK(parseChannelLine(QByteArrayView(line).chopped(1)) == channel);
    FUZZ_CHECK(cleanText(channel.name) == channel.name);
    return 0;
}
