// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ChannelFile.h"
#include "ui/ArchiveActions.h"
#include "ui/CorrectionsViewer.h"
#include "ui/MessageBox.h"

#include "ArchiveFixture.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {
// One correction with the channel's own stream, one with another.
const QByteArray TwoCorrections = "12|123|My TV|mms://x/y|300|mp||Germany|News|fixed URL|2\n"
                                  "13|123|Alpha|mms://a|300|mp|http://a|Peru|News|ca|-1";
}

// Opens the corrections viewer in real windows against the fixture's HTTP server and checks what
// it shows and sends. init() builds a fresh fixture and a fresh ArchiveActions for each test, and
// cleanup() takes them down in reverse. A test usually goes through openFor(), which enqueues the
// server's reply, opens the viewer and waits for both the request and the window. The helpers then
// find widgets by object name, click rows and read their texts and colours. Play requests arrive
// as signals and are gathered in m_watched.
class TestCorrectionsViewer : public QObject
{
    Q_OBJECT

    std::unique_ptr<ArchiveFixture> m_fixture;
    // Built on the core, client and main window of m_fixture, so it must be destroyed before the
    // fixture.
    std::unique_ptr<ArchiveActions> m_actions;
    // The test object outlives the single tests, so init() empties this list again.
    QList<WatchCall> m_watched;

    // Asked for anew each time, because the pointer becomes null once a closed viewer is gone. The
    // helpers below use it unchecked and need an open viewer.
    CorrectionsViewer* viewer() const { return m_actions->correctionsViewer(); }
    QTreeWidget* list() const { return viewer()->findChild<QTreeWidget*>(QStringLiteral("correctionsList")); }
    QPushButton* button(const char* name) const
    {
        return viewer()->findChild<QPushButton*>(QLatin1String(name));
    }

