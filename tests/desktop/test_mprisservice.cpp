// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/DesktopIntegration.h"
#include "desktop/MediaSession.h"
#include "desktop/MprisService.h"

#include "SessionBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
using Status = MediaSession::Status;
// The interface names serve both as prefixes for gdbus method names, as in Player + ".PlayPause",
// and as the first argument of Properties.Get and Set.
const QString Player = QLatin1String(MprisService::PlayerInterface);
const QString Root = QLatin1String(MprisService::RootInterface);
// The row "the menu entry" in properties_data repeats this text as a literal, so the two have to
// change together.
const QString DesktopEntry = QStringLiteral("io.github.telvoran.Telvoran");

// The program's media controls on the test's bus, worked as the desktop
// works them: with `gdbus call`.
struct Controls
{
    // The connection name matters once two of these share a bus: secondProgram gives each its own,
    // so that they appear as two programs.
    explicit Controls(SessionBus& bus, const QString& connectionName = QStringLiteral("player"))
        : bus(bus)
        , service(session, DesktopEntry)
    {
        // A failed check in a constructor could not end the test, so the result is kept and each
        // test verifies it before anything else.
        published = service.publish(bus.connect(connectionName));
    }

    // The call goes to the name the service really took, which for a second program is not the
    // plain ServiceName. The answer is the reply as gdbus prints it, a tuple in text form: "()"
    // when the method returns nothing.
    QString call(const QString& method, const QStringList& arguments = {}, QString* error = nullptr) const
    {
        return gdbusCall(bus.address(), service.serviceName(), QLatin1String(MprisService::ObjectPath),
            method, arguments, error);
    }
    // Get returns a variant, so the answer has two wrappers around the value: angle brackets for
    // the variant and a one-element tuple with its trailing comma. A volume of 0.25 reads
    // "(<0.25>,)".
    QString property(const QString& interface, const QString& name) const
    {
        return call(QStringLiteral("org.freedesktop.DBus.Properties.Get"), { interface, name });
    }

    // Not owned: the bus has to outlive this object. Tests keep Controls as a local, which is gone
    // before cleanup() resets the bus.
    SessionBus& bus;
    // Declared before the service, which is constructed with a reference to it; members are built
    // in this order and destroyed in reverse, so the session is there for the service's whole
    // life.
    MediaSession session;
    MprisService service;
    bool published = false;
};

// PropertiesChanged of the player's interface, as a desktop's media applet
// receives them.
class ChangeListener : public QObject
{
    Q_OBJECT

public:
    // One entry for each signal received, in order of arrival, so the size counts signals and the
    // last entry is the newest.
    QList<QVariantMap> changes;

public Q_SLOTS:
    // The signal is shared by the interfaces of an object, hence the check on the name. The third
    // argument, the invalidated properties, is ignored. The parameter types have to match the
    // SLOT() text in changesAreSignalled, which is looked up at run time.
    void changed(const QString& interface, const QVariantMap& properties, const QStringList&)
    {
        if (interface == Player)
            changes.append(properties);
    }
};
}

// Checks both directions between a MediaSession and the bus: calls from outside have to come out
// as the session's request signals, and what is set on the session has to come out as properties
// and change signals. Functions with a _data partner run once for each row.
class TestMprisService : public QObject
{
    Q_OBJECT

    std::unique_ptr<SessionBus> m_bus;

private Q_SLOTS:
    // Qt Test runs this before each row as well as each plain test, so names taken on the bus by
    // one row cannot affect the next. If the bus does not start, the test body is not run.
    void init()
    {
        m_bus = std::make_unique<SessionBus>();
        QVERIFY(m_bus->start());
    }
    void cleanup() { m_bus.reset(); }

    // Each method of the specification asks the player for what it says, or
    // for nothing where it says the call has no effect.
    void methods_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("hasChannel");
        // The expected entry in the list of requests: the name noted for a signal, or a signed
        // channel step. An empty text means that no signal may come.
        QTest::addColumn<QString>("request");

