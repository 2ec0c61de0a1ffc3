// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveProcess.h"

#include "app/AppCore.h"
#include "app/PlayReporter.h"
#include "archiveclient/HttpTransport.h"
#include "catalogue/ChannelFile.h"
#include "catalogue/ChannelList.h"
#include "flow/Flow.h"
#include "playback/PlaybackController.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"

#include "ScriptedEngine.h"
#include "ScriptedPrompt.h"
#include "TempDataDir.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {
// Seeds an archive database with three channels, serves it, and runs program instances against it
// one after another. Each Installation has its own data folder and a scripted engine, so results
// pass between them through the archive. The first two report one success and one failure, the
// next is expected to report nothing, and the last reads the outcome in its health column. The
// order matters, because the expected counts build on what earlier instances sent.
QByteArray channelLine(int id, const QByteArray& name, const QByteArray& address)
{
    // The fixed tail gives bitrate 800, media type mp, an empty homepage and comment, and seven
    // zeros. The closing newline lets the lines be joined into one catalogue.
    return QByteArray::number(id) + '|' + name + '|' + address
        + "|800|mp||(Local test channels)|General||0|0|0|0|0|0|0\n";
}

// The same bytes are imported into the archive and, scrambled, written as each installation's own
// list, so a report about 900001 means the same channel on both sides.
const QByteArray Channels = channelLine(900001, "Test Pattern", "http://127.0.0.1:9/testpattern.ts")
    + channelLine(900002, "Colour Bars", "http://127.0.0.1:9/colourbars.ts")
    + channelLine(900004, "Dead Channel", "http://127.0.0.1:9/gone.ts");

// One installation of the program: a data folder of its own, the real
// graph of parts with an engine that plays as the test says, against the
// archive.
class Installation
{
public:
    // Only prepares the folder and builds the Flow; start() has to succeed before rows can be
    // played or read.
    Installation(quint16 archivePort, const QByteArray& config)
    {
        m_dir.writeFile(QStringLiteral("config.ini"), config);
        m_dir.writeFile(QStringLiteral("channels.dat"), scrambled(Channels));
        FlowEnvironment environment;
        environment.arguments = { QStringLiteral("/portable") };
        environment.programFilePath = QCoreApplication::applicationDirPath() + QStringLiteral("/telvoran");
        environment.startingDirectory = m_dir.path();
        const QByteArray host = "127.0.0.1:" + QByteArray::number(archivePort);
        environment.addresses = ServerAddresses(host, "http://" + host, "support@tv.example", true);
        environment.prompt = &m_prompt;
        // The plain pointer is taken before the move, which leaves the unique_ptr empty. Ownership
        // travels with the environment, and m_engine serves only to script outcomes.
        auto engine = std::make_unique<ScriptedEngine>();
        m_engine = engine.get();
        environment.engine = std::move(engine);
        environment.openUrl = [](const QUrl&) { return true; };
        m_flow = std::make_unique<Flow>(std::move(environment));
    }
    // A window still showing is closed here, while the Flow and everything it was given still
    // exist.
    ~Installation()
    {
        if (m_flow->window().isVisible())
            m_flow->window().close();
    }

    bool start()
    {
        if (!m_flow->init())
            return false;
        m_flow->start();
        // Exposure alone is not enough, since the tests address channels by row. rowOf gives -1
        // until the list holds the name, so this waits for the last of the three channels.
        return QTest::qWaitForWindowExposed(&m_flow->window())
            && QTest::qWaitFor([this] { return rowOf("Dead Channel") >= 0; });
    }

    QTreeView* view() const { return m_flow->window().channelView(); }
    // Matches the whole text of column 0 and gives -1 for an unknown name. The row is a position
    // in the view as it stands now, so callers look it up afresh instead of keeping it.
    int rowOf(const char* name) const
    {
        for (int row = 0; row < view()->model()->rowCount(); ++row) {
            if (view()->model()->index(row, 0).data().toString() == QLatin1String(name))
                return row;
        }
        return -1;
    }
    QModelIndex healthOf(const char* name) const
    {
        return view()->model()->index(rowOf(name), ChannelList::HealthColumn);
    }
    // Plays the row; the engine shows its picture, or fails as a dead stream does.
    void play(const char* name, bool plays)
    {
        // The row must be watched first: the engine's report that follows is the outcome of this
        // attempt.
        m_flow->playback().watchRow(rowOf(name));
        if (plays) {
            m_engine->report(MediaEngine::State::Playing);
            m_engine->reportVideo();
        } else {
            m_engine->reportFailure(MediaEngine::Failure::NotFound);
        }
    }
    PlayReporter& reporter() const { return m_flow->playReporter(); }
    bool idle() const { return m_flow->transport().isIdle(); }

private:
    // Members are destroyed in reverse order, so the Flow goes before the prompt it holds a
    // pointer to and before its data folder.
    TempDataDir m_dir;
    ScriptedPrompt m_prompt;
    ScriptedEngine* m_engine = nullptr;
    std::unique_ptr<Flow> m_flow;
};

