/*
 * Runs HttpTransport against a local HTTP server that plays back scripted replies, and checks what
 * was sent, what came back, which message boxes appeared and what is on disk. A test queues its
 * replies first, then makes a blocking call, and can inspect the recorded requests as soon as it
 * returns. The calls treat trouble differently: a form post shows the text that arrived, a text
 * fetch stays silent, and a download replaces its file only when the transfer is complete. Server
 * and transport are rebuilt for each row, while the prompt that collects the messages is shared.
 */
#include "archive/HttpTransport.h"
#include "i18n/UiText.h"

#include "RecordingProgress.h"
#include "ScriptedPrompt.h"
#include "FileSizeLimit.h"
#include "TempDataDir.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QTimer>
#include <QTest>

// The data tables below carry whole replies as a column, which needs the type known to Qt's
// meta-type system. The macro has to stand outside any namespace, so it comes before the unnamed
// one.
Q_DECLARE_METATYPE(TestHttpServer::Reply)

namespace {
constexpr int ShortTimeout = 400; // stands in for the 30 seconds, so that stalls end quickly

// Bytes 1, 2 and 255 are no plain text, so the comparison also notices a kept file that was
// rewritten through a text conversion. The second escape ends at the 'o' because that is no hex
// digit; a word starting with a to f would be swallowed by it.
const QByteArray OldChannelFile = QByteArrayLiteral("\x01\x02old scrambled catalogue\xff");

// The letters repeat every 26 bytes, so a lost or shifted block shows up unless the shift is a
// multiple of 26. Index 65535 gives 65535 % 26 = 15, the letter 'p', and index 65536 gives 'q'.
QByteArray bodyOfSize(qsizetype size)
{
    // The array starts without a zero fill, so the loop has to write each byte before it is read.
    QByteArray body(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        body[i] = char('a' + i % 26);
    return body;
}
}

class TestHttpTransport : public QObject
{
    Q_OBJECT

    UiText m_texts;
    // The transport is built on the prompt and the texts, so they are declared before it and
    // destroyed after it.
    ScriptedPrompt m_prompt;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<HttpTransport> m_transport;

    QByteArray url(const QByteArray& path) const { return "http://" + m_server->hostAndPort() + path; }
    // On the loopback address a port without a listener refuses the connection at once, so the
    // tests see the failure without waiting for a timeout.
    static QByteArray unreachableHost()
    {
        return "127.0.0.1:" + QByteArray::number(TestHttpServer::closedPort());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The tests decide about proxies themselves, whatever the machine says.
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
        // Has to precede the first transport call: the tests expect default texts such as
        // "Warning!" in the boxes.
        m_texts.fillDefaults();
    }
    void init()
    {
        // A message left from the row before would break the checks for exactly one box or for
        // none.
        m_prompt.messages.clear();
        m_server = std::make_unique<TestHttpServer>();
        QVERIFY(m_server->listen());
        m_transport = std::make_unique<HttpTransport>(m_prompt, m_texts);
        // Set on each new transport, since the rows that stall or get no answer end only through
        // this timeout.
        m_transport->setTransferTimeout(ShortTimeout);
    }
    void cleanup()
    {
        // A test hands over a RecordingProgress from its own stack, which is gone by now, so the
        // pointer is cleared before the transport is destroyed. transportDestroyedDuringARequest()
        // leaves no transport behind, hence the check.
        if (m_transport)
            m_transport->setProgressDisplay(nullptr);
        m_transport.reset();
        m_server.reset();
    }

