// SPDX-License-Identifier: GPL-3.0-or-later
// channels.dat: a downloaded list (or a damaged file) as the program
// unscrambles and reads it at start, shows it, and writes it back at exit.
// The input is the plain text; it is scrambled on the way to the file, which
// takes nothing from the search, since scrambling maps texts of one length
// one to one, and lets mutations work on lines and fields.

#include "FuzzSupport.h"

#include "catalogue/ChannelCatalogue.h"
#include "catalogue/ChannelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = fuzzFolder() + QStringLiteral("/channels.dat");
    const QByteArray file = scrambled(fuzzBytes(data, size));
    writeFuzzInput(path, reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
    QByteArray plain;
    if (!readChannelFile(path, &plain))
        return 0;
    FUZZ_CHECK(plain == fuzzBytes(data, size));
    for (const bool adult : { false, true }) {
        ChannelCatalogue catalogue;
        catalogue.load(plain, adult);
        for (qsizetype i = 0; i < catalogue.size(); ++i) {
            const Channel channel = catalogue.channel(i);
            (void)catalogue.country(i);
        }
        (void)catalogue.countryNames();
        // What the program writes at exit reads back as the same catalogue.
        const QByteArray written = catalogue.serialize();
        ChannelCatalogue again;
        again.load(written, true);
        FUZZ_CHECK(again.serialize() == written);
    }
    return 0;
}
