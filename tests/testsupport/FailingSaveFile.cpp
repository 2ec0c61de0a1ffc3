// SPDX-License-Identifier: GPL-3.0-or-later
#include "FailingSaveFile.h"

// A QSaveFile that counts down the room left: open() fails for CannotCreate, and writeData()
// passes on what fits, then fails.
FailingSaveFile::FailingSaveFile(const QString& path, qint64 capacity)
    : QSaveFile(path)
    , m_room(capacity)
{
}

bool FailingSaveFile::open(OpenMode mode)
{
    if (m_room == CannotCreate) {
        setErrorString(QStringLiteral("Permission denied"));
        return false;
    }
    return QSaveFile::open(mode);
}

qint64 FailingSaveFile::writeData(const char* data, qint64 length)
{
    // With room 2 and length 5, two bytes are passed on, then -1 is returned.
    const qint64 taken = qMin(length, m_room);
    if (taken > 0 && QSaveFile::writeData(data, taken) != taken)
        return -1;
    m_room -= taken;
    if (taken < length) {
        setErrorString(QStringLiteral("No space left on device"));
        return -1;
    }
    return length;
}
