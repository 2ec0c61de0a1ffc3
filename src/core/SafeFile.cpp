// SPDX-License-Identifier: GPL-3.0-or-later
#include "SafeFile.h"

#include <QSaveFile>

#include <unistd.h>

std::unique_ptr<QSaveFile> makeSaveFile(const QString& path)
{
    return std::make_unique<QSaveFile>(path);
}

bool commitSaveFile(QSaveFile& file)
{
    // A full disk shows itself when the buffered bytes are written out, and
    // on some file systems only when they are synced.
    const bool onDisk = file.isOpen() && file.error() == QFileDevice::NoError && file.flush()
        && ::fsync(file.handle()) == 0;
    if (!onDisk) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool writeFileAtomically(const QString& path, QByteArrayView bytes, const SaveFileMaker& makeFile)
{
    const std::unique_ptr<QSaveFile> file = makeFile(path);
    if (!file->open(QIODevice::WriteOnly))
        return false;
    if (file->write(bytes.data(), bytes.size()) != bytes.size()) {
        file->cancelWriting();
        return false;
    }
    return commitSaveFile(*file);
}
