// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ChannelFile.h"
#include "catalogue/RecentChannels.h"

#include "RecordingDesktop.h"
#include "SessionBus.h"
#include "StaticHttpServer.h"
#include "TempDataDir.h"
#include "TestClip.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace {
constexpr int StartTimeoutMs = 30000;
constexpr int StreamTimeoutMs = 30000;
const QString Service = QStringLiteral("org.mpris.MediaPlayer2.telvoran");
const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString Player = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString Inhibit = QStringLiteral("Inhibit Telvoran: Playing a channel");
const QString Release = QStringLiteral("UnInhibit");
}

// The real program in a desktop session of the test's own: its screen
// saver writes down what the program asks of it, and the media controls
// are worked with gdbus, as a desktop's media keys and applets do.
class TestDesktopPlayer : public QObject
{
    Q_OBJECT

    SessionBus m_bus;

    QString call(const QString& method, const QStringList& arguments = {})
    {
        return gdbusCall(m_bus.address(), Service, ObjectPath, method, arguments);
    }
    QString control(const char* method) { return call(Player + u'.' + QLatin1String(method)); }
    QString property(const char* name)
    {
        return call(QStringLiteral("org.freedesktop.DBus.Properties.Get"), { Player, QLatin1String(name) });
    }
    static QString shown(const char* value) { return QStringLiteral("(<'%1'>,)").arg(QLatin1String(value)); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_bus.start()); }

    void screenSaverAndMediaControls()
    {
        TempDataDir data;
        const QString clipPath = makeTestClip(data.path(), 60);
        QVERIFY2(!clipPath.isEmpty(), "ffmpeg could not make the test clip");
        QFile clip(clipPath);
        QVERIFY(clip.open(QIODevice::ReadOnly));
        StaticHttpServer server;
        QVERIFY(server.start());
        server.setContents("/colour.ts", clip.readAll(), "video/mp2t");
        // The dead channel first: channel up from either row reaches it.
        const QByteArray dead = server.url("/gone.ts").toEncoded();
        const QByteArray colour = server.url("/colour.ts").toEncoded();
        QVERIFY(data.writeFile(QStringLiteral("channels.dat"),
            scrambled("2|Dead|" + dead + "|0|mp||Peru|News||0|0|0|0|0|0|0\n" + "1|Colour|" + colour
                + "|0|mp||Peru|News||0|0|0|0|0|0|0\n")));
        // The program plays the channel watched last as it starts.
        QVERIFY(data.writeFile(
            QStringLiteral("recent.dat"), RecentChannels::serialize({ { "1", "Colour", "mp", colour } })));
        QVERIFY(data.writeFile(QStringLiteral("config.ini"), "[Player]\r\nResumeLastChannel = 1\r\n"));
        // The channel's logo, as the archive's details give it.
        QVERIFY(
            data.writeFile(QStringLiteral("details.dat"), "id\tlogo\n1\thttp://logos.example/colour.png\n"));

        RecordingDesktop desktop(m_bus, RecordingDesktop::ScreenSaver);
        QVERIFY(desktop.isReady());
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        // Nothing listens there: nothing reaches the internet.
        environment.insert(QStringLiteral("TELVORAN_ARCHIVE_HOST"), QStringLiteral("127.0.0.1:9"));
        environment.insert(QStringLiteral("TELVORAN_MAKER_SITE"), QStringLiteral("http://127.0.0.1:9"));
        environment.remove(QStringLiteral("FLATPAK_ID"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(data.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        program.start(QStringLiteral(TELVORAN_PROGRAM), { QStringLiteral("/portable") });
        QVERIFY(program.waitForStarted());

        // Playing: the screen saver stays away, the controls name the channel.
        QTRY_COMPARE_WITH_TIMEOUT(property("PlaybackStatus"), shown("Playing"), StartTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(desktop.held(), 1, StreamTimeoutMs);
        QVERIFY(property("Metadata").contains(QStringLiteral("'xesam:title': <'Colour'>")));
        QVERIFY(property("Metadata").contains(QStringLiteral("/channel/1'")));
        QVERIFY(property("Metadata")
                    .contains(QStringLiteral("'mpris:artUrl': <'http://logos.example/colour.png'>")));
        QCOMPARE(desktop.calls(), QStringList { Inhibit });

        // A stream that still opens has nothing to pause yet: pressed again
        // until it plays, as a user would.
        QTRY_VERIFY_WITH_TIMEOUT(
            control("Pause") == QStringLiteral("()") && property("PlaybackStatus") == shown("Paused"),
            StreamTimeoutMs);
        QTRY_COMPARE(desktop.held(), 0);

        QCOMPARE(control("PlayPause"), QStringLiteral("()"));
        QTRY_COMPARE_WITH_TIMEOUT(property("PlaybackStatus"), shown("Playing"), StreamTimeoutMs);
        QTRY_COMPARE(desktop.held(), 1);

        QCOMPARE(control("Stop"), QStringLiteral("()"));
        QTRY_COMPARE_WITH_TIMEOUT(property("PlaybackStatus"), shown("Stopped"), StreamTimeoutMs);
        QTRY_COMPARE(desktop.held(), 0);

        // After a stop Play opens the channel again.
        const int requests = server.requestCount("/colour.ts");
        QCOMPARE(control("Play"), QStringLiteral("()"));
        QTRY_COMPARE_WITH_TIMEOUT(property("PlaybackStatus"), shown("Playing"), StreamTimeoutMs);
        QTRY_COMPARE(desktop.held(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount("/colour.ts") > requests, StreamTimeoutMs);

        // The volume goes to the player's slider, and comes back from it.
        QCOMPARE(call(QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                     { Player, QStringLiteral("Volume"), QStringLiteral("<0.25>") }),
            QStringLiteral("()"));
        QTRY_COMPARE(property("Volume"), QStringLiteral("(<0.25>,)"));

        // Channel up to the dead channel: its failure lets the screen saver back.
        QCOMPARE(control("Next"), QStringLiteral("()"));
        QTRY_VERIFY_WITH_TIMEOUT(
            property("Metadata").contains(QStringLiteral("'xesam:title': <'Dead'>")), StreamTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount("/gone.ts") > 0, StreamTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(property("PlaybackStatus"), shown("Stopped"), StreamTimeoutMs);
        QTRY_COMPARE(desktop.held(), 0);

        // Channel down, back to the one that plays.
        QCOMPARE(control("Previous"), QStringLiteral("()"));
        QTRY_VERIFY_WITH_TIMEOUT(
            property("Metadata").contains(QStringLiteral("'xesam:title': <'Colour'>")), StreamTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(property("PlaybackStatus"), shown("Playing"), StreamTimeoutMs);
        QTRY_COMPARE(desktop.held(), 1);

        // Quit from the media controls ends the program as its window's
        // close does; the screen saver is back, and the volume is kept.
        QCOMPARE(call(QStringLiteral("org.mpris.MediaPlayer2.Quit")), QStringLiteral("()"));
        QVERIFY(program.waitForFinished(StartTimeoutMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(desktop.held(), 0);
        // Played, paused, played, stopped, played, failed, played, ended.
        QCOMPARE(desktop.calls(),
            (QStringList { Inhibit, Release, Inhibit, Release, Inhibit, Release, Inhibit, Release }));
        QVERIFY(data.readFile(QStringLiteral("config.ini")).contains("Volume = 25"));
    }
};

QTEST_GUILESS_MAIN(TestDesktopPlayer)
#include "test_desktopplayer.moc"
