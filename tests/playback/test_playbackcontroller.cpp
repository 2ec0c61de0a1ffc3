// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ChannelDetailsStore.h"
#include "catalogue/ChannelList.h"
#include "catalogue/FavoriteList.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "i18n/UiText.h"
#include "playback/PlaybackController.h"
#include "catalogue/StreamHealthList.h"
#include "playback/PlaybackHost.h"
#include "playback/Player.h"

#include "PagePlayback.h"
#include "ProgramCore.h"
#include "ScriptedEngine.h"
#include "TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

namespace {
// id|name|url|bitrate|type||country|category|comment|rating|0|five counters
QByteArray fixture()
{
    // The order matters: tests name these channels by catalogue index, 0 for id 11 up to 4 for id
    // 15. The id 14x is there to test ids that aren't plain numbers, and the # marks in its
    // address are filled with the date of the clock.
    return "11|Peru One|mms://h/peru?a=1&b='2'|100|mp||Peru|News||0|0|0|0|0|0|0\n"
           "12|Night|mms://h/night|300|mp||18+ Adult (Porno)|Adult||0|0|0|0|0|0|0\n"
           "13|Radio|rtsp://h/radio.rm|50|rp||Chile|Music||0|0|0|0|0|0|0\n"
           "14x|Dated|http://h/#YYYY/#MM/#DD/live.NSV|50|mp||Chile|Music||0|0|0|0|0|0|0\n"
           "15|Night Real|rtsp://h/night.rm|300|rp||18+ Adult (Porno)|Adult||0|0|0|0|0|0|0\n";
}

// A pane that plays nothing and only keeps what it was asked to play. It doesn't override
// player(), so the controller has no player state to follow and reports a channel as watched
// straight away.
class RecordingHost : public PlaybackHost
{
public:
    QList<QByteArray> pages;
    QString baseDirectory;
    QList<PlayRequest> requests;

    void play(const PlayRequest& request) override
    {
        pages.append(request.document);
        // Only the last folder is kept, while pages and requests grow with each call.
        baseDirectory = request.documentBase;
        requests.append(request);
    }
};

// A pane as the program has one: its player plays every request.
class PlayingHost : public PlaybackHost
{
public:
    // Has to stand before the player, which takes a reference to it: members are built in this
    // order and destroyed in reverse.
    ScriptedEngine engine;
    Player streams { engine };
    QList<PlayRequest> requests;

