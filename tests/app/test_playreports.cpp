// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PlayAttempts.h"
#include "app/PlayReporter.h"
#include "app/StreamHealthUpdater.h"

#include "ProgramCore.h"
#include "ScriptedEngine.h"
#include "TestHttpServer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using ArchiveProtocol::PlayOutcome;
using ArchiveRequests::PlayReport;

namespace {
constexpr qint64 StartTime = 1700000000;
const QByteArray ReportPath = ArchiveProtocol::ReportPath;
const QByteArray Channels = "11|Alpha|http://tv.example/a|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                            "12|Beta|http://tv.example/b|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                            "-1|Mine|http://tv.example/m|0|mp||Peru|News||0|0|0|0|0|0|0\n";
const QByteArray NotAsked = "";
const QByteArray Allowed = "[Player]\r\nReportPlayback = 1\r\nReportPlaybackAsked = 1\r\n";
const QByteArray Refused = "[Player]\r\nReportPlayback = 0\r\nReportPlaybackAsked = 1\r\n";

// The program's core, its reporter and a local archive that records what
// it is told.
struct Program : ProgramCore
{
    Program()
        : ProgramCore(QDateTime::fromSecsSinceEpoch(StartTime, Qt::UTC))
    {
    }

    bool start(const QByteArray& config, QByteArray host = {})
    {
        if (!server.listen())
            return false;
        if (host.isEmpty())
            host = server.hostAndPort();
        if (!ProgramCore::start(ServerAddresses(host, "http://maker", "mail@x", true), config, Channels))
            return false;
        reporter = std::make_unique<PlayReporter>(*core, *transport);
        questions = std::make_unique<QSignalSpy>(reporter.get(), &PlayReporter::questionWanted);
        return true;
    }

    // The bodies of the reports the archive received, in order.
    QList<QByteArray> received() const
    {
        QList<QByteArray> bodies;
        for (const TestHttpServer::Request& request : server.requests()) {
            if (request.target == ReportPath)
                bodies.append(request.body);
        }
        return bodies;
    }

    TestHttpServer server;
    std::unique_ptr<PlayReporter> reporter;
    std::unique_ptr<QSignalSpy> questions;
};
}

