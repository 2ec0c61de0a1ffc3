// SPDX-License-Identifier: GPL-3.0-or-later
// recent.dat, the channels watched last: whatever the file holds, the
// channels read from it are written back as one line each and read back
// the same, so that a damaged file never grows worse at the next save.

#include "FuzzSupport.h"

#include "catalogue/RecentChannels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<RecentChannel> parsed = RecentChannels::parse(fuzzBytes(data, size));
    const QByteArray written = RecentChannels::serialize(parsed);
    FUZZ_CHECK(written.count('\n') == parsed.size());
    FUZZ_CHECK(RecentChannels::parse(written) == parsed);
    return 0;
}
