// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSaveFile>

// A save file on a disk that fills up: it takes `capacity` bytes and then
// refuses every further byte, as a full disk does (after KeePassXC's
// FailDevice). Folder permissions do not bind the superuser, so tests that
// must also run as root hand this one in where the program makes a QSaveFile.
class FailingSaveFile : public QSaveFile
{
public:
    // A folder in which no file can be made.
    static constexpr qint64 CannotCreate = -1;

    FailingSaveFile(const QString& path, qint64 capacity);

    bool open(OpenMode mode) override;

protected:
    qint64 writeData(const char* data, qint64 length) override;

private:
    qint64 m_room;
};