    void formPost_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::addColumn<QByteArray>("shown"); // the message box text; empty: no box
        QTest::newRow("empty answer shows nothing") << TestHttpServer::ok({}) << QByteArray();
        QTest::newRow("answer OK is shown") << TestHttpServer::ok("OK") << QByteArrayLiteral("OK");
        // The status is not looked at here: the text of a 404 reaches the box, while getText()
        // expects the same status to give an empty result.
        QTest::newRow("error page is shown like any answer")
            << TestHttpServer::status(404, "No such script") << QByteArrayLiteral("No such script");
        QTest::newRow("server that never answers shows nothing")
            << TestHttpServer::noAnswer() << QByteArray();
        // After 6 bytes the server falls silent. The timeout ends the wait, and those bytes,
        // "Thanks", still count as the answer.
        QTest::newRow("answer that stalls shows the part received")
            << TestHttpServer::stallInBody("Thanks for your vote", 6) << QByteArrayLiteral("Thanks");
        // A lone byte 0xE9 is not valid UTF-8, so it survives only if the answer is passed on
        // without decoding.
        QTest::newRow("plain bytes, not markup")
            << TestHttpServer::ok("<b>x</b>\xe9") << QByteArrayLiteral("<b>x</b>\xe9");
    }
    void formPost()
    {
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(QByteArray, shown);
        m_server->enqueue(reply);
        m_transport->httpPostForm(m_server->hostAndPort(), "/scripts/tv/rate.php", "id=123&rating=-4");

        QCOMPARE(m_server->requests().size(), 1);
        const TestHttpServer::Request request = m_server->lastRequest();
        QCOMPARE(request.method, QByteArrayLiteral("POST"));
        QCOMPARE(request.target, QByteArrayLiteral("/scripts/tv/rate.php"));
        QCOMPARE(request.body, QByteArrayLiteral("id=123&rating=-4"));
        QCOMPARE(request.header("User-Agent"), QByteArrayLiteral("TELVORAN"));
        // The value check below would not reveal that the header was sent twice.
        QCOMPARE(request.headerCount("Content-Type"), 1);
        QCOMPARE(request.header("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded"));

        if (shown.isEmpty()) {
            QVERIFY(m_prompt.messages.isEmpty());
        } else {
            QCOMPARE(m_prompt.messages.size(), 1);
            QCOMPARE(m_prompt.messages[0].icon, MessageIcon::Information);
            QCOMPARE(m_prompt.messages[0].title, QByteArrayLiteral("Message from server"));
            QCOMPARE(m_prompt.messages[0].text, shown);
        }
    }

    // A form post fails without a word, unlike a download, which warns when the server cannot be
    // reached.
    void formPostToUnreachableHostShowsNothing()
    {
        m_transport->httpPostForm(unreachableHost(), "/scripts/tv/flag.php", "id=1&flag=spam");
        QVERIFY(m_prompt.messages.isEmpty());
    }

    void longAnswerIsCutToItsFirst64KiB()
    {
        // These are 204,800 bytes, well past the limit. Comparing with left() proves that the
        // start of the answer is kept, not its end.
        const QByteArray answer = bodyOfSize(200 * 1024);
        m_server->enqueue(TestHttpServer::ok(answer));
        m_transport->httpPostForm(m_server->hostAndPort(), "/scripts/tv/submit.php", "name=x");
        QCOMPARE(m_prompt.messages.size(), 1);
        QCOMPARE(m_prompt.messages[0].text.size(), HttpTransport::MaxShownAnswer);
        QCOMPARE(m_prompt.messages[0].text, answer.left(HttpTransport::MaxShownAnswer));
    }