const QByteArray Allowed = "[Player]\r\nReportPlayback = 1\r\nReportPlaybackAsked = 1\r\n";
const QByteArray NeverAsked = "";
}

// Two installations on one computer report to the real archive; a third
// start sees what they reported, and one that was never allowed to report
// adds nothing.
class TestHealthAcrossPrograms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Message boxes get Ok without a user, so that none holds up the run.
    void initTestCase() { MessageBox::setAutoAnswer(QMessageBox::Ok); }

    void reportsComeBackAsHealth()
    {
        QTemporaryDir dir;
        const QString database = dir.filePath(QStringLiteral("archive.db"));
        const QString catalogue = dir.filePath(QStringLiteral("channels.txt"));
        QVERIFY(writeWholeFile(catalogue, Channels));
        QCOMPARE(
            runArchive({ QStringLiteral("import"), QStringLiteral("--db"), database, catalogue }).exitCode,
            0);
        // As the demo archive runs: on one computer every program has one address.
        ServeProcess archive;
        // Each reported channel gets a single try, so a minimum of 1 is needed for it to earn a
        // verdict.
        QVERIFY(archive.start(database,
            { QStringLiteral("--health-minimum"), QStringLiteral("1"), QStringLiteral("--health-refresh"),
                QStringLiteral("0") }));
        // Asks the archive's command line tool about the database file itself, so the answer shows
        // what has been stored and not what a program believes it sent.
        const auto healthText = [&](const char* id) {
            return runArchive({ QStringLiteral("health"), QStringLiteral("--db"), database,
                                  QStringLiteral("--minimum"), QStringLiteral("1"), QLatin1String(id) })
                .out;
        };

        {
            Installation first(archive.port(), Allowed);
            QVERIFY(first.start());
            // The spy is connected before playing, or a report sent early could be missed.
            QSignalSpy sent(&first.reporter(), &PlayReporter::sent);
            first.play("Test Pattern", true);
            QTRY_COMPARE(sent.size(), 1);
            // The installation is destroyed at the end of this block, so its transfers have to
            // finish first.
            QTRY_VERIFY(first.idle());
        }
        {
            Installation second(archive.port(), Allowed);
            QVERIFY(second.start());
            QSignalSpy sent(&second.reporter(), &PlayReporter::sent);
            second.play("Dead Channel", false);
            QTRY_COMPARE(sent.size(), 1);
            QTRY_VERIFY(second.idle());
        }
        // The archive stores the reports of a fifth of a second together.
        QTRY_VERIFY(healthText("900001").contains("Played 1 of 1 tries"));
        // A failure counts as a try without a play, hence 0 of 1.
        QTRY_VERIFY(healthText("900004").contains("Played 0 of 1 tries"));

        // Never asked, it plays and fails: nothing of it reaches the archive.
        {
            Installation quiet(archive.port(), NeverAsked);
            QVERIFY(quiet.start());
            QSignalSpy sent(&quiet.reporter(), &PlayReporter::sent);
            quiet.play("Dead Channel", false);
            quiet.play("Colour Bars", true);
            QTRY_VERIFY(quiet.idle());
            QCOMPARE(sent.size(), 0);
        }
        // Colour Bars was played only by the quiet installation, so even one leaked report would
        // show here. A leaked failure of Dead Channel would turn its 0 of 1, checked below, into 0
        // of 2.
        QVERIFY(healthText("900002").contains("Played 0 of 0 tries"));

        Installation again(archive.port(), Allowed);
        QVERIFY(again.start());
        // The verdict may arrive after the window is up, so the first check retries; the ones
        // after it read the same list.
        QTRY_COMPARE(again.healthOf("Dead Channel").data().toString(), QStringLiteral("Fails"));
        QCOMPARE(again.healthOf("Test Pattern").data().toString(), QStringLiteral("Plays"));
        QCOMPARE(again.healthOf("Test Pattern").data(Qt::ToolTipRole).toString(),
            QStringLiteral("Played 1 of 1 tries in the last 24 hours"));
        QCOMPARE(again.healthOf("Dead Channel").data(Qt::ToolTipRole).toString(),
            QStringLiteral("Played 0 of 1 tries in the last 24 hours"));
        QCOMPARE(again.healthOf("Colour Bars").data().toString(), QString());
        QVERIFY(!again.view()->header()->isSectionHidden(ChannelList::HealthColumn));
    }
};

QTEST_MAIN(TestHealthAcrossPrograms)
#include "test_healthacrossprograms.moc"
