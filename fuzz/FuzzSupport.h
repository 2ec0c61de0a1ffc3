// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Helpers of the fuzz targets. A finding is a crash or a sanitizer report;
// a target aborts on purpose (FUZZ_CHECK) only where a reader breaks a
// promise of its own.

// A folder for the files a target needs besides its input (the archive's
// streams): in memory when the system offers it. The inputs themselves go
// to the readers in memory; a run that writes files tries far fewer.
QString fuzzFolder();

inline QByteArray fuzzBytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The application object that loading Qt's plugins (the SQL drivers) needs.
void startFuzzApplication();

void fuzzCheckFailed(const char* condition, const char* file, int line);
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            fuzzCheckFailed(#condition, __FILE__, __LINE__);                                                 \
    } while (false)