    void getText_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("answer") << TestHttpServer::ok("1.2.0|Telvoran.exe|412")
                                << QByteArrayLiteral("1.2.0|Telvoran.exe|412");
        QTest::newRow("404 page is no answer")
            << TestHttpServer::status(404, "<html>Not found</html>") << QByteArray();
        QTest::newRow("500 page is no answer") << TestHttpServer::status(500, "oops") << QByteArray();
        // A connection closed after 3 of 8 bytes still gives "abc" here; the same event makes a
        // download fail.
        QTest::newRow("break-off gives the part received")
            << TestHttpServer::breakOff("abcdefgh", 3) << QByteArrayLiteral("abc");
        QTest::newRow("stall gives the part received")
            << TestHttpServer::stallInBody("abcdefgh", 5) << QByteArrayLiteral("abcde");
        QTest::newRow("no answer at all") << TestHttpServer::noAnswer() << QByteArray();
        QTest::newRow("slow answer arrives whole")
            << TestHttpServer::slow("0123456789", 2, 20) << QByteArrayLiteral("0123456789");
    }
    void getText()
    {
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(QByteArray, expected);
        m_server->enqueue(reply);
        QCOMPARE(m_transport->httpGetText(url("/updates/telvoran_beta/version.txt")), expected);
        QCOMPARE(m_server->lastRequest().method, QByteArrayLiteral("GET"));
        QCOMPARE(m_server->lastRequest().target, QByteArrayLiteral("/updates/telvoran_beta/version.txt"));
        QCOMPARE(m_server->lastRequest().header("User-Agent"), QByteArrayLiteral("TELVORAN"));
        // Whatever goes wrong, a text fetch opens no box; an empty or short result is the only
        // sign.
        QVERIFY(m_prompt.messages.isEmpty());
    }

    void getTextFromUnreachableHostIsEmpty()
    {
        QCOMPARE(m_transport->httpGetText("http://" + unreachableHost() + "/x"), QByteArray());
    }

    // Both requests use the same URL, so a cache would answer the second with "first" and the
    // server would count one request instead of two.
    void answersNeverComeFromACache()
    {
        m_server->enqueue(TestHttpServer::ok("first"));
        m_server->enqueue(TestHttpServer::ok("second"));
        QCOMPARE(m_transport->httpGetText(url("/scripts/tv/get_updates.php?channel=57")),
            QByteArrayLiteral("first"));
        QCOMPARE(m_transport->httpGetText(url("/scripts/tv/get_updates.php?channel=57")),
            QByteArrayLiteral("second"));
        QCOMPARE(m_server->requests().size(), 2);
    }

    void download_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::addColumn<bool>("succeeds");
        const QByteArray list = "1|One|mms://a|300|mp||Peru|News||0|0|0|0|0|0|0\n";
        QTest::newRow("complete answer") << TestHttpServer::ok(list) << true;
        QTest::newRow("slow answer") << TestHttpServer::slow(list, 7, 10) << true;
        QTest::newRow("404") << TestHttpServer::status(404, "<html>Not found</html>") << false;
        QTest::newRow("500") << TestHttpServer::status(500, "Database down") << false;
        QTest::newRow("break-off") << TestHttpServer::breakOff(list, 20) << false;
        QTest::newRow("stall in the body") << TestHttpServer::stallInBody(list, 20) << false;
        QTest::newRow("no answer") << TestHttpServer::noAnswer() << false;
    }
    void download()
    {
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(bool, succeeds);
        TempDataDir dir;
        // An old file exists in each row, so success has to overwrite it and failure has to leave
        // it byte for byte.
        dir.writeFile(QStringLiteral("channels.dat"), OldChannelFile);
        RecordingProgress progress;
        m_transport->setProgressDisplay(&progress);
        m_server->enqueue(reply);

        const bool result = m_transport->downloadToFile(
            238, url("/scripts/tv/get3.php?adult=0"), dir.filePath(QStringLiteral("channels.dat")));
        QCOMPARE(result, succeeds);
        QCOMPARE(m_server->lastRequest().target, QByteArrayLiteral("/scripts/tv/get3.php?adult=0"));
        QCOMPARE(m_server->lastRequest().header("User-Agent"), QByteArrayLiteral("TELVORAN"));
        QCOMPARE(progress.maximum, 238);
        QCOMPARE(progress.begun, 1);
        // end() has to follow begin() on failure too, or a display would never learn that the
        // download is over.
        QCOMPARE(progress.ended, 1);
        if (succeeds) {
            QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), reply.body);
            QVERIFY(m_prompt.messages.isEmpty());
        } else {
            QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), OldChannelFile);
            QCOMPARE(m_prompt.messages.size(), 1);
            QCOMPARE(m_prompt.messages[0].icon, MessageIcon::Warning);
            QCOMPARE(m_prompt.messages[0].title, QByteArrayLiteral("Warning!"));
            QCOMPARE(m_prompt.messages[0].text, QByteArrayLiteral("Contact with server failed..."));
        }
        // No half-written file is left beside the real one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("channels.dat") });
    }

    void downloadFromUnreachableServerKeepsTheOldFile()
    {
        TempDataDir dir;
        dir.writeFile(QStringLiteral("channels.dat"), OldChannelFile);
        RecordingProgress progress;
        m_transport->setProgressDisplay(&progress);
        QVERIFY(!m_transport->downloadToFile(238, "http://" + unreachableHost() + "/scripts/tv/get3.php",
            dir.filePath(QStringLiteral("channels.dat"))));
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), OldChannelFile);
        QCOMPARE(m_prompt.messages.size(), 1);
        QCOMPARE(m_prompt.messages[0].text, QByteArrayLiteral("Contact with server failed..."));
        QCOMPARE(progress.ended, 1);
    }

    void downloadOfALargeBodyFillsTheBarAt238000Bytes()
    {
        TempDataDir dir;
        RecordingProgress progress;
        m_transport->setProgressDisplay(&progress);
        const QByteArray body = bodyOfSize(500000);
        // Sent in pieces so that positions are reported on the way and not just once at the end.
        m_server->enqueue(TestHttpServer::slow(body, 10000, 2));
        QVERIFY(m_transport->downloadToFile(238, url("/big"), dir.filePath(QStringLiteral("channels.dat"))));
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), body);
        // The position is the byte count in thousands: it passes the maximum
        // of 238 on the way to 500, so the bar is full from 238,000 bytes on.
        QVERIFY(progress.values.size() > 10);
        // Equal neighbours are allowed, since two reports within the same thousand bytes give the
        // same position; going back is not.
        QVERIFY(std::is_sorted(progress.values.begin(), progress.values.end()));
        QVERIFY(progress.values.first() < 238);
        QCOMPARE(progress.values.last(), 500);
    }

    void downloadIntoAFileThatCannotBeCreated()
    {
        TempDataDir dir;
        // A directory with the target's name blocks the file even for a user who may write
        // everywhere, where taking away write permission would not.
        QVERIFY(QDir(dir.path()).mkdir(dir.filePath(QStringLiteral("channels.dat"))));
        RecordingProgress progress;
        m_transport->setProgressDisplay(&progress);
        // The answer is a complete list, so only the file can fail, and the box has to say so
        // instead of blaming the server.
        m_server->enqueue(TestHttpServer::ok("1|One|mms://a|300|mp||Peru|News||0|0|0|0|0|0|0\n"));
        QVERIFY(!m_transport->downloadToFile(
            238, url("/scripts/tv/get3.php"), dir.filePath(QStringLiteral("channels.dat"))));
        QCOMPARE(m_prompt.messages.size(), 1);
        QCOMPARE(m_prompt.messages[0].title, QByteArrayLiteral("Warning!"));
        QCOMPARE(m_prompt.messages[0].text, QByteArrayLiteral("Couldn't create file..."));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("channels.dat"))).isDir());
        QCOMPARE(progress.ended, 1);
    }

    // The whole list arrives, but the disk is full (the kernel refuses the
    // bytes past a few, as on a full disk): the old list stays.
    void downloadOntoAFullDiskKeepsTheOldFile()
    {
        TempDataDir dir;
        dir.writeFile(QStringLiteral("channels.dat"), OldChannelFile);
        m_server->enqueue(TestHttpServer::ok(bodyOfSize(3000)));
        // Starts as true so that the check after the block passes only if the call returned false.
        bool downloaded = true;
        {
            // The limit object lives just for the download and is destroyed before the folder is
            // read back. With 16 bytes allowed, a body of 3000 cannot be written whole.
            const FileSizeLimit fullDisk(16);
            QVERIFY(fullDisk.isActive());
            downloaded = m_transport->downloadToFile(
                238, url("/scripts/tv/get3.php"), dir.filePath(QStringLiteral("channels.dat")));
        }
        QVERIFY(!downloaded);
        QCOMPARE(m_prompt.messages.size(), 1);
        QCOMPARE(m_prompt.messages[0].text, QByteArrayLiteral("Couldn't create file..."));
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), OldChannelFile);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("channels.dat") });
    }

    void transportDestroyedDuringARequest()
    {
        TempDataDir dir;
        dir.writeFile(QStringLiteral("channels.dat"), OldChannelFile);
        RecordingProgress progress;
        m_transport->setProgressDisplay(&progress);
        m_server->enqueue(
            TestHttpServer::stallInBody("1|One|mms://a|300|mp||Peru|News||0|0|0|0|0|0|0\n", 10));
        // The default timeout replaces the short one, so that the request ends through the
        // destruction after 100 ms and not through a timeout.
        m_transport->setTransferTimeout(HttpTransport::DefaultTransferTimeout);
        // Serves only to start the call: once that returns, this pointer dangles and m_transport
        // is null.
        HttpTransport* transport = m_transport.get();
        // The timer fires in the event loop that runs inside downloadToFile(), so the transport is
        // deleted while its own method is on the stack. From then on the method must not touch its
        // members, yet it still has to return false.
        QTimer::singleShot(100, this, [this] { m_transport.reset(); });
        QVERIFY(!transport->downloadToFile(
            238, url("/scripts/tv/get3.php"), dir.filePath(QStringLiteral("channels.dat"))));
        QVERIFY(!m_transport);
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), OldChannelFile);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("channels.dat") });
        QCOMPARE(progress.ended, 1);
        QVERIFY(m_prompt.messages.isEmpty());
    }

    void systemProxy_data()
    {
        QTest::addColumn<bool>("bypassed");
        QTest::newRow("http_proxy carries the request") << false;
        QTest::newRow("no_proxy names the host") << true;
    }
    void systemProxy()
    {
        QFETCH(bool, bypassed);
        TestHttpServer proxy;
        QVERIFY(proxy.listen());
        proxy.enqueue(TestHttpServer::ok("through the proxy"));
        m_server->enqueue(TestHttpServer::ok("direct"));
        // Set after init() has built the transport, so the proxy has to be looked up when a
        // request is made, not in the constructor.
        qputenv("http_proxy", "http://" + proxy.hostAndPort());
        if (bypassed)
            qputenv("no_proxy", "127.0.0.1");

        // Through the proxy, the host name never needs to resolve.
        const QByteArray target = bypassed
            ? url("/scripts/tv/get3.php?adult=0")
            : QByteArrayLiteral("http://tvarchive.invalid/scripts/tv/get3.php?adult=0");
        const QByteArray answer = m_transport->httpGetText(target);
        m_transport->httpPostForm(bypassed ? m_server->hostAndPort() : QByteArrayLiteral("tvarchive.invalid"),
            "/scripts/tv/rate.php", "id=5&rating=2");
        // Unset before the checks: a failing QCOMPARE leaves the function at once, and the tests
        // that follow would inherit the proxy.
        qunsetenv("http_proxy");
        qunsetenv("no_proxy");

        if (bypassed) {
            QCOMPARE(answer, QByteArrayLiteral("direct"));
            QCOMPARE(proxy.requests().size(), 0);
            QCOMPARE(m_server->requests().size(), 2);
        } else {
            QCOMPARE(answer, QByteArrayLiteral("through the proxy"));
            QCOMPARE(proxy.requests().size(), 2);
            // A request to a proxy names the full URL in its request line, where a direct one
            // names only the path.
            QCOMPARE(proxy.requests()[0].target,
                QByteArrayLiteral("http://tvarchive.invalid/scripts/tv/get3.php?adult=0"));
            QCOMPARE(proxy.requests()[0].header("User-Agent"), QByteArrayLiteral("TELVORAN"));
            QCOMPARE(proxy.requests()[1].method, QByteArrayLiteral("POST"));
            QCOMPARE(proxy.requests()[1].target,
                QByteArrayLiteral("http://tvarchive.invalid/scripts/tv/rate.php"));
            QCOMPARE(proxy.requests()[1].body, QByteArrayLiteral("id=5&rating=2"));
            QCOMPARE(m_server->requests().size(), 0);
        }
    }
};

// The main function without a GUI still creates a QCoreApplication, whose event loop the sockets
// and timers need.
QTEST_GUILESS_MAIN(TestHttpTransport)
#include "test_httptransport.moc"
