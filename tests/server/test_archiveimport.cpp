// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveImport.h"

#include <QTest>

namespace {
// An extended M3U playlist's entries as the reader makes them.
QList<M3u::Entry> entriesOf(const QByteArray& playlist)
{
    // The result is const, so its entries are copied out; QList shares its data, which keeps the
    // copy cheap.
    const M3u::ReadResult read = M3u::read(playlist);
    return read.entries;
}

// Built through the parser, so name and stream must not contain a bar. The fixed values differ
// from the default country, the categories and the "mp" type expected of a merge, so
// mergedFields() can tell a kept field from a replaced one.
ArchiveChannel knownChannel(qint64 id, const QByteArray& name, const QByteArray& stream)
{
    ArchiveChannel channel = parseChannelLine(QByteArray::number(id) + '|' + name + '|' + stream
        + "|300|rp|http://home.example/|France|Cable|Old|2|7|1|0|0|0|0");
    return channel;
}

// Makes one text of id and name for each channel, in the order of the list, so that a single
// comparison checks identity, name and order.
QByteArrayList namesAndIds(const QList<ArchiveChannel>& channels)
{
    QByteArrayList out;
    for (const ArchiveChannel& channel : channels)
        out.append(QByteArray::number(channel.id) + ' ' + channel.name);
    return out;
}
}

