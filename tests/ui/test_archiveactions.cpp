// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ArchiveActions.h"
#include "ui/ChannelTableModel.h"
#include "ui/IconStrip.h"
#include "ui/MessageBox.h"
#include "ui/ProgressWindow.h"
#include "ui/SubmissionWindow.h"
#include "ui/ToolDialog.h"

#include "ArchiveFixture.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QTextDocument>
#include <QPushButton>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

class TestArchiveActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<ArchiveFixture> m_fixture;
    std::unique_ptr<ArchiveActions> m_actions;
    // Shows the downloads, plugged into the transport as the program's flow does.
    std::unique_ptr<ProgressWindow> m_progress;

    // Adds whole lines until the list holds at least 300000 bytes. A line takes 52 bytes plus
    // three times the digits of its number, so the loop ends after channel 4739 with 4740 lines
    // and 300030 bytes. Each channel has exactly one line break, which lets the tests count
    // channels with count('\n').
    QByteArray bigChannelList() const
    {
        QByteArray list;
        for (int i = 0; list.size() < 300000; ++i)
            list += QByteArray::number(i) + "|Channel " + QByteArray::number(i) + "|mms://s/"
                + QByteArray::number(i) + "|300|mp||Peru|News||0|0|0|0|0|0|0\n";
        return list;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
    }
    void init()
    {
        m_fixture = std::make_unique<ArchiveFixture>();
        QVERIFY(m_fixture->start());
        m_actions = std::make_unique<ArchiveActions>(
            *m_fixture->core, *m_fixture->client, m_fixture->mainWindow.get());
        m_progress = std::make_unique<ProgressWindow>(m_fixture->core->texts(), m_fixture->mainWindow.get());
        m_fixture->transport->setProgressDisplay(m_progress.get());
        MessageBox::clearLastShown();
    }
    void cleanup()
    {
        m_actions.reset();
        m_fixture->transport->setProgressDisplay(nullptr);
        m_progress.reset();
        m_fixture.reset();
    }

    void submitButtonShowsTheRulesFirst()
    {
        // The answer has to be ready before the press, because the checks right after it expect
        // the box to be answered and the form to exist already.
        MessageBox::setNextAnswer(QMessageBox::Ok);
        m_actions->submitButtonPressed();
        QVERIFY(MessageBox::lastShown());
        QCOMPARE(MessageBox::lastShown()->icon, MessageIcon::Warning);
        QCOMPARE(MessageBox::lastShown()->title, QStringLiteral("Submitting rules"));
        QCOMPARE(MessageBox::lastShown()->text,
            QStringLiteral(
                "Submit only streams to working TV channels!\nNo radio, porn or video-clips are allowed, and "
                "users submitting these will be banned."));
        // A failed QVERIFY leaves the function, so the pointer is checked once here before the
        // lines below use it.
        QVERIFY(m_actions->submissionWindow());
        QTRY_VERIFY(m_actions->submissionWindow()->isVisible());
        QVERIFY(!m_actions->submissionWindow()->isCorrection());
        QCOMPARE(m_actions->submissionWindow()->windowTitle(), QStringLiteral(" Submit channel"));
        // The main window takes no input while the form is open.
        QCOMPARE(m_actions->submissionWindow()->windowModality(), Qt::WindowModal);
        QCOMPARE(m_actions->submissionWindow()->parentWidget(), m_fixture->mainWindow.get());
    }

    void updateChannelOpensTheCorrectionForm()
    {
        // Given a row, the form opens as a correction filled from that channel; the submit
        // button's form above is not a correction.
        m_actions->openSubmissionWindow(m_fixture->rowOf("Beta"));
        QVERIFY(m_actions->submissionWindow());
        QVERIFY(m_actions->submissionWindow()->isCorrection());
        QCOMPARE(m_actions->submissionWindow()->form().name, QByteArrayLiteral("Beta"));
    }

    void submissionsReachTheChannelListModel()
    {
        const IconStrip icons;
        ChannelTableModel model(m_fixture->core->channelList(), m_fixture->core->texts(), icons);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        const int rows = model.rowCount();

        // A new channel goes into the catalogue, its row at the end: every
        // other row keeps showing its channel.
        SubmissionForm form;
        form.name = "Beta again";
        form.streamUrl = "mms://b2";
        m_fixture->server.enqueue(TestHttpServer::ok("Channel received"));
        QVERIFY(m_fixture->client->submitChannel(form, std::nullopt));
        QVERIFY(m_fixture->waitForRequests());
        QTRY_COMPARE(model.rowCount(), rows + 1);
        QCOMPARE(model.rowCount(), rows + 1);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(model.index(rows, 0).data().toString(), QStringLiteral("Beta again"));
        QCOMPARE(model.index(rows, 2).data().toString(), QStringLiteral("0"));
        QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("Own one"));
        QCOMPARE(model.index(rows, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey(),
            icons.icon(IconId::New).cacheKey());

        const qsizetype row = m_fixture->rowOf("Alpha");
        form.name = "Alpha corrected";
        form.streamUrl = "mms://a";
        QVERIFY(m_fixture->client->submitChannel(form, m_fixture->client->correctionTarget(row)));
        QVERIFY(m_fixture->waitForRequests());
        QCOMPARE(removed.size(), 1);
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(model.index(int(row), 0).data().toString(), QStringLiteral("Alpha corrected"));
    }

    // A vote shows in the channel's row at once, marked as the user's; the
    // catalogue keeps the archive's rating, which the channel file stores.
    void ownRatingShowsInTheRow()
    {
        const IconStrip icons;
        ChannelTableModel model(m_fixture->core->channelList(), m_fixture->core->texts(), icons);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const int row = int(m_fixture->rowOf("Alpha"));
        const QModelIndex rating = model.index(row, ChannelList::RatingColumn);
        const auto tip = [&rating] {
            QTextDocument shown; // as the tool tip label shows it
            shown.setHtml(rating.data(Qt::ToolTipRole).toString());
            return shown.toPlainText();
        };
        QCOMPARE(rating.data().toString(), QStringLiteral("2"));
        QCOMPARE(tip(), QStringLiteral("2"));

        m_fixture->server.enqueue(TestHttpServer::ok("Thanks"));
        m_fixture->client->rateChannel(row, 4);
        QVERIFY(!changed.isEmpty()); // at once, before the archive answers
        QCOMPARE(rating.data().toString(), QStringLiteral("4"));
        QCOMPARE(tip(), QStringLiteral("Your rating: Excellent"));
        QVERIFY(rating.data(Qt::FontRole).value<QFont>().bold());
        QVERIFY(m_fixture->waitForRequests());
        const qsizetype alpha = m_fixture->core->channelList().catalogueIndex(row);
        QCOMPARE(m_fixture->core->catalogue().rating(alpha), 2);
        QVERIFY(!m_fixture->core->isCatalogueChanged());
        // Other channels keep showing the archive's rating.
        const QModelIndex beta = model.index(int(m_fixture->rowOf("Beta")), ChannelList::RatingColumn);
        QCOMPARE(beta.data().toString(), QStringLiteral("-4"));
        QVERIFY(!beta.data(Qt::FontRole).value<QFont>().bold());

        m_fixture->server.enqueue(TestHttpServer::ok("Thanks"));
        m_fixture->client->rateChannel(row, -2);
        QCOMPARE(rating.data().toString(), QStringLiteral("-2"));
        QCOMPARE(tip(), QStringLiteral("Your rating: Poor"));
        QVERIFY(m_fixture->waitForRequests());
    }

    void downloadShowsTheProgressWindow_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("complete list") << true;
        QTest::newRow("list that breaks off") << false;
    }
    void downloadShowsTheProgressWindow()
    {
        QFETCH(bool, succeeds);
        const QByteArray list = bigChannelList();
        const qsizetype channelsBefore = m_fixture->core->catalogue().size();
        // The complete list comes without its length (its digest proves it
        // whole), so the bar runs to the maximum the download began with.
        m_fixture->server.enqueue(succeeds ? TestHttpServer::withDigest(
                                      TestHttpServer::unannounced(TestHttpServer::slow(list, 20000, 15)))
                                           : TestHttpServer::breakOff(list, 150000));
        m_fixture->mainWindow->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), m_fixture->mainWindow.get());

        // Look at the window while the download runs.
        QString title;
        QSize size;
        int maximum = -1;
        int highest = -1;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            ToolDialog* window = m_progress->window();
            if (!window || !window->isVisible())
                return;
            title = window->windowTitle();
            size = window->size();
            const QPointer<QProgressBar> bar
                = window->findChild<QProgressBar*>(QStringLiteral("progressBar"));
            maximum = bar->maximum();
            highest = std::max(highest, bar->value());
        });
        sampler.start(5);
        m_fixture->client->updateChannelList();
        QVERIFY(m_fixture->waitForRequests());
        sampler.stop();

        // A broken-off answer can end before the window was ever sampled;
        // the window's look is shown by the slow, complete answer.
        if (succeeds) {
            QCOMPARE(title, QStringLiteral(" Downloading"));
            // The bar with the amount beside it, and the Cancel button below:
            // wider than the bar, so that the title bar shows the title.
            QCOMPARE(size, QSize(240, 46));
            QCOMPARE(maximum, 238);
            QVERIFY(highest > 0);
        }
        QTRY_VERIFY(!m_progress->window());
        QCOMPARE(m_fixture->core->catalogue().size(), succeeds ? list.count('\n') : channelsBefore);
        QCOMPARE(m_fixture->prompt.messages.last().text,
            succeeds ? QByteArrayLiteral("Newest channel list downloaded!")
                     : QByteArrayLiteral("Contact with server failed..."));
    }

    // The bar is busy until bytes arrive, then runs to the announced length
    // (or, without one, to 238); the main window takes no input meanwhile.
    void progressBarFollowsTheAnswer_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::addColumn<int>("maximum"); // of the bar once bytes flow; 0: still busy
        const QByteArray list = bigChannelList();
        QTest::newRow("nothing arrived yet") << TestHttpServer::noAnswer() << 0;
        QTest::newRow("length announced")
            << TestHttpServer::stallInBody(list, 20000) << int((list.size() + 999) / 1000);
        QTest::newRow("no length") << TestHttpServer::unannounced(TestHttpServer::stallInBody(list, 20000))
                                   << 238;
    }
    void progressBarFollowsTheAnswer()
    {
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(int, maximum);
        m_fixture->transport->setTransferTimeout(HttpTransport::DefaultTransferTimeout);
        m_fixture->server.enqueue(reply);
        m_fixture->client->updateChannelList();
        QTRY_VERIFY(m_progress->window() && m_progress->window()->isVisible());
        ToolDialog* window = m_progress->window();
        QCOMPARE(window->windowTitle(), QStringLiteral(" Downloading"));
        // Owned by the main window even when no window is active, as at the
        // first start, so the window manager gives it its title bar.
        QCOMPARE(window->parentWidget(), m_fixture->mainWindow.get());
        const QPointer<QProgressBar> bar = window->findChild<QProgressBar*>(QStringLiteral("progressBar"));
        QTRY_VERIFY(m_fixture->server.requests().size() == 1);
        if (maximum == 0) {
            // A fixed wait on purpose: the bar must NOT leave its busy state
            // without a length, which only a stretch of time can show.
            QTest::qWait(200);
            QCOMPARE(bar->maximum(), 0);
        } else {
            QTRY_COMPARE(bar->maximum(), maximum);
            QTRY_COMPARE(bar->value(), 20);
        }
        QVERIFY(!m_fixture->mainWindow->isEnabled());
        QVERIFY(window->isEnabled());
        m_fixture->transport->shutDown();
        QTRY_VERIFY(!m_progress->window());
        QVERIFY(m_fixture->mainWindow->isEnabled());
    }

    // Cancel ends the download at once: the old list stays, no warning, and
    // the catalogue is read again from it.
    void cancelKeepsTheOldList_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Escape key") << true;
    }
    void cancelKeepsTheOldList()
    {
        QFETCH(bool, escape);
        const QByteArray before = m_fixture->dir.readFile(QStringLiteral("channels.dat"));
        const qsizetype channels = m_fixture->core->catalogue().size();
        m_fixture->transport->setTransferTimeout(HttpTransport::DefaultTransferTimeout);
        m_fixture->server.enqueue(TestHttpServer::stallInBody(bigChannelList(), 20000));
        m_fixture->client->updateChannelList();
        QTRY_VERIFY(m_progress->window() && m_progress->window()->isVisible());
        auto* cancel = m_progress->window()->findChild<QPushButton*>(QStringLiteral("cancelButton"));
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        QTRY_VERIFY(m_progress->window()->findChild<QProgressBar*>()->maximum() > 0);
        if (escape)
            QTest::keyClick(m_progress->window(), Qt::Key_Escape);
        else
            QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(m_fixture->waitForRequests());
        QVERIFY(!m_progress->window());
        QVERIFY(m_fixture->mainWindow->isEnabled());
        QVERIFY(m_fixture->prompt.messages.isEmpty());
        QCOMPARE(m_fixture->dir.readFile(QStringLiteral("channels.dat")), before);
        QCOMPARE(m_fixture->core->catalogue().size(), channels);
        QCOMPARE(QDir(m_fixture->dir.path()).entryList({ QStringLiteral("channels.dat*") }, QDir::Files),
            QStringList { QStringLiteral("channels.dat") });
    }

    void progressWindowPlacement()
    {
        ProgressWindow progress(m_fixture->core->texts(), m_fixture->mainWindow.get());
        m_fixture->mainWindow->move(0, 0);
        m_fixture->mainWindow->resize(100, 60); // smaller than the window: centring would go off the top left
        m_fixture->mainWindow->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), m_fixture->mainWindow.get());
        // On the GUI thread begin makes the window at once, so it can be checked without waiting.
        progress.begin(10);
        QVERIFY(progress.window());
        QVERIFY(progress.window()->x() >= 0);
        QVERIFY(progress.window()->y() >= 0);
        auto* bar = progress.window()->findChild<QProgressBar*>(QStringLiteral("progressBar"));
        QCOMPARE(bar->geometry(), QRect(0, 0, 150, 20));
        progress.progress(25);
        // QProgressBar ignores values beyond its range, so 25 has to be cut down to 10 before it
        // is set; otherwise the bar would stay where it was.
        QCOMPARE(bar->value(), 10); // past the maximum the bar stays full
        progress.end();
        QTRY_VERIFY(!progress.window());
    }

    // The window says what it does and how far it got, under a title the
    // title bar has room for.
    void progressWindowTexts()
    {
        ProgressWindow progress(m_fixture->core->texts(), m_fixture->mainWindow.get());
        progress.begin(238);
        QTRY_VERIFY(progress.window() && progress.window()->isVisible());
        QCOMPARE(progress.window()->windowTitle(), QStringLiteral(" Downloading"));
        auto* amount = progress.window()->findChild<QLabel*>(QStringLiteral("receivedAmount"));
        QVERIFY(amount && amount->isVisible());
        QCOMPARE(amount->text(), QStringLiteral("Downloading") + QChar(0x2026));
        progress.progress(25);
        QTRY_COMPARE(amount->text(), QLocale().formattedDataSize(25000, 1, QLocale::DataSizeSIFormat));
        // Beside the bar, inside the window.
        const auto* bar = progress.window()->findChild<QProgressBar*>(QStringLiteral("progressBar"));
        QVERIFY(amount->geometry().left() >= bar->geometry().right());
        QVERIFY(progress.window()->rect().contains(amount->geometry()));
        const int title
            = QFontMetrics(QApplication::font()).horizontalAdvance(progress.window()->windowTitle());
        QVERIFY2(progress.window()->width() >= title + 100,
            qPrintable(QString::number(progress.window()->width())));
        progress.end();
        QTRY_VERIFY(!progress.window());
    }

    // Widgets may be touched only on the GUI thread, so calls from elsewhere have to be handed
    // over to it and take effect when its event loop runs.
    void progressFromAWorkerThread()
    {
        ProgressWindow progress(m_fixture->core->texts(), m_fixture->mainWindow.get());
        QThread* worker = QThread::create([&progress] {
            progress.begin(50);
            progress.progress(20);
        });
        worker->start();
        // This blocks the GUI thread. If begin or progress waited for that thread to act, the
        // worker could not finish and the wait would time out.
        QVERIFY(worker->wait(5000));
        // A QThread must not be deleted while it runs, so this comes after the successful wait.
        delete worker;
        QTRY_VERIFY(progress.window() && progress.window()->isVisible());
        QTRY_COMPARE(progress.window()->findChild<QProgressBar*>(QStringLiteral("progressBar"))->value(), 20);
        // A second thread ends the progress, so the window is not bound to the thread that began
        // it.
        QThread* ender = QThread::create([&progress] { progress.end(); });
        ender->start();
        QVERIFY(ender->wait(5000));
        delete ender;
        QTRY_VERIFY(!progress.window());
    }
};

// Supplies main with an application object. The include below it brings in the meta-object code
// that a Q_OBJECT class defined in a .cpp file needs.
QTEST_MAIN(TestArchiveActions)
#include "test_archiveactions.moc"
