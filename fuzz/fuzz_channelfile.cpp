// SPDX-License-Identifier: GPL-3.0-or-later
// channels.dat: a downloaded list (or a damaged file) as the program
// unscrambles and reads it at start, shows it, and writes it back at exit.
// The input is the plain text; it is scrambled and unscrambled in memory,
// which takes nothing from the search (scrambling maps texts of one length
// one to one) and lets mutations work on lines and fields. The odd-length
// inputs load with adult content on.

#include "FuzzSupport.h"

#include "catalogue/ChannelCatalogue.h"
#include "catalogue/ChannelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray plain = fuzzBytes(data, size);
    FUZZ_CHECK(scrambled(scrambled(plain)) == plain);
    ChannelCatalogue catalogue;
    catalogue.load(plain, size % 2 == 1);
    for (qsizetype i = 0; i < catalogue.size(); ++i) {
        const Channel channel = catalogue.channel(i);
        FUZZ_CHECK(!channel.name.contains('\n') && !channel.country.contains('|'));
        (void)catalogue.country(i);
    }
    (void)catalogue.countryNames();
    // What the program writes at exit reads back as the same catalogue.
    const QByteArray written = catalogue.serialize();
    ChannelCatalogue again;
    again.load(written, true);
    FUZZ_CHECK(again.serialize() == written);
    return 0;
}
