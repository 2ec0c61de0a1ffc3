// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Reads a file the user keeps (settings, favourites, the channel file) the
// way such a file must be read: only a regular file (a symlink to one
// included), never a device, a FIFO or a folder that happens to carry its
// name, and only up to a size that no such file reaches. Anything else is
// treated like a file that cannot be read: /dev/urandom as config.ini
// would grow the memory without end, a FIFO would hold the start for ever.
namespace BoundedFile {
enum class Result {
    Read,
    Missing, // no such file
    Unreadable, // not a regular file, too large, or an error while reading
};

// The whole file into *content, when it is a regular file of at most
// maximumBytes; *content is left empty otherwise.
Result read(const QString& path, qint64 maximumBytes, QByteArray* content);

// The same checks for a reader of its own: an open descriptor of the
// regular file (the caller closes it) and its size, or -1.
int openRegular(const QString& path, qint64 maximumBytes, qint64* size, Result* result);

// Bounds per kind of file, far above what the program ever writes.
inline constexpr qint64 SettingsLimit = 1024 * 1024;
inline constexpr qint64 FavoritesLimit = 8 * 1024 * 1024;
}