    void play(const PlayRequest& request) override
    {
        // Recorded before it is played, so the request is listed even if the engine reports
        // something at once.
        requests.append(request);
        streams.play(request);
    }
    // Giving out the player is what lets the controller follow connecting, reconnecting and
    // failing.
    Player* player() override { return &streams; }
};

// Channels 11 and 13 to 15 show the same programme (one tvg_id); 13 needs
// a user agent and referrer, 14 its own user agent.
QByteArray fixtureDetails()
{
    // Columns are separated by tabs, so the empty ones have to keep their tabs or later values
    // would move to the wrong column. Channel 12 is left out on purpose: it stands for a channel
    // without details.
    return "id\ttvg_id\tlogo\tlanguages\tquality\tlabels\tuser_agent\treferrer\torigin\n"
           "11\tPeru.pe@SD\t\t\t\t\t\t\t\n"
           "13\tPeru.pe@SD\t\t\t\t\tRadioAgent/2\thttps://radio.example/\thttps://radio.example\n"
           "14x\tPeru.pe@SD\t\t\t\t\tDatedAgent/1\t\t\n"
           "15\tPeru.pe@SD\t\t\t\t\t\t\t\n";
}

// These pieces are put together into whole pages that are compared byte for byte, so quotes, case
// and spacing are all part of what is expected.
const QByteArray PageStart = "<body bgcolor='#000000' style='overflow: hidden; margin: 0'>";
const QByteArray PageEnd = "</body>";
const QByteArray WmpStart
    = "<object id='VIDEO' width='100%' height='100%'style='position:absolute; left:0; top:0;'";
const QByteArray WmpType = "type='application/x-oleobject'>";
// Version 7 and the older players take different parameter names for the same playlist. It is
// named without a folder, so it is found through the request's document base.
const QByteArray Wmp7Params = "<param name='URL' value='playlist.asx'>"
                              "<param name='StretchToFit' value='true'>"
                              "<param name='UiMode' value='mini'>";
const QByteArray Wmp6Params = "<param name='FileName' value='playlist.asx'>"
                              "<param name='ShowTracker' value='false'>"
                              "<param name='ShowPositionControls' value='false'>";
const QByteArray NoContextMenu = "<param name='EnableContextMenu' value='false'>";

// Takes the address already escaped, as the caller expects to find it in the page; nothing is
// escaped here, so the escaping is really tested.
QByteArray vlcPage(const QByteArray& escapedAddress)
{
    return PageStart
        + "<OBJECT classid='clsid:9BE31822-FDAD-461B-AD51-BE1D1C159921' codebase='" TELVORAN_VLC_CAB_URL
          "' width='100%' height='100%' id='vlc' events='True'>"
          "<param name='Src' value='"
        + escapedAddress
        + "'><param name='ShowDisplay' value='True'><param name='visible' value='True'>"
          "<param name='AutoLoop' value='True'><param name='AutoPlay' value='True'></OBJECT>"
        + PageEnd;
}

// The address appears three times: in the SRC parameter of the picture part, in its EMBED, and in
// the EMBED of the control bar. Both parts name the same console, which makes them show one
// stream.
QByteArray realPage(const QByteArray& a)
{
    return PageStart
        + "<OBJECT ID=RVOCX CLASSID='clsid:CFCDAA03-8BE4-11cf-B84B-0020AFBBCCFA' WIDTH=100% HEIGHT=90%>"
          "<PARAM NAME='SRC' VALUE='"
        + a
        + "'><PARAM NAME='CONTROLS' VALUE='ImageWindow'><PARAM NAME='CONSOLE' VALUE='one'>"
          "<PARAM NAME='AUTOSTART' VALUE='true'><EMBED SRC='"
        + a
        + "' NOJAVA=true CONTROLS=ImageWindow CONSOLE=one AUTOSTART=true></OBJECT>"
          "<OBJECT ID=RVOCX CLASSID='clsid:CFCDAA03-8BE4-11cf-B84B-0020AFBBCCFA' WIDTH=100% HEIGHT=10%>"
          "<PARAM NAME='CONTROLS' VALUE='ControlPanel'><PARAM NAME='CONSOLE' VALUE='one'><EMBED SRC='"
        + a + "' NOJAVA=true CONTROLS=ControlPanel CONSOLE=one></OBJECT>" + PageEnd;
}

// The expected playlist.asx: a picture for one second, the stream, then the picture for a failed
// connection, kept for ten hours and three seconds. Lines end in CR LF, and the address has to be
// passed in escaped.
QByteArray playlist(const QByteArray& escapedAddress)
{
    return "<ASX version = \"3.0\">\r\n  <entry clientskip=\"no\" skipifref=\"no\">\r\n"
           "    <ref href=\"connecting.gif\"/>\r\n    <DURATION VALUE=\"00:00:01.00\"/>\r\n"
           "    <PARAM NAME=\"ShowWhileBuffering\" VALUE=\"false\"/>\r\n  </entry>\r\n"
           "  <entry clientskip=\"no\" skipifref=\"no\">\r\n    <ref href = \""
        + escapedAddress
        + "\"/>\r\n  </entry>\r\n  <entry clientskip=\"no\" skipifref=\"no\">\r\n"
          "    <ref href=\"connecting_failed.gif\"/>\r\n    <DURATION VALUE=\"10:00:03.00\"/>\r\n"
          "    <PARAM NAME=\"ShowWhileBuffering\" VALUE=\"false\"/>\r\n  </entry>\r\n</ASX>\r\n";
}
}

// Plays channels through a controller and checks what reaches the pane, the status text and the
// green mark in the list. The usual path is watchRow or watchAddress, then a PlayRequest in
// m_host. Each test starts with a new folder, list and controller, but settings, texts, catalogue
// and host are members that live on and are set again in init.
class TestPlaybackController : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDataDir> m_dir;
    // Tests change it after the controller is built, and that works because the controller reads
    // this same object and not a copy.
    Settings m_settings;
    UiText m_texts;
    ChannelCatalogue m_catalogue;
    FavoriteList m_favorites;
    std::unique_ptr<ChannelList> m_list;
    RecordingHost m_host;
    FixedClock m_clock { QDateTime(QDate(2007, 3, 5), QTime(10, 0)) };
    std::unique_ptr<PlaybackController> m_controller;
    QList<QByteArray> m_winampStarts;

    // Sorting and choosing an entry move the rows, so a row number has to be looked up again after
    // either.
    qsizetype rowOf(const QByteArray& name) const { return rowShowing(*m_list, name); }
    // Collects all marked rows and not just the first, so a mark left behind on an earlier row
    // shows up in the comparison.
    QList<qsizetype> greenRows() const
    {
        QList<qsizetype> rows;
        for (qsizetype row = 0; row < m_list->rowCount(); ++row) {
            if (m_list->rows()[size_t(row)].highlighted)
                rows.append(row);
        }
        return rows;
    }

