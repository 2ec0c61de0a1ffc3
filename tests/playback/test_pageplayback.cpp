// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/PlayerPage.h"

#include "PagePlayback.h"
#include "TempDataDir.h"

#include <QTest>

// Checks that a player page can be read back to what it plays. Pages made by buildPlayerPage go
// through readPagePlayback, which gives the player, the address and the pictures for connecting
// and failing. A Windows Media page names only playlist.asx, so its address and pictures come from
// that file in the given folder, and a test has to write it first. The playlist reader and the
// unescaping underneath are also tested alone.
class TestPagePlayback : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whatever the address holds, the player gets it back unescaped.
    void playerGetsTheUnescapedAddress_data()
    {
        QTest::addColumn<PlayerKind>("kind");
        QTest::addColumn<int>("wmpVersion");
        QTest::addColumn<PlayerKind>("player");
        QTest::addColumn<bool>("pictures");

        QTest::newRow("windows media 7") << PlayerKind::WindowsMedia << 0 << PlayerKind::WindowsMedia << true;
        QTest::newRow("windows media 6.4")
            << PlayerKind::WindowsMedia << 1 << PlayerKind::WindowsMedia << true;
        // The page for this version has no class id, so the player has to be recognised by
        // something else in it.
        QTest::newRow("windows media without class")
            << PlayerKind::WindowsMedia << 7 << PlayerKind::WindowsMedia << true;
        QTest::newRow("vlc") << PlayerKind::Vlc << 0 << PlayerKind::Vlc << true;
        QTest::newRow("real player") << PlayerKind::RealPlayer << 0 << PlayerKind::RealPlayer << true;
        QTest::newRow("empty page") << PlayerKind::None << 0 << PlayerKind::None << false;
        // Winamp plays outside the page, so its page is empty and reads back as no player.
        QTest::newRow("winamp's empty page") << PlayerKind::Winamp << 0 << PlayerKind::None << false;
    }
    void playerGetsTheUnescapedAddress()
    {
        QFETCH(PlayerKind, kind);
        QFETCH(int, wmpVersion);
        QFETCH(PlayerKind, player);
        QFETCH(bool, pictures);
        TempDataDir dir;
        // Holds both kinds of quotes, angle brackets and a literal "&lt;", which would come back
        // as "<" if it were unescaped once too often.
        const QByteArray address = "http://h/a b?x=1&y='2'&z=\"3\"&lt;<>";
        if (kind == PlayerKind::WindowsMedia)
            QVERIFY(dir.writeFile(QStringLiteral("playlist.asx"), playlistText(address)));

        const PagePlayback playback
            = readPagePlayback(buildPlayerPage(kind, address, true, wmpVersion), dir.path());
        QCOMPARE(playback.player, player);
        QCOMPARE(playback.address, player == PlayerKind::None ? QByteArray() : address);
        QCOMPARE(playback.connectingPicture,
            pictures ? dir.filePath(QStringLiteral("connecting.gif")) : QString());
        QCOMPARE(playback.failedPicture,
            pictures ? dir.filePath(QStringLiteral("connecting_failed.gif")) : QString());
    }

    void windowsMediaPlaysWhatThePlaylistHolds()
    {
        TempDataDir dir;
        // Written by hand: other spacing and case, and the pictures named in it.
        QVERIFY(dir.writeFile(QStringLiteral("playlist.asx"),
            "<asx version=\"3.0\"><Entry><REF HREF='wait.gif'/></Entry>\n"
            "<entry>\n<ref\thref =\n'mms://h/old?a=1&amp;b=2'/><ref href=\"mms://second\"/></entry>"
            "<entry><ref href=\"sub/broken.gif\"/></entry></asx>"));
        // The page is built for another address than the playlist holds, so the result shows which
        // one counts. Of two refs in an entry the first is taken, and the pictures come from the
        // entries before and after.
        const PagePlayback playback = readPagePlayback(
            buildPlayerPage(PlayerKind::WindowsMedia, "mms://h/new", false, 0), dir.path());
        QCOMPARE(playback.address, QByteArray("mms://h/old?a=1&b=2"));
        QCOMPARE(playback.connectingPicture, dir.filePath(QStringLiteral("wait.gif")));
        QCOMPARE(playback.failedPicture, dir.filePath(QStringLiteral("sub/broken.gif")));
    }

    void windowsMediaWithoutPlaylistPlaysNothing()
    {
        TempDataDir dir;
        const PagePlayback playback
            = readPagePlayback(buildPlayerPage(PlayerKind::WindowsMedia, "mms://h/a", false, 0), dir.path());
        // The page does name a player, but without its playlist there is nothing to play, so the
        // result is None.
        QCOMPARE(playback.player, PlayerKind::None);
        QVERIFY(playback.address.isEmpty());
    }

    void playlistEntries()
    {
        const QList<PlaylistEntry> entries = readAsxPlaylist(playlistText("mms://h/a?x=1&y=2"));
        // The stream stands between the two pictures, and its href comes back unescaped.
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].href, QByteArray("connecting.gif"));
        QCOMPARE(entries[1].href, QByteArray("mms://h/a?x=1&y=2"));
        QCOMPARE(entries[2].href, QByteArray("connecting_failed.gif"));
    }

    void unescaping_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("named") << QByteArray("&amp;&lt;&gt;&quot;&apos;") << QByteArray("&<>\"'");
        QTest::newRow("numeric") << QByteArray("&#39;&#x41;&#X42;") << QByteArray("'AB");
        // An unknown name and a bare ampersand without a semicolon stay as they are.
        QTest::newRow("unknown kept") << QByteArray("a&nbsp;b&c") << QByteArray("a&nbsp;b&c");
        // The result of one replacement isn't read again, or this would end as a single "&".
        QTest::newRow("decoded once") << QByteArray("&amp;amp;") << QByteArray("&amp;");
        // Neither 0 nor 300 fits a character of one byte other than zero, so both stay as text.
        QTest::newRow("out of range kept") << QByteArray("&#0;&#300;") << QByteArray("&#0;&#300;");
    }
    void unescaping()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, plain);
        QCOMPARE(unescapeAttribute(value), plain);
    }
};

QTEST_GUILESS_MAIN(TestPagePlayback)
#include "test_pageplayback.moc"
