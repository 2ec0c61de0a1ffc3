// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/M3uPlaylist.h"

#include <QTest>

// Checks the M3U reader and writer against each other and against playlists in the forms other
// programs write. M3u::read() turns bytes into entries, a guide address and, for each reason, a
// count of skipped entries; channelFromEntry() and applyEntry() make channels of the entries, and
// appendChannel() writes channels out again. A broken entry must cost only itself, so many tests
// put a good one behind it. The helpers below reduce a result to plain lists, so that one
// comparison also catches surplus entries and skips. The metatypes let test rows hold headers and
// details.
Q_DECLARE_METATYPE(StreamHeaders)
Q_DECLARE_METATYPE(ChannelDetails)

namespace {
using Skips = QList<std::pair<int, int>>; // (reason, first line) of every reason that skipped something

// Joins name and address of each entry in reading order, so comparing the lists checks number,
// order and both fields at once.
QList<QByteArray> namesAndAddresses(const M3u::ReadResult& result)
{
    QList<QByteArray> items;
    for (const M3u::Entry& entry : result.entries)
        items << entry.name + " @ " + entry.address;
    return items;
}

Skips skipsOf(const M3u::ReadResult& result)
{
    Skips skips;
    for (int reason = 0; reason < M3u::SkipCount; ++reason) {
        const M3u::SkippedEntries& skipped = result.skipped[size_t(reason)];
        for (qsizetype i = 0; i < skipped.count; ++i)
            skips << std::pair<int, int>(reason, int(skipped.firstLine));
    }
    return skips;
}

// Converts the reason to the int that skipsOf() puts in its pairs. Lines count from 1.
std::pair<int, int> skipAt(M3u::Skip reason, int line)
{
    return { int(reason), line };
}

// Every field set here differs from its empty or zero default, so one lost on the way through a
// playlist shows up. Tests clear or change single fields as they need.
Channel sampleChannel()
{
    Channel c;
    c.id = "42";
    c.name = "Das Erste HD";
    c.streamUrl = "https://example.org/live/daserste.m3u8";
    c.bitrate = 3000;
    c.mediaType = "mp";
    c.homepage = "https://www.daserste.de/";
    c.country = "Germany";
    c.category = "General";
    c.comment = "1080p, German";
    c.rating = -2;
    // The last of these, 2, is what channelsComeBackWhole() expects to find as telvoran-spam.
    c.counters = { 4, 1, 0, 0, 2 };
    return c;
}
}

