// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

#include <functional>
#include <memory>

// Files the user keeps are replaced only once the new bytes are completely
// on disk, so a crash or a full disk never leaves a half-written file in
// place of the old one.

// Where a safe write puts its bytes until they replace the file. The program
// uses QSaveFile as it is; tests hand in one that fails as a full disk does.
using SaveFileMaker = std::function<std::unique_ptr<QSaveFile>(const QString& path)>;
std::unique_ptr<QSaveFile> makeSaveFile(const QString& path);

// Puts a save file that holds all its bytes in place of the old file. Qt's
// write buffer is flushed and the bytes synced first: QSaveFile::commit()
// ignores a failure of its own final flush and would rename a file whose
// last bytes never reached the disk. On any failure the new file is dropped,
// the old one stays, and the result is false.
bool commitSaveFile(QSaveFile& file);

// Replaces the file at path with bytes in one go.
bool writeFileAtomically(
    const QString& path, QByteArrayView bytes, const SaveFileMaker& makeFile = makeSaveFile);
