// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SafeFile.h"

#include "FailingSaveFile.h"
#include "FileSizeLimit.h"
#include "TempDataDir.h"

#include <QDir>
#include <QTest>

namespace {
const QString Name = QStringLiteral("kept.dat");
const QByteArray OldBytes = "the file as it was before\n";

QByteArray newBytes(qsizetype size)
{
    QByteArray bytes(size, 'n');
    bytes.back() = '\n';
    return bytes;
}
}

// A safe write either puts all of its bytes in place of the old file or
// leaves the old file exactly as it was, with no stray file beside it.
class TestSafeFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writeReplacesTheFile()
    {
        TempDataDir dir;
        QVERIFY(dir.writeFile(Name, OldBytes));
        QVERIFY(writeFileAtomically(dir.filePath(Name), newBytes(300)));
        QCOMPARE(dir.readFile(Name), newBytes(300));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { Name });
    }

    // The device refuses bytes as a full disk or a locked folder does; it
    // needs no permissions, so this runs for the superuser too.
    void injectedFailureKeepsTheOldFile_data()
    {
        QTest::addColumn<qint64>("capacity");
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("no file can be made") << FailingSaveFile::CannotCreate << qsizetype(10);
        QTest::newRow("disk full at the first byte") << qint64(0) << qsizetype(10);
        QTest::newRow("disk full midway") << qint64(100) << qsizetype(300);
        QTest::newRow("disk full one byte short") << qint64(299) << qsizetype(300);
    }
    void injectedFailureKeepsTheOldFile()
    {
        QFETCH(qint64, capacity);
        QFETCH(qsizetype, size);
        TempDataDir dir;
        QVERIFY(dir.writeFile(Name, OldBytes));
        const auto failing
            = [capacity](const QString& path) { return std::make_unique<FailingSaveFile>(path, capacity); };
        QVERIFY(!writeFileAtomically(dir.filePath(Name), newBytes(size), failing));
        QCOMPARE(dir.readFile(Name), OldBytes);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { Name });
    }

    // The kernel refuses the bytes past the limit (EFBIG), as it refuses
    // them on a full disk. A small file sits whole in Qt's write buffer, so
    // only the final flush meets the failure, and QSaveFile::commit() alone
    // would put the cut-off file in place of the old one.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<rlim_t>("limit");
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("small file held in the write buffer") << rlim_t(10) << qsizetype(300);
        QTest::newRow("nothing fits") << rlim_t(0) << qsizetype(300);
        QTest::newRow("large file written past the buffer") << rlim_t(64 * 1024) << qsizetype(256 * 1024);
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(rlim_t, limit);
        QFETCH(qsizetype, size);
        TempDataDir dir;
        QVERIFY(dir.writeFile(Name, OldBytes));
        const QByteArray bytes = newBytes(size);
        bool written = true;
        {
            const FileSizeLimit full(limit);
            QVERIFY(full.isActive());
            written = writeFileAtomically(dir.filePath(Name), bytes);
        }
        QVERIFY(!written);
        QCOMPARE(dir.readFile(Name), OldBytes);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { Name });
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "test_safefile.moc"