class TestM3uPlaylist : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Two attribute names can carry the guide address. A value that cannot be used leaves the
    // address empty and harms neither the result nor the entry behind the header.
    void readsTheGuideTheHeaderNames_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("guide");
        QTest::newRow("x-tvg-url") << QByteArray("#EXTM3U x-tvg-url=\"https://epg.example/guide.xml.gz\"")
                                   << QByteArray("https://epg.example/guide.xml.gz");
        QTest::newRow("url-tvg") << QByteArray("#EXTM3U url-tvg=\"http://epg.example/a.xml\" tvg-shift=\"0\"")
                                 << QByteArray("http://epg.example/a.xml");
        // A comma separates several addresses inside the one quoted value, and only the part
        // before it is taken.
        QTest::newRow("the first of several")
            << QByteArray("#EXTM3U x-tvg-url=\"http://a.example/1.xml, http://b.example/2.xml\"")
            << QByteArray("http://a.example/1.xml");
        QTest::newRow("a local file is no guide")
            << QByteArray("#EXTM3U x-tvg-url=\"file:///etc/passwd\"") << QByteArray();
        // With no closing quote there is no value at all; the rest of the line is not taken for an
        // address.
        QTest::newRow("unclosed") << QByteArray("#EXTM3U x-tvg-url=\"http://a.example/1.xml") << QByteArray();
        QTest::newRow("no guide") << QByteArray("#EXTM3U") << QByteArray();
        // A playlist that starts straight with #EXTINF is still read without error.
        QTest::newRow("no header") << QByteArray() << QByteArray();
    }

    void readsTheGuideTheHeaderNames()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, guide);
        // The line end is added only behind a header, so the row without one really starts with
        // the entry and not with a blank line.
        const M3u::ReadResult result
            = M3u::read(header + (header.isEmpty() ? "" : "\n") + "#EXTINF:-1,A\nhttp://a.example/live\n");
        QCOMPARE(result.error, M3u::ReadResult::Error::None);
        QCOMPARE(result.entries.size(), 1);
        QCOMPARE(result.guideAddress, guide);
    }

    void readsEntries_data()
    {
        QTest::addColumn<QByteArray>("playlist");
        QTest::addColumn<QList<QByteArray>>("entries");
        QTest::addColumn<QByteArray>("group");

        // The duration and the attributes come before the comma and the title behind it. The
        // address follows on a line of its own.
        QTest::newRow("extended entry with attributes") << QByteArray(
            "#EXTM3U x-tvg-url=\"http://epg\"\n"
            "#EXTINF:-1 tvg-id=\"A.de\" tvg-logo=\"http://l/a.png\" group-title=\"News\",Channel A\n"
            "http://a.example/live.m3u8\n") << QList<QByteArray> { "Channel A @ http://a.example/live.m3u8" }
                                                        << QByteArray("News");
        // The three mark bytes must be taken off before the first line is compared with #EXTM3U,
        // and the CR must not end up in the name or address.
        QTest::newRow("byte-order mark and CR LF line ends")
            << QByteArray(
                   "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1 group-title=\"Music\",B\r\nrtmp://b.example/app\r\n")
            << QList<QByteArray> { "B @ rtmp://b.example/app" } << QByteArray("Music");
        QTest::newRow("CR alone ends a line")
            << QByteArray("#EXTM3U\r#EXTINF:0,C\rrtsp://c.example/cam\r")
            << QList<QByteArray> { "C @ rtsp://c.example/cam" } << QByteArray();
        // The first comma outside quotes starts the title. The one in "News, Weather" lies inside
        // quotes, and the later one in the title is simply part of the name.
        QTest::newRow("a comma inside quotes belongs to the value")
            << QByteArray("#EXTM3U\n#EXTINF:-1 group-title=\"News, Weather\",Name, with "
                          "comma\nudp://@239.1.1.1:1234\n")
            << QList<QByteArray> { "Name, with comma @ udp://@239.1.1.1:1234" }
            << QByteArray("News, Weather");
        QTest::newRow("single quotes and bare values")
            << QByteArray("#EXTM3U\n#EXTINF:-1 group-title='Sports' tvg-id=x1,D\nmms://d.example/s\n")
            << QList<QByteArray> { "D @ mms://d.example/s" } << QByteArray("Sports");
        // tvg-name steps in only because nothing follows the comma; an entry with neither is
        // skipped in skipsBrokenEntries().
        QTest::newRow("no title: tvg-name names the channel")
            << QByteArray("#EXTM3U\n#EXTINF:-1 tvg-name=\"Named\",\nhttp://e.example/s\n")
            << QList<QByteArray> { "Named @ http://e.example/s" } << QByteArray();
        QTest::newRow("#EXTGRP gives the group")
            << QByteArray("#EXTM3U\n#EXTINF:-1,F\n#EXTGRP:Movies\nhttp://f.example/s\n")
            << QList<QByteArray> { "F @ http://f.example/s" } << QByteArray("Movies");
        // The address ends at the bar. The headers among these options are not lost:
        // readsStreamHeaders() finds them in the entry's details.
        QTest::newRow("player options after a bar are dropped")
            << QByteArray("#EXTM3U\n#EXTINF:-1,G\nhttp://g.example/s.m3u8|User-Agent=VLC&Referer=x\n")
            << QList<QByteArray> { "G @ http://g.example/s.m3u8" } << QByteArray();
        // An entry stays open across options, comments and blank lines until an address comes, and
        // blanks around the address are cut off.
        QTest::newRow("options and comments between entry and address") << QByteArray(
            "#EXTM3U\n#EXTINF:-1,H\n#EXTVLCOPT:http-user-agent=Mozilla\n# a comment\n\n  http://h.example/s  "
            "\n") << QList<QByteArray> { "H @ http://h.example/s" } << QByteArray();
        // The tab, the byte 1 and the bar are taken out and the ends trimmed, leaving "I1". A bar
        // in a name would split the line in the channel file, where it separates the fields.
        QTest::newRow("control bytes and bars leave the name")
            << QByteArray("#EXTM3U\n#EXTINF:-1,\tI|1\x01 \nhttp://i.example/s\n")
            << QList<QByteArray> { "I1 @ http://i.example/s" } << QByteArray();
        // Tags and scheme are compared without regard to case, but the address keeps its spelling.
        QTest::newRow("upper-case tags and scheme")
            << QByteArray("#extm3u\n#extinf:-1,J\nHTTPS://j.example/s\n")
            << QList<QByteArray> { "J @ HTTPS://j.example/s" } << QByteArray();
        // The literal is split after \x9C because the b of "ber" is a hex digit and would be read
        // as part of the escape.
        QTest::newRow("UTF-8 names stay as they are")
            << QByteArray("#EXTM3U\n#EXTINF:-1,\xC3\x9C"
                          "ber TV \xE2\x80\x93 1\nhttp://k.example/s\n")
            << QList<QByteArray> { "\xC3\x9C"
                                   "ber TV \xE2\x80\x93 1 @ http://k.example/s" }
            << QByteArray();
        // FC becomes C3 BC. The byte 80 tells the encodings apart: it is the euro sign in
        // Windows-1252, so E2 82 AC, but a control character in Latin-1.
        QTest::newRow("a name that is not UTF-8 is read as Windows-1252")
            << QByteArray(
                   "#EXTM3U\n#EXTINF:-1 group-title=\"Caf\xE9\",M\xFCnchen TV \x80\nhttp://m.example/s\n")
            << QList<QByteArray> { "M\xC3\xBCnchen TV \xE2\x82\xAC @ http://m.example/s" }
            << QByteArray("Caf\xC3\xA9");
        // The a is written as \x61 because a plain one would extend the \xE7 before it.
        QTest::newRow("a group that is not UTF-8 as well")
            << QByteArray("#EXTM3U\n#EXTINF:-1,N\n#EXTGRP:Fran\xE7\x61is\nhttp://n.example/s\n")
            << QList<QByteArray> { "N @ http://n.example/s" } << QByteArray("Fran\xC3\xA7\x61is");
    }
    void readsEntries()
    {
        QFETCH(QByteArray, playlist);
        QFETCH(QList<QByteArray>, entries);
        QFETCH(QByteArray, group);
        const M3u::ReadResult result = M3u::read(playlist);
        QCOMPARE(result.error, M3u::ReadResult::Error::None);
        QCOMPARE(namesAndAddresses(result), entries);
        QCOMPARE(result.skippedTotal(), 0);
        // A group from #EXTGRP is found under group-title as well, so callers need to ask for one
        // name only.
        QCOMPARE(result.entries.first().attribute("group-title"), group);
    }

    // Each playlist holds one broken entry and one good one after it: the
    // good one is always read.
    void skipsBrokenEntries_data()
    {
        QTest::addColumn<QByteArray>("broken");
        // A refused address is reported on its own line, here 3. Where the entry itself is at
        // fault, having no name or no address, the line is the one it starts on, 2.
        QTest::addColumn<Skips>("skips");
        using M3u::Skip;
        // The broken part starts on line 2, after the header.
        QTest::newRow("file address") << QByteArray("#EXTINF:-1,X\nfile:///etc/passwd\n")
                                      << Skips { skipAt(Skip::UnsupportedAddress, 3) };
        QTest::newRow("javascript address") << QByteArray("#EXTINF:-1,X\njavascript:alert(1)\n")
                                            << Skips { skipAt(Skip::UnsupportedAddress, 3) };
        QTest::newRow("scheme the players do not stream") << QByteArray("#EXTINF:-1,X\nftp://host/file.ts\n")
                                                          << Skips { skipAt(Skip::UnsupportedAddress, 3) };
        // The third slash follows the scheme directly, so the host is empty.
        QTest::newRow("no host after the scheme") << QByteArray("#EXTINF:-1,X\nhttp:///local/path\n")
                                                  << Skips { skipAt(Skip::UnsupportedAddress, 3) };
        QTest::newRow("blank inside the address") << QByteArray("#EXTINF:-1,X\nhttp://host/a b.m3u8\n")
                                                  << Skips { skipAt(Skip::UnsupportedAddress, 3) };
        QTest::newRow("entry without a title or tvg-name")
            << QByteArray("#EXTINF:-1 group-title=\"News\",\nhttp://x.example/s\n")
            << Skips { skipAt(Skip::NoName, 2) };
        // Without an #EXTINF line there is nothing to name the channel, so the address counts as
        // nameless and its own line is reported.
        QTest::newRow("address without an entry")
            << QByteArray("http://x.example/s\n") << Skips { skipAt(Skip::NoName, 2) };
        // The quote never closes, so the comma and the title belong to the attribute and no title
        // is left.
        QTest::newRow("unclosed quote swallows the title")
            << QByteArray("#EXTINF:-1 group-title=\"News,X\nhttp://x.example/s\n")
            << Skips { skipAt(Skip::NoName, 2) };
        // The good entry's #EXTINF comes before any address and closes X without one. It must open
        // the new entry too, or Good would be lost.
        QTest::newRow("entry followed by another entry")
            << QByteArray("#EXTINF:-1,X\n") << Skips { skipAt(Skip::NoAddress, 2) };
        // Names and groups in this encoding are converted, as readsEntries() shows, but an address
        // is not: the entry is skipped.
        QTest::newRow("Latin-1 address") << QByteArray("#EXTINF:-1,X\nhttp://x.example/M\xFCnchen\n")
                                         << Skips { skipAt(Skip::NotUtf8, 3) };
        // The address behind the dropped line goes with it and is not counted again as an address
        // without an entry.
        QTest::newRow("overlong entry line takes its address along") << QByteArray("#EXTINF:-1 tvg-logo=\""
            + QByteArray(M3u::MaxLineBytes, 'x')
            + "\",X\nhttp://x.example/s\n") << Skips { skipAt(Skip::LineTooLong, 2) };
        QTest::newRow("overlong address")
            << QByteArray("#EXTINF:-1,X\nhttp://x.example/" + QByteArray(M3u::MaxLineBytes, 'x') + "\n")
            << Skips { skipAt(Skip::LineTooLong, 2) };
        // No entry is lost here, yet the line still appears among the skips.
        QTest::newRow("overlong comment is only counted")
            << QByteArray("#" + QByteArray(M3u::MaxLineBytes, 'c') + "\n")
            << Skips { skipAt(Skip::LineTooLong, 2) };
    }
    void skipsBrokenEntries()
    {
        QFETCH(QByteArray, broken);
        QFETCH(Skips, skips);
        const M3u::ReadResult result
            = M3u::read("#EXTM3U\n" + broken + "#EXTINF:-1,Good\nhttp://good.example/s\n");
        QCOMPARE(result.error, M3u::ReadResult::Error::None);
        QCOMPARE(namesAndAddresses(result), QList<QByteArray> { "Good @ http://good.example/s" });
        // Each row expects a single pair, which also proves that one broken entry is not counted
        // under two reasons.
        QCOMPARE(skipsOf(result), skips);
    }

    void entryAtTheEndWithoutAddress()
    {
        const M3u::ReadResult result = M3u::read("#EXTM3U\n#EXTINF:-1,A\nhttp://a.example/s\n#EXTINF:-1,B\n");
        QCOMPARE(namesAndAddresses(result), QList<QByteArray> { "A @ http://a.example/s" });
        QCOMPARE(skipsOf(result), Skips { skipAt(M3u::Skip::NoAddress, 4) });
    }

    void countsEverySkipAndKeepsTheFirstLine()
    {
        QByteArray playlist = "#EXTM3U\n";
        for (int i = 0; i < 3; ++i)
            playlist += "#EXTINF:-1,X\nfile:///x\n";
        const M3u::ReadResult result = M3u::read(playlist);
        const M3u::SkippedEntries& skipped = result.skippedFor(M3u::Skip::UnsupportedAddress);
        QCOMPARE(skipped.count, 3);
        QCOMPARE(skipped.firstLine, 3);
        QCOMPARE(result.skippedTotal(), 3);
    }

    // Bytes with nothing but blanks, line ends or a byte-order mark are Empty; anything else
    // without a playlist line is NotAPlaylist.
    void notAPlaylist_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<M3u::ReadResult::Error>("error");
        QTest::newRow("no bytes") << QByteArray() << M3u::ReadResult::Error::Empty;
        QTest::newRow("only blank lines") << QByteArray("\r\n  \n\t\n") << M3u::ReadResult::Error::Empty;
        QTest::newRow("only a byte-order mark")
            << QByteArray("\xEF\xBB\xBF") << M3u::ReadResult::Error::Empty;
        // The page contains a web address, but inside a tag and not at the start of a line, so it
        // does not count as an entry.
        QTest::newRow("an HTML page") << QByteArray("<!DOCTYPE html>\n<a href=\"http://x\">x</a>\n")
                                      << M3u::ReadResult::Error::NotAPlaylist;
        // Here too the address sits in the middle of the line, between the bars of the program's
        // own format.
        QTest::newRow("a channel file") << QByteArray("1|Name|http://x/s|0|mp||Germany|News||0|0|0|0|0|0|0\n")
                                        << M3u::ReadResult::Error::NotAPlaylist;
        // The length of 10 keeps the two zero bytes at the end, which would be lost if the literal
        // were measured as a string.
        QTest::newRow("binary bytes")
            << QByteArray("\x89PNG\r\n\x1A\n\0\0", 10) << M3u::ReadResult::Error::NotAPlaylist;
    }
    void notAPlaylist()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(M3u::ReadResult::Error, error);
        const M3u::ReadResult result = M3u::read(bytes);
        QCOMPARE(result.error, error);
        QVERIFY(result.entries.isEmpty());
    }

    // The reader has to pass over 52,428,800 letters, find the next line end and go on with After,
    // counting the line once.
    void fiftyMegabyteLineIsSkipped()
    {
        QByteArray playlist = "#EXTM3U\n#EXTINF:-1,Huge\nhttp://x.example/";
        playlist.append(QByteArray(50 * 1024 * 1024, 'a'));
        playlist.append("\n#EXTINF:-1,After\nhttp://after.example/s\n");
        const M3u::ReadResult result = M3u::read(playlist);
        QCOMPARE(namesAndAddresses(result), QList<QByteArray> { "After @ http://after.example/s" });
        QCOMPARE(skipsOf(result), Skips { skipAt(M3u::Skip::LineTooLong, 2) });
    }

    void entriesBeyondTheLimitAreSkipped()
    {
        QByteArray playlist = "#EXTM3U\n";
        // A first size only: an entry takes 23 bytes plus the digits of its number, and the array
        // still grows as needed.
        playlist.reserve(M3u::MaxEntries * 24);
        // Running up to and including the limit makes one entry too many, numbered MaxEntries.
        for (qsizetype i = 0; i <= M3u::MaxEntries; ++i)
            playlist += "#EXTINF:-1,C\nhttp://h/" + QByteArray::number(i) + '\n';
        const M3u::ReadResult result = M3u::read(playlist);
        QCOMPARE(result.entries.size(), M3u::MaxEntries);
        QCOMPARE(result.entries.last().address, "http://h/" + QByteArray::number(M3u::MaxEntries - 1));
        QCOMPARE(skipsOf(result), Skips { skipAt(M3u::Skip::TooManyChannels, int(2 * M3u::MaxEntries + 2)) });
    }

    // An address needs a scheme from a fixed set, something behind the slashes and no blanks or
    // control characters inside.
    void acceptedAddresses_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("http") << QByteArray("http://h/s") << true;
        QTest::newRow("https") << QByteArray("https://h/s") << true;
        QTest::newRow("rtsp") << QByteArray("rtsp://h:554/s") << true;
        QTest::newRow("rtmp") << QByteArray("rtmp://h/app/s") << true;
        QTest::newRow("mms") << QByteArray("mms://h/s") << true;
        QTest::newRow("mmsh") << QByteArray("mmsh://h/s") << true;
        QTest::newRow("rtmps") << QByteArray("rtmps://h/app/s") << true;
        QTest::newRow("rtp") << QByteArray("rtp://@239.0.0.1:5004") << true;
        QTest::newRow("srt") << QByteArray("srt://h:9000?mode=caller") << true;
        // Having "://" is not enough to pass; the scheme itself must be one that is accepted.
        QTest::newRow("data with slashes") << QByteArray("data://text/html;base64,PHNjcmlwdD4=") << false;
        // The @ in front of a multicast address is usual notation and must not be taken for a
        // missing host.
        QTest::newRow("udp multicast") << QByteArray("udp://@239.0.0.1:1234") << true;
        QTest::newRow("scheme in capitals") << QByteArray("HTTP://h/s") << true;
        QTest::newRow("file") << QByteArray("file:///home/user/x.ts") << false;
        QTest::newRow("javascript") << QByteArray("javascript://h/%0Aalert(1)") << false;
        QTest::newRow("data") << QByteArray("data://text/plain,x") << false;
        QTest::newRow("no scheme") << QByteArray("h/s.m3u8") << false;
        QTest::newRow("scheme only") << QByteArray("http://") << false;
        QTest::newRow("tab inside") << QByteArray("http://h/\ts") << false;
        // In a written playlist the line feed would end the address, and the rest would stand
        // there as a tag of its own.
        QTest::newRow("line feed inside") << QByteArray("http://h/s\n#EXTINF") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void acceptedAddresses()
    {
        QFETCH(QByteArray, address);
        QFETCH(bool, accepted);
        QCOMPARE(M3u::isAcceptedStreamAddress(address), accepted);
    }

    void writesTheFormPlayersRead()
    {
        Channel channel = sampleChannel();
        // A bitrate of 0 and empty texts leave out their attributes altogether, rather than
        // writing them with an empty value.
        channel.bitrate = 0;
        channel.homepage.clear();
        channel.comment.clear();
        QByteArray out = M3u::header();
        // With false the rating and counters stay out, although the sample channel has both.
        // channelsComeBackWhole() passes true to get them.
        QVERIFY(M3u::appendChannel(&out, channel, false));
        QCOMPARE(out,
            QByteArray("#EXTM3U\n"
                       "#EXTINF:-1 tvg-id=\"42\" group-title=\"General\" tvg-country=\"Germany\" "
                       "telvoran-type=\"mp\","
                       "Das Erste HD\n"
                       "https://example.org/live/daserste.m3u8\n"));
    }

    // Catalogue texts from older Windows files are Windows-1252; players
    // (and this reader) take playlists as UTF-8, so they are written as such.
    void windowsTextsAreWrittenAsUtf8()
    {
        Channel channel = sampleChannel();
        channel.name = "Cha\xEEne \x80";
        // Split because the b would otherwise be read as a third hex digit of the escape.
        channel.comment = "D\xE9"
                          "bats";
        channel.category = "Caf\xE9";
        QByteArray out = M3u::header();
        QVERIFY(M3u::appendChannel(&out, channel, false));
        // Checked before reading back, since the reader converts Windows-1252 itself and would
        // hide text that was written unconverted.
        QVERIFY(out.isValidUtf8());
        const M3u::ReadResult result = M3u::read(out);
        QCOMPARE(result.skippedTotal(), 0);
        QCOMPARE(result.entries.size(), 1);
        QCOMPARE(result.entries[0].name, QByteArray("Cha\xC3\xAEne \xE2\x82\xAC"));
        QCOMPARE(result.entries[0].attribute("telvoran-comment"),
            QByteArray("D\xC3\xA9"
                       "bats"));
        QCOMPARE(result.entries[0].attribute("group-title"), QByteArray("Caf\xC3\xA9"));
    }

    // What the writer writes, the reader reads back as the same channel.
    void channelsComeBackWhole_data()
    {
        QTest::addColumn<Channel>("channel");
        QTest::newRow("every field") << sampleChannel();
        // Quotes are harmless in the title, which runs to the end of the line, but inside an
        // attribute a double quote would end the value early.
        Channel quotes = sampleChannel();
        quotes.name = "The \"Best\" Channel, Live";
        quotes.comment = "say \"hi\", then go";
        QTest::newRow("quotes and commas") << quotes;
        // Attributes that were left out must read back as empty text and 0, not as some default.
        Channel sparse = sampleChannel();
        sparse.homepage.clear();
        sparse.comment.clear();
        sparse.bitrate = 0;
        sparse.category = "Web TV";
        QTest::newRow("empty fields and a two-word category") << sparse;
        // Channels added on this machine share this id, so it says nothing about which channel is
        // meant.
        Channel local = sampleChannel();
        local.id = "-1";
        QTest::newRow("a channel added on this machine") << local;
        Channel unicode = sampleChannel();
        unicode.name = "\xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9 \xE2\x98\x85";
        unicode.country = "Russia";
        QTest::newRow("UTF-8 name") << unicode;
    }
    void channelsComeBackWhole()
    {
        QFETCH(Channel, channel);
        QByteArray out = M3u::header();
        QVERIFY(M3u::appendChannel(&out, channel, true));
        const M3u::ReadResult result = M3u::read(out);
        QCOMPARE(result.entries.size(), 1);
        const Channel back = M3u::channelFromEntry(result.entries.first());
        QCOMPARE(back.name, channel.name); // the title after the comma keeps its quotes
        QCOMPARE(back.streamUrl, channel.streamUrl);
        QCOMPARE(back.category, channel.category);
        QCOMPARE(back.country, channel.country);
        QCOMPARE(back.mediaType, channel.mediaType);
        QCOMPARE(back.bitrate, channel.bitrate);
        QCOMPARE(back.homepage, channel.homepage);
        // The comment travels as an attribute, so its double quotes come back as single ones. This
        // is the one change to a text that the round trip allows.
        QCOMPARE(back.comment, QByteArray(channel.comment).replace('"', '\''));
        const M3u::Entry& entry = result.entries.first();
        // The shared id -1 is not given out as a guide id; the attribute reads back empty.
        QCOMPARE(entry.attribute("tvg-id"), channel.id == "-1" ? QByteArray() : channel.id);
        // Rating and counter are looked up in the entry's attributes, not in the channel made from
        // it.
        QCOMPARE(entry.attribute("telvoran-rating"), QByteArray::number(channel.rating));
        QCOMPARE(entry.attribute("telvoran-spam"), QByteArray::number(channel.counters[4]));
    }

    void channelsWithUnacceptedAddressesAreNotWritten()
    {
        Channel channel = sampleChannel();
        channel.streamUrl = "file:///etc/passwd";
        QByteArray out;
        QVERIFY(!M3u::appendChannel(&out, channel, false));
        // A refused channel must leave the output untouched, without a half-written entry line.
        QVERIFY(out.isEmpty());
    }

    // The foreign tvg-id is not taken for a channel id, which stays empty. Without a group the
    // category is Unknown, without a type it is mp, and the country comes from the second
    // argument.
    void foreignEntriesGetDefaults()
    {
        const M3u::ReadResult result
            = M3u::read("#EXTM3U\n#EXTINF:-1 tvg-id=\"X.fr\",Y\nhttp://y.example/s\n");
        const Channel channel = M3u::channelFromEntry(result.entries.first(), "France");
        QCOMPARE(channel.id, QByteArray());
        QCOMPARE(channel.country, QByteArray("France"));
        QCOMPARE(channel.category, QByteArray("Unknown"));
        QCOMPARE(channel.mediaType, QByteArray("mp"));
    }

    // The expected channels build on the sample, so fields an entry does not mention, such as id,
    // rating and counters, have to stay as they were.
    void entryOverAKnownChannel_data()
    {
        QTest::addColumn<QByteArray>("extinf");
        QTest::addColumn<QByteArray>("defaultCountry");
        QTest::addColumn<Channel>("expected");
        const Channel known = sampleChannel();
        Channel renamed = known;
        renamed.name = "New name";
        QTest::newRow("a foreign entry changes only the name")
            << QByteArray("#EXTINF:-1,New name") << QByteArray() << renamed;
        // Kids is turned into the program's own category, Children. The entry's Austria wins over
        // the default Spain.
        Channel regrouped = renamed;
        regrouped.category = "Children";
        regrouped.country = "Austria";
        QTest::newRow("group and country when given")
            << QByteArray("#EXTINF:-1 group-title=\"Kids\" tvg-country=\"Austria\",New name")
            << QByteArray("Spain") << regrouped;
        // A default country replaces the channel's own Germany. In the first row the default is
        // empty and Germany stays.
        Channel moved = renamed;
        moved.country = "Spain";
        QTest::newRow("the default country for an entry without one")
            << QByteArray("#EXTINF:-1,New name") << QByteArray("Spain") << moved;
        Channel typed = renamed;
        typed.mediaType = "rp";
        typed.bitrate = 128;
        typed.homepage = "http://new.example/";
        typed.comment = "radio";
        QTest::newRow("the program's own fields")
            << QByteArray("#EXTINF:-1 telvoran-type=\"rp\" telvoran-bitrate=\"128\" "
                          "telvoran-homepage=\"http://new.example/\" telvoran-comment=\"radio\",New name")
            << QByteArray() << typed;
    }
    void entryOverAKnownChannel()
    {
        QFETCH(QByteArray, extinf);
        QFETCH(QByteArray, defaultCountry);
        QFETCH(Channel, expected);
        Channel channel = sampleChannel();
        // The entry carries the channel's own address, so streamUrl does not change in any row.
        const M3u::ReadResult result = M3u::read("#EXTM3U\n" + extinf + '\n' + channel.streamUrl + '\n');
        QCOMPARE(result.entries.size(), 1);
        M3u::applyEntry(&channel, result.entries.first(), defaultCountry);
        QCOMPARE(channel, expected);
    }

    // Matching ignores letter case and knows other words for a category. Only missing or undefined
    // groups become Unknown.
    void categoryForGroup_data()
    {
        QTest::addColumn<QByteArray>("group");
        QTest::addColumn<QByteArray>("category");
        QTest::newRow("a category as the program spells it") << QByteArray("News") << QByteArray("News");
        QTest::newRow("other letter case") << QByteArray("web tv") << QByteArray("Web TV");
        QTest::newRow("another word for it") << QByteArray("Kids") << QByteArray("Children");
        // The semicolon separates groups; the result is one category, not the joined text.
        QTest::newRow("the first of several groups")
            << QByteArray("Animation;Kids") << QByteArray("Children");
        QTest::newRow("undefined") << QByteArray("Undefined") << QByteArray("Unknown");
        QTest::newRow("no group") << QByteArray() << QByteArray("Unknown");
        // A group that matches nothing is kept as it is, so the user's own grouping is not lost.
        QTest::newRow("an unknown group stays") << QByteArray("Entertainment") << QByteArray("Entertainment");
    }
    void categoryForGroup()
    {
        QFETCH(QByteArray, group);
        QFETCH(QByteArray, category);
        QCOMPARE(M3u::categoryForGroup(group), category);
    }
    // Headers a stream needs, in each form other players write them; what
    // no server should be sent is refused and the entry kept.
    void readsStreamHeaders_data()
    {
        QTest::addColumn<QByteArray>("entry");
        // The three values stand for user agent, referrer and origin, in this order; {} means none
        // was taken.
        QTest::addColumn<StreamHeaders>("headers");
        const QByteArray info = "#EXTINF:-1,A\n";
        QTest::newRow("VLC options") << info
                + "#EXTVLCOPT:http-user-agent=Mozilla/5.0 "
                  "(X11)\n#EXTVLCOPT:http-referrer=https://r.example/\n"
                  "http://a.example/s\n"
                                     << StreamHeaders { "Mozilla/5.0 (X11)", "https://r.example/", {} };
        // Options may come before the entry they belong to, so they are held until the next
        // address and not dropped at #EXTINF.
        QTest::newRow("options before the entry line") << "#EXTVLCOPT:http-user-agent=Early\n" + info
                + "http://a.example/s\n" << StreamHeaders { "Early", {}, {} };
        // Pairs are separated by & and their values decoded: %2F becomes a slash and %20 a blank.
        // Values that are not encoded pass unchanged.
        QTest::newRow("Kodi suffix, percent-encoded")
            << info
                + "http://a.example/s|User-Agent=Mozilla%2F5.0%20X&Referer=https://r.example/&Origin=https://"
                  "o.example\n"
            << StreamHeaders { "Mozilla/5.0 X", "https://r.example/", "https://o.example" };
        // The name in the suffix is matched in any letter case, so "user-agent" replaces the value
        // set by the option.
        QTest::newRow("the suffix wins over an option")
            << info + "#EXTVLCOPT:http-user-agent=Option\nhttp://a.example/s|user-agent=Suffix\n"
            << StreamHeaders { "Suffix", {}, {} };
        // Of the JSON object only the known headers are taken; the cookie has no field to go into
        // and is ignored.
        QTest::newRow("TiviMate's JSON") << info
                + "#EXTHTTP:{\"User-Agent\":\"Json\",\"Referer\":\"http://j.example/\",\"Cookie\":\"c\"}\n"
                  "http://a.example/s\n" << StreamHeaders { "Json", "http://j.example/", {} };
        QTest::newRow("attributes of the entry line") << QByteArray(
            "#EXTINF:-1 http-user-agent=\"Attr\" http-referrer=\"https://a.example/\",A\n"
            "http://a.example/s\n") << StreamHeaders { "Attr", "https://a.example/", {} };
        // %0D%0A decodes to CR LF, which would end the header and start another one. Only the user
        // agent is dropped; the referrer beside it is kept.
        QTest::newRow("a line end smuggled into a header")
            << info + "http://a.example/s|User-Agent=X%0D%0AHost:%20evil&Referer=https://r.example/\n"
            << StreamHeaders { {}, "https://r.example/", {} };
        QTest::newRow("a referrer that is no web address")
            << info + "#EXTVLCOPT:http-referrer=javascript:alert(1)\nhttp://a.example/s\n"
            << StreamHeaders {};
        // The value of 5000 letters is dropped as a whole, not cut to a shorter one.
        QTest::newRow("a user agent beyond any real one")
            << info + "#EXTVLCOPT:http-user-agent=" + QByteArray(5000, 'u') + "\nhttp://a.example/s\n"
            << StreamHeaders {};
        // An origin consists of scheme, host and perhaps a port, so one with a path is not taken.
        QTest::newRow("an origin with a path") << info + "http://a.example/s|Origin=https://o.example/page\n"
                                               << StreamHeaders {};
        QTest::newRow("other VLC options are left to VLC")
            << info + "#EXTVLCOPT:network-caching=1000\nhttp://a.example/s\n"
            << StreamHeaders {};
    }
    void readsStreamHeaders()
    {
        QFETCH(QByteArray, entry);
        QFETCH(StreamHeaders, headers);
        // The entry after it has headers of its own, or none.
        const M3u::ReadResult result = M3u::read("#EXTM3U\n" + entry + "#EXTINF:-1,B\nhttp://b.example/s\n");
        // Refusing a header is no skip: the entry is still read and nothing is counted.
        QCOMPARE(result.skippedTotal(), 0);
        QCOMPARE(result.entries.size(), 2);
        QCOMPARE(result.entries[0].address, QByteArray("http://a.example/s"));
        QCOMPARE(headersOf(result.entries[0].details), headers);
        // Headers hold for one address only. If the reader did not clear them after it, B would be
        // sent those of A.
        QCOMPARE(headersOf(result.entries[1].details), StreamHeaders());
    }

    void readsDetails_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<ChannelDetails>("details");
        ChannelDetails full;
        full.tvgId = "BBCNews.uk@SD";
        full.logo = "https://i.example/bbc.png";
        // The names English and Spanish in the attribute become codes, in the order given.
        full.languages = "eng;spa";
        QTest::newRow("guide id, logo, language names become codes") << QByteArray(
            "tvg-id=\"BBCNews.uk@SD\" tvg-logo=\"https://i.example/bbc.png\" "
            "tvg-language=\"English;Spanish\"") << full;
        ChannelDetails codes;
        // "SPA, xyz ,Klingon,spa" is split at the commas and trimmed. SPA becomes spa and its
        // repetition is dropped, xyz stays though unknown, and Klingon keeps its spelling as a
        // name without a code.
        codes.languages = "spa;xyz;Klingon";
        QTest::newRow("codes, unknown codes and unknown names stay")
            << QByteArray("tvg-language=\"SPA, xyz ,Klingon,spa\"") << codes;
        // A refused or empty value leaves its field empty, so the details equal freshly made ones.
        QTest::newRow("a script or a local file is no logo")
            << QByteArray("tvg-logo=\"javascript:alert(1)\" tvg-id=\"\"") << ChannelDetails();
        // An image held in the address itself is refused as well.
        QTest::newRow("a data logo") << QByteArray("tvg-logo=\"data:image/png;base64,AAAA\"")
                                     << ChannelDetails();
        ChannelDetails own;
        own.quality = "1080p HEVC";
        own.labels = "Not 24/7;Geo-blocked";
        QTest::newRow("the program's quality and labels")
            << QByteArray("telvoran-quality=\"1080p HEVC\" telvoran-labels=\"Not 24/7;Geo-blocked\"") << own;
    }
    void readsDetails()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(ChannelDetails, details);
        const M3u::ReadResult result
            = M3u::read("#EXTM3U\n#EXTINF:-1 " + attributes + ",A\nhttp://a.example/s\n");
        QCOMPARE(result.entries.size(), 1);
        QCOMPARE(result.entries[0].details, details);
    }

    // A channel's details go out so that VLC and Kodi play the stream and
    // show the logo, and come back whole.
    void detailsComeBackWhole()
    {
        ChannelDetails details;
        // This guide id is written as tvg-id in place of the channel's own id, 42.
        details.tvgId = "DasErste.de@HD";
        details.logo = "https://i.example/daserste.png";
        // Written as the names German;English, which other players show, and turned back into
        // codes when read.
        details.languages = "deu;eng";
        details.quality = "1080p";
        details.labels = "Geo-blocked";
        details.userAgent = "Mozilla/5.0 (X11; Linux x86_64)";
        details.referrer = "https://www.daserste.de/";
        details.origin = "https://www.daserste.de";
        QByteArray out = M3u::header();
        QVERIFY(M3u::appendChannel(&out, sampleChannel(), false, details));
        // The header options stand between the entry line and the address, where the reader
        // collects them for this entry. Comparing the whole text also fixes the order of the
        // attributes.
        QCOMPARE(out,
            QByteArray("#EXTM3U\n"
                       "#EXTINF:-1 tvg-id=\"DasErste.de@HD\" tvg-logo=\"https://i.example/daserste.png\" "
                       "tvg-language=\"German;English\" group-title=\"General\" tvg-country=\"Germany\" "
                       "telvoran-type=\"mp\" telvoran-bitrate=\"3000\" "
                       "telvoran-homepage=\"https://www.daserste.de/\" "
                       "telvoran-comment=\"1080p, German\" telvoran-quality=\"1080p\" "
                       "telvoran-labels=\"Geo-blocked\",Das Erste HD\n"
                       "#EXTVLCOPT:http-user-agent=Mozilla/5.0 (X11; Linux x86_64)\n"
                       "#EXTVLCOPT:http-referrer=https://www.daserste.de/\n"
                       "#EXTVLCOPT:http-origin=https://www.daserste.de\n"
                       "https://example.org/live/daserste.m3u8\n"));
        const M3u::ReadResult result = M3u::read(out);
        QCOMPARE(result.entries.size(), 1);
        // Compares all details at once, so a field that is written but not read back, or the other
        // way round, fails here.
        QCOMPARE(result.entries[0].details, details);
        QCOMPARE(M3u::channelFromEntry(result.entries[0]).streamUrl, sampleChannel().streamUrl);
    }
};

QTEST_GUILESS_MAIN(TestM3uPlaylist)
#include "test_m3uplaylist.moc"
