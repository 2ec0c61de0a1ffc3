// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowManager.h"
#include "X11Window.h"

#include "catalogue/ChannelFile.h"
#include "core/ProgramVersion.h"

#include "ScreenPixels.h"
#include "StaticHttpServer.h"
#include "TempDataDir.h"
#include "TestClip.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace {
constexpr char MainTitle[] = "Tavrin's Telvoran v" TELVORAN_VERSION;
constexpr int WindowTimeoutMs = 30000;
constexpr int StreamTimeoutMs = 40000;

// The one colour of the test clip, and how far the decoded, scaled picture
// may stray from it.
const QColor ClipColour(0xC0, 0x30, 0x80);
constexpr int ColourTolerance = 39;

// The default window: 600 x 400 with the splitter at 340, so the browser
// pane spans x 5 to 345 and the channel panel x 349 to 595. The menu bar's
// height depends on the font; these bands lie inside the panes whatever it is.
const QRect VideoBand(40, 110, 260, 140);
constexpr int PanelWidthAtDefaults = 246;

bool isClipColour(const QColor& pixel)
{
    return isNear(pixel, ClipColour, ColourTolerance);
}

bool isLight(const QColor& pixel)
{
    return qGray(pixel.rgb()) > 200;
}

// The clip fills most of the area: its pixels are on the screen there, not
// in a window of their own.
bool showsClip(const QRect& area)
{
    return sharePercent(screenArea(area), isClipColour) > 90;
}

// The real program under a window manager, driven from outside as its
// user drives it.
class Program
{
public:
    explicit Program(const TempDataDir& data)
        : m_data(data)
    {
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The archive the program talks to; by default none listens there.
    void setArchiveHost(const QString& host) { m_archiveHost = host; }

    bool start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Nothing listens there: the update check and the start page's
        // message fail at once, and nothing reaches the internet.
        environment.insert(QStringLiteral("TELVORAN_ARCHIVE_HOST"), m_archiveHost);
        environment.insert(QStringLiteral("TELVORAN_MAKER_SITE"), QStringLiteral("http://127.0.0.1:9"));
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(m_data.path());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start(QStringLiteral(TELVORAN_PROGRAM), { QStringLiteral("/portable") });
        if (!m_process.waitForStarted())
            return false;
        return QTest::qWaitFor(
            [this] { return window() != 0 && X11Window::isManaged(window()); }, WindowTimeoutMs);
    }

    // The main window, by its title, which names the channel that plays.
    unsigned long window() const { return X11Window::find(m_title, m_process.processId()); }
    // The program's window titled `title` once the window manager shows it, else 0.
    unsigned long shownWindow(const QString& title) const
    {
        const unsigned long found = X11Window::find(title, m_process.processId());
        return found != 0 && X11Window::isManaged(found) ? found : 0;
    }
    int popupCount() const { return X11Window::popupCount(m_process.processId()); }
    // The inside of the main window on the screen.
    QRect inside() const { return X11Window::geometry(window()); }
    QRect onScreen(const QRect& band) const { return band.translated(inside().topLeft()); }

    // Gives the main window the keyboard, as a click on it would.
    bool focus() const { return X11Window::focus(window(), WindowTimeoutMs); }

    bool keys(std::initializer_list<const char*> names) const
    {
        for (const char* name : names) {
            if (!X11Window::pressKey(name))
                return false;
            // A fixed pause on purpose, as between a user's keys: the menu
            // that one key opens takes the keyboard a moment later, and from
            // outside the program nothing shows when it has.
            QTest::qWait(50);
        }
        return true;
    }

    // Selects the channel through the search window, then plays it with Enter.
    bool play(QByteArrayView name)
    {
        if (!focus() || !X11Window::pressKey("F2"))
            return false;
        const auto search
            = [this] { return X11Window::find(QStringLiteral("Channel search"), m_process.processId()); };
        if (!QTest::qWaitFor([&] { return search() != 0; }, WindowTimeoutMs)
            || !X11Window::focus(search(), WindowTimeoutMs))
            return false;
        if (!X11Window::typeText(name) || !X11Window::pressKey("Return"))
            return false;
        if (!QTest::qWaitFor([&] { return search() == 0; }, WindowTimeoutMs))
            return false;
        if (!focus() || !X11Window::pressKey("Return"))
            return false;
        return playing(name);
    }

    // Waits until the main window's title names the channel, as once it plays.
    bool playing(QByteArrayView name)
    {
        m_title = QString::fromUtf8(name) + QStringLiteral(" - ") + QLatin1String(MainTitle);
        return QTest::qWaitFor([this] { return window() != 0; }, WindowTimeoutMs);
    }

