// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Reads and writes whole files, by full path or by a name inside a test's temporary folder; the
// class members resolve the name and pass it on.
bool writeWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write, say 3 of 5 bytes, counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TempDataDir::writeFile(const QString& name, const QByteArray& bytes) const
{
    return writeWholeFile(filePath(name), bytes);
}

QByteArray TempDataDir::readFile(const QString& name) const
{
    return readWholeFile(filePath(name));
}

bool TempDataDir::exists(const QString& name) const
{
    return QFileInfo::exists(filePath(name));
}
