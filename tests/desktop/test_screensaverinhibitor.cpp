// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/DesktopIntegration.h"
#include "desktop/MediaSession.h"
#include "desktop/ScreenSaverInhibitor.h"

#include "RecordingDesktop.h"
#include "SessionBus.h"

#include <QTest>

#include <memory>

namespace {
using Status = MediaSession::Status;
constexpr char Reason[] = "Playing a channel";
const QString ScreenSaverInhibit = QStringLiteral("Inhibit test_screensaverinhibitor: Playing a channel");
const QString ScreenSaverRelease = QStringLiteral("UnInhibit");
const QString PortalInhibit = QStringLiteral("Portal Inhibit 8: Playing a channel");
const QString PortalRelease = QStringLiteral("Portal Close");

// The program's side of one test: a player's session and the desktop
// services following it on the test's bus.
struct Player
{
    explicit Player(SessionBus& bus)
        : connection(bus.connect(QStringLiteral("player")))
        , desktop(std::make_unique<DesktopIntegration>(
              session, connection, QStringLiteral("test.desktop"), QLatin1String(Reason)))
    {
    }
    ScreenSaverInhibitor& screenSaver() const { return *desktop->screenSaver(); }

    MediaSession session;
    QDBusConnection connection;
    std::unique_ptr<DesktopIntegration> desktop;
};

// Runs through the statuses, each once the desktop has caught up with the
// one before, as a user's clicks come.
void play(Player& player, RecordingDesktop& desktop, const QList<Status>& statuses)
{
    for (const Status status : statuses) {
        player.session.setStatus(status);
        const bool wanted = player.session.isRunning();
        QTRY_COMPARE(desktop.held(), wanted ? 1 : 0);
        QTRY_COMPARE(player.screenSaver().isHeld(), wanted);
    }
}
}

class TestScreenSaverInhibitor : public QObject
{
    Q_OBJECT

    // The private bus of each test, and whether the program thinks it runs
    // in a sandbox.
    void setSandboxed(bool sandboxed)
    {
        if (sandboxed)
            qputenv("FLATPAK_ID", "io.github.telvoran.Telvoran");
        else
            qunsetenv("FLATPAK_ID");
    }

private Q_SLOTS:
    void cleanup() { qunsetenv("FLATPAK_ID"); }

    void heldWhilePlaying_data()
    {
        QTest::addColumn<int>("services");
        QTest::addColumn<bool>("sandboxed");
        QTest::addColumn<QList<Status>>("statuses");
        QTest::addColumn<QStringList>("calls");

        const int both = RecordingDesktop::ScreenSaver | RecordingDesktop::Portal;
        const QList<Status> pauseAndStop { Status::Starting, Status::Playing, Status::Paused, Status::Playing,
            Status::Stopped };
        QTest::newRow("the screen saver, through opening, pause and stop")
            << both << false << pauseAndStop
            << QStringList { ScreenSaverInhibit, ScreenSaverRelease, ScreenSaverInhibit, ScreenSaverRelease };
        QTest::newRow("a sandbox goes through the portal")
            << both << true << pauseAndStop
            << QStringList { PortalInhibit, PortalRelease, PortalInhibit, PortalRelease };
        QTest::newRow("the portal where no screen saver answers")
            << int(RecordingDesktop::Portal) << false << pauseAndStop
            << QStringList { PortalInhibit, PortalRelease, PortalInhibit, PortalRelease };
        QTest::newRow("the screen saver where a sandbox has no portal")
            << int(RecordingDesktop::ScreenSaver) << true << pauseAndStop
            << QStringList { ScreenSaverInhibit, ScreenSaverRelease, ScreenSaverInhibit, ScreenSaverRelease };
        // A failed stream reports Stopped; reopening one keeps the screen on.
        QTest::newRow("a failure releases, a reconnect keeps it")
            << both << false
            << QList<Status> { Status::Starting, Status::Playing, Status::Starting, Status::Playing,
                   Status::Stopped }
            << QStringList { ScreenSaverInhibit, ScreenSaverRelease };
    }

    void heldWhilePlaying()
    {
        QFETCH(int, services);
        QFETCH(bool, sandboxed);
        QFETCH(QList<Status>, statuses);
        QFETCH(QStringList, calls);

        setSandboxed(sandboxed);
        SessionBus bus;
        QVERIFY(bus.start());
        RecordingDesktop desktop(bus, services);
        QVERIFY(desktop.isReady());
        Player player(bus);

        play(player, desktop, statuses);
        QCOMPARE(desktop.calls(), calls);
    }

