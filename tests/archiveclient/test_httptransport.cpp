// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiveclient/HttpTransport.h"
#include "i18n/UiText.h"

#include "RecordingProgress.h"
#include "ScriptedPrompt.h"
#include "FileSizeLimit.h"
#include "TempDataDir.h"
#include "TestHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTest>

#include <optional>

// Runs an HttpTransport against a scripted TestHttpServer and checks what reaches that server, the
// message boxes, the progress display and the files on disk. A test queues its replies first, then
// starts a request through one of the waiting helpers or straight on the transport, and spins the
// event loop until the continuation has run. A fresh server, network manager and transport stand
// ready for every data row and are taken down after it. Much of the suite guards one rule: a
// download that fails, is cut short, cancelled or refused leaves the earlier file byte for byte as
// it was.
Q_DECLARE_METATYPE(TestHttpServer::Reply)
Q_DECLARE_METATYPE(HttpTransport::Wholeness)

namespace {
// Replies that are slow on purpose must keep their gaps below this. Those used here pause between
// 2 and 100 ms, so only a real stall reaches 400 ms.
constexpr int ShortTimeout = 400; // stands in for the 30 seconds, so that stalls end quickly
// An upper bound, not a delay: qWaitFor returns as soon as its condition holds, so only a request
// that hangs costs the full 20 seconds.
constexpr int RequestWait = 20000; // how long a test waits for a request that must end
// 1 TiB, far above the largest body used here, so the byte limit never decides the outcome where
// this is passed. The shift is done in qint64 because 40 places do not fit a 32-bit int.
constexpr qint64 AnyLength = qint64(1) << 40;

// Stands in the data directory before a download. No queued reply has this content, so reading it
// back unchanged shows that nothing was written over it.
const QByteArray OldChannelFile = QByteArrayLiteral("\x01\x02old scrambled catalogue\xff");

// The real catalogue, as the archive sends it.
QByteArray realList()
{
    // A catalogue that cannot be opened gives an empty list. The size check in
    // cutOffListsNeverReplaceTheFile_data turns that into a failure there, instead of rows that
    // cut nothing.
    QFile file(QStringLiteral(TELVORAN_CATALOGUE));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The position just after line `lines` of `text`.
qsizetype afterLine(const QByteArray& text, int lines)
{
    qsizetype end = 0;
    // For "a\nbb\n" and 2 lines, end goes 0, 2, 5. The text must hold at least `lines` line ends:
    // a search that finds none gives -1, which puts end back to 0 and counts from the start again.
    for (int i = 0; i < lines; ++i)
        end = text.indexOf('\n', end) + 1;
    return end;
}

// Frames a body in HTTP chunked coding. "abcde" in chunks of 2 becomes 2 CRLF ab CRLF, 2 CRLF cd
// CRLF, 1 CRLF e CRLF and then the closing chunk. chunkSize must be above zero, or the loop would
// never move on.
QByteArray chunked(const QByteArray& body, qsizetype chunkSize)
{
    QByteArray out;
    for (qsizetype i = 0; i < body.size(); i += chunkSize) {
        // mid stops at the end of the body, so the last chunk may be shorter; the size line is
        // therefore taken from the chunk and not from chunkSize.
        const QByteArray chunk = body.mid(i, chunkSize);
        // Chunk sizes are hexadecimal on the wire: 4096 is written as 1000, and 65536 as 10000.
        out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    // The chunk of size zero is the only sign that the body is complete. The tests for cut lists
    // take exactly these five bytes away again.
    return out + "0\r\n\r\n";
}

// Builds the value of a Repr-Digest header: the algorithm, then the hash in base64 between colons.
// It speaks for whatever bytes it is given, so a caller can vouch for the plain list, the packed
// one, or a list other than the one it sends.
QByteArray reprDigest(const QByteArray& body)
{
    return "sha-256=:" + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toBase64() + ":";
}

// The same size always gives the same bytes, so a test can compare what arrived with what was
// sent. Size 28 gives the alphabet followed by "ab"; there are no line ends in it.
QByteArray bodyOfSize(qsizetype size)
{
    // The array starts with undefined content, which is fine only because the loop below writes
    // every byte.
    QByteArray body(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        body[i] = char('a' + i % 26);
    return body;
}
}

// QtTest runs the private slots as tests, and a slot whose name ends in _data fills the table for
// the slot named before that ending. getText and download exist twice: the overloads with
// parameters are helpers that wait for a request, those without are tests. The helpers stay
// outside the slots section so that they are not taken for tests.
class TestHttpTransport : public QObject
{
    Q_OBJECT

    UiText m_texts;
    // Lives through the whole run, unlike the objects below, so init has to clear the messages
    // that the previous test left in it.
    ScriptedPrompt m_prompt;
    std::unique_ptr<TestHttpServer> m_server;
    // A QObject cannot be copied, so the transport works on this very manager, which has to stay
    // alive until the transport is gone.
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<HttpTransport> m_transport;
    // Outlives the transport, which may still show a download when a test fails.
    std::unique_ptr<RecordingProgress> m_progress;

    // Call this once in a test, after init and before the download starts: a second call destroys
    // the first display before the transport is told of the new one. The reference holds until
    // cleanup. Tests that never call it run without a display.
    RecordingProgress& recordProgress()
    {
        m_progress = std::make_unique<RecordingProgress>();
        m_transport->setProgressDisplay(m_progress.get());
        return *m_progress;
    }

    // The three requests, each waited for; false or nothing when it never ended.
    bool post(const QByteArray& host, const QByteArray& path, const QByteArray& body)
    {
        // Tells only that the request ended. The continuation gets no result, so a failed post
        // looks like an answered one here, and tests tell them apart by the message boxes.
        bool answered = false;
        // The fixture itself is the context object. It outlives every request, so a continuation
        // is never dropped for want of its context, which is the case that
        // continuationOfAContextThatIsGoneIsDropped sets up on purpose.
        m_transport->httpPostForm(host, path, body, this, [&answered] { answered = true; });
        return QTest::qWaitFor([&answered] { return answered; }, RequestWait);
    }
    std::optional<QByteArray> getText(const QByteArray& address)
    {
        // Nothing and an empty text mean different things: nothing is a request that never ended,
        // an empty text is one that ended without a usable answer. Tests compare the whole
        // optional to keep the two apart.
        std::optional<QByteArray> text;
        m_transport->httpGetText(address, this, [&text](const QByteArray& received) { text = received; });
        if (!QTest::qWaitFor([&text] { return text.has_value(); }, RequestWait))
            return std::nullopt;
        return text;
    }
    std::optional<bool> download(
        int progressMaximum, const QByteArray& address, const QString& fileName, qint64 byteLimit = AnyLength)
    {
        // Three outcomes: nothing when the request never ended, false when it failed, true when
        // the file was saved. As a bare condition, an optional that holds false counts as true, so
        // tests compare with std::optional<bool>(false).
        std::optional<bool> saved;
        m_transport->downloadToFile(
            progressMaximum, address, fileName, byteLimit, this, [&saved](bool result) { saved = result; });
        if (!QTest::qWaitFor([&saved] { return saved.has_value(); }, RequestWait))
            return std::nullopt;
        return saved;
    }

    // The port belongs to the server that init has just started, so an address must be built
    // inside the test that uses it.
    QByteArray url(const QByteArray& path) const { return "http://" + m_server->hostAndPort() + path; }
    static QByteArray unreachableHost()
    {
        // Loopback, so the attempt fails within this machine, without a name lookup or an outside
        // network.
        return "127.0.0.1:" + QByteArray::number(TestHttpServer::closedPort());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The tests decide about proxies themselves, whatever the machine says.
        qunsetenv("http_proxy");
        // Both spellings are cleared, since programs differ in which one they read. systemProxy
        // relies on this clean start when it sets the lower-case ones itself.
        qunsetenv("HTTP_PROXY");
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
        // The tests compare these default texts word for word, "Message from server" and "Contact
        // with server failed..." among them, so changing a default means changing the tests too.
        m_texts.fillDefaults();
    }
    void init()
    {
        m_prompt.messages.clear();
        m_server = std::make_unique<TestHttpServer>();
        // When this check fails, QtTest skips the test itself, so no test body meets a transport
        // that was never made.
        QVERIFY(m_server->listen());
        m_network = std::make_unique<QNetworkAccessManager>();
        m_transport = std::make_unique<HttpTransport>(*m_network, m_prompt, m_texts);
        // Short for every test. Those that need a stalled request to stay open put
        // DefaultTransferTimeout back before they start it.
        m_transport->setTransferTimeout(ShortTimeout);
    }
    void cleanup()
    {
        // The order matters: the transport goes first, as it may still use the display and the
        // manager. Left to member destruction, m_progress would go before m_transport, being
        // declared after it.
        m_transport.reset();
        m_progress.reset();
        m_network.reset();
        m_server.reset();
    }

    void formPost_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::addColumn<QByteArray>("shown"); // the message box text; empty: no box
        QTest::newRow("empty answer shows nothing") << TestHttpServer::ok({}) << QByteArray();
        QTest::newRow("answer OK is shown") << TestHttpServer::ok("OK") << QByteArrayLiteral("OK");
        QTest::newRow("error page is shown like any answer")
            << TestHttpServer::status(404, "No such script") << QByteArrayLiteral("No such script");
        // The continuation still has to run, after the 400 ms stall timeout; the row expects
        // silence towards the user, not a request that hangs.
        QTest::newRow("server that never answers shows nothing")
            << TestHttpServer::noAnswer() << QByteArray();
        // The number is how many bytes are sent before the silence: 6 of the 20 leave "Thanks",
        // and the stall that follows does not throw them away.
        QTest::newRow("answer that stalls shows the part received")
            << TestHttpServer::stallInBody("Thanks for your vote", 6) << QByteArrayLiteral("Thanks");
        // A lone \xe9 is not valid UTF-8, so this row also shows that the answer reaches the box
        // byte for byte, without a conversion on the way.
        QTest::newRow("plain bytes, not markup")
            << TestHttpServer::ok("<b>x</b>\xe9") << QByteArrayLiteral("<b>x</b>\xe9");
    }
    void formPost()
    {
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(QByteArray, shown);
        m_server->enqueue(reply);
        QVERIFY(post(m_server->hostAndPort(), "/scripts/tv/rate.php", "id=123&rating=-4"));

        // Exactly one request, also for a server that stays silent or stalls: a form is not sent a
        // second time.
        QCOMPARE(m_server->requests().size(), 1);
        const TestHttpServer::Request request = m_server->lastRequest();
        QCOMPARE(request.method, QByteArrayLiteral("POST"));
        QCOMPARE(request.target, QByteArrayLiteral("/scripts/tv/rate.php"));
        QCOMPARE(request.body, QByteArrayLiteral("id=123&rating=-4"));
        QCOMPARE(request.header("User-Agent"), QByteArrayLiteral("TELVORAN"));
        // Counted as well as read, because a header sent twice could still read correctly.
        QCOMPARE(request.headerCount("Content-Type"), 1);
        QCOMPARE(request.header("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded"));

        // An empty column stands for no box at all, which is stricter than a box with an empty
        // text.
        if (shown.isEmpty()) {
            QVERIFY(m_prompt.messages.isEmpty());
        } else {
            QCOMPARE(m_prompt.messages.size(), 1);
            QCOMPARE(m_prompt.messages[0].icon, MessageIcon::Information);
            QCOMPARE(m_prompt.messages[0].title, QByteArrayLiteral("Message from server"));
            QCOMPARE(m_prompt.messages[0].text, shown);
        }
    }

    void formPostToUnreachableHostShowsNothing()
    {
        // The helper must return true: the continuation runs even though no connection was ever
        // made.
        QVERIFY(post(unreachableHost(), "/scripts/tv/flag.php", "id=1&flag=spam"));
        QVERIFY(m_prompt.messages.isEmpty());
    }

    void longAnswerIsCutToItsFirst64KiB()
    {
        // 204,800 bytes, well over the 65,536 that may be shown, so the cut really happens.
        // Comparing with left() afterwards shows that the beginning is kept and not some later
        // part.
        const QByteArray answer = bodyOfSize(200 * 1024);
        m_server->enqueue(TestHttpServer::ok(answer));
        QVERIFY(post(m_server->hostAndPort(), "/scripts/tv/submit.php", "name=x"));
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
        // Differs from a form post, where the page of an error status is shown: here the body of a
        // 404 or 500 is dropped and the text is empty.
        QTest::newRow("404 page is no answer")
            << TestHttpServer::status(404, "<html>Not found</html>") << QByteArray();
        QTest::newRow("500 page is no answer") << TestHttpServer::status(500, "oops") << QByteArray();
        // The connection closes after 3 of the 8 bytes, and the caller gets those 3 with no sign
        // of the failure. Callers of httpGetText must therefore judge for themselves whether a
        // text is complete.
        QTest::newRow("break-off gives the part received")
            << TestHttpServer::breakOff("abcdefgh", 3) << QByteArrayLiteral("abc");
        QTest::newRow("stall gives the part received")
            << TestHttpServer::stallInBody("abcdefgh", 5) << QByteArrayLiteral("abcde");
        QTest::newRow("no answer at all") << TestHttpServer::noAnswer() << QByteArray();
        // Two bytes every 20 ms: five pieces, each gap far below the stall timeout. The timeout
        // has to start anew with each piece and not run over the whole answer.
        QTest::newRow("slow answer arrives whole")
            << TestHttpServer::slow("0123456789", 2, 20) << QByteArrayLiteral("0123456789");
    }
    void getText()
    {
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(QByteArray, expected);
        m_server->enqueue(reply);
        QCOMPARE(getText(url("/updates/telvoran_beta/version.txt")), std::optional<QByteArray>(expected));
        QCOMPARE(m_server->lastRequest().method, QByteArrayLiteral("GET"));
        QCOMPARE(m_server->lastRequest().target, QByteArrayLiteral("/updates/telvoran_beta/version.txt"));
        QCOMPARE(m_server->lastRequest().header("User-Agent"), QByteArrayLiteral("TELVORAN"));
        // A text request never opens a box, not even in the rows where it fails.
        QVERIFY(m_prompt.messages.isEmpty());
    }

    void getTextFromUnreachableHostIsEmpty()
    {
        // The refused request still ends, with an empty text and not with nothing.
        QCOMPARE(getText("http://" + unreachableHost() + "/x"), std::optional<QByteArray>(QByteArray()));
    }

    void answersNeverComeFromACache()
    {
        // Two different replies for the same address: a cached answer would give "first" twice and
        // leave the server with a single request.
        m_server->enqueue(TestHttpServer::ok("first"));
        m_server->enqueue(TestHttpServer::ok("second"));
        QCOMPARE(getText(url("/scripts/tv/get_updates.php?channel=57")), std::optional<QByteArray>("first"));
        QCOMPARE(getText(url("/scripts/tv/get_updates.php?channel=57")), std::optional<QByteArray>("second"));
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
        // An earlier file is in place for every row, so a success shows that it is replaced and a
        // failure that it is kept.
        dir.writeFile(QStringLiteral("channels.dat"), OldChannelFile);
        RecordingProgress& progress = recordProgress();
        m_server->enqueue(reply);

        const std::optional<bool> result = download(
            238, url("/scripts/tv/get3.php?adult=0"), dir.filePath(QStringLiteral("channels.dat")));
        QCOMPARE(result, std::optional<bool>(succeeds));
        QCOMPARE(m_server->lastRequest().target, QByteArrayLiteral("/scripts/tv/get3.php?adult=0"));
        QCOMPARE(m_server->lastRequest().header("User-Agent"), QByteArrayLiteral("TELVORAN"));
        QCOMPARE(progress.maximum, 238);
        // The display is opened and closed exactly once whatever the outcome. A failed download
        // that left it open would show here.
        QCOMPARE(progress.begun, 1);
        QCOMPARE(progress.ended, 1);
        if (succeeds) {
            QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), reply.body);
            QVERIFY(m_prompt.messages.isEmpty());
        } else {
            // Every failure, whether an error status, a break-off, a stall or silence, looks the
            // same to the user: the old file, and one warning with the same text.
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
        RecordingProgress& progress = recordProgress();
        // No answer ever comes, not even a status, and yet the download reports false, warns once
        // and closes the display.
        QCOMPARE(download(238, "http://" + unreachableHost() + "/scripts/tv/get3.php",
                     dir.filePath(QStringLiteral("channels.dat"))),
            std::optional<bool>(false));
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), OldChannelFile);
        QCOMPARE(m_prompt.messages.size(), 1);
        QCOMPARE(m_prompt.messages[0].text, QByteArrayLiteral("Contact with server failed..."));
        QCOMPARE(progress.ended, 1);
    }

    void downloadOfALargeBodyFillsTheBarAt238000Bytes()
    {
        TempDataDir dir;
        RecordingProgress& progress = recordProgress();
        const QByteArray body = bodyOfSize(500000);
        // Fifty pieces of 10,000 bytes, so the position moves many times. The check for more than
        // 10 values leaves room for pieces that arrive together.
        m_server->enqueue(TestHttpServer::slow(body, 10000, 2));
        QCOMPARE(download(238, url("/big"), dir.filePath(QStringLiteral("channels.dat"))),
            std::optional<bool>(true));
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), body);
        // The position is the byte count in thousands: it passes the maximum
        // of 238 on the way to 500, so the bar is full from 238,000 bytes on.
        QVERIFY(progress.values.size() > 10);
        // The position may stand still but must not go back.
        QVERIFY(std::is_sorted(progress.values.begin(), progress.values.end()));
        QVERIFY(progress.values.first() < 238);
        // 500,000 bytes in thousands. The value is passed on as it is and not capped at the
        // maximum of 238.
        QCOMPARE(progress.values.last(), 500);
    }

    void downloadIntoAFileThatCannotBeCreated()
    {
        TempDataDir dir;
        // A directory of the same name blocks the file whatever rights the tests run with, which a
        // write-protected file would not do for an administrator.
        QVERIFY(QDir(dir.path()).mkdir(dir.filePath(QStringLiteral("channels.dat"))));
        RecordingProgress& progress = recordProgress();
        m_server->enqueue(TestHttpServer::ok("1|One|mms://a|300|mp||Peru|News||0|0|0|0|0|0|0\n"));
        QCOMPARE(download(238, url("/scripts/tv/get3.php"), dir.filePath(QStringLiteral("channels.dat"))),
            std::optional<bool>(false));
        QCOMPARE(m_prompt.messages.size(), 1);
        QCOMPARE(m_prompt.messages[0].title, QByteArrayLiteral("Warning!"));
        // The server did its part, so the text blames the file and not the contact with the
        // server.
        QCOMPARE(m_prompt.messages[0].text, QByteArrayLiteral("Couldn't create file..."));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("channels.dat"))).isDir());
        QCOMPARE(progress.ended, 1);
    }

    // The whole list arrives, but the disk is full (the kernel refuses the
    // bytes past a few, as on a full disk): the old list stays.
    void downloadOntoAFullDiskKeepsTheOldFile()
    {
        TempDataDir dir;
        // Has to be written before the limit is in force: these 26 bytes would not fit into 16
        // either.
        dir.writeFile(QStringLiteral("channels.dat"), OldChannelFile);
        m_server->enqueue(TestHttpServer::ok(bodyOfSize(3000)));
        std::optional<bool> downloaded;
        {
            // The block confines the limit to the download. The checks after it, which may write
            // output of their own, run without it.
            const FileSizeLimit fullDisk(16);
            // Without a working limit the download would succeed and the transport would seem to
            // be at fault; this names the real cause.
            QVERIFY(fullDisk.isActive());
            downloaded
                = download(238, url("/scripts/tv/get3.php"), dir.filePath(QStringLiteral("channels.dat")));
        }
        QCOMPARE(downloaded, std::optional<bool>(false));
        QCOMPARE(m_prompt.messages.size(), 1);
        QCOMPARE(m_prompt.messages[0].text, QByteArrayLiteral("Couldn't create file..."));
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), OldChannelFile);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("channels.dat") });
    }

    void transportDestroyedDuringARequest()
    {
        TempDataDir dir;
        dir.writeFile(QStringLiteral("channels.dat"), OldChannelFile);
        RecordingProgress& progress = recordProgress();
        m_server->enqueue(
            TestHttpServer::stallInBody("1|One|mms://a|300|mp||Peru|News||0|0|0|0|0|0|0\n", 10));
        // With the short timeout the stall might end the request by itself, and the test would no
        // longer be about destruction.
        m_transport->setTransferTimeout(HttpTransport::DefaultTransferTimeout);
        std::optional<bool> saved;
        m_transport->downloadToFile(238, url("/scripts/tv/get3.php"),
            dir.filePath(QStringLiteral("channels.dat")), AnyLength, this,
            [&saved](bool result) { saved = result; });
        // Waiting for a first position makes sure that the destructor meets a half-written
        // download, the case in which it has something to clear away.
        QTRY_VERIFY(!progress.values.isEmpty()); // the first bytes are being written
        // The transport goes away and takes the request with it: nothing is
        // reported, not even a failure.
        m_transport.reset();
        QVERIFY(!saved);
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), OldChannelFile);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("channels.dat") });
        // The destructor closes the display, which is still alive because cleanup releases it only
        // after the transport.
        QCOMPARE(progress.ended, 1);
        QVERIFY(m_prompt.messages.isEmpty());
    }

    // However steadily a server dribbles its answer, a request ends at its
    // deadline; the stall timeout alone would wait for ever.
    void deadlineEndsADribblingAnswer_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("form post") << QStringLiteral("post");
        QTest::newRow("text") << QStringLiteral("text");
        QTest::newRow("download") << QStringLiteral("download");
    }
    void deadlineEndsADribblingAnswer()
    {
        QFETCH(QString, request);
        TempDataDir dir;
        dir.writeFile(QStringLiteral("channels.dat"), OldChannelFile);
        // A byte every 100 ms never trips the 400 ms stall timeout, and the
        // whole answer would take a minute.
        m_server->enqueue(TestHttpServer::slow(bodyOfSize(600), 1, 100));
        // Both deadlines are shortened, since the row decides whether a download or one of the
        // other requests runs.
        m_transport->setRequestDeadline(1000);
        m_transport->setDownloadDeadline(1000);
        QElapsedTimer clock;
        clock.start();
        if (request == QLatin1String("post")) {
            QVERIFY(post(m_server->hostAndPort(), "/scripts/tv/rate.php", "id=1&rating=2"));
        } else if (request == QLatin1String("text")) {
            // Only the end of the request matters here: the text may be the part received so far,
            // and its content is left unchecked.
            QVERIFY(getText(url("/updates/telvoran_beta/version.txt")));
        } else {
            QCOMPARE(download(238, url("/scripts/tv/get3.php"), dir.filePath(QStringLiteral("channels.dat"))),
                std::optional<bool>(false));
            QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), OldChannelFile);
            QCOMPARE(m_prompt.lastText(), QByteArrayLiteral("Contact with server failed..."));
        }
        // The deadline is 1 second and the whole answer would take 600 times 100 ms, or 60
        // seconds. Anything under 15 seconds shows that the deadline ended the request, with ample
        // room for a slow machine.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    }

    void cancelledDownloadKeepsTheOldFileAndSaysNothing()
    {
        TempDataDir dir;
        dir.writeFile(QStringLiteral("channels.dat"), OldChannelFile);
        RecordingProgress& progress = recordProgress();
        // The long timeout leaves Cancel as the only thing that can end the stalled download
        // within the test.
        m_transport->setTransferTimeout(HttpTransport::DefaultTransferTimeout);
        m_server->enqueue(TestHttpServer::stallInBody(bodyOfSize(5000), 2500));
        std::optional<bool> saved;
        m_transport->downloadToFile(238, url("/scripts/tv/get3.php"),
            dir.filePath(QStringLiteral("channels.dat")), AnyLength, this,
            [&saved](bool result) { saved = result; });
        QTRY_VERIFY(!progress.values.isEmpty());
        progress.requestCancel(); // the user presses Cancel
        // A cancelled download still calls its continuation, with false. Shutting down or
        // destroying the transport does not, as the tests for those show.
        QTRY_VERIFY(saved.has_value());
        QCOMPARE(*saved, false);
        // Cancelling is the user's own act, so the warning that a failed download gives must not
        // appear.
        QVERIFY(m_prompt.messages.isEmpty());
        QCOMPARE(progress.ended, 1);
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), OldChannelFile);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("channels.dat") });
        QVERIFY(m_transport->isIdle());
    }

    // Closing the program: every request ends at once, nothing more is shown
    // or written, and nothing more is sent.
    void shutDownEndsEveryRequestSilently()
    {
        TempDataDir dir;
        dir.writeFile(QStringLiteral("channels.dat"), OldChannelFile);
        dir.writeFile(QStringLiteral("Update.exe"), "old program");
        RecordingProgress& progress = recordProgress();
        m_transport->setTransferTimeout(HttpTransport::DefaultTransferTimeout);
        // Replies go out in the order requests arrive: the stall to the first download, silence to
        // the post and to the text. None is queued for the second download, which must never be
        // sent.
        m_server->enqueue(TestHttpServer::stallInBody(bodyOfSize(5000), 2500));
        m_server->enqueue(TestHttpServer::noAnswer());
        m_server->enqueue(TestHttpServer::noAnswer());
        // Collects the name of every continuation that runs, so a failing check can tell which
        // request was not silent.
        QStringList continued;
        m_transport->downloadToFile(238, url("/get3.php"), dir.filePath(QStringLiteral("channels.dat")),
            AnyLength, this, [&continued](bool) { continued << QStringLiteral("download"); });
        QTRY_VERIFY(!progress.values.isEmpty()); // writing, in a file beside the old one
        m_transport->downloadToFile(1, url("/Telvoran.exe"), dir.filePath(QStringLiteral("Update.exe")),
            AnyLength, this, [&continued](bool) { continued << QStringLiteral("waiting download"); });
        m_transport->httpPostForm(m_server->hostAndPort(), "/scripts/tv/flag.php", "id=1&flag=spam", this,
            [&continued] { continued << QStringLiteral("post"); });
        m_transport->httpGetText(url("/version.txt"), this,
            [&continued](const QByteArray&) { continued << QStringLiteral("text"); });
        // The download, the post and the text: only downloads wait for each other, other requests
        // go out alongside them.
        QTRY_COMPARE(m_server->requests().size(), 3);
        // A fixed wait on purpose: the second download must NOT start while
        // the first runs, which only a stretch of time can show.
        QTest::qWait(100);
        QCOMPARE(m_server->requests().size(), 3);

        m_transport->shutDown();
        // Checked right after the call, with no turn of the event loop between, so the requests
        // must be gone when shutDown returns.
        QVERIFY(m_transport->isIdle());
        // One turn of the display: the waiting download was dropped from the queue without ever
        // opening it.
        QCOMPARE(progress.begun, 1);
        QCOMPARE(progress.ended, 1);
        // After the shut-down a new request is neither sent nor answered with its continuation, so
        // callers must not count on one.
        m_transport->httpPostForm(m_server->hostAndPort(), "/scripts/tv/rate.php", "id=1&rating=2", this,
            [&continued] { continued << QStringLiteral("later post"); });
        // A fixed wait on purpose: nothing may still come after the shut-down,
        // which only a stretch of time can show.
        QTest::qWait(300);
        QVERIFY(continued.isEmpty());
        QVERIFY(m_prompt.messages.isEmpty());
        QCOMPARE(m_server->requests().size(), 3);
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), OldChannelFile);
        QCOMPARE(dir.readFile(QStringLiteral("Update.exe")), QByteArray("old program"));
        // QDir sorts names without regard to case by default, hence "channels.dat" before
        // "Update.exe". The extra parentheses keep the comma inside the braces from splitting the
        // macro's arguments.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
            (QStringList { QStringLiteral("channels.dat"), QStringLiteral("Update.exe") }));
    }

    void continuationOfAContextThatIsGoneIsDropped()
    {
        // Thirteen bytes in four pieces, 50 ms apart, so the answer is still under way when the
        // context is destroyed.
        m_server->enqueue(TestHttpServer::slow("1.2.0|abc|412", 4, 50));
        auto context = std::make_unique<QObject>();
        bool called = false;
        m_transport->httpGetText(
            url("/version.txt"), context.get(), [&called](const QByteArray&) { called = true; });
        context.reset();
        // The request itself runs on to its end. Only once the transport is idle does an unset
        // flag show that the continuation was dropped and not merely late.
        QVERIFY(QTest::qWaitFor([this] { return m_transport->isIdle(); }, RequestWait));
        QVERIFY(!called);
    }

    // Two downloads asked for at once run one after the other, each with
    // its own turn of the progress display.
    void downloadsTakeTurns()
    {
        TempDataDir dir;
        RecordingProgress& progress = recordProgress();
        // The first answer is slow, so the second download is asked for while the first is still
        // running.
        m_server->enqueue(TestHttpServer::slow("first file\n", 2, 20));
        m_server->enqueue(TestHttpServer::ok("second file\n"));
        QList<bool> results;
        m_transport->downloadToFile(
            238, url("/first"), dir.filePath(QStringLiteral("first.dat")), AnyLength, this, [&](bool saved) {
                // When the first end is told, the second request must not have left yet. A failed
                // check returns from the lambda before the result is added, so the wait for two
                // results fails as well.
                QCOMPARE(m_server->requests().size(), 1);
                results << saved;
            });
        m_transport->downloadToFile(1, url("/second"), dir.filePath(QStringLiteral("second.dat")), AnyLength,
            this, [&results](bool saved) { results << saved; });
        QTRY_COMPARE(results.size(), 2);
        QCOMPARE(results, (QList<bool> { true, true }));
        QCOMPARE(dir.readFile(QStringLiteral("first.dat")), QByteArray("first file\n"));
        QCOMPARE(dir.readFile(QStringLiteral("second.dat")), QByteArray("second file\n"));
        QCOMPARE(progress.begun, 2);
        QCOMPARE(progress.ended, 2);
        // The value of the second turn: each download sets its own maximum when it gets the
        // display.
        QCOMPARE(progress.maximum, 1);
    }

    // A second download that belongs to the first (the details of a list)
    // runs in the same progress window, asked for only once the first one's
    // answer is in; the first one's end is told after the second one's. A
    // quiet one fails without a word; a Cancel in the second part leaves
    // the first part's file.
    void followUpRunsInTheSameWindow_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("second");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("secondSaved");
        QTest::newRow("both arrive") << TestHttpServer::ok("second\n") << false << true;
        QTest::newRow("the second is not there") << TestHttpServer::status(404, "no") << false << false;
        QTest::newRow("the second is cut short")
            << TestHttpServer::breakOff(bodyOfSize(5000), 100) << false << false;
        QTest::newRow("the user cancels the second")
            << TestHttpServer::stallInBody(bodyOfSize(5000), 2500) << true << false;
    }
    void followUpRunsInTheSameWindow()
    {
        QFETCH(TestHttpServer::Reply, second);
        QFETCH(bool, cancel);
        QFETCH(bool, secondSaved);
        TempDataDir dir;
        RecordingProgress& progress = recordProgress();
        // A row that cancels needs the stall to last until Cancel is pressed; the other rows keep
        // the short timeout.
        m_transport->setTransferTimeout(cancel ? HttpTransport::DefaultTransferTimeout : ShortTimeout);
        TestHttpServer::Reply first = TestHttpServer::ok("first\n");
        // Goes into the reply's header block as it stands, so it has to bring its own line end.
        first.extraHeaders = "Link: </second>; rel=\"describedby\"\r\n";
        // Replies are tied to a path here, so each request gets the one meant for it whatever the
        // order of arrival.
        m_server->enqueueFor("/first", first);
        m_server->enqueueFor("/second", second);
        QList<QByteArray> ends;
        HttpTransport::DownloadOptions options;
        // Called with the first download's result; returning nothing means that no second one
        // follows. It captures local variables by reference, which works because the test waits
        // for both ends before it returns.
        options.followUp = [&](const HttpTransport::DownloadResult& result) {
            std::optional<HttpTransport::FollowUp> next;
            // The link must arrive exactly as sent. Otherwise there is no follow-up, only one end
            // is told, and the wait for two ends fails.
            if (result.link != "</second>; rel=\"describedby\"")
                return next;
            next.emplace();
            next->url = url("/second");
            next->fileName = dir.filePath(QStringLiteral("second.dat"));
            next->byteLimit = AnyLength;
            // Quiet is what keeps the 404 and the cut answer from opening a box; the check for no
            // messages at the end depends on it.
            next->options.quiet = true;
            next->options.wholeness = HttpTransport::Wholeness::Proven;
            next->done = [&ends](const HttpTransport::DownloadResult& r) {
                ends << (r.saved ? "second saved" : "second not");
            };
            return next;
        };
        m_transport->download(
            238, url("/first"), dir.filePath(QStringLiteral("first.dat")), AnyLength, this,
            [&ends](
                const HttpTransport::DownloadResult& r) { ends << (r.saved ? "first saved" : "first not"); },
            options);
        if (cancel) {
            // Two requests and two positions mean that bytes of the second file have come in, so
            // Cancel falls into the second part and not the first.
            QTRY_VERIFY(m_server->requests().size() == 2 && progress.values.size() >= 2);
            progress.requestCancel();
        }
        QTRY_COMPARE(ends.size(), 2);
        // The order is part of the contract: the first download is told as saved even when the
        // second failed, but only after the second one's end.
        QCOMPARE(ends, (QList<QByteArray> { secondSaved ? "second saved" : "second not", "first saved" }));
        QCOMPARE(m_server->requests().size(), 2);
        // Two files but a single turn of the display, unlike downloadsTakeTurns, where independent
        // downloads open it twice.
        QCOMPARE(progress.begun, 1);
        QCOMPARE(progress.ended, 1);
        QVERIFY(m_prompt.messages.isEmpty());
        QCOMPARE(dir.readFile(QStringLiteral("first.dat")), QByteArray("first\n"));
        QCOMPARE(dir.exists(QStringLiteral("second.dat")), secondSaved);
        QVERIFY(m_transport->isIdle());
    }

    // A tag sent back: the server's 304 leaves the file and says so, without
    // a word to the user.
    void notModifiedKeepsTheFile()
    {
        TempDataDir dir;
        dir.writeFile(QStringLiteral("kept.dat"), "as before");
        TestHttpServer::Reply unchanged = TestHttpServer::status(304, {});
        m_server->enqueue(unchanged);
        HttpTransport::DownloadOptions options;
        // A weak tag with its quotes, to be sent back character for character.
        options.ifNoneMatch = "W/\"abc\"";
        std::optional<HttpTransport::DownloadResult> result;
        m_transport->download(
            1, url("/details"), dir.filePath(QStringLiteral("kept.dat")), AnyLength, this,
            [&result](const HttpTransport::DownloadResult& r) { result = r; }, options);
        QTRY_VERIFY(result.has_value());
        QVERIFY(result->notModified);
        // Neither saved nor failed: a caller has to look at notModified before it takes a false
        // `saved` for a failure.
        QVERIFY(!result->saved);
        QCOMPARE(m_server->lastRequest().header("If-None-Match"), QByteArray("W/\"abc\""));
        QCOMPARE(dir.readFile(QStringLiteral("kept.dat")), QByteArray("as before"));
        QVERIFY(m_prompt.messages.isEmpty());
    }

    // The bar runs to the length the answer announces; the maximum the
    // caller gave holds only without one.
    void downloadAnnouncesTheAnswersLength_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::addColumn<int>("announced");
        const QByteArray body = bodyOfSize(2694947);
        // 2,694,947 bytes are announced as 2695 thousands, not the 2694 that dropping the
        // remainder would give, so the last bytes still have room on the bar.
        QTest::newRow("length announced") << TestHttpServer::ok(body) << 2695;
        // -1 means that the display was never told a length, and the caller's 238 stays in force.
        QTest::newRow("no length") << TestHttpServer::unannounced(TestHttpServer::ok(body)) << -1;
        QTest::newRow("error page") << TestHttpServer::status(404, "Not found") << -1;
    }
    void downloadAnnouncesTheAnswersLength()
    {
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(int, announced);
        TempDataDir dir;
        RecordingProgress& progress = recordProgress();
        m_server->enqueue(reply);
        // Asks only that the download ended: an optional holding false passes too, which the error
        // page row needs.
        QVERIFY(download(238, url("/scripts/tv/get3.php"), dir.filePath(QStringLiteral("channels.dat"))));
        QCOMPARE(progress.maximum, 238);
        QCOMPARE(progress.announced, announced);
    }

    void downloadLongerThanItsLimitIsRefused_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        const QByteArray body = bodyOfSize(300000);
        // With a length the answer can be turned down from its headers; without one only counting
        // the bytes reveals that 300,000 exceed the 200,000 allowed. Both have to end alike.
        QTest::newRow("announced") << TestHttpServer::ok(body);
        QTest::newRow("unannounced") << TestHttpServer::unannounced(TestHttpServer::ok(body));
    }
    void downloadLongerThanItsLimitIsRefused()
    {
        QFETCH(TestHttpServer::Reply, reply);
        TempDataDir dir;
        dir.writeFile(QStringLiteral("channels.dat"), OldChannelFile);
        m_server->enqueue(reply);
        QCOMPARE(
            download(238, url("/scripts/tv/get3.php"), dir.filePath(QStringLiteral("channels.dat")), 200000),
            std::optional<bool>(false));
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), OldChannelFile);
        QCOMPARE(m_prompt.lastText(), QByteArrayLiteral("Contact with server failed..."));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("channels.dat") });
    }

    // An answer whose bytes cannot be unpacked is no answer, even with status
    // 200: the file stays. (Qt reports no error for a gzip stream that merely
    // stops early or a broken chunk; what the file holds then is for the
    // caller to judge.)
    void downloadThatCannotBeDecodedFails_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QByteArray text;
        // A fixed seed gives the same text on every run. Random letters carry about 4.7 bits each,
        // so 200,000 of them still take well over 100,000 bytes when packed, which leaves a large
        // middle to damage.
        QRandomGenerator generator(7);
        for (int i = 0; i < 200000; ++i)
            text.append(char('a' + generator.bounded(26)));
        QByteArray damaged = gzipped(text);
        // Inverts 64 bytes in the middle and leaves the head and the trailer intact, so the answer
        // starts out as a proper gzip stream.
        for (qsizetype i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i)
            damaged[i] = char(~damaged[i]);
        QTest::newRow("gzip damaged in the middle") << TestHttpServer::gzipAnswer(damaged);
        // The length of 10 has to be given: the literal contains zero bytes, and without it the
        // array would end at the first of them, after three bytes.
        QTest::newRow("garbage after a gzip head") << TestHttpServer::gzipAnswer(
            QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "this is not deflate!");
        // 100 MB of zeros in about 100 KB.
        QTest::newRow("gzip bomb") << TestHttpServer::gzipAnswer(gzipped(QByteArray(1024 * 1024, '\0'), 100));
    }
    void downloadThatCannotBeDecodedFails()
    {
        QFETCH(TestHttpServer::Reply, reply);
        TempDataDir dir;
        dir.writeFile(QStringLiteral("channels.dat"), OldChannelFile);
        m_server->enqueue(reply);
        // The limit is AnyLength here, so it is not the byte limit that turns down the 100 MB row.
        QCOMPARE(download(238, url("/scripts/tv/get3.php"), dir.filePath(QStringLiteral("channels.dat"))),
            std::optional<bool>(false));
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), OldChannelFile);
        QCOMPARE(m_prompt.lastText(), QByteArrayLiteral("Contact with server failed..."));
    }

    // A list replaces the file only when its end is proven, whatever its
    // packing and framing: every cut below leaves the old file as it was.
    // The cuts fall where a shorter list would end, at line ends: the
    // archive's real list, plain, packed as the archive packs it, and packed
    // the way a streaming server packs it, flushed at every line end.
    void cutOffListsNeverReplaceTheFile_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::addColumn<HttpTransport::Wholeness>("wholeness");
        QTest::addColumn<QByteArray>("saved"); // empty: refused
        const QByteArray list = realList();
        // Guards the table: with an empty or much shorter catalogue the cuts below would prove
        // little or fall outside the list.
        QVERIFY(list.size() > 2000000);
        QList<qsizetype> flushPoints;
        // With the second argument the packer flushes at every line end and notes the packed
        // position there; without it the list is packed in one go.
        const QByteArray flushed = gzippedAsServed(list, &flushPoints);
        const QByteArray oneGo = gzippedAsServed(list);
        QVERIFY(!flushed.isEmpty() && !oneGo.isEmpty());
        // Left open on purpose: each builder below adds its own framing headers and the blank line
        // that ends the head.
        const QByteArray plainHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
        const QByteArray gzipHead = plainHead + "Content-Encoding: gzip\r\n";
        const auto withLength = [](const QByteArray& head, const QByteArray& body, qsizetype cut) {
            // Always announces the full size and sends only the first `cut` bytes, so a cut equal
            // to the size makes a whole answer.
            return TestHttpServer::raw(head + "Content-Length: " + QByteArray::number(body.size())
                + "\r\nConnection: close\r\n\r\n" + body.first(cut));
        };
        const auto closeDelimited = [](const QByteArray& head, const QByteArray& body, qsizetype cut,
                                        const QByteArray& extra = {}) {
            // Only the closing of the connection ends this answer, so a cut one is framed just
            // like a whole one.
            return TestHttpServer::raw(head + extra + "Connection: close\r\n\r\n" + body.first(cut));
        };
        // The chunks of `body`, without the last `missing` bytes of them.
        const auto inChunks
            = [](const QByteArray& head, const QByteArray& body, qsizetype chunkSize, qsizetype missing = 0) {
                  const QByteArray framed = chunked(body, chunkSize);
                  return TestHttpServer::raw(head + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                      + framed.first(framed.size() - missing));
              };
        constexpr qsizetype LastChunk = 5; // "0\r\n\r\n"
        const HttpTransport::Wholeness proven = HttpTransport::Wholeness::Proven;
        const HttpTransport::Wholeness asSent = HttpTransport::Wholeness::AsSent;
        const QByteArray refused;
        const int lines = int(list.count('\n'));

        // Whole answers of each kind go through.
        QTest::newRow("plain, length, whole") << withLength(plainHead, list, list.size()) << proven << list;
        QTest::newRow("plain, chunked, whole") << inChunks(plainHead, list, 65536) << proven << list;
        QTest::newRow("plain, no length, digest, whole")
            << closeDelimited(plainHead, list, list.size(), "Repr-Digest: " + reprDigest(list) + "\r\n")
            << proven << list;
        QTest::newRow("archive gzip, length, whole")
            << withLength(gzipHead, oneGo, oneGo.size()) << proven << list;
        // No length and no chunks, yet proven: the gzip trailer holds a checksum and the length of
        // the unpacked text.
        QTest::newRow("archive gzip, no length, whole")
            << closeDelimited(gzipHead, oneGo, oneGo.size()) << proven << list;
        QTest::newRow("archive gzip, chunked, whole") << inChunks(gzipHead, oneGo, 4096) << proven << list;
        QTest::newRow("flushed gzip, length, whole")
            << withLength(gzipHead, flushed, flushed.size()) << proven << list;
        // A digest covers the representation as it is sent, which for a packed answer means the
        // packed bytes. A check against the unpacked list alone would refuse this row.
        QTest::newRow("archive gzip, length, digest of the packed bytes, whole")
            << withLength(gzipHead + "Repr-Digest: " + reprDigest(oneGo) + "\r\n", oneGo, oneGo.size())
            << proven << list;
        // Without a length, chunks or digest, nothing tells a whole answer
        // from a cut one: the list is refused, any other download taken.
        QTest::newRow("plain, no length, whole, must be proven")
            << closeDelimited(plainHead, list, list.size()) << proven << refused;
        QTest::newRow("plain, no length, whole, as sent")
            << closeDelimited(plainHead, list, list.size()) << asSent << list;

        // The answers the archive's list arrives in, cut.
        for (const int kept : { 1, 89, lines / 2, lines - 1 }) {
            const QByteArray at = " after line " + QByteArray::number(kept);
            const qsizetype plainCut = afterLine(list, kept);
            // The flush points count from zero, so line `kept` ends at index kept - 1. Up to there
            // the stream unpacks into that many whole lines, and nothing in the text betrays the
            // cut.
            const qsizetype packedCut = flushPoints[kept - 1];
            QTest::newRow("plain, length, cut" + at)
                << withLength(plainHead, list, plainCut) << proven << refused;
            QTest::newRow("plain, no length, cut" + at)
                << closeDelimited(plainHead, list, plainCut) << proven << refused;
            // Asked for only as sent, and still refused: a digest that is present must match even
            // when the caller demands no proof.
            QTest::newRow("plain, no length, digest, cut" + at)
                << closeDelimited(plainHead, list, plainCut, "Repr-Digest: " + reprDigest(list) + "\r\n")
                << asSent << refused;
            // Every chunk that is sent is complete; only the closing one is left out, so its
            // absence is the sole sign of the cut.
            QTest::newRow("plain, chunked, cut" + at)
                << inChunks(plainHead, list.first(plainCut), 65536, LastChunk) << proven << refused;
            // The gzip rows are refused under the milder demand too, because a packed stream
            // without its trailer is known to be incomplete.
            QTest::newRow("flushed gzip, length, cut" + at)
                << withLength(gzipHead, flushed, packedCut) << asSent << refused;
            QTest::newRow("flushed gzip, no length, cut" + at)
                << closeDelimited(gzipHead, flushed, packedCut) << asSent << refused;
            QTest::newRow("flushed gzip, chunked, cut" + at)
                << inChunks(gzipHead, flushed.first(packedCut), 4096, LastChunk) << asSent << refused;
        }
        // The probe's own cut: the archive's packed list closed after 3,908
        // of its bytes.
        QTest::newRow("archive gzip, length, cut after 3908 bytes")
            << withLength(gzipHead, oneGo, 3908) << asSent << refused;
        QTest::newRow("archive gzip, no length, cut after 3908 bytes")
            << closeDelimited(gzipHead, oneGo, 3908) << asSent << refused;
        // Every packed byte but the trailer, or half of it: the CRC and the
        // length are the proof.
        for (const int missing : { 8, 4, 1 }) {
            // The trailer is 4 bytes of checksum and 4 of length: 8 removes it all, 4 leaves the
            // checksum alone, 1 spoils just the length. The whole list has been unpacked by then
            // in each case.
            const QByteArray without = " without the last " + QByteArray::number(missing) + " bytes";
            QTest::newRow("archive gzip, no length" + without)
                << closeDelimited(gzipHead, oneGo, oneGo.size() - missing) << asSent << refused;
            QTest::newRow("flushed gzip, no length" + without)
                << closeDelimited(gzipHead, flushed, flushed.size() - missing) << asSent << refused;
        }
        // Every byte of the list but not the last chunk.
        QTest::newRow("plain, chunked, all but the last chunk")
            << inChunks(plainHead, list, 65536, LastChunk) << proven << refused;
        // A digest that does not match is no proof, whatever else is.
        QByteArray changed = list;
        changed[changed.size() / 2] = 'X';
        // The length is right and every byte arrives, but the digest belongs to a list that
        // differs in one byte, so it overrules the length.
        QTest::newRow("plain, length, wrong digest")
            << withLength(plainHead + "Repr-Digest: " + reprDigest(changed) + "\r\n", list, list.size())
            << asSent << refused;
        // A digest that cannot be read counts against the answer; it is not treated as if the
        // header were absent.
        QTest::newRow("plain, length, malformed digest")
            << withLength(plainHead + "Repr-Digest: sha-256=:not base64:\r\n", list, list.size()) << asSent
            << refused;
        // The transport asks for gzip alone, so a body labelled with another coding is refused
        // even though these bytes are in fact the plain list.
        QTest::newRow("packing that was not asked for")
            << withLength(plainHead + "Content-Encoding: br\r\n", list, list.size()) << asSent << refused;
        // The two lengths differ by 10 bytes, so neither can vouch for where the list ends.
        QTest::newRow("two lengths") << TestHttpServer::raw(plainHead + "Content-Length: "
            + QByteArray::number(list.size()) + "\r\nContent-Length: " + QByteArray::number(list.size() - 10)
            + "\r\nConnection: close\r\n\r\n" + list)
                                     << asSent << refused;
    }
    void cutOffListsNeverReplaceTheFile()
    {
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(HttpTransport::Wholeness, wholeness);
        QFETCH(QByteArray, saved);
        TempDataDir dir;
        dir.writeFile(QStringLiteral("channels.dat"), OldChannelFile);
        m_server->enqueue(reply);
        std::optional<bool> result;
        // Called directly because the download helper has no parameter for the wholeness.
        m_transport->downloadToFile(
            238, url("/scripts/tv/get3.php?adult=0"), dir.filePath(QStringLiteral("channels.dat")), AnyLength,
            this, [&result](bool done) { result = done; }, wholeness);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), RequestWait);
        // Exactly gzip and nothing else, in every row: it is the one packing whose end the
        // transport is shown to check.
        QCOMPARE(m_server->lastRequest().header("Accept-Encoding"), QByteArrayLiteral("gzip"));
        if (saved.isEmpty()) {
            QCOMPARE(*result, false);
            QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), OldChannelFile);
            QCOMPARE(m_prompt.lastText(), QByteArrayLiteral("Contact with server failed..."));
        } else {
            QCOMPARE(*result, true);
            QVERIFY(dir.readFile(QStringLiteral("channels.dat")) == saved);
            QVERIFY(m_prompt.messages.isEmpty());
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("channels.dat") });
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
        // A second server plays the proxy, so the request counts of the two show which way each
        // request went.
        TestHttpServer proxy;
        QVERIFY(proxy.listen());
        proxy.enqueue(TestHttpServer::ok("through the proxy"));
        m_server->enqueue(TestHttpServer::ok("direct"));
        // Set after init has built the transport, so the variable must be looked up when a request
        // is made and not when the transport is constructed.
        qputenv("http_proxy", "http://" + proxy.hostAndPort());
        if (bypassed)
            qputenv("no_proxy", "127.0.0.1");

        // Through the proxy, the host name never needs to resolve.
        const QByteArray target = bypassed
            ? url("/scripts/tv/get3.php?adult=0")
            : QByteArrayLiteral("http://tvarchive.invalid/scripts/tv/get3.php?adult=0");
        const QByteArray answer = getText(target).value_or("(no answer)");
        // Just one reply is queued on each server and the text request has used it, so nothing is
        // checked about this answer, only that the post ends and which way it goes.
        QVERIFY(post(bypassed ? m_server->hostAndPort() : QByteArrayLiteral("tvarchive.invalid"),
            "/scripts/tv/rate.php", "id=5&rating=2"));
        // Cleared before the comparisons: a failing one returns from the test at once and would
        // leave the proxy set for whatever runs next.
        qunsetenv("http_proxy");
        qunsetenv("no_proxy");

        if (bypassed) {
            QCOMPARE(answer, QByteArrayLiteral("direct"));
            QCOMPARE(proxy.requests().size(), 0);
            QCOMPARE(m_server->requests().size(), 2);
        } else {
            QCOMPARE(answer, QByteArrayLiteral("through the proxy"));
            QCOMPARE(proxy.requests().size(), 2);
            // A proxy is sent the full address as the target, where a server addressed directly
            // sees only the path, as in the other tests.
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

// A main without a GUI is enough, since boxes and progress are only recorded, while the network
// still gets its event loop. The .moc file is included below because the Q_OBJECT class is defined
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestHttpTransport)
#include "test_httptransport.moc"
