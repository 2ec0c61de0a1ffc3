// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Clock.h"
#include "playback/PlayerPage.h"

#include <QTest>

// Checks how an address becomes what the player page needs: its dates filled in, its extension,
// the player chosen for it and the playlist text. Qt Test runs a slot that has a _data partner
// once for each row the partner adds, and QFETCH reads the cells of that row by column name. The
// slots share no state, so each can run alone or in another order. The player rows build on the
// extension rows, since what counts as the extension decides whether Winamp gets the address.
class TestPlayerPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void datePlaceholders_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("expected");

        // The last second of a day with a one-digit month and day: a day rounded up would show as
        // 06, missing padding as 3 and 5.
        const QDateTime march5(QDate(2007, 3, 5), QTime(23, 59, 59));
        QTest::newRow("full date") << march5 << QByteArray("mms://h/live/#YYYY-#MM-#DD.asf")
                                   << QByteArray("mms://h/live/2007-03-05.asf");
        QTest::newRow("two-digit year")
            << march5 << QByteArray("http://h/#YY#MM#DD") << QByteArray("http://h/070305");
        // The same placeholder twice, so replacing just the first one would leave #DD and #YYYY
        // behind.
        QTest::newRow("every occurrence")
            << march5 << QByteArray("#DD/#DD/#YYYY/#YYYY") << QByteArray("05/05/2007/2007");
        // The four-letter year must be tried before the two-letter one: #YY taken first would give
        // a07YYYb.
        QTest::newRow("five Ys: year then Y") << march5 << QByteArray("a#YYYYYb") << QByteArray("a2007Yb");
        QTest::newRow("lower case stays")
            << march5 << QByteArray("a/#yyyy/#mm/#dd") << QByteArray("a/#yyyy/#mm/#dd");
        QTest::newRow("no hash: untouched")
            << march5 << QByteArray("a/YYYY/MM/DD") << QByteArray("a/YYYY/MM/DD");
        QTest::newRow("hash without placeholder") << march5 << QByteArray("a/#x") << QByteArray("a/#x");
        QTest::newRow("two-digit month and day") << QDateTime(QDate(2010, 12, 31), QTime(0, 0))
                                                 << QByteArray("#YYYY#MM#DD") << QByteArray("20101231");
        // 2000 leaves 0 as its two-digit year, which must be padded to 00. A single #M is no
        // placeholder and stays as it is.
        QTest::newRow("year 2000") << QDateTime(QDate(2000, 1, 9), QTime(12, 0)) << QByteArray("#YY-#M-#DD")
                                   << QByteArray("00-#M-09");
    }
    void datePlaceholders()
    {
        QFETCH(QDateTime, now);
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, expected);
        // The row's time takes the place of the system clock, so the expected dates hold on
        // whatever day the test runs.
        const FixedClock clock(now);
        QCOMPARE(expandDatePlaceholders(address, clock), expected);
    }

    void extension_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("extension");

        QTest::newRow("upper case kept") << QByteArray("http://h/live.NSV") << QByteArray("NSV");
        // The query is not cut off. The player choice depends on this, as nsv?id=1 does not equal
        // nsv.
        QTest::newRow("query after the dot") << QByteArray("http://h/a.nsv?id=1") << QByteArray("nsv?id=1");
        // The last dot is the one in h.com. What follows it, com/live, holds a slash, so it is
        // part of the host and not an extension.
        QTest::newRow("slash after the last dot") << QByteArray("http://h.com/live") << QByteArray();
        QTest::newRow("backslash after the last dot") << QByteArray("c:\\a.b\\live") << QByteArray();
        QTest::newRow("cut at a double quote") << QByteArray("http://h/a.nsv\"x") << QByteArray("nsv");
        QTest::newRow("last dot counts") << QByteArray("http://h/a.b.asf") << QByteArray("asf");
        // QCOMPARE treats a null and an empty QByteArray as equal, so these rows require an empty
        // result but not a null one.
        QTest::newRow("no dot") << QByteArray("abc") << QByteArray();
        QTest::newRow("ends in a dot") << QByteArray("http://h/a.") << QByteArray();
    }
    void extension()
    {
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, extension);
        QCOMPARE(addressExtension(address), extension);
    }

    void playerChoice_data()
    {
        QTest::addColumn<bool>("useWinamp");
        QTest::addColumn<bool>("useVlc");
        QTest::addColumn<QByteArray>("mediaType");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<PlayerKind>("player");

        QTest::newRow("mp") << false << false << QByteArray("mp") << QByteArray("mms://h/a")
                            << PlayerKind::WindowsMedia;
        QTest::newRow("wa") << false << false << QByteArray("wa") << QByteArray("mms://h/a")
                            << PlayerKind::WindowsMedia;
        QTest::newRow("rp") << false << false << QByteArray("rp") << QByteArray("rtsp://h/a")
                            << PlayerKind::RealPlayer;
        QTest::newRow("unknown type")
            << false << false << QByteArray("qt") << QByteArray("h/a") << PlayerKind::None;
        QTest::newRow("type is case-sensitive")
            << false << false << QByteArray("MP") << QByteArray("h") << PlayerKind::None;
        // VLC is chosen before the media type is looked at: qt without it gives None above.
        QTest::newRow("vlc for every type")
            << false << true << QByteArray("qt") << QByteArray("h/a") << PlayerKind::Vlc;
        // With both switched on, Winamp comes before VLC for nsv, and the case of the extension
        // does not matter here.
        QTest::newRow("winamp for .NSV")
            << true << true << QByteArray("mp") << QByteArray("http://h/live.NSV") << PlayerKind::Winamp;
        QTest::newRow("winamp off: nsv plays in the page")
            << false << false << QByteArray("mp") << QByteArray("http://h/live.nsv")
            << PlayerKind::WindowsMedia;
        QTest::newRow("nsv with a query is no nsv")
            << true << false << QByteArray("mp") << QByteArray("http://h/a.nsv?id=1")
            << PlayerKind::WindowsMedia;
        // Winamp takes nothing but nsv here, so the address falls to VLC, which in turn comes
        // before the RealPlayer that rp would otherwise get.
        QTest::newRow("winamp and vlc, rp without nsv")
            << true << true << QByteArray("rp") << QByteArray("rtsp://h/a.rm") << PlayerKind::Vlc;
    }
    void playerChoice()
    {
        QFETCH(bool, useWinamp);
        QFETCH(bool, useVlc);
        QFETCH(QByteArray, mediaType);
        QFETCH(QByteArray, address);
        QFETCH(PlayerKind, player);
        QCOMPARE(choosePlayer(useWinamp, useVlc, mediaType, address), player);
    }

    void playlistIsExact()
    {
        // Compared byte for byte, spaces and line ends included. The stream stands between two
        // pictures, one shown for a second before it and one that follows it.
        const QByteArray expected = "<ASX version = \"3.0\">\r\n"
                                    "  <entry clientskip=\"no\" skipifref=\"no\">\r\n"
                                    "    <ref href=\"connecting.gif\"/>\r\n"
                                    "    <DURATION VALUE=\"00:00:01.00\"/>\r\n"
                                    "    <PARAM NAME=\"ShowWhileBuffering\" VALUE=\"false\"/>\r\n"
                                    "  </entry>\r\n"
                                    "  <entry clientskip=\"no\" skipifref=\"no\">\r\n"
                                    "    <ref href = \"mms://h/a?x=1&amp;n=&#39;b&#39;&quot;\"/>\r\n"
                                    "  </entry>\r\n"
                                    "  <entry clientskip=\"no\" skipifref=\"no\">\r\n"
                                    "    <ref href=\"connecting_failed.gif\"/>\r\n"
                                    "    <DURATION VALUE=\"10:00:03.00\"/>\r\n"
                                    "    <PARAM NAME=\"ShowWhileBuffering\" VALUE=\"false\"/>\r\n"
                                    "  </entry>\r\n"
                                    "</ASX>\r\n";
        // The address holds the characters that would break the quoted attribute or the markup: &
        // must become &amp;, ' must become &#39; and " must become &quot;.
        QCOMPARE(playlistText("mms://h/a?x=1&n='b'\""), expected);
        QCOMPARE(expected.count("\r\n"), 15);
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPlayerPage)
#include "test_playerpage.moc"
