// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ChannelCatalogue.h"
#include "catalogue/RecentChannels.h"

#include "FailingWrites.h"
#include "TempDataDir.h"

#include <QElapsedTimer>
#include <QTest>

// Exercises a capped channel list ordered newest first, the text file it is saved in, and the
// lookup of its entries in a catalogue. Each function ending in _data supplies rows, and Qt Test
// runs the function of the same name once for each row. Entries go in through add() or load(), are
// compared through entries(), and isChanged() tells whether there is something left to save. The
// file tests work in a TempDataDir of their own, so no test depends on what another one wrote.
// RecentChannel is declared as a metatype because it is used as a column type.
Q_DECLARE_METATYPE(RecentChannel)

namespace {
const QString FileName = QStringLiteral("recent.dat");

RecentChannel channel(int number)
{
    const QByteArray n = QByteArray::number(number);
    return { n, "Channel " + n, "mp", "http://tv.example/" + n };
}

// Keeps order and duplicates, so comparing the result checks both the order of the list and that
// nothing is in it twice.
QList<QByteArray> ids(const QList<RecentChannel>& channels)
{
    QList<QByteArray> list;
    for (const RecentChannel& entry : channels)
        list.append(entry.id);
    return list;
}
}

class TestRecentChannels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newestFirstUpToTheCapacity()
    {
        RecentChannels recent;
        QVERIFY(!recent.isChanged());
        // Five more than the list holds: with 25 added and 20 kept, the entries run from 25 down
        // to 6, and 1 to 5 have dropped out.
        for (int number = 1; number <= 25; ++number)
            recent.add(channel(number));
        QVERIFY(recent.isChanged());
        QCOMPARE(recent.entries().size(), RecentChannels::Capacity);
        QCOMPARE(recent.entries().first(), channel(25));
        QCOMPARE(recent.entries().last(), channel(6));

        // Watched again: to the front, once, and nothing older drops out.
        recent.add(channel(10));
        QCOMPARE(recent.entries().size(), RecentChannels::Capacity);
        // 10 is taken out of its old place and put in front, so 25 and 24 each move down by one.
        QCOMPARE(ids(recent.entries()).mid(0, 3), (QList<QByteArray> { "10", "25", "24" }));
        QCOMPARE(ids(recent.entries()).count("10"), 1);
        QCOMPARE(recent.entries().last(), channel(6));
    }

    // What counts as watching the same channel again.
    void sameChannel_data()
    {
        // "kept" is the number of entries left after both are added: 1 when the second replaces
        // the first, 2 when they are different channels.
        QTest::addColumn<RecentChannel>("first");
        QTest::addColumn<RecentChannel>("second");
        QTest::addColumn<int>("kept");
        const RecentChannel one { "1", "One", "mp", "http://a/1" };
        // Either match is enough: an equal id with another address here, an equal address with
        // another id in the next row.
        QTest::newRow("same id, moved stream")
            << one << RecentChannel { "1", "One", "mp", "http://b/1" } << 1;
        QTest::newRow("same stream, new id") << one << RecentChannel { "9", "One", "mp", "http://a/1" } << 1;
        QTest::newRow("other channel") << one << RecentChannel { "2", "Two", "mp", "http://a/2" } << 2;
        // Every channel added on this computer has the id -1.
        QTest::newRow("local channels with other streams")
            << RecentChannel { "-1", "Mine", "mp", "http://a/m" }
            << RecentChannel { "-1", "Also mine", "mp", "http://a/n" } << 2;
        // The shared id -1 decides nothing, so the equal address alone makes these one channel,
        // although the name has changed.
        QTest::newRow("local channel, same stream")
            << RecentChannel { "-1", "Mine", "mp", "http://a/m" }
            << RecentChannel { "-1", "Renamed", "mp", "http://a/m" } << 1;
    }
    void sameChannel()
    {
        QFETCH(RecentChannel, first);
        QFETCH(RecentChannel, second);
        QFETCH(int, kept);
        RecentChannels recent;
        recent.add(first);
        recent.add(second);
        QCOMPARE(recent.entries().size(), kept);
        // The newer entry stays even when it replaces the older one, so a changed name or address
        // takes effect.
        QCOMPARE(recent.entries().first(), second);
        // The file keeps the same rule.
        QCOMPARE(RecentChannels::parse(RecentChannels::serialize({ second, first })).size(), kept);
    }

    void fieldsSurviveTheFile()
    {
        const QList<RecentChannel> channels {
            { "7", "Bars | Tones 100% \r\nnew line", "rp", "rtsp://h/a|b%20c" },
            { "-1", "Caf\xe9 \xd0\x9c\xd0\xb8\xd1\x80", "mp", QByteArray("http://h/\0x", 10) },
            { "8", "", "", "http://h/8" },
        };
        TempDataDir dir;
        RecentChannels recent;
        // add() puts each entry in front, so adding them from last to first leaves the list in the
        // order of "channels", and the two can be compared directly below.
        for (auto entry = channels.crbegin(); entry != channels.crend(); ++entry)
            recent.add(*entry);
        QVERIFY(recent.save(dir.filePath(FileName)));
        // A successful save clears the mark that add() set.
        QVERIFY(!recent.isChanged());
        // One line a channel, whatever its texts hold.
        QCOMPARE(dir.readFile(FileName).count('\n'), 3);

        RecentChannels again;
        again.load(dir.filePath(FileName));
        QCOMPARE(again.entries(), channels);
        // Loading is no change: the list now equals its file and needs no saving.
        QVERIFY(!again.isChanged());
    }

    // A damaged file gives what can be read of it, and never more than a list's worth.
    void damagedFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // "read" holds the ids expected after loading, in order.
        QTest::addColumn<QList<QByteArray>>("read");
        QTest::newRow("empty") << QByteArray() << QList<QByteArray> {};
        // The second line ends within its third field, so it lacks the fourth and is dropped; the
        // complete line before it is kept.
        QTest::newRow("cut in the last line")
            << QByteArray("1|mp|http://a/1|One\n2|mp|http:/") << QList<QByteArray> { "1" };
        QTest::newRow("Windows line ends and blank lines")
            << QByteArray("\r\n1|mp|http://a/1|One\r\n\r\n2|mp|http://a/2|Two\r\n")
            << QList<QByteArray> { "1", "2" };
        // A line with five fields is dropped whole instead of being cut to four, and the line
        // after it is still read.
        QTest::newRow("too many fields")
            << QByteArray("1|mp|http://a/1|One|x\n2|mp|http://a/2|Two\n") << QList<QByteArray> { "2" };
        QTest::newRow("neither id nor stream") << QByteArray("|mp||Nothing\n") << QList<QByteArray> {};
        QTest::newRow("the same channel twice")
            << QByteArray("1|mp|http://a/1|One\n1|mp|http://a/1|One\n") << QList<QByteArray> { "1" };
        QTest::newRow("zero bytes") << QByteArray(64, '\0') << QList<QByteArray> {};
        // %7c turns back into the separator, with lower-case hex digits accepted. A percent sign
        // without two hex digits after it stays as it is, so "1%7c2%" reads as "1|2%".
        QTest::newRow("escapes") << QByteArray("1%7c2%|mp|http://a/1%|One%4\n")
                                 << QList<QByteArray> { "1|2%" };
        // "zz" is not hexadecimal and "%4" ends at the separator one digit short, so both stay
        // literal.
        QTest::newRow("no escapes") << QByteArray("1%zz%4|mp|http://a/1|One\n")
                                    << QList<QByteArray> { "1%zz%4" };
        // Thirty lines with different channels, more than a list holds. Reading keeps the first
        // 20, which are the newest, since a file starts with the newest entry.
        QByteArray many;
        for (int number = 1; number <= 30; ++number)
            many += RecentChannels::serialize({ channel(number) });
        QTest::newRow("more than the capacity")
            << many
            << QList<QByteArray> { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14",
                   "15", "16", "17", "18", "19", "20" };
        // Eight times the size limit without a single line break: loading it must end with an
        // empty list.
        QTest::newRow("one endless line")
            << QByteArray(8 * RecentChannels::MaxFileBytes, '|') << QList<QByteArray> {};
    }
    void damagedFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QByteArray>, read);
        TempDataDir dir;
        QVERIFY(dir.writeFile(FileName, bytes));
        RecentChannels recent;
        recent.add(channel(99)); // what a load replaces
        recent.load(dir.filePath(FileName));
        QCOMPARE(ids(recent.entries()), read);
        // Holds even when lines were dropped: a load alone never marks the list as changed.
        QVERIFY(!recent.isChanged());
    }

    // load() gives no result to check here; a missing file shows only as an empty list.
    void missingFileIsAnEmptyList()
    {
        TempDataDir dir;
        RecentChannels recent;
        recent.load(dir.filePath(FileName));
        QVERIFY(recent.isEmpty());
    }

    // A full disk leaves the last list that was written, whole.
    void writeFailureKeepsOldFile_data() { addWriteFailureRows(); }
    void writeFailureKeepsOldFile()
    {
        QFETCH(WriteFailure, failure);
        TempDataDir dir;
        const QByteArray old = RecentChannels::serialize({ channel(1), channel(2) });
        QVERIFY(dir.writeFile(FileName, old));
        RecentChannels recent;
        recent.load(dir.filePath(FileName));
        // Two loaded entries and 18 added ones make 20, exactly the capacity, with 20 as the
        // newest.
        for (int number = 3; number <= 20; ++number)
            recent.add(channel(number));
        // Starts as true so that the check after the block passes only if save() itself returned
        // false.
        bool saved = true;
        {
            // Lives only in this block, so the later save to the same path runs without it and can
            // succeed.
            const FailingWrites failing(failure, dir.path());
            // Some failures cannot be produced for every user; such a row is skipped, not failed.
            if (!failing.isPossible())
                QSKIP("this user is not stopped this way");
            saved = recent.save(dir.filePath(FileName), failing.maker());
        }
        QVERIFY(!saved);
        QVERIFY(recent.isChanged()); // to be written again later
        QCOMPARE(dir.readFile(FileName), old);
        // The failed save kept the entries in memory, so saving again without the failing maker
        // writes the full list, with 20 first.
        QVERIFY(recent.save(dir.filePath(FileName)));
        QCOMPARE(ids(RecentChannels::parse(dir.readFile(FileName))).first(), QByteArray("20"));
    }

    // A channel is found by its id, or by its stream when the archive gave
    // it a new id; one that left the catalogue is found nowhere.
    void locate_data()
    {
        QTest::addColumn<RecentChannel>("entry");
        // The position in the catalogue, counted from 0, or -1 when the channel is not found.
        QTest::addColumn<qsizetype>("index");
        // The address differs from the catalogue's, so only the id can lead to position 1.
        QTest::newRow("by id") << RecentChannel { "2", "Two", "mp", "http://moved/2" } << qsizetype(1);
        QTest::newRow("by stream under a new id")
            << RecentChannel { "77", "Three", "mp", "http://h/3" } << qsizetype(2);
        // The id points to position 0 and the address to position 2; the id wins.
        QTest::newRow("id first") << RecentChannel { "1", "One", "mp", "http://h/3" } << qsizetype(0);
        QTest::newRow("left the catalogue")
            << RecentChannel { "5", "Gone", "mp", "http://h/5" } << qsizetype(-1);
        // Positions 3 and 4 both have the id -1. Matching by id would stop at 3, so a local
        // channel has to be found by its address, which is at 4.
        QTest::newRow("local channel by its stream")
            << RecentChannel { "-1", "Mine", "mp", "http://h/mine2" } << qsizetype(4);
        QTest::newRow("local channel gone")
            << RecentChannel { "-1", "Mine", "mp", "http://h/none" } << qsizetype(-1);
        // All addresses in the catalogue begin with this one, yet none equals it, so nothing is
        // found.
        QTest::newRow("address that is only a prefix")
            << RecentChannel { "78", "Three", "mp", "http://h/" } << qsizetype(-1);
    }
    void locate()
    {
        QFETCH(RecentChannel, entry);
        QFETCH(qsizetype, index);
        ChannelCatalogue catalogue;
        // The line order fixes the expected positions: ids 1 to 3 are at 0 to 2 and the two local
        // channels at 3 and 4.
        catalogue.load("1|One|http://h/1|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                       "2|Two|http://h/2|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                       "3|Three|http://h/3|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                       "-1|Mine|http://h/mine1|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                       "-1|Mine too|http://h/mine2|0|mp||Peru|News||0|0|0|0|0|0|0\n",
            false);
        QCOMPARE(RecentChannels::locate(catalogue, { entry }), QList<qsizetype> { index });
        // Among others, each entry finds its own.
        const QList<qsizetype> all
            = RecentChannels::locate(catalogue, { channel(40), entry, RecentChannel { "3", "", "", "" } });
        // The result has one position for each entry asked for, in the same order. channel(40) is
        // not in the catalogue and gives -1, and the last entry is found by its id although its
        // address is empty.
        QCOMPARE(all, (QList<qsizetype> { -1, index, 2 }));
    }
};

QTEST_GUILESS_MAIN(TestRecentChannels)
#include "test_recentchannels.moc"
