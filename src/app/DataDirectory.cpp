// SPDX-License-Identifier: GPL-3.0-or-later
#include "DataDirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString perUserDataBase()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString resolveDataDirectory(
    const ProgramOptions& options, const QString& startingDirectory, const QString& perUserBase)
{
    // Any entry named portable.txt counts, an empty file or a folder included.
    const bool portable = options.portable
        || QFileInfo::exists(QDir(startingDirectory).filePath(QStringLiteral("portable.txt")));
    const QString dataDirectory = portable ? startingDirectory : perUserDataFolder(perUserBase);
    // On a fresh account even the base (~/.local/share) may be missing, so
    // the whole path is made. Nothing is read or written elsewhere when that
    // fails: the files would be scattered over whatever folder the program
    // was started from.
    if (!portable && !QDir().mkpath(dataDirectory))
        return {};
    // The files are opened by their full paths; the working directory only
    // follows for programs the player starts.
    if (!QDir::setCurrent(dataDirectory))
        return QDir(dataDirectory).absolutePath();
    return QDir::currentPath();
}

QString perUserDataFolder(const QString& perUserBase)
{
    return perUserBase + QStringLiteral("/Tavrin's Software/Telvoran");
}
