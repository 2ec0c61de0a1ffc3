// SPDX-License-Identifier: GPL-3.0-or-later
#include "FailingWrites.h"

#include "FailingSaveFile.h"

#include <QFile>
#include <QTest>

#include <unistd.h>

namespace {
// Enough for nothing the program keeps: even favorites.dat of one id is longer.
constexpr qint64 BytesThatFit = 2;
}

void addWriteFailureRows()
{
    QTest::addColumn<WriteFailure>("failure");
    QTest::newRow("read-only folder") << WriteFailure::ReadOnlyFolder;
    QTest::newRow("no file can be made") << WriteFailure::CannotCreate;
    QTest::newRow("disk full midway") << WriteFailure::DiskFullMidway;
    QTest::newRow("file size limit") << WriteFailure::FileSizeLimit;
}

// The folder's permissions are read before the body changes them, so that the destructor can put
// them back.
FailingWrites::FailingWrites(WriteFailure failure, QString folder)
    : m_failure(failure)
    , m_folder(std::move(folder))
    , m_permissions(QFile::permissions(m_folder))
{
    if (m_failure == WriteFailure::ReadOnlyFolder) {
        QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // The kernel is asked whether the change had an effect: for the superuser access() still
        // grants writing, so the row counts as not possible.
        m_possible = ::access(QFile::encodeName(m_folder).constData(), W_OK) != 0;
    } else if (m_failure == WriteFailure::FileSizeLimit) {
        // Kept in an optional member, so the limit lasts as long as this object and is lifted with
        // it.
        m_sizeLimit.emplace(rlim_t(BytesThatFit));
        m_possible = m_sizeLimit->isActive();
    }
}

FailingWrites::~FailingWrites()
{
    if (m_failure == WriteFailure::ReadOnlyFolder)
        QFile::setPermissions(m_folder, m_permissions);
}

bool FailingWrites::failsOnCreation() const
{
    // The other two kinds let the file come into being and refuse its bytes.
    return m_failure == WriteFailure::ReadOnlyFolder || m_failure == WriteFailure::CannotCreate;
}

SaveFileMaker FailingWrites::maker() const
{
    switch (m_failure) {
    case WriteFailure::CannotCreate:
        return [](const QString& path) {
            return std::make_unique<FailingSaveFile>(path, FailingSaveFile::CannotCreate);
        };
    case WriteFailure::DiskFullMidway:
        return [](const QString& path) { return std::make_unique<FailingSaveFile>(path, BytesThatFit); };
    // These two kinds make real files fail, so the program's usual maker serves.
    case WriteFailure::ReadOnlyFolder:
    case WriteFailure::FileSizeLimit:
        break;
    }
    return makeSaveFile;
}
