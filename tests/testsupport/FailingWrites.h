// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SafeFile.h"

#include "FileSizeLimit.h"

#include <QFileDevice>
#include <QMetaType>
#include <QString>

#include <optional>

// The ways a write of the user's files fails, for tables of tests.
enum class WriteFailure {
    ReadOnlyFolder, // the folder's permissions (do not bind the superuser)
    CannotCreate, // injected: no file can be made in the folder
    DiskFullMidway, // injected: the disk fills up after a few bytes
    FileSizeLimit, // the kernel refuses bytes past a few (EFBIG), as a full disk does
};
Q_DECLARE_METATYPE(WriteFailure)

// Adds a column "failure" with one named row per kind of failure.
void addWriteFailureRows();

// While it lives, writes into `folder` fail in the chosen way: the real ones
// by themselves, the injected ones through the save files of maker().
class FailingWrites
{
public:
    FailingWrites(WriteFailure failure, QString folder);
    ~FailingWrites();
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;

    // False when this process cannot be stopped this way (the superuser
    // writes into read-only folders); the test then skips the row.
    bool isPossible() const { return m_possible; }
    // Whether even the file's creation fails, not only its bytes.
    bool failsOnCreation() const;
    SaveFileMaker maker() const;

private:
    WriteFailure m_failure;
    QString m_folder;
    QFileDevice::Permissions m_permissions;
    std::optional<::FileSizeLimit> m_sizeLimit;
    bool m_possible = true;
};