    // The reply has to be enqueued first, since opening the viewer sends the request. The order of
    // the checks matters too: a missing viewer ends the chain before its window is waited for.
    bool openFor(QByteArrayView channel, const TestHttpServer::Reply& reply)
    {
        m_fixture->server.enqueue(reply);
        m_actions->openCorrectionsViewer(m_fixture->rowOf(channel));
        return viewer() && m_fixture->waitForRequests() && QTest::qWaitForWindowExposed(viewer());
    }
    // The rectangle is in viewport coordinates, which is why the clicks go to list()->viewport()
    // and not to the list itself.
    QPoint centreOf(int row) const { return list()->visualItemRect(list()->topLevelItem(row)).center(); }
    void clickRow(int row) { QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, centreOf(row)); }
    // A real double-click starts with a click; QTest's sends the second press only.
    void doubleClickRow(int row)
    {
        clickRow(row);
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, centreOf(row));
    }
    QStringList textsOf(int row) const
    {
        QStringList texts;
        for (int column = 0; column < CorrectionsViewer::ColumnCount; ++column)
            texts.append(list()->topLevelItem(row)->text(column));
        return texts;
    }
    // Tells the colour only. A cell without a background of its own has to be recognised by its
    // brush style, as an unset brush has a colour as well.
    QColor colourOf(int row, int column = 0) const
    {
        return list()->topLevelItem(row)->background(column).color();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A proxy from the environment could draw requests away from the local test server. Both
        // spellings are removed because variable names can be case-sensitive.
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
    }
    void init()
    {
        m_fixture = std::make_unique<ArchiveFixture>();
        QVERIFY(m_fixture->start());
        m_actions = std::make_unique<ArchiveActions>(
            *m_fixture->core, *m_fixture->client, m_fixture->mainWindow.get());
        m_watched.clear();
        // The connection ends with m_actions, so a new one for each test never records a request
        // twice.
        connect(m_actions.get(), &ArchiveActions::streamPlayRequested, this,
            [this](const QByteArray& type, const QByteArray& address) {
                m_watched.append({ type, address });
            });
    }
    void cleanup()
    {
        // The actions go first, while the core and client they were built on still exist.
        m_actions.reset();
        m_fixture.reset();
    }

    void layout()
    {
        QVERIFY(openFor("Alpha", TestHttpServer::ok({})));
        QCOMPARE(viewer()->windowTitle(), QStringLiteral("Submitted updates for this channel"));
        // The heights add up to this size: the label ends at 5 + 20 = 25, the list at 25 + 280 =
        // 305 and the buttons at 305 + 20 = 325, which leaves 5 pixels at the bottom.
        QCOMPARE(viewer()->size(), QSize(600, 330));
        QVERIFY(viewer()->windowFlags() & Qt::WindowCloseButtonHint);
        auto* label = viewer()->findChild<QLabel*>(QStringLiteral("viewerLabel"));
        QCOMPARE(label->geometry(), QRect(5, 5, 590, 20));
        QCOMPARE(label->text(),
            QStringLiteral("Original channel is marked in red. Help moderators by recommending the "
                           "update/fix you like the most."));
        QCOMPARE(list()->geometry(), QRect(5, 25, 590, 280));
        QCOMPARE(button("watchButton")->geometry(), QRect(5, 305, 100, 20));
        QCOMPARE(button("watchButton")->text(), QStringLiteral("Watch"));
        QCOMPARE(button("recommendButton")->geometry(), QRect(105, 305, 200, 20));
        QCOMPARE(button("recommendButton")->text(), QStringLiteral("Recommend this update"));
        QCOMPARE(button("spamButton")->geometry(), QRect(305, 305, 200, 20));
        QCOMPARE(button("spamButton")->text(), QStringLiteral("This update is spam"));
        const QStringList titles { QStringLiteral("Rating"), QStringLiteral("Channel"),
            QStringLiteral("Country"), QStringLiteral("Category"), QStringLiteral("Bitrate"),
            QStringLiteral("Media type"), QStringLiteral("About"), QStringLiteral("Stream URL"),
            QStringLiteral("Homepage") };
        // In the order of the titles, which is also the column order that textsOf() returns.
        // Together they take 640 pixels, more than the 590 of the list.
        const QList<int> widths { 20, 80, 50, 50, 40, 30, 70, 200, 100 };
        for (int column = 0; column < CorrectionsViewer::ColumnCount; ++column) {
            QCOMPARE(list()->headerItem()->text(column), titles[column]);
            // The drawn width, or wider where the title needs it ("Rating" in 20 pixels).
            QCOMPARE(list()->header()->sectionSize(column),
                std::max(widths[column], list()->header()->sectionSizeHint(column)));
        }
        QCOMPARE(list()->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(list()->selectionBehavior(), QAbstractItemView::SelectRows);
    }

    void rowsAndColours()
    {
        QVERIFY(openFor("Alpha", TestHttpServer::ok(TwoCorrections)));
        QCOMPARE(m_fixture->server.lastRequest().target,
            QByteArrayLiteral("/scripts/tv/get_updates.php?channel=123"));
        // The channel itself comes first, followed by the two corrections in the server's order.
        QCOMPARE(list()->topLevelItemCount(), 3);
        // The channel has no rating, and its cell holds a single space, not an empty text.
        QCOMPARE(textsOf(0),
            (QStringList { QStringLiteral(" "), QStringLiteral("Alpha"), QStringLiteral("Peru"),
                QStringLiteral("News"), QStringLiteral("300"), QStringLiteral("mp"), QStringLiteral("ca"),
                QStringLiteral("mms://a"), QStringLiteral("http://a") }));
        // The server sends id, channel, name, stream, bitrate, media type, homepage, country,
        // category, comment and rating. The viewer puts the rating first and the two addresses
        // last, so "2" moves from the end of the line to column 0.
        QCOMPARE(textsOf(1),
            (QStringList { QStringLiteral("2"), QStringLiteral("My TV"), QStringLiteral("Germany"),
                QStringLiteral("News"), QStringLiteral("300"), QStringLiteral("mp"),
                QStringLiteral("fixed URL"), QStringLiteral("mms://x/y"), QString() }));
        QCOMPARE(textsOf(2)[0], QStringLiteral("-1"));
        for (int column = 0; column < CorrectionsViewer::ColumnCount; ++column) {
            QCOMPARE(colourOf(0, column), QColor(255, 180, 180));
            QCOMPARE(colourOf(1, column), QColor(220, 220, 255));
            QCOMPARE(
                list()->topLevelItem(2)->background(column).style(), Qt::NoBrush); // same stream: default
        }
        QVERIFY(m_fixture->prompt.messages.isEmpty());
    }

    // A correction sent from here changes the channel here at once; the
    // viewer still shows the channel as the archive holds it, so that the
    // proposal stands apart from it, until a new channel list.
    void originalIsTheArchivesAfterACorrection()
    {
        // Looked up before the correction, because the channel can't be found by its old name
        // afterwards.
        const qsizetype row = m_fixture->rowOf("Alpha");
        SubmissionForm form;
        form.name = "Alpha fixed";
        form.streamUrl = "mms://a2";
        form.country = "Peru";
        form.category = "News";
        form.bitrate = "300";
        m_fixture->server.enqueue(TestHttpServer::ok("Thanks"));
        QVERIFY(m_fixture->client->submitChannel(form, m_fixture->client->correctionTarget(row)));
        QVERIFY(m_fixture->waitForRequests());
        QCOMPARE(m_fixture->rowOf("Alpha fixed"), row);

        const QByteArray proposal = "14|123|Alpha fixed|mms://a2|300|mp||Peru|News||0";
        QVERIFY(openFor("Alpha fixed", TestHttpServer::ok(proposal)));
        // Column 1 is the name and column 7 the stream address.
        QCOMPARE(textsOf(0)[1], QStringLiteral("Alpha"));
        QCOMPARE(textsOf(0)[7], QStringLiteral("mms://a"));
        QCOMPARE(textsOf(1)[1], QStringLiteral("Alpha fixed"));
        QCOMPARE(colourOf(1), QColor(220, 220, 255)); // another stream than the archive's
        viewer()->close();

        // Once approved, a new channel list holds the corrected channel.
        QVERIFY(m_fixture->dir.writeFile(QStringLiteral("channels.dat"),
            scrambled("123|Alpha fixed|mms://a2|300|mp||Peru|News||0|0|0|0|0|0|0\n")));
        // The old lists are emptied first, then the file just written is loaded in their place.
        m_fixture->core->channelList().clearChannelLists();
        m_fixture->core->loadChannelFile();
        QTRY_VERIFY(!viewer());
        QVERIFY(openFor("Alpha fixed", TestHttpServer::ok(proposal)));
        // The same proposal as before, but row 0 now has the corrected name, since the archive's
        // own list holds it.
        QCOMPARE(textsOf(0)[1], QStringLiteral("Alpha fixed"));
    }

    void channelAloneWhenTheServerFails_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::newRow("no corrections") << TestHttpServer::ok({});
        // The body looks like the start of a correction, so a viewer that ignored the status could
        // show a second row.
        QTest::newRow("404") << TestHttpServer::status(404, "12|123|x|y\n");
        QTest::newRow("no answer") << TestHttpServer::noAnswer();
    }
    void channelAloneWhenTheServerFails()
    {
        QFETCH(TestHttpServer::Reply, reply);
        QVERIFY(openFor("Alpha", reply));
        // The one row is the channel itself, and a failed fetch brings up no message either.
        QCOMPARE(list()->topLevelItemCount(), 1);
        QVERIFY(m_fixture->prompt.messages.isEmpty());
    }

    // openFor() would wait for a viewer and a request, and here neither may come: the user gets
    // one message instead.
    void customChannelOpensNoViewer()
    {
        m_actions->openCorrectionsViewer(m_fixture->rowOf("Own one"));
        QVERIFY(!viewer());
        QCOMPARE(m_fixture->server.requests().size(), 0);
        QCOMPARE(m_fixture->prompt.messages.size(), 1);
        QCOMPARE(m_fixture->prompt.messages[0].text, QByteArrayLiteral("Error opening window!"));
    }

    void openingTwiceFetchesTwice()
    {
        QVERIFY(openFor("Alpha", TestHttpServer::ok("1|123|A\n")));
        viewer()->close();
        QTRY_VERIFY(!viewer());
        QVERIFY(openFor("Alpha", TestHttpServer::ok("1|123|A\n2|123|B\n")));
        QCOMPARE(m_fixture->server.requests().size(), 2);
        // The original and the two corrections of the second reply. Rows kept from the first reply
        // would make it four. Lines that end after the name count as corrections too.
        QCOMPARE(list()->topLevelItemCount(), 3);
    }

    void buttonsFollowTheClickedRow()
    {
        QVERIFY(openFor("Alpha", TestHttpServer::ok(TwoCorrections)));
        // Nothing has been clicked yet, so there is no row to act on.
        QVERIFY(!button("watchButton")->isEnabled());
        QVERIFY(!button("recommendButton")->isEnabled());
        QVERIFY(!button("spamButton")->isEnabled());

        // The original can be watched but not judged, as it is no correction.
        clickRow(0);
        QVERIFY(button("watchButton")->isEnabled());
        QVERIFY(!button("recommendButton")->isEnabled());
        QVERIFY(!button("spamButton")->isEnabled());

        clickRow(1);
        QVERIFY(button("recommendButton")->isEnabled());
        QVERIFY(button("spamButton")->isEnabled());

        // Keys move the selection but change no button.
        QTest::keyClick(list(), Qt::Key_Up);
        // Shows that the key did reach the list. Recommending is still enabled from the click on
        // row 1, although row 0 would not allow it.
        QCOMPARE(list()->currentItem(), list()->topLevelItem(0));
        QVERIFY(button("recommendButton")->isEnabled());
        QVERIFY(m_watched.isEmpty());
    }

    void watch()
    {
        QVERIFY(openFor("Beta", TestHttpServer::ok(TwoCorrections)));
        clickRow(0);
        QTest::mouseClick(button("watchButton"), Qt::LeftButton);
        QCOMPARE(m_watched, (QList<WatchCall> { { "wa", "mms://b" } }));

        doubleClickRow(1);
        // The click and the double-click together add exactly one play request.
        QCOMPARE(m_watched.size(), 2);
        QCOMPARE(m_watched[1], (WatchCall { "mp", "mms://x/y" }));
        doubleClickRow(0);
        QCOMPARE(m_watched.size(), 3);
        QCOMPARE(m_watched[2], (WatchCall { "wa", "mms://b" }));
        QVERIFY(viewer()->isVisible()); // the viewer stays open while the stream plays
    }

    void recommendAndSpam()
    {
        QVERIFY(openFor("Alpha", TestHttpServer::ok(TwoCorrections)));
        clickRow(1);
        // Enqueued before the click, because the click sends the request.
        m_fixture->server.enqueue(TestHttpServer::ok("Thanks for helping"));
        QTest::mouseClick(button("recommendButton"), Qt::LeftButton);
        QVERIFY(m_fixture->waitForRequests());
        QCOMPARE(m_fixture->server.lastRequest().target, QByteArrayLiteral("/scripts/tv/rate_update.php"));
        // 12 is the first field of the clicked correction, its id. Recommending sends the rating
        // 1, reporting spam sends -1.
        QCOMPARE(m_fixture->server.lastRequest().body, QByteArrayLiteral("id=12&rating=1"));
        QCOMPARE(m_fixture->prompt.messages.last().title, QByteArrayLiteral("Message from server"));
        QCOMPARE(m_fixture->prompt.messages.last().text, QByteArrayLiteral("Thanks for helping"));

        QTest::mouseClick(button("spamButton"), Qt::LeftButton);
        QVERIFY(m_fixture->waitForRequests());
        QCOMPARE(m_fixture->server.lastRequest().body, QByteArrayLiteral("id=12&rating=-1"));
        // The same correction can be judged again; the list stays as it was.
        QTest::mouseClick(button("recommendButton"), Qt::LeftButton);
        QVERIFY(m_fixture->waitForRequests());
        // One fetch of the list, two recommendations and one spam report.
        QCOMPARE(m_fixture->server.requests().size(), 4);
        QCOMPARE(list()->topLevelItemCount(), 3);

        // Row 0 selected by keys: the buttons are still enabled, but send nothing.
        QTest::keyClick(list(), Qt::Key_Up);
        QTest::mouseClick(button("spamButton"), Qt::LeftButton);
        QVERIFY(m_fixture->waitForRequests());
        QCOMPARE(m_fixture->server.requests().size(), 4);
    }

    void resizing()
    {
        QVERIFY(openFor("Alpha", TestHttpServer::ok(TwoCorrections)));
        viewer()->resize(800, 500);
        // The window system may apply the new size later, so it is waited for before the places
        // are compared.
        QTRY_COMPARE(viewer()->size(), QSize(800, 500));
        // The window grew by 200 x 170, and the list takes all of it: 590 + 200 = 790 and 280 +
        // 170 = 450. The buttons keep their sizes and only move down, from 305 to 475.
        QCOMPARE(list()->geometry(), QRect(5, 25, 790, 450));
        QCOMPARE(button("watchButton")->geometry(), QRect(5, 475, 100, 20));
        QCOMPARE(button("recommendButton")->geometry(), QRect(105, 475, 200, 20));
        QCOMPARE(button("spamButton")->geometry(), QRect(305, 475, 200, 20));
    }
};

QTEST_MAIN(TestCorrectionsViewer)
#include "test_correctionsviewer.moc"
