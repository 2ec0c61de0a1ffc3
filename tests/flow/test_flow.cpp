// SPDX-License-Identifier: GPL-3.0-or-later
#include "flow/Flow.h"

#include "app/AppCore.h"
#include "app/TerminationSignals.h"
#include "app/PlayReporter.h"
#include "archiveclient/HttpTransport.h"
#include "catalogue/ChannelFile.h"
#include "catalogue/ChannelList.h"
#include "playback/PlaybackController.h"
#include "protocol/ArchiveProtocol.h"
#include "ui/PlayerPane.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/ProgressWindow.h"
#include "ui/ToolDialog.h"

#include "ScriptedEngine.h"
#include "ScriptedPrompt.h"
#include "TempDataDir.h"
#include "TestHttpServer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <csignal>

namespace {
QByteArray channelLine(int id, const QByteArray& name, const QByteArray& address)
{
    return QByteArray::number(id) + '|' + name + '|' + address + "|300|mp||Peru|News||0|0|0|0|0|0|0\n";
}

const QByteArray StartChannels = channelLine(11, "Alpha", "http://tv.example/alpha")
    + channelLine(12, "Beta", "http://tv.example/beta") + channelLine(13, "Gamma", "http://tv.example/gamma");
}

// The program's real graph of parts, built by its flow, with an engine and a
// prompt that only record, against a local archive that also stands for the
// maker's site. The tests do what a user does and look where it arrives.
class TestFlow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDataDir> m_dir;
    std::unique_ptr<TestHttpServer> m_server;
    ScriptedPrompt m_prompt;
    FixedClock m_clock { QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC) };
    QList<QUrl> m_opened;
    bool m_desktopOpens = true; // whether the desktop has a handler for what it is asked to open
    ScriptedEngine* m_engine = nullptr;
    std::unique_ptr<Flow> m_flow;

    // The flow as the program makes it, not yet started.
    bool makeFlow()
    {
        if (!m_server->listen())
            return false;
        FlowEnvironment environment;
        environment.arguments = { QStringLiteral("/portable") };
        // Beside the test program lie the languages of the build tree.
        environment.programFilePath = QCoreApplication::applicationDirPath() + QStringLiteral("/telvoran");
        environment.startingDirectory = m_dir->path();
        const QByteArray host = m_server->hostAndPort();
        environment.addresses = ServerAddresses(host, "http://" + host, "support@tv.example", true);
        environment.prompt = &m_prompt;
        auto engine = std::make_unique<ScriptedEngine>();
        m_engine = engine.get();
        environment.engine = std::move(engine);
        environment.openUrl = [this](const QUrl& url) {
            m_opened.append(url);
            return m_desktopOpens;
        };
        environment.clock = &m_clock;
        m_flow = std::make_unique<Flow>(std::move(environment));
        return true;
    }

    bool start()
    {
        if (!makeFlow() || !m_flow->init())
            return false;
        m_flow->start();
        return QTest::qWaitForWindowExposed(&window()) && QTest::qWaitFor([this] { return rowCount() > 0; });
    }

    MainWindow& window() const { return m_flow->window(); }
    QTreeView* view() const { return window().channelView(); }
    int rowCount() const { return view()->model()->rowCount(); }
    int rowOf(const QString& name) const
    {
        for (int row = 0; row < rowCount(); ++row) {
            if (view()->model()->index(row, 0).data().toString() == name)
                return row;
        }
        return -1;
    }
    void selectRow(int row) const { view()->setCurrentIndex(view()->model()->index(row, 0)); }

    // Triggers a menu entry as the user picks it; fails the test when the
    // entry is missing or disabled.
    void trigger(CommandId command) const
    {
        auto* action = window().findChild<QAction*>(QStringLiteral("command%1").arg(int(command)));
        QVERIFY2(action, qPrintable(QStringLiteral("no entry for command %1").arg(int(command))));
        QVERIFY(action->isEnabled());
        action->trigger();
    }

    const TestHttpServer::Request* requestTo(const char* path) const
    {
        for (const TestHttpServer::Request& request : m_server->requests()) {
            if (request.target == path)
                return &request;
        }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        MessageBox::setAutoAnswer(QMessageBox::Ok);
    }
    void init()
    {
        m_dir = std::make_unique<TempDataDir>();
        m_server = std::make_unique<TestHttpServer>();
        m_prompt.messages.clear();
        m_prompt.answers.clear();
        m_opened.clear();
        m_desktopOpens = true;
        QVERIFY(m_dir->writeFile(QStringLiteral("config.ini"), {}));
        QVERIFY(m_dir->writeFile(QStringLiteral("channels.dat"), scrambled(StartChannels)));
    }
    void cleanup()
    {
        if (m_flow && m_flow->window().isVisible())
            m_flow->window().close();
        m_flow.reset();
        m_server.reset();
        m_dir.reset();
    }

    // A double click on a row puts its stream on the engine and names the
    // channel in the title, the status bar and the Recent list.
    void doubleClickPlaysTheRow()
    {
        QVERIFY(start());
        const int row = rowOf(QStringLiteral("Beta"));
        QVERIFY(row >= 0);
        const QRect cell = view()->visualRect(view()->model()->index(row, 0));
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view()->viewport(), Qt::LeftButton, {}, cell.center());
        QTRY_COMPARE(m_engine->played, QList<QByteArray> { "http://tv.example/beta" });
        QVERIFY(window().windowTitle().startsWith(QStringLiteral("Beta")));
        m_engine->reportVideo(); // the first picture: now it is watched
        QVERIFY(window().statusText().endsWith(QStringLiteral(": Beta")));
        QCOMPARE(m_flow->core().recentChannels().entries().size(), 1);
    }

    // Three quick clicks on a row (a click, then a double click begun within
    // the double-click interval) play it, and so does the next double click.
    // The clicks go in as the window system's, with their times, so that Qt
    // itself tells the double clicks apart: QTest spaces its own clicks so
    // that they never make one.
    void quickClicksPlayTheRow()
    {
        QVERIFY(start());
        QWindow* surface = window().windowHandle();
        const QRect cell = view()->visualRect(view()->model()->index(rowOf(QStringLiteral("Gamma")), 0));
        const QPointF at = surface->mapFromGlobal(view()->viewport()->mapToGlobal(cell.center()));
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        int time = 100'000'000; // past every click QTest made
        const auto clickAfter = [&](int pause) {
            time += pause;
            qt_handleMouseEvent(surface, at, surface->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                QEvent::MouseButtonPress, {}, time);
            qt_handleMouseEvent(surface, at, surface->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                QEvent::MouseButtonRelease, {}, time + 10);
            QCoreApplication::processEvents();
        };
        clickAfter(0);
        clickAfter(interval / 3);
        clickAfter(interval / 3);
        QTRY_COMPARE(m_engine->played, QList<QByteArray> { "http://tv.example/gamma" });
        clickAfter(interval * 2);
        clickAfter(interval / 3);
        QTRY_COMPARE(m_engine->played.size(), 2);
        QCOMPARE(m_engine->played.last(), QByteArray("http://tv.example/gamma"));
    }

    // A rating from the channel menu reaches the archive for the selected
    // channel, and its answer is shown.
    void ratingReachesTheArchive()
    {
        QVERIFY(start());
        m_server->enqueueFor(ArchiveProtocol::RatePath, TestHttpServer::ok("Thanks for rating!"));
        selectRow(rowOf(QStringLiteral("Gamma")));
        trigger(CommandId::RateExcellent);
        QTRY_VERIFY(requestTo(ArchiveProtocol::RatePath));
        QCOMPARE(requestTo(ArchiveProtocol::RatePath)->method, QByteArray("POST"));
        QCOMPARE(requestTo(ArchiveProtocol::RatePath)->body, QByteArray("id=13&rating=4"));
        QTRY_VERIFY(!m_prompt.messages.isEmpty());
        QCOMPARE(m_prompt.lastText(), QByteArray("Thanks for rating!"));
    }

    // "Update channel list" downloads under the progress window and shows
    // the new rows.
    void updateChannelListShowsTheNewRows()
    {
        QVERIFY(start());
        const QByteArray fresh = channelLine(21, "Delta", "http://tv.example/delta")
            + channelLine(22, "Epsilon", "http://tv.example/epsilon");
        m_server->enqueueFor(ArchiveProtocol::ChannelListPath, TestHttpServer::slow(fresh, 16, 20));
        trigger(CommandId::UpdateChannelList);
        QTRY_VERIFY(m_flow->progressWindow().window() && m_flow->progressWindow().window()->isVisible());
        QVERIFY(!window().isEnabled());
        QTRY_COMPARE(rowCount(), 2);
        QCOMPARE(view()->model()->index(rowOf(QStringLiteral("Delta")), 0).data().toString(),
            QStringLiteral("Delta"));
        QVERIFY(rowOf(QStringLiteral("Epsilon")) >= 0);
        QTRY_VERIFY(!m_flow->progressWindow().window());
        QVERIFY(window().isEnabled());
        QCOMPARE(m_prompt.lastText(), QByteArray("Newest channel list downloaded!"));
    }

    // Help opens through the program's opener; closing the window writes
    // the user's files and ends the flow.
    // On a desktop without a handler for web pages a link opens nothing:
    // the user hears so, with the address to copy.
    void linkWithoutAHandlerGivesTheAddress()
    {
        QVERIFY(start());
        trigger(CommandId::OnlineHelp);
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_prompt.messages.isEmpty()); // the desktop opened it

        m_desktopOpens = false;
        trigger(CommandId::OnlineHelp);
        QCOMPARE(m_opened.size(), 2);
        QCOMPARE(m_prompt.messages.size(), 1);
        QCOMPARE(m_prompt.messages[0].icon, MessageIcon::Warning);
        QCOMPARE(m_prompt.messages[0].text,
            "No program opened this address. Copy it into your web browser:\n" + m_opened[1].toEncoded());
        QVERIFY(m_opened[1].toEncoded().endsWith("/telvoran_help.html"));
    }

    // The buttons of a message box are Qt's own: they speak the language
    // the program speaks, and go back to English with it.
    void qtsOwnButtonsSpeakTheProgramsLanguage_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("buttons"); // Yes, No, Cancel
        QTest::newRow("German") << QByteArrayLiteral("[Settings]\r\nLanguage = Deutsch\r\n")
                                << QStringList { QStringLiteral("&Ja"), QStringLiteral("&Nein"),
                                       QStringLiteral("Abbrechen") };
        QTest::newRow("English") << QByteArrayLiteral("[Settings]\r\nLanguage = English\r\n")
                                 << QStringList { QStringLiteral("&Yes"), QStringLiteral("&No"),
                                        QStringLiteral("Cancel") };
    }
    void qtsOwnButtonsSpeakTheProgramsLanguage()
    {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, buttons);
        QVERIFY(m_dir->writeFile(QStringLiteral("config.ini"), config));
        QVERIFY(start());
        {
            QMessageBox box(QMessageBox::Question, QStringLiteral("?"), QStringLiteral("?"),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &window());
            QCOMPARE((QStringList { box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
                         box.button(QMessageBox::Cancel)->text() }),
                buttons);
        }
        m_flow.reset(); // and with the program, Qt's texts go
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
    }

    void closingWritesTheFilesAndFinishes()
    {
        QVERIFY(start());
        trigger(CommandId::OnlineHelp);
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened[0].path().endsWith(QStringLiteral("/telvoran_help.html")));
        selectRow(rowOf(QStringLiteral("Alpha")));
        trigger(CommandId::Favorite);
        QSignalSpy finished(m_flow.get(), &Flow::finished);
        window().close();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(m_dir->readFile(QStringLiteral("favorites.dat")), QByteArray("11|"));
    }

    // SIGTERM while start-up has no window yet (a logout during a slow
    // start) ends the program once the window is there, with its writes.
    void signalBeforeTheWindowEndsTheProgram()
    {
        TerminationSignals termination;
        QVERIFY(makeFlow());
        m_flow->closeOn(termination);
        QCOMPARE(::raise(SIGTERM), 0);
        QTRY_VERIFY(termination.hasReceived());
        QSignalSpy finished(m_flow.get(), &Flow::finished);
        QVERIFY(m_flow->init());
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!window().isVisible());
        QVERIFY(m_dir->readFile(QStringLiteral("config.ini")).startsWith("[Misc]"));
    }

    // What the archive knows about the streams shows in a column of its own,
    // with a tool tip, sorts, and lets the filter hide what fails.
    void healthShowsInTheList()
    {
        m_server->enqueueFor(ArchiveProtocol::HealthPath,
            TestHttpServer::ok(QByteArray(ArchiveProtocol::HealthHeader) + "11|34|37|plays\n12|0|5|fails\n"));
        QVERIFY(start());
        QHeaderView* header = view()->header();
        const int health = ChannelList::HealthColumn;
        QTRY_VERIFY(!header->isSectionHidden(health));
        QCOMPARE(view()->model()->headerData(health, Qt::Horizontal).toString(), QStringLiteral("Health"));
        const QModelIndex alpha = view()->model()->index(rowOf(QStringLiteral("Alpha")), health);
        QCOMPARE(alpha.data().toString(), QStringLiteral("Plays"));
        QCOMPARE(alpha.data(Qt::ToolTipRole).toString(),
            QStringLiteral("Played 34 of 37 tries in the last 24 hours"));
        QVERIFY(!alpha.data(Qt::DecorationRole).value<QIcon>().isNull());
        const QModelIndex gamma = view()->model()->index(rowOf(QStringLiteral("Gamma")), health);
        QCOMPARE(gamma.data().toString(), QString());
        QCOMPARE(gamma.data(Qt::ToolTipRole).toString(), QString());
        QVERIFY(m_dir->readFile(QStringLiteral("health.dat")).contains("12|0|5|fails"));
        auto* menu = header->findChild<QMenu*>(QStringLiteral("columnsMenu"));
        QVERIFY(menu);
        QCOMPARE(
            menu->actions().size(), OptionalColumnCount); // the country, the health, the logo, what is on

        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(health) + 5, header->height() / 2));
        QCOMPARE(view()->model()->index(0, 0).data().toString(), QStringLiteral("Alpha"));
        QCOMPARE(view()->model()->index(2, 0).data().toString(), QStringLiteral("Beta"));

        QTest::mouseClick(window().findChild<QPushButton*>(QStringLiteral("filterButton")), Qt::LeftButton);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window().findChild<QDialog*>(QStringLiteral("filterDialog"))) != nullptr);
        auto* hide = dialog->findChild<QCheckBox*>(QStringLiteral("hideFailingBox"));
        QVERIFY(hide);
        hide->setChecked(true);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("applyButton")), Qt::LeftButton);
        QCOMPARE(rowOf(QStringLiteral("Beta")), -1);
        QCOMPARE(window().statusText(), QStringLiteral(" 2 channels shown, 1 filtered"));
    }

    // The first time a channel plays the question waits in the status bar:
    // no box covers the picture, nothing goes out before a yes.
    void reportQuestionWaitsInTheStatusBar_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void reportQuestionWaitsInTheStatusBar()
    {
        QFETCH(bool, yes);
        QVERIFY(start());
        m_flow->playReporter().setMinimumInterval(0);
        auto* question = window().statusBar()->findChild<QWidget*>(QStringLiteral("reportQuestion"));
        QVERIFY(question);
        QVERIFY(!question->isVisible());
        const auto play = [this](const char* name) {
            selectRow(rowOf(QLatin1String(name)));
            m_flow->playback().watchRow(rowOf(QLatin1String(name)));
            m_engine->report(MediaEngine::State::Playing);
            m_engine->reportVideo();
        };
        play("Beta");
        QTRY_VERIFY(question->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(requestTo(ArchiveProtocol::ReportPath), nullptr);

        QTest::mouseClick(question->findChild<QToolButton*>(
                              yes ? QStringLiteral("reportYesButton") : QStringLiteral("reportNoButton")),
            Qt::LeftButton);
        QVERIFY(!question->isVisible());
        play("Gamma");
        if (yes) {
            QTRY_VERIFY(requestTo(ArchiveProtocol::ReportPath));
            QVERIFY(requestTo(ArchiveProtocol::ReportPath)->body.startsWith("12|played|"));
        } else {
            QTRY_VERIFY(m_flow->transport().isIdle());
            QCOMPARE(requestTo(ArchiveProtocol::ReportPath), nullptr);
        }
        window().close();
        const QByteArray config = m_dir->readFile(QStringLiteral("config.ini"));
        QVERIFY(config.contains("ReportPlaybackAsked = 1"));
        QCOMPARE(config.contains("ReportPlayback = 1"), yes);
    }

    // Answered from the keyboard, the question hands the keyboard back to
    // the list rather than to the next button along the status bar.
    void reportQuestionAnsweredByKeyboardLeavesTheListTheKeyboard()
    {
        QVERIFY(start());
        window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window()));
        auto* question = window().statusBar()->findChild<QWidget*>(QStringLiteral("reportQuestion"));
        QVERIFY(question);
        selectRow(rowOf(QLatin1String("Beta")));
        m_flow->playback().watchRow(rowOf(QLatin1String("Beta")));
        m_engine->report(MediaEngine::State::Playing);
        m_engine->reportVideo();
        QTRY_VERIFY(question->isVisible());
        auto* no = question->findChild<QToolButton*>(QStringLiteral("reportNoButton"));
        no->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(no));
        QTest::keyClick(no, Qt::Key_Space);
        QVERIFY(!question->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(view()));
    }
};

QTEST_MAIN(TestFlow)
#include "test_flow.moc"