private Q_SLOTS:
    // Runs before each test and before each row of test data. The order follows the references:
    // the list needs the loaded catalogue, and the controller needs the list and the folder.
    void init()
    {
        m_dir = std::make_unique<TempDataDir>();
        m_settings = Settings();
        m_texts.fillDefaults();
        m_catalogue.load(fixture(), true);
        m_list = std::make_unique<ChannelList>(m_settings, m_texts, m_catalogue, m_favorites);
        m_list->showLoadedCatalogue();
        // Drops the requests of the test before, as the host itself is never rebuilt.
        m_host = RecordingHost();
        m_controller = std::make_unique<PlaybackController>(
            m_settings, m_texts, *m_list, m_host, m_dir->path(), &m_clock);
        m_winampStarts.clear();
        // Takes the place of starting a real Winamp. It keeps the address and returns true, which
        // stands for a successful start.
        m_controller->setWinampStarter([this](const QByteArray& address) {
            m_winampStarts.append(address);
            return true;
        });
    }
    void cleanup()
    {
        // The controller goes before the list it refers to, and the folder last.
        m_controller.reset();
        m_list.reset();
        m_dir.reset();
    }

    // The page and playlist.asx of every player, by channel row (empty
    // channel: a typed address of the given media type).
    void pageAndPlaylist_data()
    {
        QTest::addColumn<QByteArray>("channel");
        QTest::addColumn<QByteArray>("mediaType");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<int>("useVlc");
        QTest::addColumn<int>("useWinamp");
        QTest::addColumn<int>("wmpVersion");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("playlist"); // empty: none written

        // The address and its escaped form differ in the ampersand and the single quotes, which
        // would otherwise end the attribute early.
        const QByteArray a = "mms://h/peru?a=1&b='2'";
        const QByteArray escaped = "mms://h/peru?a=1&amp;b=&#39;2&#39;";
        const QByteArray wmp7 = "classid='clsid:6BF52A52-394A-11d3-B153-00C04F79FAA6'";
        const QByteArray wmp64 = "classid='clsid:22D6F312-B0F6-11D0-94AB-0080C74C7E95'";
        const QByteArray older = "classid='clsid:05589FA1-C356-11CE-BF01-00AA0055595A'";
        const QByteArray autoStart = "<param name='AutoStart' value='true'>";
        const QByteArray end = "</object>" + PageEnd;

        QTest::newRow("wmp 7, escaped address")
            << QByteArray("Peru One") << QByteArray() << QByteArray() << 0 << 0 << 0
            << PageStart + WmpStart + wmp7 + WmpType + Wmp7Params + end << playlist(escaped);
        QTest::newRow("wmp 6.4") << QByteArray("Peru One") << QByteArray() << QByteArray() << 0 << 0 << 1
                                 << PageStart + WmpStart + wmp64 + WmpType + Wmp6Params + end
                                 << playlist(escaped);
        // Version 2 gets the older class, the version 6 parameters and AutoStart; versions 1 and 3
        // go without AutoStart.
        QTest::newRow("wmp older adds AutoStart")
            << QByteArray("Peru One") << QByteArray() << QByteArray() << 0 << 0 << 2
            << PageStart + WmpStart + older + WmpType + Wmp6Params + autoStart + end << playlist(escaped);
        // From this version on no class id is written, so the type follows the start of the object
        // directly.
        QTest::newRow("wmp 3: no class")
            << QByteArray("Peru One") << QByteArray() << QByteArray() << 0 << 0 << 3
            << PageStart + WmpStart + WmpType + Wmp6Params + end << playlist(escaped);
        QTest::newRow("wmp adult: no context menu")
            << QByteArray("Night") << QByteArray() << QByteArray() << 0 << 0 << 0
            << PageStart + WmpStart + wmp7 + WmpType + Wmp7Params + NoContextMenu + end
            << playlist("mms://h/night");
        QTest::newRow("wmp older adult")
            << QByteArray("Night") << QByteArray() << QByteArray() << 0 << 0 << 2
            << PageStart + WmpStart + older + WmpType + Wmp6Params + autoStart + NoContextMenu + end
            << playlist("mms://h/night");
        // The same channel gets NoContextMenu in Windows Media, but the VLC page is the one any
        // other channel would get.
        QTest::newRow("vlc, adult gets no parameter")
            << QByteArray("Night") << QByteArray() << QByteArray() << 1 << 0 << 0 << vlcPage("mms://h/night")
            << QByteArray();
        QTest::newRow("real player") << QByteArray("Radio") << QByteArray() << QByteArray() << 0 << 0 << 0
                                     << realPage("rtsp://h/radio.rm") << QByteArray();
        QTest::newRow("real player adult") << QByteArray("Night Real") << QByteArray() << QByteArray() << 0
                                           << 0 << 0 << realPage("rtsp://h/night.rm") << QByteArray();
        // Winamp is chosen only for .nsv addresses. This one ends in .rm, so the VLC setting
        // decides, and it does so even for a channel of type rp.
        QTest::newRow("vlc wins over winamp without nsv")
            << QByteArray("Radio") << QByteArray() << QByteArray() << 1 << 1 << 0
            << vlcPage("rtsp://h/radio.rm") << QByteArray();
        // With both settings on, the .nsv ending gives the stream to Winamp, and the upper case of
        // .NSV makes no difference.
        QTest::newRow("winamp: empty page, dated nsv") << QByteArray("Dated") << QByteArray() << QByteArray()
                                                       << 1 << 1 << 0 << PageStart + PageEnd << QByteArray();
        QTest::newRow("dated address in the playlist")
            << QByteArray("Dated") << QByteArray() << QByteArray() << 0 << 0 << 0
            << PageStart + WmpStart + wmp7 + WmpType + Wmp7Params + end
            << playlist("http://h/2007/03/05/live.NSV");
        // The type wa is played like mp, with the same page and playlist.
        QTest::newRow("custom wa is mp")
            << QByteArray() << QByteArray("wa") << a << 0 << 0 << 0
            << PageStart + WmpStart + wmp7 + WmpType + Wmp7Params + end << playlist(escaped);
        // Double quotes and angle brackets have to be escaped as well as single quotes.
        QTest::newRow("custom rp escaped")
            << QByteArray() << QByteArray("rp") << QByteArray("rtsp://h/x\"<y>'") << 0 << 0 << 0
            << realPage("rtsp://h/x&quot;&lt;y&gt;&#39;") << QByteArray();
        // An unknown type still counts as watched: the call returns true and the pane gets an
        // empty page, but no playlist is written.
        QTest::newRow("custom unknown type: empty page")
            << QByteArray() << QByteArray("xx") << a << 0 << 0 << 0 << PageStart + PageEnd << QByteArray();
        QTest::newRow("custom vlc escaped")
            << QByteArray() << QByteArray("mp") << a << 1 << 0 << 0 << vlcPage(escaped) << QByteArray();
    }
    void pageAndPlaylist()
    {
        QFETCH(QByteArray, channel);
        QFETCH(QByteArray, mediaType);
        QFETCH(QByteArray, address);
        QFETCH(int, useVlc);
        QFETCH(int, useWinamp);
        QFETCH(int, wmpVersion);
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, playlist);
        // Set after init has built the controller, so the settings have to be read when a channel
        // is played.
        m_settings.UseVLC = qint8(useVlc);
        m_settings.UseWinamp = qint8(useWinamp);
        m_settings.WMPVersion = qint8(wmpVersion);

        if (channel.isEmpty())
            QVERIFY(m_controller->watchAddress(mediaType, address));
        else
            QVERIFY(m_controller->watchRow(rowOf(channel)));
        QCOMPARE(m_host.pages, QList<QByteArray> { page });
        QCOMPARE(m_host.baseDirectory, m_dir->path());
        QCOMPARE(m_dir->readFile(QStringLiteral("playlist.asx")), playlist);
        // A missing file and an empty one both read as empty, so the line above can't tell them
        // apart; this one makes sure no playlist was written at all.
        QCOMPARE(m_dir->exists(QStringLiteral("playlist.asx")), !playlist.isEmpty());
    }

    // The pane plays the request, the browser shows the page: both name the
    // same stream, player and pictures, read as the players' plug-ins read
    // the page and its playlist.
    void requestPlaysWhatThePageNames_data() { pageAndPlaylist_data(); }
    void requestPlaysWhatThePageNames()
    {
        QFETCH(QByteArray, channel);
        QFETCH(QByteArray, mediaType);
        QFETCH(QByteArray, address);
        QFETCH(int, useVlc);
        QFETCH(int, useWinamp);
        QFETCH(int, wmpVersion);
        m_settings.UseVLC = qint8(useVlc);
        m_settings.UseWinamp = qint8(useWinamp);
        m_settings.WMPVersion = qint8(wmpVersion);

        if (channel.isEmpty())
            QVERIFY(m_controller->watchAddress(mediaType, address));
        else
            QVERIFY(m_controller->watchRow(rowOf(channel)));
        // One call gives one request, so nothing is sent to the pane twice.
        QCOMPARE(m_host.requests.size(), 1);
        const PlayRequest& request = m_host.requests.first();
        const PagePlayback page = readPagePlayback(request.document, request.documentBase);
        QCOMPARE(request.playsInPane(), page.player != PlayerKind::None);
        // Winamp plays outside the pane and its page is empty, so its request has to match a page
        // without a player.
        QCOMPARE(request.player == PlayerKind::Winamp ? PlayerKind::None : request.player, page.player);
        // Without a player in the page there is no address or picture to compare.
        if (!request.playsInPane())
            return;
        QCOMPARE(request.stream.address, page.address);
        QCOMPARE(request.connectingPicture, page.connectingPicture);
        QCOMPARE(request.failedPicture, page.failedPicture);
        // The controller has no name for a typed address, so the request carries the default text
        // for one.
        QCOMPARE(request.channelName, channel.isEmpty() ? QByteArray("Custom channel") : channel);
    }

    // A channel of the catalogue plays under its name and id, and a typed
    // address under neither.
    void requestNamesTheChannel()
    {
        QVERIFY(m_controller->watchRow(rowOf("Radio")));
        QVERIFY(m_controller->watchAddress("rp", "rtsp://typed/x"));
        QCOMPARE(m_host.requests.size(), 2);
        QCOMPARE(m_host.requests[0].channelId, QByteArray("13"));
        // Radio is the third line of the fixture, so its index is 2. A typed address has -1 for no
        // entry.
        QCOMPARE(m_host.requests[0].stream.catalogueIndex, 2);
        QCOMPARE(m_host.requests[1].channelId, QByteArray());
        QCOMPARE(m_host.requests[1].stream.catalogueIndex, -1);
        QCOMPARE(m_host.requests[1].stream.address, QByteArray("rtsp://typed/x"));
    }

    // A stream whose server wants a user agent or a referrer gets them from
    // the channel's details; the other streams of the channel go along,
    // with theirs, for when it fails.
    void requestCarriesHeadersAndOtherStreams()
    {
        // The list gets only a pointer to this local object, so it has to be taken away again
        // before the test ends.
        ChannelDetailsStore details;
        QCOMPARE(details
                     .read("id\ttvg_id\tuser_agent\treferrer\n"
                           "11\tPeru.pe@SD\tPeru/1.0\thttps://peru.example/\n"
                           "13\tRadio.cl@SD\t\t\n"
                           "14x\tPeru.pe@SD\t\thttps://dated.example/\n",
                         ChannelDetailsStore::Source::Archive)
                     .channels,
            3);
        m_list->setDetails(&details);
        QVERIFY(m_controller->watchRow(rowOf("Peru One")));
        QVERIFY(m_controller->watchRow(rowOf("Radio")));
        QVERIFY(m_controller->watchAddress("mp", "http://typed/x"));
        QCOMPARE(m_host.requests.size(), 3);
        const PlayRequest& peru = m_host.requests[0];
        // The order is user agent, referrer, origin; the origin is empty because these details
        // have no such column.
        QCOMPARE(peru.stream.headers, (StreamHeaders { "Peru/1.0", "https://peru.example/", {} }));
        // Only 14x shares the tvg_id of Peru One, and the chosen stream itself isn't listed among
        // its alternatives.
        QCOMPARE(peru.alternatives.size(), 1);
        QCOMPARE(peru.alternatives[0].address, QByteArray("http://h/2007/03/05/live.NSV"));
        QCOMPARE(peru.alternatives[0].catalogueIndex, 3);
        QCOMPARE(peru.alternatives[0].headers, (StreamHeaders { {}, "https://dated.example/", {} }));
        // Radio has a line in the details, but with empty headers and a tvg_id of its own, so it
        // plays plainly and alone.
        QCOMPARE(m_host.requests[1].stream.headers, StreamHeaders());
        QVERIFY(m_host.requests[1].alternatives.isEmpty());
        QCOMPARE(m_host.requests[2].stream.headers, StreamHeaders());
        m_list->setDetails(nullptr);
    }

    // Every play path of a catalogue channel (the list, channel up and
    // down, Recent, resume, imported favourites) plays it with its headers
    // and its alternatives: the streams of the same tvg_id, dates filled in.
    void channelsPlayWithHeadersAndAlternatives()
    {
        ChannelDetailsStore details;
        QCOMPARE(details.read(fixtureDetails(), ChannelDetailsStore::Source::Archive).channels, 4);
        m_list->setDetails(&details);
        QVERIFY(m_controller->watchRow(rowOf("Radio")));
        // Takes the index in the catalogue and not a row, so it doesn't depend on how the list is
        // sorted or filtered.
        QVERIFY(m_controller->watchCatalogueChannel(2)); // the same, from Recent or at start
        QCOMPARE(m_host.requests.size(), 2);
        for (const PlayRequest& request : std::as_const(m_host.requests)) {
            QCOMPARE(request.stream.address, QByteArray("rtsp://h/radio.rm"));
            QCOMPARE(request.stream.headers.userAgent, QByteArray("RadioAgent/2"));
            QCOMPARE(request.stream.headers.referrer, QByteArray("https://radio.example/"));
            QCOMPARE(request.stream.headers.origin, QByteArray("https://radio.example"));
            // Four streams share the tvg_id and the chosen one is left out. Without health data
            // the rest keep the catalogue's order: 0, 3, 4.
            QCOMPARE(request.alternatives.size(), 3);
            QCOMPARE(request.alternatives[0].address, QByteArray("mms://h/peru?a=1&b='2'"));
            QCOMPARE(request.alternatives[0].catalogueIndex, 0);
            QCOMPARE(request.alternatives[1].address, QByteArray("http://h/2007/03/05/live.NSV"));
            QCOMPARE(request.alternatives[1].headers.userAgent, QByteArray("DatedAgent/1"));
            QCOMPARE(request.alternatives[2].catalogueIndex, 4);
        }
        // A channel without details plays alone, as it always did.
        QVERIFY(m_controller->watchRow(rowOf("Night")));
        QVERIFY(m_host.requests.last().alternatives.isEmpty());
        QVERIFY(m_host.requests.last().stream.headers.isEmpty());
        m_list->setDetails(nullptr);
    }

    // When a stream fails, the channel's stream that plays best for everyone
    // is tried next, the streams failing for everyone last; the stream the
    // user chose is tried first all the same.
    void otherStreamsHealthiestFirst()
    {
        ChannelDetailsStore details;
        QCOMPARE(details.read(fixtureDetails(), ChannelDetailsStore::Source::Archive).channels, 4);
        m_list->setDetails(&details);
        StreamHealthList health;
        // Channel 15 plays and channel 11 fails, while 14x isn't listed, so its health is unknown.
        QVERIFY(health.read(QByteArray(ArchiveProtocol::HealthHeader) + "11|0|9|fails\n15|8|9|plays\n"));
        m_list->setHealth(&health);
        QVERIFY(m_controller->watchRow(rowOf("Radio")));
        const PlayRequest& request = m_host.requests.last();
        QCOMPARE(request.stream.address, QByteArray("rtsp://h/radio.rm"));
        QList<qsizetype> order;
        for (const StreamSource& other : request.alternatives)
            order.append(other.catalogueIndex);
        // First 15 (index 4), which plays, then 14x (index 3), of which nothing is known, and last
        // 11 (index 0), which fails. By catalogue order it would have been 0, 3, 4.
        QCOMPARE(order, (QList<qsizetype> { 4, 3, 0 }));
        m_list->setHealth(nullptr);
        m_list->setDetails(nullptr);
    }

    // With a player behind the pane the status bar follows the stream: on
    // its way, another of the channel's streams, back after a drop, failed
    // and why; the green mark goes to the stream that plays.
    void statusFollowsTheChannelsStreams()
    {
        ChannelDetailsStore details;
        details.read(fixtureDetails(), ChannelDetailsStore::Source::Archive);
        m_list->setDetails(&details);
        // Declared before the controller that refers to it, so it is destroyed after it.
        PlayingHost host;
        // A single short pause, so that the reconnecting below happens within the waiting time of
        // QTRY_COMPARE.
        host.streams.setReconnectPauses({ std::chrono::milliseconds(10) });
        PlaybackController controller(m_settings, m_texts, *m_list, host, m_dir->path(), &m_clock);
        QSignalSpy status(&controller, &PlaybackController::statusTextChanged);
        // The signal's first argument is the text; calling this before any signal was sent would
        // read from an empty list.
        const auto lastStatus = [&status] { return status.last().at(0).toByteArray(); };

        QVERIFY(controller.watchRow(rowOf("Peru One")));
        QCOMPARE(lastStatus(), QByteArray(" Connecting to Peru One…"));
        QCOMPARE(greenRows(), QList<qsizetype> { rowOf("Peru One") });
        // A refusal before anything has played moves on at once to the next stream, without a
        // second try. The count is 2 of 4 because the chosen stream and its three alternatives are
        // numbered together.
        host.engine.reportFailure(MediaEngine::Failure::Forbidden);
        QCOMPARE(lastStatus(), QByteArray(" Trying another stream of Peru One (2 of 4)…"));
        QCOMPARE(host.engine.played.last(), QByteArray("rtsp://h/radio.rm"));
        QCOMPARE(host.engine.playedHeaders.last().userAgent, QByteArray("RadioAgent/2"));
        host.engine.reportVideo();
        QCOMPARE(lastStatus(), QByteArray(" Now watching: Peru One"));
        // The mark moves to the row whose stream plays, while the text keeps the name of the
        // channel the user chose.
        QCOMPARE(greenRows(), QList<qsizetype> { rowOf("Radio") });

        // A stream that ends after it has played is started again instead of being given up. The
        // engine has then played three times: Peru One, Radio and Radio again.
        host.engine.report(MediaEngine::State::Ended);
        QCOMPARE(lastStatus(), QByteArray(" Reconnecting to Peru One…"));
        // The pause needs the event loop, so the test has to wait here; a plain comparison would
        // still find two.
        QTRY_COMPARE(host.engine.played.size(), 3);
        host.engine.reportVideo();
        QCOMPARE(lastStatus(), QByteArray(" Now watching: Peru One"));
        host.engine.report(MediaEngine::State::Ended);
        QTRY_COMPARE(host.engine.played.size(), 4);
        // The fourth play was the second reconnect. When it fails without having played, the
        // stream is given up and the third one follows.
        host.engine.reportFailure(MediaEngine::Failure::Refused); // stays down
        QCOMPARE(lastStatus(), QByteArray(" Trying another stream of Peru One (3 of 4)…"));
        host.engine.reportFailure(MediaEngine::Failure::NotFound);
        // The failure before used up the third stream, and this one the fourth. None is left, so
        // the player has failed, and the status gives the reason of the last failure, not the
        // first.
        host.engine.reportFailure(MediaEngine::Failure::CannotReach);
        QCOMPARE(host.streams.state(), Player::State::Failed);
        QCOMPARE(lastStatus(), QByteArray(" Connection failed: Peru One — cannot reach the server"));
        m_list->setDetails(nullptr);
    }

    void winampGetsTheExpandedAddress()
    {
        m_settings.UseWinamp = 1;
        QSignalSpy status(m_controller.get(), &PlaybackController::statusTextChanged);
        QVERIFY(m_controller->watchRow(rowOf("Dated")));
        QCOMPARE(m_winampStarts, QList<QByteArray> { "http://h/2007/03/05/live.NSV" });
        // Winamp gets the address, but the pane is still sent an empty page, which takes the place
        // of whatever it showed before.
        QCOMPARE(m_host.pages, QList<QByteArray> { PageStart + PageEnd });
        // Exactly one text, with no connecting step, as this host has no player to follow. The
        // space in front belongs to the text.
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).toByteArray(), QByteArray(" Now watching: Dated"));
    }

    void missingWinampStillNamesTheChannel()
    {
        m_settings.UseWinamp = 1;
        // Winamp can't be started, yet the call still returns true, and page and status are the
        // same as after a good start.
        m_controller->setWinampStarter([](const QByteArray&) { return false; });
        QSignalSpy status(m_controller.get(), &PlaybackController::statusTextChanged);
        QVERIFY(m_controller->watchAddress("mp", "http://h/a.nsv"));
        QCOMPARE(m_host.pages, QList<QByteArray> { PageStart + PageEnd });
        QCOMPARE(status.at(0).at(0).toByteArray(), QByteArray(" Now watching: Custom channel"));
    }

    void watchedRowTurnsGreenAndStaysAcrossRefills()
    {
        QSignalSpy status(m_controller.get(), &PlaybackController::statusTextChanged);
        QVERIFY(m_controller->watchRow(rowOf("Radio")));
        QCOMPARE(greenRows(), QList<qsizetype> { rowOf("Radio") });
        QCOMPARE(m_list->watchedChannelId(), 13);
        QCOMPARE(status.at(0).at(0).toByteArray(), QByteArray(" Now watching: Radio"));

        QVERIFY(m_controller->watchRow(rowOf("Peru One")));
        QCOMPARE(greenRows(), QList<qsizetype> { rowOf("Peru One") });
        QCOMPARE(m_list->watchedChannelId(), 11);
        // Sorting fills the list anew. The mark has to follow the channel's id, since its row
        // number may have changed.
        m_list->sortByColumn(ChannelList::NameColumn);
        QCOMPARE(greenRows(), QList<qsizetype> { rowOf("Peru One") });
        // The entry is chosen by its position in the selector, looked up by name. Only one channel
        // is from Peru, so one row is left, and it is still green.
        m_list->chooseEntry(int(m_list->selectorEntries().indexOf("Peru")));
        QCOMPARE(m_list->rowCount(), 1);
        QCOMPARE(greenRows(), QList<qsizetype> { rowOf("Peru One") });
    }

    void namesWhatPlays()
    {
        QSignalSpy names(m_controller.get(), &PlaybackController::nowPlaying);
        QVERIFY(m_controller->watchRow(rowOf("Radio")));
        QVERIFY(m_controller->watchAddress("rp", "rtsp://typed/x"));
        // A row that doesn't exist plays nothing and sends no name, so the count below stays at 2.
        QVERIFY(!m_controller->watchRow(-1));
        QCOMPARE(names.count(), 2);
        QCOMPARE(names.at(0).at(0).toByteArray(), QByteArray("Radio"));
        QCOMPARE(names.at(1).at(0).toByteArray(), QByteArray("Custom channel"));
    }

    void idIsReadAsLeadingNumber()
    {
        QVERIFY(m_controller->watchRow(rowOf("Dated")));
        // The leading digits of 14x are taken and the letter is dropped.
        QCOMPARE(m_list->watchedChannelId(), 14);
    }

    // A typed address (a channel tested from the submission window) is no
    // row of the list: while it plays, no row looks as if it did.
    void customChannelLeavesNoRowGreen()
    {
        QVERIFY(m_controller->watchRow(rowOf("Radio")));
        QSignalSpy status(m_controller.get(), &PlaybackController::statusTextChanged);
        // A media type is given, so the typed address plays and the row passed with it is ignored.
        QVERIFY(m_controller->watchChannel("rp", "rtsp://typed/x", rowOf("Peru One")));
        QVERIFY(greenRows().isEmpty());
        QCOMPARE(m_list->watchedChannelId(), ChannelList::NoWatchedChannel);
        QCOMPARE(status.at(0).at(0).toByteArray(), QByteArray(" Now watching: Custom channel"));
        QCOMPARE(m_host.pages.last(), realPage("rtsp://typed/x"));
        // Filling the list again mustn't bring back the mark of the row watched before.
        m_list->sortByColumn(ChannelList::NameColumn);
        QVERIFY(greenRows().isEmpty());
    }

    void emptyMediaTypePlaysTheSelectedRow()
    {
        QSignalSpy status(m_controller.get(), &PlaybackController::statusTextChanged);
        // The reverse of the case above: without a media type the address is ignored and the given
        // row plays.
        QVERIFY(m_controller->watchChannel({}, "ignored://x", rowOf("Radio")));
        QCOMPARE(m_host.pages, QList<QByteArray> { realPage("rtsp://h/radio.rm") });
        QCOMPARE(status.at(0).at(0).toByteArray(), QByteArray(" Now watching: Radio"));
    }

    void noRowPlaysNothing_data()
    {
        QTest::addColumn<qsizetype>("row");
        QTest::newRow("no selection") << qsizetype(-1);
        // The five channels fill rows 0 to 4, so 5 is the first row that doesn't exist.
        QTest::newRow("past the end") << qsizetype(5);
    }
    void noRowPlaysNothing()
    {
        QFETCH(qsizetype, row);
        QSignalSpy status(m_controller.get(), &PlaybackController::statusTextChanged);
        QVERIFY(!m_controller->watchRow(row));
        // Without a media type there is no player to choose, and this call has no row to fall back
        // on.
        QVERIFY(!m_controller->watchAddress({}, "mms://h/a"));
        QVERIFY(m_host.pages.isEmpty());
        QCOMPARE(status.count(), 0);
        // A refused call leaves no trace: no page, no status text, no watched channel and no green
        // row.
        QCOMPARE(m_list->watchedChannelId(), ChannelList::NoWatchedChannel);
        QVERIFY(greenRows().isEmpty());
    }

    void translatedStatusText()
    {
        // Changed after the controller was built, so the text has to be looked up each time a
        // status is sent.
        m_texts.set(TextId::NowWatching, "Sie sehen");
        QSignalSpy status(m_controller.get(), &PlaybackController::statusTextChanged);
        m_controller->watchAddress("mp", "mms://h/a");
        QCOMPARE(status.at(0).at(0).toByteArray(), QByteArray(" Sie sehen: Custom channel"));
    }

    void unwritablePlaylistStillShowsThePage()
    {
        // A folder in the playlist's place cannot be replaced by a file, not even by root.
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("playlist.asx")));
        QSignalSpy status(m_controller.get(), &PlaybackController::statusTextChanged);
        // Returns true although the playlist can't be written: the page is still sent and the
        // status still changes.
        QVERIFY(m_controller->watchAddress("mp", "mms://new"));
        QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("playlist.asx"))).isDir());
        QCOMPARE(m_host.pages.size(), 1);
        // The page still names the playlist, even though there is no such file to read.
        QVERIFY(m_host.pages.first().contains("playlist.asx"));
        QCOMPARE(status.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPlaybackController)
#include "test_playbackcontroller.moc"
