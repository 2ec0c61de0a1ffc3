// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// Makes a temporary folder and a Qt application at most once per process, as function statics, and
// aborts on a failed check.
QString fuzzFolder()
{
    static const QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/telvoran-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/telvoran-fuzz-XXXXXX"));
    if (!folder.isValid()) {
        std::fprintf(stderr, "fuzz: cannot make a temporary folder\n");
        std::abort();
    }
    return folder.path();
}

void startFuzzApplication()
{
    // Static because QCoreApplication keeps using argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication application(argc, argv);
}

void fuzzCheckFailed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "fuzz: %s:%d: the reader broke its promise: %s\n", file, line, condition);
    // Abort runs no static destructors, so a folder made by fuzzFolder() stays on disk.
    std::abort();
}