class TestPlayReports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Off until the user says yes: asked once, the first time a channel
    // plays; what a no-sayer's program plays never reaches the archive.
    void askedOnceWhenAChannelFirstPlays_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void askedOnceWhenAChannelFirstPlays()
    {
        QFETCH(bool, answer);
        Program program;
        QVERIFY(program.start(NotAsked));
        program.reporter->setMinimumInterval(0);

        // A failure before anything played asks nothing and sends nothing.
        program.reporter->settled("12", PlayOutcome::Refused, 0);
        QCOMPARE(program.questions->size(), 0);
        program.reporter->settled("11", PlayOutcome::Played, 850);
        QCOMPARE(program.questions->size(), 1);
        // While the question waits, nothing goes out and it is not asked again.
        program.reporter->settled("12", PlayOutcome::NotFound, 0);
        QVERIFY(program.waitForRequests());
        QCOMPARE(program.received(), QList<QByteArray>());
        QCOMPARE(program.core->settings().ReportPlaybackAsked, qint8(0));

        program.reporter->answer(answer);
        QCOMPARE(program.core->settings().ReportPlaybackAsked, qint8(1));
        QCOMPARE(program.core->settings().ReportPlayback, qint8(answer ? 1 : 0));
        if (answer)
            QTRY_COMPARE(program.received().size(), 1);
        program.reporter->settled("11", PlayOutcome::Played, 400);
        if (answer) {
            QTRY_COMPARE(program.received().size(), 2);
            QCOMPARE(program.received()[0], QByteArray("11|played|850\n12|notfound|0\n"));
            QCOMPARE(program.received()[1], QByteArray("11|played|400\n"));
            const TestHttpServer::Request first = program.server.requests().first();
            QCOMPARE(first.method, QByteArray("POST"));
            QVERIFY(first.header("Content-Type").startsWith("text/plain"));
        } else {
            QVERIFY(program.waitForRequests());
            QCOMPARE(program.reporter->waiting().size(), 0);
            QCOMPARE(program.received(), QList<QByteArray>());
        }
        QCOMPARE(program.questions->size(), 1);
        // Nothing is said to the user about it, whatever the archive answers.
        QCOMPARE(program.prompt.messages.size(), 0);
    }

    // At most one request a minute: the first report goes at once, what
    // settles within the minute goes together after it.
    void reportsGoTogether()
    {
        Program program;
        QVERIFY(program.start(Allowed));
        program.reporter->setMinimumInterval(400);
        QSignalSpy sent(program.reporter.get(), &PlayReporter::sent);
        program.reporter->settled("11", PlayOutcome::Played, 300);
        QTRY_COMPARE(sent.size(), 1);
        program.reporter->settled("12", PlayOutcome::NoAnswer, 0);
        program.reporter->settled("11", PlayOutcome::Played, 200);
        QCOMPARE(sent.size(), 1);
        QTRY_COMPARE(program.received().size(), 2);
        QCOMPARE(program.received()[1], QByteArray("12|noanswer|0\n11|played|200\n"));
        QCOMPARE(program.questions->size(), 0);
    }

    // Channels only this machine has are none of the archive's business;
    // a refused program sends nothing whatever plays.
    void whatIsNeverSent_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("channel");
        QTest::newRow("a channel of this machine") << Allowed << QByteArray("-1");
        QTest::newRow("an address the user typed") << Allowed << QByteArray();
        QTest::newRow("reports refused") << Refused << QByteArray("11");
    }

    void whatIsNeverSent()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, channel);
        Program program;
        QVERIFY(program.start(config));
        program.reporter->setMinimumInterval(0);
        QSignalSpy sent(program.reporter.get(), &PlayReporter::sent);
        program.reporter->settled(channel, PlayOutcome::Played, 500);
        program.reporter->settled(channel, PlayOutcome::Forbidden, 0);
        QVERIFY(program.waitForRequests());
        QCOMPARE(program.reporter->waiting().size(), 0);
        QCOMPARE(sent.size(), 0);
        QCOMPARE(program.received(), QList<QByteArray>());
        QCOMPARE(program.questions->size(), 0);
    }

    // An archive out of reach loses the reports of that request; the next
    // request carries only what settled since.
    void unreachableArchiveDropsTheReports()
    {
        Program program;
        QVERIFY(program.start(Allowed, "127.0.0.1:" + QByteArray::number(TestHttpServer::closedPort())));
        program.reporter->setMinimumInterval(0);
        QSignalSpy sent(program.reporter.get(), &PlayReporter::sent);
        program.reporter->settled("11", PlayOutcome::Played, 100);
        QTRY_COMPARE(sent.size(), 1);
        QVERIFY(program.waitForRequests());
        program.reporter->settled("12", PlayOutcome::Played, 100);
        QTRY_COMPARE(sent.size(), 2);
        QCOMPARE(sent.last().first().value<QList<PlayReport>>(),
            (QList<PlayReport> { { "12", PlayOutcome::Played, 100 } }));
    }

    // The settings answer the question while it waits: their answer stands,
    // and the question goes.
    void settingsAnswerTheQuestion()
    {
        Program program;
        QVERIFY(program.start(NotAsked));
        program.reporter->setMinimumInterval(0);
        QSignalSpy withdrawn(program.reporter.get(), &PlayReporter::questionWithdrawn);
        program.reporter->settled("11", PlayOutcome::Played, 700);
        QCOMPARE(program.questions->size(), 1);
        program.core->settings().ReportPlayback = 1;
        program.core->settings().ReportPlaybackAsked = 1;
        program.reporter->settled("12", PlayOutcome::Played, 300);
        QCOMPARE(withdrawn.size(), 1);
        QTRY_COMPARE(program.received(), QList<QByteArray> { "11|played|700\n12|played|300\n" });
        QCOMPARE(program.questions->size(), 1);
    }

    // Saying no in the settings while reports wait drops them.
    void refusedWhileWaiting()
    {
        Program program;
        QVERIFY(program.start(Allowed));
        program.reporter->setMinimumInterval(300);
        program.reporter->settled("11", PlayOutcome::Played, 100);
        QTRY_COMPARE(program.received().size(), 1);
        program.reporter->settled("12", PlayOutcome::Played, 100);
        program.core->settings().ReportPlayback = 0;
        QTRY_COMPARE(program.reporter->waiting().size(), 0);
        QVERIFY(program.waitForRequests());
        QCOMPARE(program.received().size(), 1);
    }

    // What the engine says becomes an attempt's end: the first picture
    // with its time, a failure with its reason, or nothing when the user
    // ended it first.
    void attemptsSettle()
    {
        ScriptedEngine engine;
        PlayAttempts attempts(engine);
        QSignalSpy settled(&attempts, &PlayAttempts::settled);

        engine.play("http://a");
        attempts.started("11");
        engine.report(MediaEngine::State::Playing);
        engine.reportVideo();
        QCOMPARE(settled.size(), 1);
        QCOMPARE(settled.last()[0].toByteArray(), QByteArray("11"));
        QCOMPARE(settled.last()[1].value<PlayOutcome>(), PlayOutcome::Played);
        QVERIFY(settled.last()[2].toInt() >= 0);
        // The picture coming back after a pause is no new attempt.
        engine.report(MediaEngine::State::Paused);
        engine.report(MediaEngine::State::Playing);
        QCOMPARE(settled.size(), 1);

        engine.play("http://b");
        attempts.started("12");
        engine.reportFailure(MediaEngine::Failure::NotFound);
        QCOMPARE(settled.size(), 2);
        QCOMPARE(settled.last()[0].toByteArray(), QByteArray("12"));
        QCOMPARE(settled.last()[1].value<PlayOutcome>(), PlayOutcome::NotFound);
        QCOMPARE(settled.last()[2].toInt(), 0);

        // Started again from the player's controls: another attempt of it.
        engine.play("http://b");
        engine.reportFailure(MediaEngine::Failure::Refused);
        QCOMPARE(settled.size(), 3);
        QCOMPARE(settled.last()[0].toByteArray(), QByteArray("12"));
        QCOMPARE(settled.last()[1].value<PlayOutcome>(), PlayOutcome::Refused);
        // The reasons the engine tells apart reach the report as such.
        engine.play("http://b");
        engine.reportFailure(MediaEngine::Failure::Forbidden);
        QCOMPARE(settled.last()[1].value<PlayOutcome>(), PlayOutcome::Forbidden);
        engine.play("http://b");
        engine.reportFailure(MediaEngine::Failure::CannotReach);
        QCOMPARE(settled.size(), 5);
        QCOMPARE(settled.last()[1].value<PlayOutcome>(), PlayOutcome::Unreachable);

        // Stopped while it opened: no news.
        engine.play("http://a");
        attempts.started("11");
        engine.stop();
        engine.report(MediaEngine::State::Failed);
        QCOMPARE(settled.size(), 5);
    }

    void soundOnlyStreamsPlay()
    {
        ScriptedEngine engine;
        PlayAttempts attempts(engine);
        QSignalSpy settled(&attempts, &PlayAttempts::settled);
        engine.play("http://radio");
        attempts.started("11");
        engine.report(MediaEngine::State::Playing);
        QCOMPARE(settled.size(), 0);
        QVERIFY(settled.wait(PlayAttempts::SoundOnlyMs + 5000));
        QCOMPARE(settled.last()[1].value<PlayOutcome>(), PlayOutcome::Played);
    }

    // The health arrives from the archive, is kept for the next start, and
    // an archive out of reach leaves it standing.
    void healthIsFetchedAndKept()
    {
        Program program;
        QVERIFY(program.start(NotAsked));
        StreamHealthUpdater updater(*program.core, *program.transport);
        updater.load();
        QVERIFY(updater.health().isEmpty());
        program.server.enqueueFor(ArchiveProtocol::HealthPath,
            TestHttpServer::ok(QByteArray(ArchiveProtocol::HealthHeader) + "11|34|37|plays\n12|0|5|fails\n"));
        bool changed = false;
        bool done = false;
        updater.refresh([&](bool c) {
            changed = c;
            done = true;
        });
        QTRY_VERIFY(done);
        QVERIFY(changed);
        const ChannelList& list = program.core->channelList();
        QCOMPARE(list.health(), &updater.health());
        QCOMPARE(updater.health().at(list.catalogue(), 0),
            (StreamHealthList::Health { 34, 37, StreamHealthList::Verdict::Plays }));
        QCOMPARE(updater.health().at(list.catalogue(), 1).verdict, StreamHealthList::Verdict::Fails);

        // Nothing answers: the health stays; the file holds it for the next run.
        program.server.enqueueFor(ArchiveProtocol::HealthPath, TestHttpServer::status(503, "busy"));
        done = false;
        updater.refresh([&](bool c) {
            changed = c;
            done = true;
        });
        QTRY_VERIFY(done);
        QVERIFY(!changed);
        QCOMPARE(updater.health().size(), 2);
        StreamHealthUpdater nextRun(*program.core, *program.transport);
        nextRun.load();
        QCOMPARE(nextRun.health().ofId(12).tries, 5);
    }
};

QTEST_MAIN(TestPlayReports)
#include "test_playreports.moc"