    // The entry of the Options menu `stepsDown` below its first one,
    // reached from the first menu of the menu bar.
    bool chooseOption(int stepsDown) const
    {
        if (!focus() || !X11Window::click(inside().topLeft() + QPoint(10, 8)))
            return false;
        if (!QTest::qWaitFor([this] { return popupCount() == 1; }, WindowTimeoutMs))
            return false;
        // File, Search, Options: its first entry is "Enable adult content".
        if (!keys({ "Right", "Right" }))
            return false;
        for (int step = 0; step < stepsDown; ++step) {
            if (!keys({ "Down" }))
                return false;
        }
        return keys({ "Return" });
    }

    bool toggleAlwaysOnTop() const { return chooseOption(1); }
    bool openSettings() const { return chooseOption(2); }

    bool close()
    {
        if (!X11Window::requestClose(window()))
            return false;
        return m_process.waitForFinished(WindowTimeoutMs) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

private:
    const TempDataDir& m_data;
    QProcess m_process;
    QString m_title = QLatin1String(MainTitle);
    QString m_archiveHost = QStringLiteral("127.0.0.1:9");
};

QByteArray configValue(const QByteArray& config, const QByteArray& key)
{
    for (const QByteArray& line : config.split('\n')) {
        if (line.startsWith(key + " = "))
            return line.mid(key.size() + 3).trimmed();
    }
    return {};
}
}

class TestProgramWindow : public QObject
{
    Q_OBJECT

