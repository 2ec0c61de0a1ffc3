// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppCore.h"
#include "catalogue/ChannelDetailsStore.h"
#include "catalogue/ChannelList.h"
#include "catalogue/FavoriteList.h"
#include "core/Settings.h"
#include "core/startfiles/StartFiles.h"
#include "i18n/UiText.h"
#include "playback/PlaybackController.h"
#include "playback/VideoFrames.h"
#include "playback/vlc/VlcEngine.h"
#include "ui/DisplayText.h"
#include "ui/PlayerPane.h"
#include "ui/ChannelLogos.h"
#include "ui/CommandDispatcher.h"
#include "ui/IconStrip.h"
#include "ui/MainWindow.h"
#include "ui/PlayerControlBar.h"
#include "ui/VideoScreen.h"

#include "ScreenPixels.h"
#include "ScriptedEngine.h"
#include "ScriptedPrompt.h"
#include "StaticHttpServer.h"
#include "TempDataDir.h"
#include "TestClip.h"

#include <QApplication>
#include <QBuffer>
#include <QNetworkAccessManager>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QWindow>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWebEngineView>

namespace {
// The longest wait for a real stream or a web page. The waits poll and go on as soon as their
// condition holds, so a passing run seldom takes this long.
constexpr int StreamTimeoutMs = 30000;
// How long a stream may stay silent in the tests that wait for it to give up.
constexpr std::chrono::milliseconds ShortAnswerTimeout = std::chrono::seconds(3);

// What the guarded streams' server wants to see.
const QByteArray GuardedAgent = "TelvoranTest/1.0 (guarded)";
// Sent as the "Referer" header, the spelling HTTP uses.
const QByteArray GuardedReferrer = "https://player.example/watch";

// The start page's background, around and behind the maker's message.
const QColor StartPageBackground(0x0C, 0x06, 0x26);

// An address on this computer where nothing accepts connections.
QByteArray refusingAddress()
{
    // Port 0 lets the system choose a free port. Closing the socket again leaves a port number
    // that had no other listener a moment ago. The result is empty when even this socket could not
    // listen.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return {};
    const quint16 port = probe.serverPort();
    probe.close();
    // There is no slash at the end: callers append a path such as "/live.ts", and one row cuts off
    // the first four characters to put "https" in their place.
    return "http://127.0.0.1:" + QByteArray::number(port);
}

// True when a clear share of the picture is neither black nor one colour:
// the video really reached the window, not only the player's state.
bool showsPicture(const QImage& image)
{
    if (image.isNull())
        return false;
    // One pixel in every fourth column of every fourth row is looked at, which is plenty for a yes
    // or no and keeps the polling waits quick.
    qsizetype lit = 0;
    QRgb first = image.pixel(0, 0);
    bool varied = false;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QRgb pixel = image.pixel(x, y);
            lit += qGray(pixel) > 48 ? 1 : 0;
            varied = varied || pixel != first;
        }
    }
    // More than a tenth of the samples must be lit. For an image of 480 x 320 that is 120 x 80 =
    // 9600 samples, of which at least 961 need a grey value above 48. A plain bright area fails
    // too, since no sample differs from the first pixel.
    return varied && lit * 10 > qsizetype(image.width() / 4) * (image.height() / 4);
}

// Grey values up to 16 still count as black. An image that could not be taken is not black: the
// loops have nothing to visit, and the last line then returns false.
bool isBlack(const QImage& image)
{
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (qGray(image.pixel(x, y)) > 16)
                return false;
        }
    }
    return !image.isNull();
}

// Reads the pixels from the screen by native window. Rendering the widget through Qt would leave
// out what libVLC draws into that window by itself.
QImage screenshot(WId window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage();
}
QImage screenshot(const QWindow* window)
{
    return screenshot(window->winId());
}
}

// The clip, its server, the data folder and the channel list are made once and shared by the
// tests. The pane and its controller are made anew by each test, mostly through showPane(), and
// dropped in cleanup(). Tests of real playback use libVLC and compare screen pixels; tests of the
// pane's logic use a ScriptedEngine, whose reports they send by hand.
class TestPlayerPane : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDataDir> m_dir;
    // A second data folder, for the tests that show the real start page. The shared folder keeps
    // its simple start.html that way.
    std::unique_ptr<TempDataDir> m_siteDir;
    // Serves the clips under several paths, so that a test can count requests or set a fault for
    // one path without touching the others.
    std::unique_ptr<StaticHttpServer> m_server;
    Settings m_settings;
    UiText m_texts;
    ChannelCatalogue m_catalogue;
    ChannelDetailsStore m_details;
    FavoriteList m_favorites;
    std::unique_ptr<ChannelList> m_list;
    std::unique_ptr<PlayerPane> m_pane;
    // Declared after the list and the pane it is built on, so it is destroyed before them, the
    // order showPane() and cleanup() keep as well.
    std::unique_ptr<PlaybackController> m_controller;

    QString dataFile(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }
    // Finds a row by the channel's name, since the list maps its rows to catalogue entries through
    // catalogueIndex() and a row number need not be the catalogue's. Gives -1 when no row shows
    // the name.
    qsizetype rowShowing(const QByteArray& name) const
    {
        for (qsizetype row = 0; row < m_list->rowCount(); ++row) {
            if (m_catalogue.channel(m_list->catalogueIndex(row)).name == name)
                return row;
        }
        return -1;
    }
    QByteArray clipUrl(const char* path) const { return m_server->url(path).toEncoded(); }

    // Makes the pane and a controller for it, replacing those of an earlier call. Without an
    // engine the pane makes its own, a VlcEngine. A test must call this before it connects a
    // signal spy, because a spy on the former pane or controller would hear nothing more.
    void showPane(std::unique_ptr<MediaEngine> engine = {})
    {
        // The controller works on the old pane, so it has to go before that pane is replaced.
        m_controller.reset();
        m_pane = engine ? std::make_unique<PlayerPane>(std::move(engine)) : std::make_unique<PlayerPane>();
        // The tests that compare geometry count on this size, for example when the video's place
        // is 480 wide and 360 less the control bar high.
        m_pane->resize(480, 360);
        m_pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
        m_pane->activateWindow();
        // Qt gives keyboard focus to widgets of the active window, and the tests press keys.
        QVERIFY(QTest::qWaitForWindowActive(m_pane.get()));
        m_controller
            = std::make_unique<PlaybackController>(m_settings, m_texts, *m_list, *m_pane, m_dir->path());
    }
    // The cast is unchecked: call this only after showPane() was given a ScriptedEngine.
    ScriptedEngine& scriptedEngine() const { return static_cast<ScriptedEngine&>(m_pane->engine()); }
    // Looks in the test's own pane unless another is given, as for the pane that lives inside the
    // main window.
    QToolButton* button(const char* name, QWidget* pane = nullptr) const
    {
        auto* found = (pane ? pane : m_pane.get())->findChild<QToolButton*>(QString::fromLatin1(name));
        // Every caller uses the button at once; stop here rather than crash there.
        if (!found)
            qFatal("The pane has no button named %s", name);
        return found;
    }
    // The file path of the picture that covers the video, empty while none does. Most tests follow
    // the stream's progress through it.
    QString shownPicture() const { return m_pane->videoScreen()->shownPicture(); }

    // Shows the real start page, framing the message of a maker's site at
    // `makerSiteUrl`, and gives the message box's place on the screen once
    // the page has loaded; empty when it did not load.
    QRect startPageMessageBox(const QByteArray& makerSiteUrl)
    {
        m_siteDir = std::make_unique<TempDataDir>();
        writeStartFiles(m_siteDir->path(), makerSiteUrl);
        // No stream is played here, so a scripted engine does.
        showPane(std::make_unique<ScriptedEngine>());
        // The spy has to listen before the page is asked for, or it could miss the end of the
        // load. The signal's one argument tells whether the load succeeded.
        QSignalSpy loaded(m_pane->pageView(), &QWebEngineView::loadFinished);
        m_pane->showStartPage(m_siteDir->path());
        if (!loaded.wait(StreamTimeoutMs) || !loaded.at(0).at(0).toBool())
            return {};
        // The script's answer comes later, through the event loop. The callback fills this list,
        // and the wait below runs the loop until its four numbers are there.
        QVariantList place;
        m_pane->pageView()->page()->runJavaScript(
            QStringLiteral("(function() { var r = document.querySelector('iframe').getBoundingClientRect();"
                           " return [r.left, r.top, r.width, r.height]; })()"),
            [&place](const QVariant& result) { place = result.toList(); });
        if (!QTest::qWaitFor([&place] { return place.size() == 4; }, StreamTimeoutMs))
            return {};
        const QRect inPage(int(place[0].toDouble()), int(place[1].toDouble()), int(place[2].toDouble()),
            int(place[3].toDouble()));
        // The script measures from the top left corner of the page's visible part, which is the
        // corner of the view, so mapping that point through the view gives the place on the
        // screen.
        return QRect(m_pane->pageView()->mapToGlobal(inPage.topLeft()), inPage.size());
    }

