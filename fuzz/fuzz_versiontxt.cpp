// SPDX-License-Identifier: GPL-3.0-or-later
// version.txt on the maker's site, as the update check reads it.

#include "FuzzSupport.h"

#include "update/UpdateFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const VersionAnnouncement announcement = VersionAnnouncement::parse(fuzzBytes(data, size));
    FUZZ_CHECK(!announcement.version.contains('|') && !announcement.digest.contains('|'));
    return 0;
}