    // Changing channels stops one stream and opens the next at once: the
    // screen saver is not let back for that moment.
    void channelChangeKeepsItAway()
    {
        SessionBus bus;
        QVERIFY(bus.start());
        RecordingDesktop desktop(bus, RecordingDesktop::ScreenSaver);
        QVERIFY(desktop.isReady());
        Player player(bus);
        play(player, desktop, { Status::Playing });

        player.session.setStatus(Status::Stopped);
        player.session.setStatus(Status::Starting);
        QCoreApplication::processEvents();
        play(player, desktop, { Status::Playing, Status::Paused });
        QCOMPARE(desktop.calls(), (QStringList { ScreenSaverInhibit, ScreenSaverRelease }));
    }

    // The program ends while a channel plays: the screen saver is back
    // before it has gone.
    void releasedAtExit_data()
    {
        QTest::addColumn<bool>("sandboxed");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("screen saver") << false << QStringList { ScreenSaverInhibit, ScreenSaverRelease };
        QTest::newRow("portal") << true << QStringList { PortalInhibit, PortalRelease };
    }

    void releasedAtExit()
    {
        QFETCH(bool, sandboxed);
        QFETCH(QStringList, calls);

        setSandboxed(sandboxed);
        SessionBus bus;
        QVERIFY(bus.start());
        RecordingDesktop desktop(bus, RecordingDesktop::ScreenSaver | RecordingDesktop::Portal);
        QVERIFY(desktop.isReady());
        Player player(bus);
        play(player, desktop, { Status::Playing });

        player.desktop.reset();
        // No event loop ran since: the release went out on the way out.
        QCOMPARE(desktop.calls(), calls);
        QCOMPARE(desktop.held(), 0);
    }

    // The desktop answers late, after the user paused or paused and played
    // on: what counts is the last wish.
    void slowDesktop_data()
    {
        QTest::addColumn<QList<Status>>("beforeTheAnswer");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("held");
        QTest::newRow("paused meanwhile") << QList<Status> { Status::Playing, Status::Paused }
                                          << QStringList { ScreenSaverInhibit, ScreenSaverRelease } << 0;
        QTest::newRow("paused and played on meanwhile")
            << QList<Status> { Status::Playing, Status::Paused, Status::Playing }
            << QStringList { ScreenSaverInhibit } << 1;
    }

    void slowDesktop()
    {
        QFETCH(QList<Status>, beforeTheAnswer);
        QFETCH(QStringList, calls);
        QFETCH(int, held);

        SessionBus bus;
        QVERIFY(bus.start());
        RecordingDesktop desktop(bus, RecordingDesktop::ScreenSaver);
        QVERIFY(desktop.isReady());
        desktop.holdAnswers();
        Player player(bus);
        for (const Status status : beforeTheAnswer) {
            player.session.setStatus(status);
            QTRY_COMPARE(desktop.calls().size(), 1);
        }
        QVERIFY(!player.screenSaver().isHeld());

        desktop.answerHeld();
        QTRY_COMPARE(player.screenSaver().isHeld(), held == 1);
        QTRY_COMPARE(desktop.held(), held);
        QCOMPARE(desktop.calls(), calls);
    }

    // A desktop without either service: nothing is held, nothing breaks,
    // and playing on asks again, as the desktop may have started one since.
    void noServiceThen()
    {
        SessionBus bus;
        QVERIFY(bus.start());
        Player player(bus);
        player.session.setStatus(Status::Playing);
        // The bus says at once that neither service is there.
        QTRY_VERIFY(!player.screenSaver().isAsking());
        QVERIFY(!player.screenSaver().isHeld());
        player.session.setStatus(Status::Stopped);

        RecordingDesktop desktop(bus, RecordingDesktop::ScreenSaver);
        QVERIFY(desktop.isReady());
        play(player, desktop, { Status::Playing, Status::Stopped });
        QCOMPARE(desktop.calls(), (QStringList { ScreenSaverInhibit, ScreenSaverRelease }));
    }

    void nothingWithoutABus()
    {
        MediaSession session;
        DesktopIntegration desktop(session, QDBusConnection(QStringLiteral("no bus")), QStringLiteral("test"),
            QLatin1String(Reason));
        QVERIFY(!desktop.mediaControls());
        QVERIFY(!desktop.screenSaver());
        session.setStatus(Status::Playing);
        session.setStatus(Status::Stopped);
    }
};

QTEST_GUILESS_MAIN(TestScreenSaverInhibitor)
#include "test_screensaverinhibitor.moc"
