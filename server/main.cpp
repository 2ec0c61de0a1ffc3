// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveCommandLine.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("telvoran-archive"));
    QFile out;
    QFile err;
    // Unbuffered, so what is written to either stream goes out at once and is not held back in
    // QFile.
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered);
    // Both files are declared before commandLine, so they outlive it.
    ArchiveCommandLine commandLine(&out, &err);
    return commandLine.run(QCoreApplication::arguments());
}