// What an import takes from a file before the archive sees it.
class TestArchiveImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Lines that are left out are counted in two separate ways: skipped for those that are no
    // usable channel, oversized for those with a field over its limit.
    void channelFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<int>("oversized");
        const QByteArray good = "0|Good|http://g/1|0|mp||Peru|News||0|0|0|0|0|0|0";
        QTest::newRow("LF, CR LF and no line end at the end")
            << good + '\n' + good + "\r\n" + good << QByteArrayList { "Good", "Good", "Good" } << 0 << 0;
        // The second line holds just a CR. It counts as empty, not as a skipped channel.
        QTest::newRow("empty lines count for nothing") << "\n\r\n" + good + "\n\n"
                                                       << QByteArrayList { "Good" } << 0 << 0;
        QTest::newRow("no name, no scheme")
            << "0||http://g/1|0|mp||Peru|News||0|0|0|0|0|0|0\n0|Bad|g/1|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                + good
            << QByteArrayList { "Good" } << 2 << 0;
        // The limit itself is allowed. One byte more leaves out the whole line instead of
        // shortening the name, and it is counted as oversized, not as skipped.
        QTest::newRow("a name at the limit and one byte over")
            << "0|" + QByteArray(FieldLimit::Name, 'n') + "|http://g/1|0|mp||Peru|News||0|0|0|0|0|0|0\n0|"
                + QByteArray(FieldLimit::Name + 1, 'n') + "|http://g/2|0|mp||Peru|News||0|0|0|0|0|0|0\n"
            << QByteArrayList { QByteArray(FieldLimit::Name, 'n') } << 0 << 1;
        // Two lines, both without a name and an address, so skipped is 2. The line end at the end
        // adds no third.
        QTest::newRow("garbage") << QByteArray("\xff\xfe|||\n|\n") << QByteArrayList {} << 2 << 0;
    }

    void channelFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArrayList, names);
        QFETCH(int, skipped);
        QFETCH(int, oversized);
        const ArchiveImport::ChannelFile read = ArchiveImport::readChannelFile(file);
        QByteArrayList readNames;
        for (const ArchiveChannel& channel : read.channels)
            readNames.append(channel.name);
        QCOMPARE(readNames, names);
        QCOMPARE(read.skipped, skipped);
        QCOMPARE(read.oversized, oversized);
    }

    void playlistMerge_data()
    {
        QTest::addColumn<QByteArray>("playlist");
        QTest::addColumn<QByteArrayList>("merged"); // id and name
        QTest::addColumn<int>("repeated");
        QTest::addColumn<int>("oversized");
        // The id tells the two cases apart: 7 is the known channel under its new name, 0 a channel
        // the archive has yet to number. Known channels the playlist does not mention are not in
        // the result.
        QTest::newRow("a known address keeps its channel, a new one is added")
            << QByteArray("#EXTM3U\n#EXTINF:-1,Renamed\nhttp://known.example/a\n#EXTINF:-1,Fresh\n"
                          "http://fresh.example/\n")
            << QByteArrayList { "7 Renamed", "0 Fresh" } << 0 << 0;
        // Four entries with two addresses: the second and the fourth are repeats, hence 2. This
        // holds for new and known addresses alike, and the name comes from the first entry.
        QTest::newRow("the first entry of an address counts")
            << QByteArray("#EXTM3U\n#EXTINF:-1,First\nhttp://fresh.example/\n#EXTINF:-1,Second\n"
                          "http://fresh.example/\n#EXTINF:-1,Known twice\nhttp://known.example/a\n"
                          "#EXTINF:-1,Known again\nhttp://known.example/a\n")
            << QByteArrayList { "0 First", "7 Known twice" } << 2 << 0;
        // Channels 8 and 9 of playlistMerge() share this address. The earlier one in the list is
        // taken and 9 is not in the result.
        QTest::newRow("of two known channels with one address, the first")
            << QByteArray("#EXTM3U\n#EXTINF:-1,Shared\nhttp://shared.example/\n")
            << QByteArrayList { "8 Shared" } << 0 << 0;
        // The entry is dropped and counted, not cut to fit, and the entries after it are still
        // merged.
        QTest::newRow("a name longer than the archive keeps")
            << QByteArray("#EXTM3U\n#EXTINF:-1," + QByteArray(FieldLimit::Name + 1, 'L')
                   + "\nhttp://long.example/\n#EXTINF:-1,Short\nhttp://short.example/\n")
            << QByteArrayList { "0 Short" } << 0 << 1;
    }

    void playlistMerge()
    {
        QFETCH(QByteArray, playlist);
        QFETCH(QByteArrayList, merged);
        QFETCH(int, repeated);
        QFETCH(int, oversized);
        const QList<ArchiveChannel> known { knownChannel(7, "Known", "http://known.example/a"),
            knownChannel(8, "Shared one", "http://shared.example/"),
            knownChannel(9, "Shared two", "http://shared.example/") };
        const ArchiveImport::PlaylistMerge merge
            = ArchiveImport::mergePlaylist(known, entriesOf(playlist), "Peru");
        QCOMPARE(namesAndIds(merge.channels), merged);
        QCOMPARE(merge.repeated, repeated);
        QCOMPARE(merge.oversized, oversized);
    }

    // A known channel takes what the entry gives and keeps the rest (a
    // missing country becomes the default one); a new one has the
    // playlist's group as category.
    void mergedFields()
    {
        const QList<ArchiveChannel> known { knownChannel(7, "Known", "http://known.example/a") };
        const ArchiveImport::PlaylistMerge merge = ArchiveImport::mergePlaylist(known,
            entriesOf("#EXTM3U\n#EXTINF:-1 group-title=\"News\",Renamed\nhttp://known.example/a\n"
                      "#EXTINF:-1 group-title=\"Kids\",Toons\nhttp://toons.example/\n"),
            "Peru");
        // QCOMPARE leaves the test when it fails, so the two elements are not accessed unless they
        // exist.
        QCOMPARE(merge.channels.size(), 2);
        const ArchiveChannel& renamed = merge.channels[0];
        QCOMPARE(renamed.id, 7);
        QCOMPARE(renamed.name, QByteArray("Renamed"));
        QCOMPARE(renamed.category, QByteArray("News"));
        // knownChannel() gave it France. The entry names no country, so the default passed to
        // mergePlaylist() replaces even a country already known.
        QCOMPARE(renamed.country, QByteArray("Peru"));
        QCOMPARE(renamed.bitrate, 300);
        QCOMPARE(renamed.mediaType, QByteArray("rp"));
        QCOMPARE(renamed.homepage, QByteArray("http://home.example/"));
        QCOMPARE(renamed.comment, QByteArray("Old"));
        const ArchiveChannel& added = merge.channels[1];
        QCOMPARE(added.id, 0);
        // The group "Kids" is translated to the archive's own category name, not copied.
        QCOMPARE(added.category, QByteArray("Children"));
        QCOMPARE(added.country, QByteArray("Peru"));
        QCOMPARE(added.mediaType, QByteArray("mp"));
    }
};

// This main creates no application object, so a test added here must not depend on one, for
// example for an event loop.
QTEST_APPLESS_MAIN(TestArchiveImport)
#include "test_archiveimport.moc"
