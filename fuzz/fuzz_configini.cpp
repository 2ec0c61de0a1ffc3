// SPDX-License-Identifier: GPL-3.0-or-later
// config.ini as the program reads it at start and writes it at exit. The
// file is read and written in memory, as the readers and the writer see
// it: a run costs no disk. Whatever the file holds, what the program writes
// from it reads back as the same settings, and every position it keeps is
// one that shows something.

#include "FuzzSupport.h"

#include "core/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Settings settings = settingsFromText(fuzzBytes(data, size));
    FUZZ_CHECK(settings.LastCountry >= 0 && settings.LastCountry <= Settings::MaximumCountryPosition);
    FUZZ_CHECK(settings.HideableWidth >= 0 && settings.HideableWidth <= 10);
    const WindowSnapshot window;
    const QByteArray written = settingsText(settings, window);
    FUZZ_CHECK(written.endsWith("\r\n"));
    FUZZ_CHECK(settingsText(settingsFromText(written), window) == written);
    return 0;
}
