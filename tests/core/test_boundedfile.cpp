// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/BoundedFile.h"

#include "TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

// Checks how a bounded read tells a readable file, a missing path and an unreadable object apart.
// Each row names a kind of object; the test creates it under one fixed name in a fresh folder,
// reads that path with a limit of 16 bytes, and compares both the result and the buffer. A second
// test covers the edges of the allowed size, a file of exactly the limit and an empty one.
Q_DECLARE_METATYPE(BoundedFile::Result)

// The files the user keeps are read only when they are regular files of a
// sensible size: a device, a FIFO or a folder under their name reads like a
// file that cannot be read, at once and without taking memory.
class TestBoundedFile : public QObject
{
    Q_OBJECT

    enum class Kind { Regular, Missing, Folder, Fifo, LinkToZero, LinkToRandom, LinkToRegular, Oversized };

private Q_SLOTS:
    void oddFilesReadAsUnreadable_data()
    {
        // Passed as an int and cast back in the switch, so only Result needs a metatype
        // declaration.
        QTest::addColumn<int>("kind");
        QTest::addColumn<BoundedFile::Result>("result");
        QTest::addColumn<QByteArray>("content");
        using R = BoundedFile::Result;
        QTest::newRow("regular file") << int(Kind::Regular) << R::Read << QByteArray("17|4203|");
        QTest::newRow("regular file over the size bound")
            << int(Kind::Oversized) << R::Unreadable << QByteArray();
        QTest::newRow("symlink to a regular file")
            << int(Kind::LinkToRegular) << R::Read << QByteArray("17|4203|");
        QTest::newRow("missing") << int(Kind::Missing) << R::Missing << QByteArray();
        QTest::newRow("folder") << int(Kind::Folder) << R::Unreadable << QByteArray();
        QTest::newRow("FIFO") << int(Kind::Fifo) << R::Unreadable << QByteArray();
        QTest::newRow("symlink to /dev/zero") << int(Kind::LinkToZero) << R::Unreadable << QByteArray();
        QTest::newRow("symlink to /dev/urandom") << int(Kind::LinkToRandom) << R::Unreadable << QByteArray();
    }
    void oddFilesReadAsUnreadable()
    {
        QFETCH(int, kind);
        QFETCH(BoundedFile::Result, result);
        QFETCH(QByteArray, content);
        TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("favorites.dat"));
        // The regular content is 8 bytes and fits. The oversized file is 17, one byte too many,
        // and is refused whole instead of being cut.
        constexpr qint64 Limit = 16;
        switch (Kind(kind)) {
        case Kind::Regular:
            QVERIFY(dir.writeFile(QStringLiteral("favorites.dat"), "17|4203|"));
            break;
        case Kind::Oversized:
            QVERIFY(dir.writeFile(QStringLiteral("favorites.dat"), QByteArray(Limit + 1, '1')));
            break;
        case Kind::LinkToRegular:
            QVERIFY(dir.writeFile(QStringLiteral("kept.dat"), "17|4203|"));
            // The link is followed, so what counts is the kind of file it leads to.
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("kept.dat")), path));
            break;
        case Kind::Missing:
            break;
        case Kind::Folder:
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("favorites.dat")));
            break;
        case Kind::Fifo:
            // Nothing opens the other end for writing, so a reader that waited for a writer would
            // hang the test here.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Kind::LinkToZero:
            // This device never reports an end, so reading until the end of the file would not
            // stop.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
            break;
        case Kind::LinkToRandom:
            QVERIFY(QFile::link(QStringLiteral("/dev/urandom"), path));
            break;
        }
        // Filled beforehand to show that an unsuccessful read empties the buffer and leaves no old
        // content for the caller.
        QByteArray read = "left over";
        QCOMPARE(BoundedFile::read(path, Limit, &read), result);
        QCOMPARE(read, content);
    }

    void fileOfExactlyTheBoundIsRead()
    {
        TempDataDir dir;
        QVERIFY(dir.writeFile(QStringLiteral("config.ini"), QByteArray(16, 'x')));
        QByteArray read;
        // The limit is inclusive: 16 bytes pass with a limit of 16.
        QCOMPARE(BoundedFile::read(dir.filePath(QStringLiteral("config.ini")), 16, &read),
            BoundedFile::Result::Read);
        QCOMPARE(read, QByteArray(16, 'x'));
        QVERIFY(dir.writeFile(QStringLiteral("empty"), QByteArray()));
        // The buffer still holds the 16 bytes from above, so finding it empty proves it was
        // replaced. An empty file counts as read, not as missing.
        QCOMPARE(
            BoundedFile::read(dir.filePath(QStringLiteral("empty")), 16, &read), BoundedFile::Result::Read);
        QVERIFY(read.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBoundedFile)
#include "test_boundedfile.moc"