        const auto player = [](const char* method) { return Player + u'.' + QLatin1String(method); };
        QTest::newRow("PlayPause pauses what plays")
            << player("PlayPause") << QStringList() << Status::Playing << true << "pause";
        QTest::newRow("PlayPause pauses what opens")
            << player("PlayPause") << QStringList() << Status::Starting << true << "pause";
        QTest::newRow("PlayPause resumes")
            << player("PlayPause") << QStringList() << Status::Paused << true << "play";
        // This row and the one after the next differ from each other in hasChannel alone: after a
        // stop, a known channel decides whether PlayPause asks to play.
        QTest::newRow("PlayPause starts the channel again after a stop")
            << player("PlayPause") << QStringList() << Status::Stopped << true << "play";
        QTest::newRow("PlayPause before any channel does nothing")
            << player("PlayPause") << QStringList() << Status::Stopped << false << "";
        QTest::newRow("Play resumes") << player("Play") << QStringList() << Status::Paused << true << "play";
        QTest::newRow("Play while playing does nothing")
            << player("Play") << QStringList() << Status::Playing << true << "";
        QTest::newRow("Pause") << player("Pause") << QStringList() << Status::Playing << true << "pause";
        QTest::newRow("Pause when stopped does nothing")
            << player("Pause") << QStringList() << Status::Stopped << true << "";
        QTest::newRow("Stop what plays")
            << player("Stop") << QStringList() << Status::Playing << true << "stop";
        QTest::newRow("Stop a pause") << player("Stop") << QStringList() << Status::Paused << true << "stop";
        QTest::newRow("Stop when stopped does nothing")
            << player("Stop") << QStringList() << Status::Stopped << true << "";
        QTest::newRow("Next is channel up")
            << player("Next") << QStringList() << Status::Playing << true << "+1";
        // Stepping needs neither a running stream nor a current channel, so the request comes even
        // in this emptiest state.
        QTest::newRow("Previous is channel down")
            << player("Previous") << QStringList() << Status::Stopped << false << "-1";
        // MPRIS counts the offset in microseconds, so this asks for five seconds forward. The call
        // still has to be answered normally, not with an error.
        QTest::newRow("Seek in a live stream does nothing")
            << player("Seek") << QStringList { QStringLiteral("5000000") } << Status::Playing << true << "";
        QTest::newRow("Raise") << Root + QStringLiteral(".Raise") << QStringList() << Status::Playing << true
                               << "raise";
        QTest::newRow("Quit") << Root + QStringLiteral(".Quit") << QStringList() << Status::Stopped << false
                              << "quit";
    }

    void methods()
    {
        QFETCH(QString, method);
        QFETCH(QStringList, arguments);
        QFETCH(Status, status);
        QFETCH(bool, hasChannel);
        QFETCH(QString, request);

        Controls controls(*m_bus);
        QVERIFY(controls.published);
        controls.session.setStatus(status);
        // Without this the session keeps its default track, which is what "no channel" means to
        // the service.
        if (hasChannel)
            controls.session.setTrack({ "12", QStringLiteral("News"), {} });
        QStringList requests;
        // Builds one slot for each signal: the list is captured by reference and shared, the name
        // is copied into the slot.
        const auto note
            = [&requests](const QString& what) { return [&requests, what] { requests.append(what); }; };
        MediaSession& session = controls.session;
        connect(&session, &MediaSession::playRequested, this, note(QStringLiteral("play")));
        connect(&session, &MediaSession::pauseRequested, this, note(QStringLiteral("pause")));
        connect(&session, &MediaSession::stopRequested, this, note(QStringLiteral("stop")));
        connect(&session, &MediaSession::raiseRequested, this, note(QStringLiteral("raise")));
        connect(&session, &MediaSession::quitRequested, this, note(QStringLiteral("quit")));
        // The plus flag prints the sign of positive numbers too, so a step of 1 is noted as "+1"
        // and -1 as "-1".
        connect(&session, &MediaSession::channelStepRequested, this,
            [&requests](int step) { requests.append(QString::asprintf("%+d", step)); });

        QString error;
        // gdbus prints the answer once the method has run.
        QCOMPARE(controls.call(method, arguments, &error), QStringLiteral("()"));
        QCOMPARE(error, QString());
        // Comparing the whole list also catches a second or a wrong request. An empty expectation
        // has to become an empty list, as a list holding one empty string would not match.
        QCOMPARE(requests, request.isEmpty() ? QStringList() : QStringList { request });
    }

    void properties_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<MediaSession::Track>("track");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("answer");

        // The space in the logo's address is deliberate: the metadata has to carry it encoded, as
        // %20.
        const MediaSession::Track news { "123", QStringLiteral("News 24"),
            QUrl(QStringLiteral("http://logos.example/123 a.png")) };
        QTest::newRow("stopped") << Status::Stopped << news << Player << "PlaybackStatus"
                                 << "(<'Stopped'>,)";
        // MPRIS knows just Playing, Paused and Stopped, so an opening stream has to be shown as
        // one of these.
        QTest::newRow("opening shows as playing") << Status::Starting << news << Player << "PlaybackStatus"
                                                  << "(<'Playing'>,)";
        QTest::newRow("playing") << Status::Playing << news << Player << "PlaybackStatus"
                                 << "(<'Playing'>,)";
        QTest::newRow("paused") << Status::Paused << news << Player << "PlaybackStatus"
                                << "(<'Paused'>,)";
        // Answers are compared as text, so the order of the keys counts as well; here it is
        // alphabetical.
        QTest::newRow("a channel with its logo")
            << Status::Playing << news << Player << "Metadata"
            << "(<{'mpris:artUrl': <'http://logos.example/123%20a.png'>, "
               "'mpris:trackid': <objectpath '/io/github/telvoran/Telvoran/channel/123'>, "
               "'xesam:title': <'News 24'>}>,)";
        // An object path element may hold only ASCII letters, digits and underscores. Other
        // characters become an underscore and their hex code: "-" is 2d and "/" is 2f, so "a-b/1"
        // turns into "a_2db_2f1". With no logo the mpris:artUrl key is left out, not sent empty.
        QTest::newRow("an id that is no path element")
            << Status::Playing << MediaSession::Track { "a-b/1", QStringLiteral("Odd"), {} } << Player
            << "Metadata"
            << "(<{'mpris:trackid': <objectpath '/io/github/telvoran/Telvoran/channel/a_2db_2f1'>, "
               "'xesam:title': <'Odd'>}>,)";
        // The id -1 is not escaped to "_2d1" like the one above but gets a fixed path outside
        // "channel/".
        QTest::newRow("a channel only this machine has")
            << Status::Playing << MediaSession::Track { "-1", QStringLiteral("Mine"), {} } << Player
            << "Metadata"
            << "(<{'mpris:trackid': <objectpath '/io/github/telvoran/Telvoran/local'>, "
               "'xesam:title': <'Mine'>}>,)";
        // An empty dictionary shows nothing of its type, so gdbus prints the type in front of it.
        QTest::newRow("nothing played yet")
            << Status::Stopped << MediaSession::Track() << Player << "Metadata"
            << "(<@a{sv} {}>,)";
        // Both CanPlay rows are Stopped: the answer depends on whether there is a track.
        QTest::newRow("nothing to play yet")
            << Status::Stopped << MediaSession::Track() << Player << "CanPlay"
            << "(<false>,)";
        QTest::newRow("a channel to play again") << Status::Stopped << news << Player << "CanPlay"
                                                 << "(<true>,)";
        QTest::newRow("no seeking in live streams") << Status::Playing << news << Player << "CanSeek"
                                                    << "(<false>,)";
        QTest::newRow("the menu entry") << Status::Stopped << news << Root << "DesktopEntry"
                                        << "(<'io.github.telvoran.Telvoran'>,)";
        // The expected name is that of this test's executable, Qt's default application name, so
        // renaming the test program changes this answer.
        QTest::newRow("the name") << Status::Stopped << news << Root << "Identity"
                                  << "(<'test_mprisservice'>,)";
    }

    void properties()
    {
        QFETCH(Status, status);
        QFETCH(MediaSession::Track, track);
        QFETCH(QString, interface);
        QFETCH(QString, property);
        QFETCH(QString, answer);

        Controls controls(*m_bus);
        QVERIFY(controls.published);
        controls.session.setStatus(status);
        controls.session.setTrack(track);
        QCOMPARE(controls.property(interface, property), answer);
    }

    // The volume a media applet sets goes to the player, within the
    // player's range; what the player then reports is what the applet reads.
    void volume_data()
    {
        // Written as gdbus reads a variant, hence the angle brackets around the number.
        QTest::addColumn<QString>("set");
        QTest::addColumn<double>("requested");
        QTest::addColumn<QString>("reads");
        QTest::newRow("a quarter") << "<0.25>" << 0.25 << "(<0.25>,)";
        QTest::newRow("louder than full") << "<1.5>" << 1.0 << "(<1.0>,)";
        QTest::newRow("below silence") << "<-0.5>" << 0.0 << "(<0.0>,)";
    }

    void volume()
    {
        QFETCH(QString, set);
        QFETCH(double, requested);
        QFETCH(QString, reads);

        Controls controls(*m_bus);
        QVERIFY(controls.published);
        QSignalSpy requests(&controls.session, &MediaSession::volumeRequested);
        QCOMPARE(controls.call(QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                     { Player, QStringLiteral("Volume"), set }),
            QStringLiteral("()"));
        QCOMPARE(requests.size(), 1);
        // The value is already limited when the request is made: 1.5 arrives as 1.0 and -0.5 as
        // 0.0.
        QCOMPARE(requests.first().first().toDouble(), requested);
        // The player has not changed yet: the applet still reads the old volume.
        QCOMPARE(controls.property(Player, QStringLiteral("Volume")), QStringLiteral("(<1.0>,)"));
        // The volume starts at 1.0, so in the row that requests 1.0 the last read would pass even
        // if setVolume did nothing. Moving to 0.25 first makes it a real change.
        controls.session.setVolume(0.25);
        controls.session.setVolume(requested);
        QCOMPARE(controls.property(Player, QStringLiteral("Volume")), reads);
    }

    // A new channel and its status reach the applets in one signal, so none
    // shows the new status with the old name; each later change follows.
    void changesAreSignalled()
    {
        Controls controls(*m_bus);
        QVERIFY(controls.published);
        ChangeListener listener;
        // A connection separate from the player's, so the signal really travels over the bus to
        // reach the listener.
        QDBusConnection applet = m_bus->connect(QStringLiteral("applet"));
        QVERIFY(applet.connect(controls.service.serviceName(), QLatin1String(MprisService::ObjectPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), &listener,
            SLOT(changed(QString, QVariantMap, QStringList))));
        // The bus has taken the match once a call over the same connection is answered.
        QVERIFY(!controls.property(Player, QStringLiteral("PlaybackStatus")).isEmpty());

        // Both changes are made before the event loop runs again, which is why they can share one
        // signal. Anything that processes events between them could split it in two.
        controls.session.setStatus(Status::Starting);
        controls.session.setTrack({ "7", QStringLiteral("Seven"), {} });
        QTRY_COMPARE(listener.changes.size(), 1);
        const QVariantMap first = listener.changes.first();
        // A QVariantMap keeps its keys sorted, so the expected list has to be in alphabetical
        // order.
        QCOMPARE(first.keys(),
            (QStringList { QStringLiteral("CanPause"), QStringLiteral("CanPlay"), QStringLiteral("Metadata"),
                QStringLiteral("PlaybackStatus") }));
        QCOMPARE(first.value(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
        QCOMPARE(first.value(QStringLiteral("CanPlay")).toBool(), true);
        // A dictionary nested in a variant arrives as a QDBusArgument still to be unpacked, so a
        // plain toMap() would give an empty map.
        const auto metadata = qdbus_cast<QVariantMap>(first.value(QStringLiteral("Metadata")));
        QCOMPARE(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Seven"));

        // Opening, then playing: the applet still shows "Playing", nothing to say.
        controls.session.setStatus(Status::Playing);
        // A signal that is not sent cannot be waited for. The volume change supplies one, and
        // finding Volume alone in it shows that going from Starting to Playing added nothing.
        controls.session.setVolume(0.5);
        QTRY_COMPARE(listener.changes.size(), 2);
        QCOMPARE(listener.changes.last(), (QVariantMap { { QStringLiteral("Volume"), 0.5 } }));
        controls.session.setStatus(Status::Paused);
        QTRY_COMPARE(listener.changes.size(), 3);
        QCOMPARE(listener.changes.last(),
            (QVariantMap { { QStringLiteral("PlaybackStatus"), QStringLiteral("Paused") } }));

        // Channel up: one stream stops and the next opens; only the name changed.
        controls.session.setStatus(Status::Playing);
        // Waiting here makes "Playing" the last status the applet was told; the channel change
        // below is judged against it.
        QTRY_COMPARE(listener.changes.size(), 4);
        // These three steps run without the event loop between them. The status goes from Playing
        // through Stopped to Starting, which again shows as "Playing", so the passing stop must
        // not be signalled.
        controls.session.setStatus(Status::Stopped);
        controls.session.setTrack({ "8", QStringLiteral("Eight"), {} });
        controls.session.setStatus(Status::Starting);
        QTRY_COMPARE(listener.changes.size(), 5);
        QCOMPARE(listener.changes.last().keys(), QStringList { QStringLiteral("Metadata") });
    }

    // A second program takes a name of its own, as the specification asks,
    // and both answer.
    void secondProgram()
    {
        Controls first(*m_bus, QStringLiteral("first"));
        Controls second(*m_bus, QStringLiteral("second"));
        QVERIFY(first.published);
        QVERIFY(second.published);
        QCOMPARE(first.service.serviceName(), QLatin1String(MprisService::ServiceName));
        // Both services live in this process, so the suffix holds the test's own process id: with
        // id 4242 the name would end in ".instance4242".
        QCOMPARE(second.service.serviceName(),
            QLatin1String(MprisService::ServiceName) + QStringLiteral(".instance")
                + QString::number(QCoreApplication::applicationPid()));
        // Changing one session and reading both shows that each name leads to its own player; the
        // first still has the status a new session starts with.
        second.session.setStatus(Status::Paused);
        QCOMPARE(first.property(Player, QStringLiteral("PlaybackStatus")), QStringLiteral("(<'Stopped'>,)"));
        QCOMPARE(second.property(Player, QStringLiteral("PlaybackStatus")), QStringLiteral("(<'Paused'>,)"));
    }
};

// Runs with a QCoreApplication, which gives D-Bus its event loop without needing a display.
QTEST_GUILESS_MAIN(TestMprisService)
#include "test_mprisservice.moc"
