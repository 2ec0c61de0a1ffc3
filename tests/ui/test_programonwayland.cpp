// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ChannelFile.h"

#include "ScreenPixels.h"
#include "StaticHttpServer.h"
#include "TempDataDir.h"
#include "TestClip.h"
#include "Weston.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace {
constexpr int StreamTimeoutMs = 40000;

// The one colour of the test clip, and how far the decoded, scaled picture
// may stray from it.
const QColor ClipColour(0xC0, 0x30, 0x80);
constexpr int ColourTolerance = 39;

// The main window starts maximised, below the desktop's panel. With the
// default split the pane takes the left of it and the channel panel keeps
// its 246 pixels at the right; these bands of the screen lie inside each,
// below the list's one row, whatever the heights of the title and menu bars.
const QRect VideoBand(40, 160, 300, 200);
const QRect PanelBand(Weston::Width - 5 - 246 + 30, 220, 180, 150);

bool isClipColour(const QColor& pixel)
{
    return isNear(pixel, ClipColour, ColourTolerance);
}

int clipShare(const QImage& screen, const QRect& band)
{
    return sharePercent(screen.copy(band), isClipColour);
}

// How the program meets the desktop.
enum class Session {
    NativeWayland, // no X server at all
    WaylandWithXWayland, // both, as GNOME and KDE start programs
    X11OnXWayland, // the user asked Qt for X11
};
}

Q_DECLARE_METATYPE(Session)

class TestProgramOnWayland : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The channel watched last plays again at start, in the pane: its
    // pixels are on the desktop's screen there, and nowhere over the list.
    void videoShowsInThePane_data()
    {
        QTest::addColumn<Session>("session");
        QTest::newRow("native Wayland") << Session::NativeWayland;
        QTest::newRow("Wayland with XWayland") << Session::WaylandWithXWayland;
        QTest::newRow("X11 program on XWayland") << Session::X11OnXWayland;
    }
    void videoShowsInThePane()
    {
        QFETCH(Session, session);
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
            scrambled("1|Colour|" + address + "|0|mp||Peru|News||0|0|0|0|0|0|0\n")));
        QVERIFY(data.writeFile(QStringLiteral("recent.dat"), "1|mp|" + address + "|Colour\n"));
        QVERIFY(data.writeFile(QStringLiteral("config.ini"),
            "[Window]\r\nMaximized = 1\r\n[Player]\r\nResumeLastChannel = 1\r\n"));

        Weston weston;
        QVERIFY2(weston.start(session != Session::NativeWayland), "weston did not start");
        QProcessEnvironment environment = weston.environment();
        if (session == Session::X11OnXWayland)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Nothing listens there: the update check and the start page's
        // message fail at once, and nothing reaches the internet.
        environment.insert(QStringLiteral("TELVORAN_ARCHIVE_HOST"), QStringLiteral("127.0.0.1:9"));
        environment.insert(QStringLiteral("TELVORAN_MAKER_SITE"), QStringLiteral("http://127.0.0.1:9"));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(data.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        program.start(QStringLiteral(TELVORAN_PROGRAM), { QStringLiteral("/portable") });
        QVERIFY(program.waitForStarted());

        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount("/colour.ts") > 0, StreamTimeoutMs);
        // Each look takes a screenshot, far longer than QTRY's steps: wait by the clock.
        QImage screen;
        const bool shown = QTest::qWaitFor(
            [&] {
                screen = weston.screenshot();
                return clipShare(screen, VideoBand) > 90 && clipShare(screen, PanelBand) < 10;
            },
            StreamTimeoutMs);
        if (!shown)
            screen.save(QDir::temp().filePath(QStringLiteral("telvoran-wayland-%1.png").arg(int(session))));
        QVERIFY2(shown, "no picture in the pane; the screen is in the temporary folder");
        program.terminate();
        QVERIFY(program.waitForFinished(20000));
    }
};

QTEST_GUILESS_MAIN(TestProgramOnWayland)
#include "test_programonwayland.moc"
