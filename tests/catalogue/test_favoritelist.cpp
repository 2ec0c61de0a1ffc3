// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/FavoriteList.h"

#include "FailingWrites.h"
#include "TempDataDir.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

// Checks the rules by which FavoriteList turns the bar-separated bytes of favorites.dat into ids
// and back. Apart from parse(), which gets its bytes directly, the tests use a fresh TempDataDir,
// mostly going through load(), a change and save(), then compare save()'s result with what is left
// on disk. Both matter: the result tells whether the file was written, deleted or left alone, and
// the bytes show that it told the truth. The later tests cover files that yield no id and writes
// that fail, where the old content must survive.
class TestFavoriteList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A bar closes an id rather than separating two, so bytes with no bar behind them yield
    // nothing: "5|9|12" gives 5 and 9, and "42" gives an empty list.
    void parse_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<QByteArray>>("ids");
        QTest::newRow("two ids") << QByteArray("17|4203|") << QList<QByteArray> { "17", "4203" };
        QTest::newRow("text after the last bar is ignored")
            << QByteArray("5|9|12") << QList<QByteArray> { "5", "9" };
        QTest::newRow("only the first line")
            << QByteArray("1|2|\r\n3|4|\n") << QList<QByteArray> { "1", "2" };
        // The literal is in two parts because \0 directly followed by 2 would be read as the
        // single octal escape \02. The explicit length carries the zero byte into the array, where
        // the constructor would otherwise stop.
        QTest::newRow("a zero byte ends the line") << QByteArray("1|\0"
                                                                 "2|",
            4) << QList<QByteArray> { "1" };
        // An empty id keeps its place in the list, so the entries behind it are not renumbered.
        QTest::newRow("adjacent bars give an empty id")
            << QByteArray("1||2|") << QList<QByteArray> { "1", "", "2" };
        QTest::newRow("empty file") << QByteArray() << QList<QByteArray> {};
        // parse() gives the same empty list here as for an empty file; load() tells the two apart,
        // as Unreadable and Loaded.
        QTest::newRow("no bar at all") << QByteArray("42") << QList<QByteArray> {};
    }
    void parse()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<QByteArray>, ids);
        QCOMPARE(FavoriteList::parse(file), ids);
    }

    // The list has a current position. Loading puts it on the last entry, an add goes behind it
    // and moves it to the new entry, and a removal moves it to the entry before the removed one.
    void addGoesAfterTheCurrentPosition_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("removeEntry"); // -1: no removal
        QTest::addColumn<QList<QByteArray>>("adds");
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("add after loading goes to the end")
            << QByteArray("1|2|3|") << -1 << QList<QByteArray> { "4" } << QByteArray("1|2|3|4|");
        // No entry stands before entry 0, so the position is then ahead of the whole list and 4
        // lands before 2.
        QTest::newRow("removing the first puts the next add at the front")
            << QByteArray("1|2|3|") << 0 << QList<QByteArray> { "4" } << QByteArray("4|2|3|");
        // Removing 2 leaves the position on 1. 4 goes behind 1, and 5 behind 4, not directly
        // behind 1, so the order is 1, 4, 5, 3.
        QTest::newRow("add after removing a middle entry")
            << QByteArray("1|2|3|") << 1 << QList<QByteArray> { "4", "5" } << QByteArray("1|4|5|3|");
        QTest::newRow("duplicates are stored twice")
            << QByteArray("1|") << -1 << QList<QByteArray> { "7", "7" } << QByteArray("1|7|7|");
        QTest::newRow("add to an empty list")
            << QByteArray() << -1 << QList<QByteArray> { "9" } << QByteArray("9|");
    }
    // Each row adds at least one id, so save() has a change to write and Written is right for the
    // whole table.
    void addGoesAfterTheCurrentPosition()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, removeEntry);
        QFETCH(QList<QByteArray>, adds);
        QFETCH(QByteArray, saved);
        TempDataDir dir;
        dir.writeFile(QStringLiteral("favorites.dat"), file);
        FavoriteList list;
        list.load(dir.filePath(QStringLiteral("favorites.dat")));
        // The removal has to come before the adds, because it sets the position they start from.
        if (removeEntry >= 0)
            list.removeAt(removeEntry);
        for (const QByteArray& id : adds)
            list.add(id);
        QCOMPARE(list.save(dir.filePath(QStringLiteral("favorites.dat"))), FavoriteList::SaveResult::Written);
        QCOMPARE(dir.readFile(QStringLiteral("favorites.dat")), saved);
    }

    // Three lists use one file in turn. The first must leave it as found, since the second loads
    // it again, and the second deletes it, so that the third starts with no file.
    void saveRules()
    {
        TempDataDir dir;
        // 12 has no closing bar and is not loaded. Writing the list out again would give "5|9|"
        // and lose those bytes.
        dir.writeFile(QStringLiteral("favorites.dat"), "5|9|12");
        FavoriteList unchanged;
        unchanged.load(dir.filePath(QStringLiteral("favorites.dat")));
        QCOMPARE(unchanged.save(dir.filePath(QStringLiteral("favorites.dat"))),
            FavoriteList::SaveResult::Unchanged);
        QCOMPARE(
            dir.readFile(QStringLiteral("favorites.dat")), QByteArray("5|9|12")); // untouched, not normalised

        FavoriteList emptied;
        emptied.load(dir.filePath(QStringLiteral("favorites.dat")));
        // The higher entry goes first; after removing entry 0 only one entry would remain and 1
        // would be out of range.
        emptied.removeAt(1);
        emptied.removeAt(0);
        QCOMPARE(emptied.size(), 0);
        QCOMPARE(
            emptied.save(dir.filePath(QStringLiteral("favorites.dat"))), FavoriteList::SaveResult::Deleted);
        QVERIFY(!dir.exists(QStringLiteral("favorites.dat")));

        // An empty list that nobody changed neither creates a file nor reports a deletion.
        FavoriteList nothing;
        nothing.load(dir.filePath(QStringLiteral("favorites.dat")));
        QCOMPARE(
            nothing.save(dir.filePath(QStringLiteral("favorites.dat"))), FavoriteList::SaveResult::Unchanged);
        QVERIFY(!dir.exists(QStringLiteral("favorites.dat")));
    }

    void loadResult_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no file at all
        // Tells a missing file from one of zero bytes, as both rows have an empty "file".
        QTest::addColumn<bool>("present");
        QTest::addColumn<FavoriteList::LoadResult>("result");
        QTest::newRow("no file") << QByteArray() << false << FavoriteList::LoadResult::Missing;
        QTest::newRow("empty file") << QByteArray() << true << FavoriteList::LoadResult::Loaded;
        QTest::newRow("two ids") << QByteArray("17|4203|") << true << FavoriteList::LoadResult::Loaded;
        // The lone bar closes one empty id. That is an entry, so the file counts as read.
        QTest::newRow("one empty id") << QByteArray("|") << true << FavoriteList::LoadResult::Loaded;
    }
    void loadResult()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, present);
        QFETCH(FavoriteList::LoadResult, result);
        TempDataDir dir;
        if (present)
            QVERIFY(dir.writeFile(QStringLiteral("favorites.dat"), file));
        FavoriteList list;
        QCOMPARE(list.load(dir.filePath(QStringLiteral("favorites.dat"))), result);
    }

    // A file that holds something, but no favourite this program can read,
    // may be the user's list all the same: it stays until the user changes
    // the list, however the run ends.
    void unreadableFileIsKept_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("folder"); // a folder in the file's place
        // Only the first line is parsed, and here it is empty, so 5 and 9 stay out of reach
        // although the file holds them.
        QTest::newRow("leading empty line") << QByteArray("\n5|9|") << false;
        QTest::newRow("leading CR LF") << QByteArray("\r\n5|9|") << false;
        QTest::newRow("no bar") << QByteArray("5 9 12") << false;
        QTest::newRow("zero byte first") << QByteArray(1, '\0') + "5|9|" << false;
        QByteArray noise(4096, '\0');
        // The fixed seed gives the same 4096 bytes in each run, so a failure can be repeated.
        QRandomGenerator generator(12);
        for (char& byte : noise)
            byte = char(generator.bounded(256));
        // About one byte in 256 would be a bar by chance, and a bar on the first line would make
        // an id and turn the result into Loaded.
        noise.replace('|', '#'); // random bytes that happen to hold no separator
        QTest::newRow("random bytes") << noise << false;
        QTest::newRow("unreadable") << QByteArray() << true;
    }
    void unreadableFileIsKept()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, folder);
        TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("favorites.dat"));
        if (folder)
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("favorites.dat")));
        else
            QVERIFY(dir.writeFile(QStringLiteral("favorites.dat"), file));

        FavoriteList untouched;
        QCOMPARE(untouched.load(path), FavoriteList::LoadResult::Unreadable);
        QCOMPARE(untouched.size(), 0);
        // The list is empty, yet the file is not deleted as in saveRules(): there the entries were
        // removed by calls, here nothing was changed.
        QCOMPARE(untouched.save(path), FavoriteList::SaveResult::Unchanged);
        if (folder)
            QVERIFY(QFileInfo(path).isDir());
        else
            QCOMPARE(dir.readFile(QStringLiteral("favorites.dat")), file);

        // After an add the list counts as changed and replaces the unreadable bytes, so only "3|"
        // is left. A folder cannot be replaced that way and gives Failed.
        FavoriteList changed;
        changed.load(path);
        changed.add("3");
        if (folder) {
            QCOMPARE(changed.save(path), FavoriteList::SaveResult::Failed);
        } else {
            QCOMPARE(changed.save(path), FavoriteList::SaveResult::Written);
            QCOMPARE(dir.readFile(QStringLiteral("favorites.dat")), QByteArray("3|"));
        }
    }

    void writeFailureKeepsOldFile_data() { addWriteFailureRows(); }
    void writeFailureKeepsOldFile()
    {
        QFETCH(WriteFailure, failure);
        TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("favorites.dat"));
        QVERIFY(dir.writeFile(QStringLiteral("favorites.dat"), "1|2|"));
        FavoriteList list;
        list.load(path);
        list.add("3");
        // Declared outside the block so that it outlives the failing writer, and preset to
        // Written, a value the final check rejects.
        FavoriteList::SaveResult result = FavoriteList::SaveResult::Written;
        {
            // The block ends this object's life before the file is read back, so the check does
            // not run while writes are still made to fail.
            const FailingWrites failing(failure, dir.path());
            if (!failing.isPossible())
                QSKIP("this user is not stopped this way");
            result = list.save(path, failing.maker());
        }
        QCOMPARE(result, FavoriteList::SaveResult::Failed);
        QCOMPARE(dir.readFile(QStringLiteral("favorites.dat")), QByteArray("1|2|"));
    }

    // This list was never loaded. The add alone counts as a change, so save() has to try the write
    // and report that it failed.
    void unwritableFileReportsFailure()
    {
        TempDataDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("favorites.dat"))); // a folder in the file's place
        FavoriteList list;
        list.add("3");
        QCOMPARE(list.save(dir.filePath(QStringLiteral("favorites.dat"))), FavoriteList::SaveResult::Failed);
    }
};

QTEST_GUILESS_MAIN(TestFavoriteList)
#include "test_favoritelist.moc"