private Q_SLOTS:
    // Runs once before the tests. The order matters: the server has to be started before the
    // catalogue is put together, as the channel addresses contain the server's own.
    void initTestCase()
    {
        m_dir = std::make_unique<TempDataDir>();
        // This writes the real start page along with the pictures and the other files, so it has
        // to come before the simple start.html that replaces it.
        writeStartFiles(m_dir->path(), ServerAddresses::builtIn().makerSiteUrl());
        // A start page of its own: the real one frames a page of the maker's site.
        QVERIFY(m_dir->writeFile(QStringLiteral("start.html"),
            "<html><body style='background:#0000ff'><p id='start'>start</p></body></html>"));
        const QString clip = makeTestClip(m_dir->path());
        QVERIFY2(!clip.isEmpty(), "ffmpeg could not make the test clip");
        QFile file(clip);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_server = std::make_unique<StaticHttpServer>();
        QVERIFY(m_server->start());
        const QByteArray bytes = file.readAll();
        // The same clip under four paths: each keeps its own request count, which lets a test show
        // that a stream was fetched exactly once.
        for (const char* path : { "/one.ts", "/two.ts", "/real.ts", "/vlc.ts" })
            m_server->setContents(path, bytes, "video/mp2t");
        // A tenth of the clip is enough to start playing and soon reaches its end.
        m_server->setContents("/short.ts", bytes.left(bytes.size() / 10), "video/mp2t");
        m_server->setStalled("/stalled.ts");
        m_server->setContents("/page.html", "<html><body><p>Not a stream</p></body></html>", "text/html");
        m_server->setStatus("/busy.ts", 503);
        m_server->setStatus("/forbidden.ts", 403);
        // Streams whose server hands them out only to its own web player.
        m_server->setContents("/guarded/clip.ts", bytes, "video/mp2t");
        const QString hls = m_dir->filePath(QStringLiteral("hls"));
        QVERIFY(QDir().mkpath(hls));
        // The streams are copied into segments without encoding them again. QProcess::execute()
        // returns -2 when the program cannot be started and -1 when it crashes, so comparing with
        // 0 catches these as well as an error of ffmpeg itself.
        QVERIFY2(QProcess::execute(QStringLiteral("ffmpeg"),
                     { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                         QStringLiteral("-i"), clip, QStringLiteral("-c"), QStringLiteral("copy"),
                         QStringLiteral("-f"), QStringLiteral("hls"), QStringLiteral("-hls_time"),
                         QStringLiteral("2"), QStringLiteral("-hls_playlist_type"), QStringLiteral("vod"),
                         hls + QStringLiteral("/index.m3u8") })
                == 0,
            "ffmpeg could not make the HLS clip");
        // The playlist and its segments go into the same folder of the server, because the
        // playlist names its segments relative to itself.
        for (const QString& name : QDir(hls).entryList(QDir::Files)) {
            QFile part(QDir(hls).filePath(name));
            QVERIFY(part.open(QIODevice::ReadOnly));
            m_server->setContents("/guarded/" + name.toUtf8(), part.readAll(),
                name.endsWith(QLatin1String(".m3u8")) ? "application/vnd.apple.mpegurl" : "video/mp2t");
        }
        // Both requirements hold for the folder, so a segment asked for without the headers is
        // refused just like the playlist or the plain clip.
        m_server->requireHeader("/guarded/", "User-Agent", GuardedAgent);
        m_server->requireHeader("/guarded/", "Referer", GuardedReferrer);
        m_server->setContents("/dropping.ts", bytes, "video/mp2t");
        m_texts.fillDefaults();
        // Channels 3 and 5 have the same address but differ in their details below, so one is
        // asked for with headers and the other without. Channel 6 points to a path the server was
        // never given, while 7 has a working one; their details tie the two together.
        m_catalogue.load("1|Clip One|" + clipUrl("/one.ts")
                + "|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                  "2|Clip Two|"
                + clipUrl("/two.ts")
                + "|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                  "3|Guarded|"
                + clipUrl("/guarded/clip.ts")
                + "|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                  "4|Guarded HLS|"
                + clipUrl("/guarded/index.m3u8")
                + "|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                  "5|Unguarded|"
                + clipUrl("/guarded/clip.ts")
                + "|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                  "6|Moved|"
                + clipUrl("/moved.ts")
                + "|0|mp||Chile|News||0|0|0|0|0|0|0\n"
                  "7|Moved backup|"
                + clipUrl("/two.ts")
                + "|0|mp||Chile|News||0|0|0|0|0|0|0\n"
                  "8|Dropping|"
                + clipUrl("/dropping.ts") + "|0|mp||Chile|News||0|0|0|0|0|0|0\n",
            false);
        // Follows the id and tvg_id columns. The five tabs pass over logo, languages, quality and
        // labels and lead to user_agent; the tab after the referrer leaves origin empty.
        const QByteArray headers = "\t\t\t\t\t" + GuardedAgent + "\t" + GuardedReferrer + "\t\n";
        // Four rows are read, for the channels 3, 4, 6 and 7. Channel 5 is left out on purpose, so
        // that nothing supplies headers for it. Channels 6 and 7 share the tvg_id Moved.cl, which
        // makes them two streams of one channel.
        QCOMPARE(m_details
                     .read("id\ttvg_id\tlogo\tlanguages\tquality\tlabels\tuser_agent\treferrer\torigin\n"
                           "3\tGuarded.pe"
                             + headers + "4\tGuardedHls.pe" + headers
                             + "6\tMoved.cl\t\t\t\t\t\t\t\n"
                               "7\tMoved.cl\t\t\t\t\t\t\t\n",
                         ChannelDetailsStore::Source::Archive)
                     .channels,
            4);
        m_list = std::make_unique<ChannelList>(m_settings, m_texts, m_catalogue, m_favorites);
        m_list->setDetails(&m_details);
        m_list->showLoadedCatalogue();
    }
    // Runs before each test and each data row. One test switches UseVLC on, and the settings are
    // shared, so the choice must not reach the tests after it.
    void init()
    {
        m_settings.UseVLC = 0;
        m_settings.WMPVersion = 0;
    }
    // Runs after a failed test too, so no stream goes on playing into the next one. The controller
    // goes before its pane, and the pane before the folder whose page it may still show.
    void cleanup()
    {
        m_controller.reset();
        m_pane.reset();
        m_siteDir.reset();
    }
    // Runs once, after the last cleanup(), when no pane is left that could still play from the
    // server or show a file of the data folder.
    void cleanupTestCase()
    {
        m_list.reset();
        m_server.reset();
        m_dir.reset();
    }

    // Follows one channel from the click to the pixels with the real engine, then makes a second
    // stream fail in the same pane, to see that its picture window still works after the browser
    // showed a page.
    void windowsMediaChannelPlaysWithPixels()
    {
        showPane();
        QSignalSpy status(m_controller.get(), &PlaybackController::statusTextChanged);
        QSignalSpy started(m_pane.get(), &PlayerPane::videoStarted);
        QSignalSpy loaded(m_pane->pageView(), &QWebEngineView::loadFinished);
        // A QPointer turns null when its window is destroyed, so the checks further down notice a
        // window that was lost on the way.
        const QPointer<QWindow> video = m_pane->videoScreen()->videoWindow();
        const QPointer<QWindow> picture = m_pane->videoScreen()->pictureWindow();
        // A QWindow can live on while its native window is made anew, so the native id is compared
        // as well as the pointer.
        const WId videoId = video->winId();
        // Row 0 is Clip One. The checks that follow run without a return to the event loop, so
        // they see what watchRow() itself set up, before the stream can have answered.
        QVERIFY(m_controller->watchRow(0));
        // While the stream opens: the playlist's first picture over the video.
        QCOMPARE(shownPicture(), dataFile("connecting.gif"));
        QCOMPARE(m_pane->request().stream.address, clipUrl("/one.ts"));
        QVERIFY(m_pane->controlBar()->isVisible());
        QVERIFY(!m_pane->pageView()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(m_pane->engine().state(), MediaEngine::State::Playing, StreamTimeoutMs);
        // The engine can be playing before it has a frame. This signal marks the first picture,
        // and with it the moment when the connecting picture must be gone.
        QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, StreamTimeoutMs);
        QCOMPARE(shownPicture(), QString());
        // Polled, because a frame the engine has reported may reach the screen a little later.
        QTRY_VERIFY_WITH_TIMEOUT(
            showsPicture(screenshot(m_pane->videoScreen()->videoWindow())), StreamTimeoutMs);

        QCOMPARE(m_list->rows()[0].highlighted, true);
        // On its way until the first picture, then watched.
        QCOMPARE(status.count(), 2);
        // The texts begin with a space, which is part of what the status bar is given.
        QCOMPARE(status.at(0).at(0).toByteArray(), QByteArray(" Connecting to Clip One…"));
        QCOMPARE(status.at(1).at(0).toByteArray(), QByteArray(" Now watching: Clip One"));
        // The page becomes the browser's document, in the data folder, once the stream shows.
        QVERIFY(m_pane->currentPlayerPage().contains("<param name='URL' value='playlist.asx'>"));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, StreamTimeoutMs);
        // The slash at the end makes this address a folder, so relative names in the page, such as
        // playlist.asx, are looked up inside the data folder.
        QCOMPARE(m_pane->pageView()->url(), QUrl::fromLocalFile(m_dir->path() + QLatin1Char('/')));
        // The browser's first page did not re-create the windows of the video and pictures.
        QVERIFY(video);
        QCOMPARE(video->winId(), videoId);
        QVERIFY(showsPicture(screenshot(video.data())));
        QVERIFY(picture);
        QVERIFY(m_controller->watchAddress("mp", "http://127.0.0.1:9/none.ts"));
        QTRY_COMPARE_WITH_TIMEOUT(shownPicture(), dataFile("connecting_failed.gif"), StreamTimeoutMs);
        // The file name alone would not show that the picture is painted, so this looks at the
        // pixels of the window that has been there since the start.
        QTRY_VERIFY(showsPicture(screenshot(picture.data())));
    }

    // Where no native window can be handed to libVLC (a Wayland session),
    // it hands its pictures to the pane, which draws them: on the screen,
    // in full screen, and gone again when the stream is.
    void framesPlayWhereNoWindowCanBeHandedOver()
    {
        // This test builds its pane by hand, since showPane() has no way to ask for the Frames
        // output.
        m_controller.reset();
        m_pane = std::make_unique<PlayerPane>(std::make_unique<VlcEngine>(), VideoScreen::Output::Frames);
        m_pane->resize(480, 360);
        m_pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
        m_controller
            = std::make_unique<PlaybackController>(m_settings, m_texts, *m_list, *m_pane, m_dir->path());
        VideoScreen* screen = m_pane->videoScreen();
        QVERIFY(screen->frames());
        // With no native window to take a screenshot of, the test copies an area of the screen
        // instead.
        QCOMPARE(screen->videoWindow(), nullptr);
        // The area is worked out at each call, so the same helper follows the video into full
        // screen and back.
        const auto onScreen
            = [screen] { return screenArea(QRect(screen->mapToGlobal(QPoint(0, 0)), screen->size())); };

        QVERIFY(m_controller->watchRow(0));
        QCOMPARE(shownPicture(), dataFile("connecting.gif"));
        QTRY_VERIFY_WITH_TIMEOUT(screen->frames()->publishedCount() > 0, StreamTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(shownPicture(), QString(), StreamTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(onScreen()), StreamTimeoutMs);

        m_pane->setVideoFullScreen(true);
        QWidget* fullScreen = m_pane->fullScreenWindow();
        // The window system changes the state and the size on its own time, so both are polled
        // before the pixels count.
        QTRY_VERIFY(fullScreen->isFullScreen());
        QTRY_COMPARE(screen->size(), fullScreen->size());
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(onScreen()), StreamTimeoutMs);
        m_pane->setVideoFullScreen(false);
        // Full screen moved the video widget into another window; here it has to be a child of the
        // pane again.
        QTRY_COMPARE(screen->parentWidget(), m_pane.get());
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(onScreen()), StreamTimeoutMs);

        // The next channel's pictures replace the first one's.
        QVERIFY(m_controller->watchRow(1));
        QTRY_VERIFY_WITH_TIMEOUT(screen->frames()->publishedCount() > 0, StreamTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(onScreen()), StreamTimeoutMs);

        QTest::mouseClick(button("stopButton"), Qt::LeftButton);
        // The pane keeps drawing the frames it was handed, so after a stop it must also forget the
        // last one.
        QTRY_VERIFY(isBlack(onScreen()));
        QVERIFY(m_controller->watchAddress("mp", "http://127.0.0.1:9/none.ts"));
        QTRY_COMPARE_WITH_TIMEOUT(shownPicture(), dataFile("connecting_failed.gif"), StreamTimeoutMs);
        // The pane draws the failed picture in this mode too, over a screen that was black just
        // before.
        QTRY_VERIFY(showsPicture(onScreen()));
    }

    // The two rows reach the player by different ways, one through the media type and the other
    // through the UseVLC setting, and each has a path of its own for the request count.
    void realAndVlcObjectsPlayTheAddress_data()
    {
        QTest::addColumn<QByteArray>("mediaType");
        QTest::addColumn<int>("useVlc");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("real player") << QByteArray("rp") << 0 << QByteArray("/real.ts");
        QTest::newRow("vlc plug-in") << QByteArray("mp") << 1 << QByteArray("/vlc.ts");
    }
    void realAndVlcObjectsPlayTheAddress()
    {
        QFETCH(QByteArray, mediaType);
        QFETCH(int, useVlc);
        QFETCH(QByteArray, path);
        // Set before the controller exists; init() puts the value back for the next row.
        m_settings.UseVLC = qint8(useVlc);
        showPane();
        QSignalSpy loaded(m_pane->pageView(), &QWebEngineView::loadFinished);
        // Takes a bare address instead of a list row, so the media type can be chosen freely.
        QVERIFY(m_controller->watchAddress(mediaType, clipUrl(path)));
        QCOMPARE(m_pane->request().stream.address, clipUrl(path));
        QTRY_VERIFY_WITH_TIMEOUT(m_pane->engine().hasVideo(), StreamTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            showsPicture(screenshot(m_pane->videoScreen()->videoWindow())), StreamTimeoutMs);
        QCOMPARE(shownPicture(), QString());
        // Only the player fetched the stream: the page's embed elements did not.
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, StreamTimeoutMs);
        // The count means something only after the page has loaded: before that, a request from
        // the page's own elements could still be on its way.
        QCOMPARE(m_server->requestCount(path), 1);
    }

    // Addresses that fail at different stages: at the connection, at the server's answer, and
    // before any request because the scheme is unknown or absent.
    void deadStreamShowsTheFailedPicture_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("nothing listens") << QByteArray("http://127.0.0.1:9/none.ts");
        QTest::newRow("not found") << QByteArray("/missing.ts");
        QTest::newRow("unknown scheme") << QByteArray("nosuchscheme://host/x");
        QTest::newRow("no scheme") << QByteArray("just some words");
    }
    void deadStreamShowsTheFailedPicture()
    {
        QFETCH(QByteArray, address);
        // A row that begins with a slash is a path on the test's server and gets its address here.
        if (address.startsWith('/'))
            address = clipUrl(address);
        showPane();
        QSignalSpy loaded(m_pane->pageView(), &QWebEngineView::loadFinished);
        const QPointer<QWindow> picture = m_pane->videoScreen()->pictureWindow();
        QVERIFY(m_controller->watchAddress("mp", address));
        // Starts from a pane whose browser has shown nothing yet, so the failure and the browser's
        // first page fall close together.
        QTRY_COMPARE_WITH_TIMEOUT(m_pane->engine().state(), MediaEngine::State::Failed, StreamTimeoutMs);
        QCOMPARE(shownPicture(), dataFile("connecting_failed.gif"));
        // The picture's name could be set while its widget stays hidden, so visibility is checked
        // by itself.
        QVERIFY(m_pane->videoScreen()
                    ->findChild<QWidget*>(QStringLiteral("playerPictureContainer"))
                    ->isVisible());
        // The browser's first page comes now, and leaves the picture's window alone.
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, StreamTimeoutMs);
        QVERIFY(picture);
        QTRY_VERIFY(showsPicture(screenshot(picture.data())));
    }

    // While a channel connects its logo shows over the connecting picture,
    // also when it comes after the stream started; the failed picture and
    // the video show without it.
    void connectingChannelShowsItsLogo()
    {
        // A plain red image, coded as PNG in memory and put on the server, so that both the size
        // and the colour of the received logo can be checked.
        QImage red(160, 90, QImage::Format_RGB32);
        red.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
        m_server->setContents("/logo.png", png, "image/png");
        ChannelDetailsStore details;
        // Names a logo for channel 2 alone. Clip Two in row 1 therefore has one, and Clip One in
        // row 0 has none.
        details.read("id\tlogo\n2\t" + clipUrl("/logo.png") + '\n', ChannelDetailsStore::Source::Archive);
        // The list now uses this local store in place of the shared one, which has to be put back
        // before the local one goes out of scope.
        m_list->setDetails(&details);
        QNetworkAccessManager network;
        ChannelLogos logos(network, QString());
        showPane(std::make_unique<ScriptedEngine>());
        m_pane->setLogos(&logos);
        QVERIFY(m_controller->watchRow(1));
        QCOMPARE(m_pane->request().logo, clipUrl("/logo.png"));
        QCOMPARE(shownPicture(), dataFile("connecting.gif"));
        // The logo is fetched over the network after the connecting picture is up, so it is waited
        // for.
        QTRY_VERIFY(!m_pane->videoScreen()->logo().isNull());
        QCOMPARE(m_pane->videoScreen()->logo().size(), QSize(160, 90));
        QCOMPARE(m_pane->videoScreen()->logo().pixelColor(5, 5), QColor(Qt::red));
        scriptedEngine().report(MediaEngine::State::Failed);
        QCOMPARE(shownPicture(), dataFile("connecting_failed.gif"));
        QVERIFY(m_pane->videoScreen()->logo().isNull());

        // At hand at once the next time; a channel without one shows none.
        QVERIFY(m_controller->watchRow(1));
        // Checked at once, without a wait: the logo was fetched for the first connection and must
        // not need a second trip through the event loop.
        QVERIFY(!m_pane->videoScreen()->logo().isNull());
        QVERIFY(m_controller->watchRow(0));
        QVERIFY(m_pane->request().logo.isEmpty());
        QVERIFY(m_pane->videoScreen()->logo().isNull());
        // The logos are local to this test, while the pane lives until cleanup(), so the pane has
        // to let go of them here.
        m_pane->setLogos(nullptr);
        m_list->setDetails(&m_details);
    }

    // A server that refuses a request without its user agent and referrer
    // (403) serves the stream with them: the channel's headers go with the
    // stream, the segments of HLS included.
    void streamsPlayWithTheirHeaders_data()
    {
        // The plain stream is a single request. HLS asks for a playlist first and then for
        // segments, so the headers have to reach later requests too.
        QTest::addColumn<QByteArray>("channel");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("transport stream") << QByteArray("Guarded") << QByteArray("/guarded/clip.ts");
        QTest::newRow("HLS") << QByteArray("Guarded HLS") << QByteArray("/guarded/index.m3u8");
    }
    void streamsPlayWithTheirHeaders()
    {
        QFETCH(QByteArray, channel);
        QFETCH(QByteArray, path);
        showPane();
        QVERIFY(m_controller->watchRow(rowShowing(channel)));
        // This is the state of the Player, which sits above the engine and also knows about
        // reconnecting and other streams.
        QTRY_COMPARE_WITH_TIMEOUT(m_pane->playbackPlayer().state(), Player::State::Playing, StreamTimeoutMs);
        QCOMPARE(m_server->lastHeader(path, "User-Agent"), GuardedAgent);
        QCOMPARE(m_server->lastHeader(path, "Referer"), GuardedReferrer);
        // For HLS this is the proof for the segments: the header checks above look at the
        // playlist, but without accepted segment requests there would be no picture.
        QTRY_VERIFY_WITH_TIMEOUT(
            showsPicture(screenshot(m_pane->videoScreen()->videoWindow())), StreamTimeoutMs);

        // The same stream without them, as a channel without details asks.
        QSignalSpy status(m_controller.get(), &PlaybackController::statusTextChanged);
        // The address is the one of the Guarded channel, so the missing details are the only
        // difference between success and the 403.
        QVERIFY(m_controller->watchRow(rowShowing("Unguarded")));
        QTRY_COMPARE_WITH_TIMEOUT(m_pane->playbackPlayer().state(), Player::State::Failed, StreamTimeoutMs);
        QCOMPARE(m_pane->playbackPlayer().failure(), MediaEngine::Failure::Forbidden);
        QCOMPARE(status.last().at(0).toByteArray(),
            QByteArray(" Connection failed: Unguarded — forbidden (often: not available in your country)"));
    }

    // A channel whose stream is gone plays from its other stream on its
    // own, and says so; the watched mark goes with it.
    void aDeadStreamGivesWayToTheChannelsOther()
    {
        showPane();
        QSignalSpy status(m_controller.get(), &PlaybackController::statusTextChanged);
        // The first stream of this channel is missing on the server. The second is found through
        // the shared tvg_id and lies at /two.ts.
        QVERIFY(m_controller->watchRow(rowShowing("Moved")));
        QTRY_COMPARE_WITH_TIMEOUT(m_pane->playbackPlayer().state(), Player::State::Playing, StreamTimeoutMs);
        QCOMPARE(m_pane->playbackPlayer().currentStream().address, clipUrl("/two.ts"));
        QStringList texts;
        for (const QList<QVariant>& arguments : status)
            texts << QString::fromUtf8(arguments.at(0).toByteArray());
        // The list must match in full, so a message of failure between the two attempts would be
        // noticed. The name stays "Moved" although the row now playing is called "Moved backup".
        QCOMPARE(texts,
            (QStringList { QStringLiteral(" Connecting to Moved…"),
                QStringLiteral(" Trying another stream of Moved (2 of 2)…"),
                QStringLiteral(" Now watching: Moved") }));
        QCOMPARE(m_list->rows()[size_t(rowShowing("Moved backup"))].highlighted, true);
        QCOMPARE(m_list->rows()[size_t(rowShowing("Moved"))].highlighted, false);
        QTRY_VERIFY_WITH_TIMEOUT(
            showsPicture(screenshot(m_pane->videoScreen()->videoWindow())), StreamTimeoutMs);
    }

    // A live stream whose server drops it after it played comes back.
    void aDroppedStreamComesBack()
    {
        // Cuts this path after 200 x 1024 = 204,800 bytes. No other test plays it, so the cut
        // stays here.
        m_server->cutOff("/dropping.ts", 200 * 1024, 1);
        showPane();
        // A short pause keeps the test quick. The list of pauses also decides whether a stream is
        // opened again: an empty one means it is not.
        m_pane->playbackPlayer().setReconnectPauses({ std::chrono::milliseconds(300) });
        QSignalSpy states(&m_pane->playbackPlayer(), &Player::stateChanged);
        QSignalSpy status(m_controller.get(), &PlaybackController::statusTextChanged);
        QVERIFY(m_controller->watchRow(rowShowing("Dropping")));
        // Reconnecting lasts just a moment, and polling the state could miss it. The spy keeps
        // each change, so the search finds it even when the player has moved on.
        QTRY_VERIFY_WITH_TIMEOUT(
            states.contains(QVariantList { QVariant::fromValue(Player::State::Reconnecting) }),
            StreamTimeoutMs);
        QVERIFY(status.contains(QVariantList { QByteArray(" Reconnecting to Dropping…") }));
        QTRY_COMPARE_WITH_TIMEOUT(m_pane->playbackPlayer().state(), Player::State::Playing, StreamTimeoutMs);
        // At least two requests show that the stream was fetched anew and that the player did not
        // merely go on with what it had received.
        QVERIFY(m_server->requestCount("/dropping.ts") >= 2);
        QCOMPARE(status.last().at(0).toByteArray(), QByteArray(" Now watching: Dropping"));
        QTRY_VERIFY_WITH_TIMEOUT(
            showsPicture(screenshot(m_pane->videoScreen()->videoWindow())), StreamTimeoutMs);
    }

    // A stream that never opens: the page still becomes the browser's
    // document, under the connecting picture, and nothing of the pane's
    // windows is lost when the browser shows its first page.
    void slowStreamKeepsTheConnectingPicture()
    {
        showPane();
        QSignalSpy loaded(m_pane->pageView(), &QWebEngineView::loadFinished);
        const QPointer<QWindow> picture = m_pane->videoScreen()->pictureWindow();
        // The server leaves this request without an answer, so the engine stays at Connecting for
        // the length of the test.
        QVERIFY(m_controller->watchAddress("rp", clipUrl("/stalled.ts")));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, StreamTimeoutMs);
        QCOMPARE(m_pane->engine().state(), MediaEngine::State::Connecting);
        QCOMPARE(shownPicture(), dataFile("connecting.gif"));
        QVERIFY(picture);
        // Asks for less than showsPicture(): one sampled pixel with a grey value above 16 is
        // enough, while the other wants a tenth of them above 48, too much for a dark picture.
        QTRY_VERIFY(!isBlack(screenshot(picture.data()))); // dark blue, mostly
        m_pane->showStartPage(m_dir->path());
        QCOMPARE(shownPicture(), QString());
        // Leaving for the start page has to end a connection that is still being made, not just a
        // stream that plays.
        QCOMPARE(m_pane->engine().state(), MediaEngine::State::Idle);
    }

    // The browser view's first page makes Qt compose the window with OpenGL.
    // Had the window to be re-created for it, the windows of the video and
    // the pictures would go with it, under a running animation.
    void browserFirstPageWhileConnecting()
    {
        // Built by hand and without showPane()'s waits for the window, so that the connection and
        // the browser's first page begin while the window is still coming up.
        m_controller.reset();
        m_pane = std::make_unique<PlayerPane>();
        m_pane->resize(480, 360);
        m_pane->show();
        m_controller
            = std::make_unique<PlaybackController>(m_settings, m_texts, *m_list, *m_pane, m_dir->path());
        const QPointer<QWindow> picture = m_pane->videoScreen()->pictureWindow();
        QSignalSpy loaded(m_pane->pageView(), &QWebEngineView::loadFinished);
        QVERIFY(m_controller->watchAddress("rp", clipUrl("/stalled.ts")));
        // Gives the browser its first page directly, instead of waiting for the moment the
        // controller would choose.
        m_pane->pageView()->setHtml(QStringLiteral("<p>first page</p>"));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, StreamTimeoutMs);
        QVERIFY(picture);
        QTRY_VERIFY(!isBlack(screenshot(picture.data()))); // the connecting picture, dark blue mostly
        m_pane->showStartPage(m_dir->path());
        QCOMPARE(shownPicture(), QString());
    }

    void streamEndShowsTheFailedPicture()
    {
        showPane();
        // A stream that ends and is not opened again.
        m_pane->playbackPlayer().setReconnectPauses({});
        QVERIFY(m_controller->watchAddress("mp", clipUrl("/short.ts")));
        // The engine tells an end apart from a failure, yet the pane shows the same picture for
        // both when nothing opens the stream again.
        QTRY_COMPARE_WITH_TIMEOUT(m_pane->engine().state(), MediaEngine::State::Ended, StreamTimeoutMs);
        QCOMPARE(shownPicture(), dataFile("connecting_failed.gif"));
    }

    // Goes from one stream to a second and then to a page without a player, and checks each time
    // that the one before has let go of the list, the engine and the screen.
    void anotherChannelStopsTheFirst()
    {
        showPane();
        QVERIFY(m_controller->watchRow(0));
        QTRY_VERIFY_WITH_TIMEOUT(
            showsPicture(screenshot(m_pane->videoScreen()->videoWindow())), StreamTimeoutMs);

        QVERIFY(m_controller->watchRow(1));
        QCOMPARE(m_pane->request().stream.address, clipUrl("/two.ts"));
        QCOMPARE(m_list->rows()[0].highlighted, false);
        QCOMPARE(m_list->rows()[1].highlighted, true);
        QTRY_COMPARE_WITH_TIMEOUT(m_pane->engine().state(), MediaEngine::State::Playing, StreamTimeoutMs);
        // More than one request is allowed, since the engine may ask for a stream several times.
        QVERIFY(m_server->requestCount("/two.ts") >= 1);

        // A page with no player: the first stream no longer draws, the screen is
        // black. libVLC lets go of the window once its players are released off
        // the event loop, which on a busy machine takes as long as a stream's start;
        // until then the old stream may draw a frame again after the screen was
        // black, so black counts only once they are released.
        QVERIFY(m_controller->watchAddress("none", clipUrl("/one.ts")));
        // The address is playable, but the media type has no player, so the engine must not be
        // given it.
        QCOMPARE(m_pane->engine().state(), MediaEngine::State::Idle);
        QVERIFY(!m_pane->controlBar()->isVisible());
        // The cast fits because showPane() was called without an engine, which leaves the pane
        // with a VlcEngine.
        const auto& engine = static_cast<const VlcEngine&>(m_pane->engine());
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isStoppingPlayers(), StreamTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(isBlack(screenshot(m_pane->videoScreen()->videoWindow())), StreamTimeoutMs);
    }

    void startPageStopsThePlayer()
    {
        showPane();
        QVERIFY(m_controller->watchRow(0));
        QTRY_COMPARE_WITH_TIMEOUT(m_pane->engine().state(), MediaEngine::State::Playing, StreamTimeoutMs);
        QSignalSpy loaded(m_pane->pageView(), &QWebEngineView::loadFinished);
        m_pane->showStartPage(m_dir->path());
        // Checked right after the call: the player stops with the change of page and does not wait
        // for the page to load.
        QCOMPARE(m_pane->engine().state(), MediaEngine::State::Idle);
        QVERIFY(m_pane->pageView()->isVisible());
        QVERIFY(!m_pane->videoScreen()->isVisible());
        // The page written for the player must be gone too, not just hidden behind the start page.
        QVERIFY(m_pane->currentPlayerPage().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, StreamTimeoutMs);
        QCOMPARE(loaded.at(0).at(0).toBool(), true);
        QCOMPARE(m_pane->pageView()->url(), QUrl::fromLocalFile(dataFile("start.html")));
    }

    // Only the browser draws with OpenGL: the window around it keeps
    // drawing in software without it, where OpenGL itself would be software.
    void onlyTheBrowserComposesWithOpenGL()
    {
        showPane();
        QSignalSpy loaded(m_pane->pageView(), &QWebEngineView::loadFinished);
        m_pane->showStartPage(m_dir->path());
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, StreamTimeoutMs);
        QVERIFY(m_pane->pageView()->isVisible());
        // A native window has a single surface type. The pane and the browser view can pass both
        // checks only if they lie in different native windows.
        QCOMPARE(m_pane->window()->windowHandle()->surfaceType(), QSurface::RasterSurface);
        QCOMPARE(m_pane->pageView()->window()->windowHandle()->surfaceType(), QSurface::OpenGLSurface);
    }

    // Goes into full screen by F11, by a double click and by the button, and out again by Escape,
    // by a double click and by F11, while the video stays in one native window.
    void fullScreenKeepsPlaying()
    {
        showPane();
        QVERIFY(m_controller->watchRow(0));
        QWindow* surface = m_pane->videoScreen()->videoWindow();
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(screenshot(surface)), StreamTimeoutMs);
        // The engine draws into the window with this id. Were it to change when the video widget
        // moves, the engine would draw into a window that is gone.
        const WId window = surface->winId();

        QTest::keyClick(m_pane.get(), Qt::Key_F11);
        QVERIFY(m_pane->isVideoFullScreen());
        auto* fullScreen = m_pane->findChild<QWidget*>(QStringLiteral("fullScreenVideo"));
        QVERIFY(fullScreen);
        // Polled, as the window system answers the request for full screen later.
        QTRY_VERIFY(fullScreen->isFullScreen());
        QTRY_COMPARE(fullScreen->geometry(), m_pane->screen()->geometry());
        QTRY_COMPARE(surface->size(), fullScreen->size());
        // The engine keeps drawing into the same native window.
        QCOMPARE(surface->winId(), window);
        QCOMPARE(m_pane->engine().state(), MediaEngine::State::Playing);
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(screenshot(surface)), StreamTimeoutMs);

        // Sent to the full screen window, which holds the video now; the pane stays behind it.
        QTest::keyClick(fullScreen, Qt::Key_Escape);
        QVERIFY(!m_pane->isVideoFullScreen());
        QTRY_VERIFY(!fullScreen->isVisible());
        QCOMPARE(m_pane->videoScreen()->parentWidget(), m_pane.get());
        // The video gets back its former place, the pane's size less the bar below.
        QCOMPARE(m_pane->videoScreen()->geometry(), QRect(0, 0, 480, 360 - PlayerControlBar::BarHeight));
        QCOMPARE(surface->winId(), window);
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(screenshot(surface)), StreamTimeoutMs);

        // The double click goes to the native video window, because that lies over the widget and
        // receives the mouse there.
        QTest::mouseDClick(surface, Qt::LeftButton);
        QVERIFY(m_pane->isVideoFullScreen());
        QTRY_VERIFY(fullScreen->isFullScreen());

        QTest::mouseDClick(surface, Qt::LeftButton);
        QVERIFY(!m_pane->isVideoFullScreen());
        QTest::mouseClick(button("fullScreenButton"), Qt::LeftButton);
        QVERIFY(m_pane->isVideoFullScreen());
        QTest::keyClick(fullScreen, Qt::Key_F11);
        QVERIFY(!m_pane->isVideoFullScreen());
    }

    // F11 is meant for the video. On the start page there is none, so the key must do nothing.
    void noFullScreenWithoutAPlayer()
    {
        showPane();
        m_pane->showStartPage(m_dir->path());
        QTest::keyClick(m_pane.get(), Qt::Key_F11);
        QVERIFY(!m_pane->isVideoFullScreen());
    }

    // Sends the engine's reports by hand and checks the picture after each. The reports take
    // effect within the call, so hardly any waits are needed.
    void picturesFollowTheStream()
    {
        showPane(std::make_unique<ScriptedEngine>());
        ScriptedEngine& engine = scriptedEngine();
        // A stream that ends and is not opened again.
        m_pane->playbackPlayer().setReconnectPauses({});
        QVERIFY(m_controller->watchAddress("mp", "mms://h/a"));
        // The scripted engine notes each address it is asked to play, in order.
        QCOMPARE(engine.played, QList<QByteArray> { "mms://h/a" });
        QCOMPARE(shownPicture(), dataFile("connecting.gif"));
        // Scaled to the pane, proportions kept.
        QVERIFY(m_pane->videoScreen()
                    ->findChild<QWidget*>(QStringLiteral("playerPictureContainer"))
                    ->isVisible());
        // The height is what limits the picture: 334 is 26 less than the pane's 360, the room
        // below the video. A picture of 4:3 is then 445 wide, and half of the 35 left over,
        // rounded down, puts it at x = 17.
        QCOMPARE(m_pane->videoScreen()->pictureRect(), QRect(17, 0, 445, 334));

        engine.report(MediaEngine::State::Playing);
        QCOMPARE(shownPicture(), dataFile("connecting.gif")); // until the first frame
        engine.reportVideo();
        QCOMPARE(shownPicture(), QString());
        engine.report(MediaEngine::State::Ended);
        QCOMPARE(shownPicture(), dataFile("connecting_failed.gif"));

        m_pane->resize(640, 240);
        // The same sum for the new size: 240 - 26 = 214 high, 285 wide, and (640 - 285) / 2 gives
        // 177. The new size comes with a later event, so this is polled.
        QTRY_COMPARE(m_pane->videoScreen()->pictureRect(), QRect(177, 0, 285, 214));

        // Play again after the end: the connecting picture comes back.
        QTest::mouseClick(button("playPauseButton"), Qt::LeftButton);
        // After the end there is nothing to resume, so the button has to open the address a second
        // time.
        QCOMPARE(engine.played.size(), 2);
        QCOMPARE(shownPicture(), dataFile("connecting.gif"));
        engine.report(MediaEngine::State::Failed);
        QCOMPARE(shownPicture(), dataFile("connecting_failed.gif"));
    }

    void soundOnlyStreamLeavesTheConnectingPicture()
    {
        showPane(std::make_unique<ScriptedEngine>());
        QVERIFY(m_controller->watchAddress("mp", "mms://h/radio"));
        scriptedEngine().report(MediaEngine::State::Playing);
        QCOMPARE(shownPicture(), dataFile("connecting.gif"));
        // No frame ever arrives to take the picture away, so the pane must do it by itself after a
        // while. Radio would otherwise seem to be connecting for as long as it plays.
        QTRY_COMPARE_WITH_TIMEOUT(shownPicture(), QString(), 5000);
    }

    void controlBarDrivesTheEngine()
    {
        showPane(std::make_unique<ScriptedEngine>());
        ScriptedEngine& engine = scriptedEngine();
        QVERIFY(m_controller->watchAddress("mp", "mms://h/a"));
        engine.report(MediaEngine::State::Playing);

        QTest::mouseClick(button("playPauseButton"), Qt::LeftButton);
        // The entries are what the engine was asked for: true to pause, false to go on.
        QCOMPARE(engine.pauses, QList<bool> { true });
        // The button goes by the state the engine reports. Without this report the second press
        // would not be one to go on.
        engine.report(MediaEngine::State::Paused);
        QTest::mouseClick(button("playPauseButton"), Qt::LeftButton);
        QCOMPARE(engine.pauses, (QList<bool> { true, false }));

        auto* volume = m_pane->findChild<QSlider*>(QStringLiteral("volumeSlider"));
        QVERIFY(volume);
        volume->triggerAction(QSlider::SliderPageStepSub);
        // One page step takes the slider from 100 to 90. triggerAction() behaves like the user's
        // own move, so the slider's connection to the engine is tested along with it.
        QCOMPARE(engine.volume, 90);
        volume->triggerAction(QSlider::SliderToMinimum);
        QCOMPARE(engine.volume, 0);
        QTest::mouseClick(button("muteButton"), Qt::LeftButton);
        QVERIFY(engine.muted);
        QTest::mouseClick(button("muteButton"), Qt::LeftButton);
        QVERIFY(!engine.muted);

        // Compared with the count before the click, because the engine may have been stopped
        // already on the way to playing.
        const int stops = engine.stops;
        QTest::mouseClick(button("stopButton"), Qt::LeftButton);
        QCOMPARE(engine.stops, stops + 1);
        QCOMPARE(shownPicture(), QString());
        // A stopped stream cannot be stopped again, but it can be played: the next click asks for
        // the same address once more.
        QVERIFY(!button("stopButton")->isEnabled());
        QTest::mouseClick(button("playPauseButton"), Qt::LeftButton);
        QCOMPARE(engine.played, (QList<QByteArray> { "mms://h/a", "mms://h/a" }));
    }

    // In a narrow pane (a window of 320 x 240) the bar drops its least used
    // controls first, and every control it keeps has its full size.
    void narrowBarKeepsItsControlsWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("dropped");
        const QString volume = QStringLiteral("volumeSlider");
        const QString previous = QStringLiteral("previousChannelButton");
        const QString next = QStringLiteral("nextChannelButton");
        const QString stop = QStringLiteral("stopButton");
        const QString mute = QStringLiteral("muteButton");
        // Each narrower width drops what the one before dropped and something more. The play and
        // full screen buttons are never in the lists, so they must survive even a width of 60.
        QTest::newRow("the pane at the defaults") << 340 << QStringList();
        QTest::newRow("no room for the volume slider") << 170 << QStringList { volume };
        QTest::newRow("room for four buttons") << 110 << QStringList { volume, previous, next };
        QTest::newRow("a 320 x 240 window") << 60 << QStringList { volume, previous, next, stop, mute };
    }
    void narrowBarKeepsItsControlsWhole()
    {
        QFETCH(int, width);
        QFETCH(QStringList, dropped);
        ScriptedEngine engine;
        QWidget holder;
        // The bar is a child of the holder but lives on the stack. Declared after it, the bar is
        // destroyed first and leaves the holder's children, so the holder does not delete it a
        // second time.
        PlayerControlBar bar(engine, &holder);
        bar.setGeometry(0, 0, width, PlayerControlBar::BarHeight);
        holder.resize(width, PlayerControlBar::BarHeight);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        QList<QRect> places;
        // Direct children are the controls themselves; widgets inside a control are not judged on
        // their own.
        for (QWidget* control : bar.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Both show only with something to show: a name in full screen,
            // a programme from the guide.
            if (control->objectName() == QLatin1String("channelName")
                || control->objectName() == QLatin1String("programmeProgress"))
                continue;
            const bool expected = !dropped.contains(control->objectName());
            QVERIFY2(control->isVisible() == expected, qPrintable(control->objectName()));
            if (!expected)
                continue;
            // The slider may be narrower than its preferred width, as it is the one control that
            // can give way and still work.
            QVERIFY2(control->width() >= control->sizeHint().width() || control == bar.findChild<QSlider*>(),
                qPrintable(control->objectName()));
            QVERIFY2(bar.rect().contains(control->geometry()), qPrintable(control->objectName()));
            // Each control is compared with those already placed, which covers each pair once.
            for (const QRect& other : std::as_const(places))
                QVERIFY2(!other.intersects(control->geometry()), qPrintable(control->objectName()));
            places << control->geometry();
        }
        for (const char* kept : { "playPauseButton", "fullScreenButton" })
            QVERIFY(bar.findChild<QWidget*>(QLatin1String(kept))->isVisible());
    }

    // The sound the user chose is the sound of every later stream from its
    // start, and of the next run, which starts from the settings.
    void soundIsKeptAcrossChannelsAndRuns()
    {
        // Settings of its own, so that this volume and mute do not carry over into the other tests
        // through m_settings.
        Settings settings;
        settings.Volume = 30;
        settings.Muted = 1;
        showPane(std::make_unique<ScriptedEngine>());
        // Connected before the first stream, as the engine must know the sound when it is told to
        // play.
        m_pane->controlBar()->keepSoundIn(settings);
        QVERIFY(m_controller->watchRow(0));
        // The scripted engine notes the volume and the mute at each call to play, which shows that
        // they were set before the stream and not after it.
        QCOMPARE(scriptedEngine().soundAtPlay, (QList<std::pair<int, bool>> { { 30, true } }));

        auto* volume = m_pane->findChild<QSlider*>(QStringLiteral("volumeSlider"));
        QVERIFY(volume);
        QCOMPARE(volume->value(), 30);
        QVERIFY(button("muteButton")->isChecked());
        volume->triggerAction(QSlider::SliderPageStepAdd);
        QTest::mouseClick(button("muteButton"), Qt::LeftButton);
        // The slider went one page step up, from 30 to 40, and the settings have it at once,
        // without any call to save.
        QCOMPARE(settings.Volume, 40);
        QCOMPARE(settings.Muted, qint8(0));
        QVERIFY(m_controller->watchRow(1));
        QCOMPARE(scriptedEngine().soundAtPlay.last(), std::make_pair(40, false));

        // The next run: a new pane and engine, the same settings.
        showPane(std::make_unique<ScriptedEngine>());
        m_pane->controlBar()->keepSoundIn(settings);
        QVERIFY(m_controller->watchRow(0));
        QCOMPARE(scriptedEngine().soundAtPlay, (QList<std::pair<int, bool>> { { 40, false } }));
        QCOMPARE(m_pane->controlBar()->volume(), 40);
        QVERIFY(!m_pane->controlBar()->isMuted());
    }

    // libVLC makes a new player for every stream; the chosen sound must be
    // that player's by the time the first picture shows.
    void libVlcPlaysTheChosenSoundFromTheFirstPicture()
    {
        Settings settings;
        settings.Volume = 25;
        settings.Muted = 1;
        showPane();
        m_pane->controlBar()->keepSoundIn(settings);
        const auto& engine = static_cast<const VlcEngine&>(m_pane->engine());
        QList<std::pair<int, bool>> soundAtPicture;
        // The values are read inside the signal, at the moment of the first picture. Read after
        // the wait, they would also pass if the sound had been set too late.
        connect(m_pane.get(), &PlayerPane::videoStarted, this, [&] {
            soundAtPicture.append({ engine.streamVolume(), engine.isStreamMuted() });
        });

        QVERIFY(m_controller->watchRow(0));
        QTRY_COMPARE_WITH_TIMEOUT(soundAtPicture.size(), 1, StreamTimeoutMs);
        // From 25 the key takes the volume to 15, and the second key turns the mute off, so both
        // values differ from those of the first stream.
        m_pane->controlBar()->pressKey(PlayerKey::VolumeDown);
        m_pane->controlBar()->pressKey(PlayerKey::Mute);
        QVERIFY(m_controller->watchRow(1));
        QTRY_COMPARE_WITH_TIMEOUT(soundAtPicture.size(), 2, StreamTimeoutMs);
        QCOMPARE(soundAtPicture, (QList<std::pair<int, bool>> { { 25, true }, { 15, false } }));
        QCOMPARE(settings.Volume, 15);
        QCOMPARE(settings.Muted, qint8(0));
    }

    // In full screen the bar below the video names the channel; it shows
    // while the mouse moves and goes, with the pointer, once the mouse rests.
    // The keys work the player all the while.
    void fullScreenBarShowsWhileTheMouseMoves()
    {
        showPane(std::make_unique<ScriptedEngine>());
        ScriptedEngine& engine = scriptedEngine();
        QVERIFY(m_controller->watchRow(0));
        m_pane->setChannelName(QStringLiteral("Clip One"));
        engine.report(MediaEngine::State::Playing);
        engine.reportVideo();
        PlayerControlBar* bar = m_pane->controlBar();
        QVERIFY(!bar->channelNameLabel()->isVisible());
        // A pointer resting on the bar keeps it: rest it where the video will be.
        QCursor::setPos(m_pane->screen()->geometry().topLeft() + QPoint(10, 10));

        // The rest starts when full screen does, so time it from there.
        QElapsedTimer resting;
        resting.start();
        m_pane->setVideoFullScreen(true);
        QWidget* fullScreen = m_pane->fullScreenWindow();
        QVERIFY(fullScreen);
        QTRY_VERIFY(fullScreen->isFullScreen());
        QCOMPARE(bar->window(), fullScreen);
        QVERIFY(bar->isVisible());
        QVERIFY(bar->channelNameLabel()->isVisible());
        QCOMPARE(bar->channelNameLabel()->text(), QStringLiteral("Clip One"));
        QCOMPARE(bar->geometry().bottom(), fullScreen->rect().bottom());
        QVERIFY(!m_pane->videoScreen()->isPointerHidden());

        // The limit is four times the rest, which leaves a slow machine some room.
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 4 * PlayerPane::ControlsRestMs);
        // The bar must not go too early either. The clock was started before full screen, so the
        // time measured cannot be less than the rest itself.
        QVERIFY(resting.elapsed() >= PlayerPane::ControlsRestMs);
        QVERIFY(m_pane->videoScreen()->isPointerHidden());
        // The video takes the bar's room.
        QTRY_COMPARE(m_pane->videoScreen()->height(), fullScreen->height());

        const int volume = engine.volume;
        // pressKey() tells whether the bar used the key. It has to work while the bar is hidden,
        // the usual case in full screen.
        QVERIFY(bar->pressKey(PlayerKey::VolumeDown));
        QCOMPARE(engine.volume, volume - PlayerControlBar::VolumeStep);
        QVERIFY(bar->isVisible()); // a key shows what it did
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 4 * PlayerPane::ControlsRestMs);

        QWindow* surface = m_pane->videoScreen()->videoWindow();
        // A third of the way down is well above the bar, so the pointer does not come to rest on
        // it and hold it open.
        QTest::mouseMove(surface, QPoint(surface->width() / 2, surface->height() / 3));
        QTRY_VERIFY(bar->isVisible());
        QVERIFY(!m_pane->videoScreen()->isPointerHidden());
        QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 4 * PlayerPane::ControlsRestMs);

        // Back in the window the bar is where it was, without the name.
        QTest::keyClick(fullScreen, Qt::Key_Escape);
        QVERIFY(!m_pane->isVideoFullScreen());
        QCOMPARE(bar->parentWidget(), m_pane.get());
        QVERIFY(bar->isVisible());
        QVERIFY(!bar->channelNameLabel()->isVisible());
        QVERIFY(!m_pane->videoScreen()->isPointerHidden());
        // The bar spans the pane's lower edge again, directly below the video.
        QCOMPARE(bar->geometry(),
            QRect(0, m_pane->height() - PlayerControlBar::BarHeight, m_pane->width(),
                PlayerControlBar::BarHeight));
        QCOMPARE(m_pane->videoScreen()->geometry(), QRect(0, 0, 480, 360 - PlayerControlBar::BarHeight));
    }

    // In the program the pane lives in the main window, which moves it when
    // the panel mode changes; the stream keeps its window throughout.
    void playsInsideTheMainWindow()
    {
        ScriptedPrompt prompt;
        // The whole program's core, started on the test's data folder. The scripted prompt stands
        // in for the user's answers.
        AppCore core(prompt, ServerAddresses::builtIn());
        core.startUp(
            { QStringLiteral("/portable") }, m_dir->filePath(QStringLiteral("telvoran")), m_dir->path());
        const IconStrip icons;
        auto* pane = new PlayerPane;
        // Declared after the core and the icons it uses, so it is destroyed before them.
        MainWindow window(core, icons, pane);
        window.showAtStart();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy loaded(pane->pageView(), &QWebEngineView::loadFinished);
        pane->showStartPage(core.dataDirectory());
        // The browser's first page is over before the stream starts, so the checks of the video
        // window concern just the change of layout.
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, StreamTimeoutMs);

        // Works with the core's settings and list, not with the shared ones of this class.
        // Declared after the window, it is gone before the pane is.
        PlaybackController controller(
            core.settings(), core.texts(), core.channelList(), *pane, core.dataDirectory());
        QVERIFY(controller.watchAddress("mp", clipUrl("/one.ts")));
        QWindow* video = pane->videoScreen()->videoWindow();
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(screenshot(video)), StreamTimeoutMs);
        QCOMPARE(pane->videoScreen()->size(), QSize(340, 350 - PlayerControlBar::BarHeight));

        const WId videoId = video->winId();
        window.switchPanelMode();
        window.resize(window.width() - 1, window.height());
        // The resize made the window 599 pixels wide, one less than before. The two numbers taken
        // off are the room beside the pane, which leaves it 369.
        QTRY_COMPARE(pane->width(), 599 - 200 - 30); // the hideable layout
        QCOMPARE(video->winId(), videoId);
        QCOMPARE(pane->engine().state(), MediaEngine::State::Playing);
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(screenshot(video)), StreamTimeoutMs);
        // The snapshot is taken from the window, so this has to happen while the window still
        // exists.
        core.shutDown(window.snapshot());
    }

    // Keyboard users reach every control of the player with Tab, and work
    // the player from the channel list with its keys.
    void playerByKeyboard()
    {
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        core.startUp(
            { QStringLiteral("/portable") }, m_dir->filePath(QStringLiteral("telvoran")), m_dir->path());
        const IconStrip icons;
        auto* pane = new PlayerPane(std::make_unique<ScriptedEngine>());
        MainWindow window(core, icons, pane);
        auto* dispatcher = new CommandDispatcher(core, window, icons);
        // The dispatcher hands the player's keys to the control bar, which is why they work while
        // the channel list has the focus.
        dispatcher->setPlayerKeyTarget(pane->controlBar());
        window.showAtStart();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto& engine = static_cast<ScriptedEngine&>(pane->engine());
        QTreeView* list = window.channelView();

        // Nothing in the pane yet: the keys stay the list's.
        QVERIFY(!pane->controlBar()->pressKey(PlayerKey::PauseResume));
        QVERIFY(engine.pauses.isEmpty());

        PlaybackController controller(
            core.settings(), core.texts(), core.channelList(), *pane, core.dataDirectory());
        QVERIFY(controller.watchAddress("mp", "mms://h/a"));
        engine.report(MediaEngine::State::Playing);

        QStringList reached;
        list->setFocus();
        // Notes each widget that Tab reaches. Forty presses bound the walk, since the focus goes
        // round in a circle. The order is not checked, only that the controls turn up.
        for (int press = 0; press < 40 && QApplication::focusWidget(); ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget()->objectName();
        }
        for (const char* control :
            { "playPauseButton", "stopButton", "muteButton", "volumeSlider", "fullScreenButton" })
            QVERIFY2(reached.contains(QLatin1String(control)), control);

        list->setFocus();
        // The list has the focus, so this key passes through the window's handling and not
        // straight to the bar.
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(engine.pauses, QList<bool> { true });
        engine.report(MediaEngine::State::Paused);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(engine.pauses, (QList<bool> { true, false }));
        QTest::keyClick(list, Qt::Key_M);
        QVERIFY(engine.muted);
        QTest::keyClick(list, Qt::Key_Minus);
        QCOMPARE(engine.volume, 100 - PlayerControlBar::VolumeStep);
        // Many keyboards need Shift to type a plus, so the key has to count with that modifier as
        // well.
        QTest::keyClick(list, Qt::Key_Plus, Qt::ShiftModifier);
        QCOMPARE(engine.volume, 100);

        // On a control of the bar, Space presses that control; the other keys still work the player.
        auto* mute = button("muteButton", pane);
        // The sound is still muted from the M key. Space has to press this button and so unmute;
        // taken as a player key it would pause instead.
        mute->setFocus();
        QTest::keyClick(mute, Qt::Key_Space);
        QVERIFY(!engine.muted);
        QTest::keyClick(mute, Qt::Key_Minus);
        QCOMPARE(engine.volume, 100 - PlayerControlBar::VolumeStep);

        // In full screen, with the bar out of sight, the keys still work the player.
        engine.reportVideo();
        // Puts the pointer in the corner opposite the bar, as a pointer resting on the bar would
        // keep it in sight.
        QCursor::setPos(pane->screen()->geometry().topLeft() + QPoint(10, 10));
        pane->setVideoFullScreen(true);
        QWidget* fullScreen = pane->fullScreenWindow();
        QVERIFY(QTest::qWaitForWindowActive(fullScreen));
        QTRY_VERIFY_WITH_TIMEOUT(!pane->controlBar()->isVisible(), 4 * PlayerPane::ControlsRestMs);
        // Keys go to the widget that has the focus. When none has it, the full screen window takes
        // them.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : fullScreen, Qt::Key_M);
        QVERIFY(engine.muted);
        QTest::keyClick(
            QApplication::focusWidget() ? QApplication::focusWidget() : fullScreen, Qt::Key_Escape);
        QVERIFY(!pane->isVideoFullScreen());
        core.shutDown(window.snapshot());
    }

    // Every way a stream can end without playing says why in the status
    // bar, under the connection-failed picture; one that never sends a byte
    // gives up instead of waiting for ever.
    void streamOutcomeInTheStatusBar_data()
    {
        // Each row gives the engine's state, its reason and the text the user reads, so a reason
        // that is recognised but worded wrongly fails too.
        QTest::addColumn<QByteArray>("address"); // a path: on the test's server
        QTest::addColumn<MediaEngine::State>("state");
        QTest::addColumn<MediaEngine::Failure>("failure");
        QTest::addColumn<QByteArray>("status");
        using State = MediaEngine::State;
        using Failure = MediaEngine::Failure;
        const QByteArray failed = " Connection failed: Custom channel — ";
        QTest::newRow("refused") << refusingAddress() + "/live.ts" << State::Failed << Failure::Refused
                                 << failed + "refused";
        QTest::newRow("refused under TLS") << "https" + refusingAddress().mid(4) + "/live.ts" << State::Failed
                                           << Failure::Refused << failed + "refused";
        // The server answers 503 here. That reads the same as a connection nobody accepts, while
        // 403 and 404 have reasons of their own.
        QTest::newRow("server refuses")
            << QByteArray("/busy.ts") << State::Failed << Failure::Refused << failed + "refused";
        QTest::newRow("forbidden") << QByteArray("/forbidden.ts") << State::Failed << Failure::Forbidden
                                   << failed + "forbidden (often: not available in your country)";
        QTest::newRow("not found") << QByteArray("/missing.ts") << State::Failed << Failure::NotFound
                                   << failed + "not found";
        QTest::newRow("never sends a byte")
            << QByteArray("/stalled.ts") << State::Failed << Failure::NoAnswer << failed + "no answer";
        // The server answers this one normally. It fails for its content, a page of text where a
        // stream should be.
        QTest::newRow("web page") << QByteArray("/page.html") << State::Failed << Failure::NotPlayable
                                  << failed + "not a stream this player can play";
        QTest::newRow("unknown scheme")
            << QByteArray("nosuchscheme://host/x") << State::Failed << Failure::NotPlayable
            << failed + "not a stream this player can play";
        // Not opened again here: the row is about how it reads.
        QTest::newRow("ends") << QByteArray("/short.ts") << State::Ended << Failure::None << failed + "ended";
    }
    void streamOutcomeInTheStatusBar()
    {
        QFETCH(QByteArray, address);
        QFETCH(MediaEngine::State, state);
        QFETCH(MediaEngine::Failure, failure);
        QFETCH(QByteArray, status);
        if (address.startsWith('/'))
            address = clipUrl(address);
        // Made here and not by the pane, because the timeout has to be shortened before the pane
        // owns the engine. After the move this pointer is empty, so the engine is reached through
        // the pane.
        auto engine = std::make_unique<VlcEngine>();
        engine->setAnswerTimeout(ShortAnswerTimeout);
        showPane(std::move(engine));
        // With no pauses the stream is not opened again, so the first outcome is the final one.
        m_pane->playbackPlayer().setReconnectPauses({});
        QSignalSpy statusTexts(m_controller.get(), &PlaybackController::statusTextChanged);
        QVERIFY(m_controller->watchAddress("mp", address));
        QTRY_COMPARE_WITH_TIMEOUT(m_pane->engine().state(), state, StreamTimeoutMs);
        QCOMPARE(m_pane->engine().failure(), failure);
        // The engine's state depends on the row, but the player counts both as failed: a stream
        // that ended and is not opened again is over for the user as well.
        QTRY_COMPARE(m_pane->playbackPlayer().state(), Player::State::Failed);
        QCOMPARE(shownPicture(), dataFile("connecting_failed.gif"));
        QVERIFY(!statusTexts.isEmpty());
        QCOMPARE(statusTexts.last().at(0).toByteArray(), status);
    }

    // Stop, play and a new channel: the status bar says what the pane does.
    void statusBarFollowsThePlayer()
    {
        showPane(std::make_unique<ScriptedEngine>());
        ScriptedEngine& engine = scriptedEngine();
        m_pane->playbackPlayer().setReconnectPauses({});
        QSignalSpy statusTexts(m_controller.get(), &PlaybackController::statusTextChanged);
        // Reads the newest text. It needs at least one, which the first address below provides.
        const auto lastStatus = [&statusTexts] { return statusTexts.last().at(0).toByteArray(); };
        QVERIFY(m_controller->watchAddress("mp", "mms://h/a"));
        QCOMPARE(lastStatus(), QByteArray(" Connecting to Custom channel…"));
        engine.report(MediaEngine::State::Playing);
        // Playing without a picture adds no text: the bar still says connecting, just as the pane
        // still shows that picture.
        QCOMPARE(statusTexts.count(), 1);
        engine.reportVideo();
        QCOMPARE(lastStatus(), QByteArray(" Now watching: Custom channel"));

        QTest::mouseClick(button("stopButton"), Qt::LeftButton);
        QCOMPARE(lastStatus(), QByteArray(" Stopped: Custom channel"));
        // The pane remembers the address after a stop, so play starts connecting again without a
        // new choice in the list.
        QTest::mouseClick(button("playPauseButton"), Qt::LeftButton);
        QCOMPARE(lastStatus(), QByteArray(" Connecting to Custom channel…"));
        engine.reportFailure(MediaEngine::Failure::NotFound);
        QCOMPARE(lastStatus(), QByteArray(" Connection failed: Custom channel — not found"));

        // Another channel replaces the stream: it is not a stop.
        statusTexts.clear();
        QVERIFY(m_controller->watchRow(0));
        // Exactly one text: the change of channel must not slip in a "Stopped" for the old stream.
        QCOMPARE(statusTexts.count(), 1);
        QCOMPARE(lastStatus(), QByteArray(" Connecting to Clip One…"));
        engine.reportVideo();
        QCOMPARE(lastStatus(), QByteArray(" Now watching: Clip One"));
        // The pane and the status bar say the same of a stream's end.
        engine.report(MediaEngine::State::Ended);
        // The engine reports an end and no failure, yet the text takes the form of one, with
        // "ended" as the reason.
        QCOMPARE(lastStatus(), QByteArray(" Connection failed: Clip One — ended"));
        QCOMPARE(shownPicture(), dataFile("connecting_failed.gif"));
    }

    // The start page frames the maker's message page: it shows when the
    // site answers, and the box stays empty, without the browser's error
    // page, when it does not.
    void startPageShowsTheMakersMessage()
    {
        StaticHttpServer site;
        QVERIFY(site.start());
        // A strong green that differs clearly from the dark page around it, so its share of the
        // box can be measured.
        const QColor messageColour(0x20, 0xE0, 0x40);
        site.setContents("/message.php",
            "<html><body style='margin:0;background:" + messageColour.name().toLatin1()
                + "'>News</body></html>",
            "text/html");
        const QRect box = startPageMessageBox(site.url({}).toEncoded());
        QVERIFY(!box.isEmpty());
        // Four fifths are enough, since the word on the page and its soft edges have other
        // colours.
        QTRY_VERIFY_WITH_TIMEOUT(sharePercent(screenArea(box),
                                     [&](const QColor& pixel) { return isNear(pixel, messageColour, 24); })
                > 80,
            StreamTimeoutMs);
        // Shows that the frame got its page from this server.
        QVERIFY(site.requestCount("/message.php") >= 1);
    }
    void startPageMessageBoxStaysEmptyOffline()
    {
        const QRect box = startPageMessageBox(refusingAddress());
        QVERIFY(!box.isEmpty());
        // A mark painted after the page and its frame have loaded: once it
        // shows, so does whatever the frame ended with.
        QVariant marked;
        // The script ends in "true", which becomes its result, so the callback also tells that the
        // mark was added without an error.
        m_pane->pageView()->page()->runJavaScript(
            QStringLiteral(
                "document.body.insertAdjacentHTML('beforeend', \"<div style='position:fixed;left:0;"
                "top:0;width:24px;height:24px;background:#ff00ff'></div>\"); true"),
            [&marked](const QVariant& result) { marked = result; });
        QTRY_VERIFY_WITH_TIMEOUT(marked.toBool(), StreamTimeoutMs);
        const QPoint corner = m_pane->pageView()->mapToGlobal(QPoint(0, 0));
        const QColor markColour(0xff, 0x00, 0xff);
        // Looks at 20 x 20 pixels of a mark of 24 x 24, which keeps its edges out, so the whole
        // area can be asked for.
        QTRY_VERIFY_WITH_TIMEOUT(sharePercent(screenArea(QRect(corner, QSize(20, 20))),
                                     [&](const QColor& pixel) { return isNear(pixel, markColour, 8); })
                == 100,
            StreamTimeoutMs);
        // The whole box must have the start page's own colour. A browser's error page would bring
        // text or another background and fail this.
        QCOMPARE(sharePercent(screenArea(box),
                     [](const QColor& pixel) { return isNear(pixel, StartPageBackground, 6); }),
            100);
    }

    // With a media type that has no player, the controller shows an empty page: the video area
    // stays visible and black, without a bar or a picture, and the engine is never called.
    void emptyPageStaysBlack()
    {
        showPane(std::make_unique<ScriptedEngine>());
        QVERIFY(m_controller->watchAddress("xx", "mms://h/a"));
        QVERIFY(scriptedEngine().played.isEmpty());
        QCOMPARE(shownPicture(), QString());
        QVERIFY(m_pane->videoScreen()->isVisible());
        QVERIFY(!m_pane->controlBar()->isVisible());
        QCOMPARE(m_pane->currentPlayerPage(),
            QByteArray("<body bgcolor='#000000' style='overflow: hidden; margin: 0'></body>"));
    }
};

// Written out in place of QTEST_MAIN, because the attribute has to be set before the application
// object is made.
int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // needed by the browser view
    QApplication app(argc, argv);
    // Made after the application and destroyed before it, as the widgets it owns need the
    // application to exist.
    TestPlayerPane test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_playerpane.moc"