    WindowManager m_windowManager;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_windowManager.start()); }

    // Maximise, quit, start again, un-maximise: the channel list is there
    // each time, and the split of the normal window is the default one again.
    void channelListSurvivesAMaximisedRun()
    {
        TempDataDir data;
        QVERIFY(data.writeFile(QStringLiteral("channels.dat"),
            scrambled("1|Alpha|http://127.0.0.1:9/a|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                      "2|Beta|http://127.0.0.1:9/b|0|mp||Chile|News||0|0|0|0|0|0|0\n")));
        {
            Program program(data);
            QVERIFY(program.start());
            QVERIFY(X11Window::setMaximized(program.window(), true));
            QTRY_VERIFY_WITH_TIMEOUT(X11Window::isMaximized(program.window()), WindowTimeoutMs);
            QTRY_VERIFY_WITH_TIMEOUT(program.inside().width() > 1000, WindowTimeoutMs);
            QVERIFY(program.close());
        }
        const QByteArray maximised = data.readFile(QStringLiteral("config.ini"));
        QCOMPARE(configValue(maximised, "Maximized"), QByteArray("1"));
        QCOMPARE(configValue(maximised, "Width"), QByteArray("600"));
        QVERIFY2(configValue(maximised, "ResizeableWidth").toInt() > 600, maximised.constData());

        {
            Program program(data);
            QVERIFY(program.start());
            QTRY_VERIFY_WITH_TIMEOUT(X11Window::isMaximized(program.window()), WindowTimeoutMs);
            QTRY_VERIFY_WITH_TIMEOUT(program.inside().width() > 1000, WindowTimeoutMs);
            // The panel's list, light, at the right edge of the maximised window.
            const auto panelBand = [&program] {
                const QRect inside = program.inside();
                return QRect(inside.right() - 5 - PanelWidthAtDefaults + 20, inside.top() + 110,
                    PanelWidthAtDefaults - 40, 140);
            };
            QTRY_VERIFY_WITH_TIMEOUT(sharePercent(screenArea(panelBand()), isLight) > 60, WindowTimeoutMs);

            QVERIFY(X11Window::setMaximized(program.window(), false));
            QTRY_COMPARE_WITH_TIMEOUT(program.inside().size().width(), 600, WindowTimeoutMs);
            QTRY_VERIFY_WITH_TIMEOUT(sharePercent(screenArea(panelBand()), isLight) > 60, WindowTimeoutMs);
            // The start page, dark, in the browser pane beside it, once the
            // browser has drawn it at the new size.
            QTRY_VERIFY_WITH_TIMEOUT(
                sharePercent(screenArea(program.onScreen(VideoBand)), isLight) < 20, WindowTimeoutMs);
            QVERIFY(program.close());
        }
        const QByteArray restored = data.readFile(QStringLiteral("config.ini"));
        QCOMPARE(configValue(restored, "Maximized"), QByteArray("0"));
        QCOMPARE(configValue(restored, "Width"), QByteArray("600"));
        QCOMPARE(configValue(restored, "ResizeableWidth"), QByteArray("340"));
    }

    // A new language asks for a restart in a message over the settings
    // dialog. Once the message and the dialog are gone the main window has
    // the keyboard again by itself, and its keys work without a click.
    void keyboardComesBackAfterALanguageChange()
    {
        TempDataDir data;
        QVERIFY(data.writeFile(QStringLiteral("channels.dat"),
            scrambled("1|Alpha|http://127.0.0.1:9/a|0|mp||Peru|News||0|0|0|0|0|0|0\n")));
        Program program(data);
        QVERIFY(program.start());
        QVERIFY(program.openSettings());
        const QString settingsTitle = QStringLiteral(" Settings");
        QTRY_VERIFY_WITH_TIMEOUT(program.shownWindow(settingsTitle) != 0, WindowTimeoutMs);
        // The window manager hands the keyboard from window to window here,
        // as for a user: the test never moves it itself.
        const unsigned long settings = program.shownWindow(settingsTitle);
        QTRY_VERIFY_WITH_TIMEOUT(X11Window::hasFocus(settings), WindowTimeoutMs);

        // The language list on the first page, then the next language (the
        // build's German) and "Apply"; the places are the dialog's own.
        const QPoint dialogCorner = X11Window::geometry(settings).topLeft();
        QVERIFY(X11Window::click(dialogCorner + QPoint(205, 101)));
        QTRY_COMPARE_WITH_TIMEOUT(program.popupCount(), 1, WindowTimeoutMs);
        QVERIFY(program.keys({ "Down", "Return" }));
        QTRY_COMPARE_WITH_TIMEOUT(program.popupCount(), 0, WindowTimeoutMs);
        QVERIFY(X11Window::click(dialogCorner + QPoint(115, 240)));

        const QString messageTitle = QStringLiteral("Info!");
        QTRY_VERIFY_WITH_TIMEOUT(program.shownWindow(messageTitle) != 0, WindowTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(X11Window::hasFocus(program.shownWindow(messageTitle)), WindowTimeoutMs);
        QVERIFY(X11Window::pressKey("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(
            program.shownWindow(messageTitle) == 0 && program.shownWindow(settingsTitle) == 0,
            WindowTimeoutMs);

        QTRY_VERIFY_WITH_TIMEOUT(X11Window::hasFocus(program.window()), WindowTimeoutMs);
        QVERIFY(X11Window::pressKey("F2"));
        const QString searchTitle = QStringLiteral("Channel search");
        QTRY_VERIFY_WITH_TIMEOUT(program.shownWindow(searchTitle) != 0, WindowTimeoutMs);
        QVERIFY(X11Window::focus(program.shownWindow(searchTitle), WindowTimeoutMs));
        QVERIFY(X11Window::pressKey("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(program.shownWindow(searchTitle) == 0, WindowTimeoutMs);

        QVERIFY(program.close());
        QCOMPARE(configValue(data.readFile(QStringLiteral("config.ini")), "Language"), QByteArray("Deutsch"));
    }

    // The keyboard starts in the channel list, where Down picks the first
    // row, and comes back to it after full screen: Down picks the next
    // channel there, never another country.
    void keyboardStaysInTheChannelList()
    {
        TempDataDir data;
        const QString clipPath = makeTestClip(data.path(), 120, QStringLiteral("color=c=0xC03080"));
        QVERIFY2(!clipPath.isEmpty(), "ffmpeg could not make the test clip");
        QFile clip(clipPath);
        QVERIFY(clip.open(QIODevice::ReadOnly));
        StaticHttpServer server;
        QVERIFY(server.start());
        server.setContents("/colour.ts", clip.readAll(), "video/mp2t");
        const QByteArray address = server.url("/colour.ts").toEncoded();
        QVERIFY(data.writeFile(QStringLiteral("channels.dat"),
            scrambled("1|Alpha|" + address + "|0|mp||Peru|News||0|0|0|0|0|0|0\n" + "2|Beta|" + address
                + "|0|mp||Peru|News||0|0|0|0|0|0|0\n" + "3|Gamma|" + address
                + "|0|mp||Chile|News||0|0|0|0|0|0|0\n")));

        Program program(data);
        QVERIFY(program.start());
        QVERIFY(program.focus());
        QVERIFY(program.keys({ "Down", "Return" })); // the first row
        QVERIFY(program.playing("Alpha"));
        QTRY_VERIFY_WITH_TIMEOUT(showsClip(program.onScreen(VideoBand)), StreamTimeoutMs);

        // Full screen by the bar's last button, which the keyboard reaches
        // backwards from the list over the filter field and the selector.
        for (int step = 0; step < 3; ++step) {
            QVERIFY(X11Window::pressKey("Tab", true));
            QTest::qWait(50); // as between a user's keys
        }
        QVERIFY(program.keys({ "space" }));
        QTRY_VERIFY_WITH_TIMEOUT(showsClip(QRect(540, 400, 200, 200)), StreamTimeoutMs);
        QVERIFY(program.keys({ "Escape" }));
        QTRY_VERIFY_WITH_TIMEOUT(showsClip(program.onScreen(VideoBand)), StreamTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(X11Window::hasFocus(program.window()), WindowTimeoutMs);
        QVERIFY(program.keys({ "Down", "Return" }));
        QVERIFY(program.playing("Beta"));
        QVERIFY(program.close());
    }

    // On a first start the program offers to download the channel list;
    // with it in, the keyboard is in the list, not lost to the download
    // that held the window.
    void keyboardIsInTheListAfterTheFirstDownload()
    {
        TempDataDir data;
        StaticHttpServer archive;
        QVERIFY(archive.start());
        archive.setContents("/scripts/tv/get3.php?adult=0",
            "1|Alpha|http://127.0.0.1:9/a|0|mp||Peru|News||0|0|0|0|0|0|0\n"
            "2|Beta|http://127.0.0.1:9/b|0|mp||Chile|News||0|0|0|0|0|0|0\n",
            "text/plain");
        Program program(data);
        program.setArchiveHost(QStringLiteral("127.0.0.1:%1").arg(archive.serverPort()));
        QVERIFY(program.start());
        for (const QString& title : { QStringLiteral("Info!"), QStringLiteral("Done!") }) {
            QTRY_VERIFY_WITH_TIMEOUT(program.shownWindow(title) != 0, WindowTimeoutMs);
            QTRY_VERIFY_WITH_TIMEOUT(X11Window::hasFocus(program.shownWindow(title)), WindowTimeoutMs);
            QVERIFY(program.keys({ "Return" })); // Yes, then OK
            QTRY_VERIFY_WITH_TIMEOUT(program.shownWindow(title) == 0, WindowTimeoutMs);
        }
        QTRY_VERIFY_WITH_TIMEOUT(X11Window::hasFocus(program.window()), WindowTimeoutMs);
        QVERIFY(program.keys({ "Down", "Return" }));
        QVERIFY(program.playing("Alpha")); // the first row
        QVERIFY(program.close());
    }

    // Switching "Always on top" makes the window system build the main
    // window anew; the video must keep landing in the pane, also for the
    // next channel and after full screen.
    void videoStaysInThePaneAcrossAlwaysOnTop()
    {
        TempDataDir data;
        const QString clipPath = makeTestClip(data.path(), 120, QStringLiteral("color=c=0xC03080"));
        QVERIFY2(!clipPath.isEmpty(), "ffmpeg could not make the test clip");
        QFile clip(clipPath);
        QVERIFY(clip.open(QIODevice::ReadOnly));
        StaticHttpServer server;
        QVERIFY(server.start());
        server.setContents("/colour.ts", clip.readAll(), "video/mp2t");
        QVERIFY(data.writeFile(QStringLiteral("channels.dat"),
            scrambled(
                "1|Colour|" + server.url("/colour.ts").toEncoded() + "|0|mp||Peru|News||0|0|0|0|0|0|0\n")));

        Program program(data);
        QVERIFY(program.start());
        QVERIFY(program.play("Colour"));
        QTRY_VERIFY_WITH_TIMEOUT(showsClip(program.onScreen(VideoBand)), StreamTimeoutMs);

        QVERIFY(program.toggleAlwaysOnTop());
        QTRY_VERIFY_WITH_TIMEOUT(X11Window::staysOnTop(program.window()), WindowTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(showsClip(program.onScreen(VideoBand)), StreamTimeoutMs);

        // Again, from the list, which kept its row and the keyboard.
        const int requests = server.requestCount("/colour.ts");
        QVERIFY(program.focus());
        QVERIFY(X11Window::pressKey("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount("/colour.ts") > requests, StreamTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(showsClip(program.onScreen(VideoBand)), StreamTimeoutMs);

        QVERIFY(program.toggleAlwaysOnTop());
        QTRY_VERIFY_WITH_TIMEOUT(!X11Window::staysOnTop(program.window()), WindowTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(showsClip(program.onScreen(VideoBand)), StreamTimeoutMs);

        // Full screen and back: the picture fills the screen, then the pane.
        QVERIFY(program.focus());
        QVERIFY(X11Window::pressKey("F11"));
        const QRect screenMiddle(540, 400, 200, 200);
        QTRY_VERIFY_WITH_TIMEOUT(showsClip(screenMiddle), StreamTimeoutMs);
        QVERIFY(X11Window::pressKey("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(showsClip(program.onScreen(VideoBand)), StreamTimeoutMs);

        // libVLC opens a window of its own when the one it was given is gone.
        QCOMPARE(X11Window::findAny(QStringLiteral("VLC media player")), 0UL);
        QVERIFY(program.close());
    }
};

QTEST_MAIN(TestProgramWindow)
#include "test_programwindow.moc"
