// SPDX-License-Identifier: GPL-3.0-or-later
// config.ini as a user may have edited it, or a disk may have damaged it:
// read at start, and written back at exit from what was read.

#include "FuzzSupport.h"

#include "core/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString input = fuzzFolder() + QStringLiteral("/config.ini");
    static const QString output = fuzzFolder() + QStringLiteral("/config-written.ini");
    writeFuzzInput(input, data, size);
    Settings settings = loadSettings(input);
    readStoredLastDownload(input);
    saveSettings(settings, WindowSnapshot(), output);
    return 0;
}
