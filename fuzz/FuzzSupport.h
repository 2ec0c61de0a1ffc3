// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Helpers of the fuzz targets. A finding is a crash or a sanitizer report;
// a target aborts on purpose (FUZZ_CHECK) only where a reader breaks a
// promise of its own.

// Readers that take a file read the input from this folder: in memory when
// the system offers it, so that millions of runs cost the disk nothing.
QString fuzzFolder();

// Writes the input into the file, replacing it. A failure to write is a
// broken setup, not a finding, and ends the run.
void writeFuzzInput(const QString& path, const uint8_t* data, size_t size);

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
