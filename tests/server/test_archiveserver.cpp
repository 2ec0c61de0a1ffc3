// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveFixture.h"
#include "Gzip.h"
#include "MakerSite.h"
#include "TempDataDir.h"
#include "catalogue/ChannelDetailsStore.h"
#include "catalogue/M3uPlaylist.h"

#ifdef ARCHIVE_TESTS_ON_POSTGRES
#include "ArchiveProcess.h"
#include "PostgresCluster.h"
#include "VoteLoad.h"

#include <QScopeGuard>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <QSqlDatabase>
#include <QSqlQuery>

#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#endif

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <zlib.h>

namespace {
// The program's urlEncode: letters and digits stay, a space is %20, every
// other byte %XX.
QByteArray clientEncode(const QByteArray& text)
{
    // Each byte goes through one of three branches, so the output depends on bytes alone and text
    // in any encoding passes unchanged. The byte 0xEE becomes %EE, and a line feed (10) becomes
    // "a", is padded to "0a" and ends as %0A.
    QByteArray out;
    for (char c : text) {
        // The cast matters where char is signed: there 0xEE is a negative number, and its
        // hexadecimal form would be longer than the two digits a receiver expects after the
        // percent sign.
        const auto byte = quint8(c);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            out += c;
        else if (c == ' ')
            out += "%20";
        else
            out += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
    }
    return out;
}

// The body the submission window posts, with the fields given replacing
// those of a plain new channel.
QByteArray submissionBody(
    const QList<std::pair<QByteArray, QByteArray>>& changes = {}, const QByteArray& id = {})
{
    // The order here is the order of the fields in the body. The values describe a channel that is
    // accepted as it stands, so a test that changes one field sees the effect of that field alone.
    QList<std::pair<QByteArray, QByteArray>> fields {
        { "name", "New TV" },
        { "stream", "http://new.example/tv" },
        { "bitrate", "0" },
        { "type", "mp" },
        { "homepage", "" },
        { "country", "Peru" },
        { "genre", "News" },
        { "comment", "" },
    };
    // A change replaces the value of a field that is in the list above. A key that is not there
    // matches nothing and is dropped without a word, which is why the tests of channel details
    // append their extra fields to the finished body themselves.
    for (const auto& [key, value] : changes) {
        for (auto& field : fields) {
            if (field.first == key)
                field.second = value;
        }
    }
    // Each pair is written with a "&" before it, and the first one is cut off afterwards, so the
    // body starts with "name=" and needs no special case for the first field.
    QByteArray body;
    for (const auto& [key, value] : fields)
        body += '&' + key + '=' + clientEncode(value);
    body.remove(0, 1);
    // With an id the same body serves as a correction of an existing channel, without one as a new
    // channel. The id is added as given and not encoded, so callers pass plain digits and a sign
    // at most.
    if (!id.isEmpty())
        body += "&id=" + id;
    return body;
}

// Joins the catalogue lines of the given channels in the order given. The result is compared byte
// for byte with a served list, so the numbers have to stand in the order in which the server lists
// the channels.
QByteArray lines(std::initializer_list<int> numbers)
{
    QByteArray out;
    for (int n : numbers)
        out += fixtureLine(n);
    return out;
}

// Unpacks a whole gzip body in one call and returns an empty array on any failure. An empty result
// can therefore mean bad data as well as an empty body; the callers compare it with content that
// is not empty or read it with a parser that reports errors.
QByteArray gunzip(const QByteArray& data)
{
    z_stream stream = {};
    // The 15 is the largest window zlib knows, and the added 16 makes it take a gzip header and
    // trailer and nothing else. A body that is plain or in zlib's own format therefore fails to
    // unpack instead of passing as gzip.
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return {};
    // The output buffer has a fixed size of 64 MiB, because inflate is called once and not in a
    // loop. A body that unpacks to more than this does not reach the end of its stream and comes
    // back empty.
    QByteArray out(64 * 1024 * 1024, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    // With Z_FINISH in a single call, Z_STREAM_END is returned when the complete stream, checksum
    // included, was read and its output fitted. A body that was cut short gives another result,
    // and the last line turns that into an empty array.
    const int result = inflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

// One request over a plain socket, for what an HTTP client library would
// not send: the status line and body of the answer, and whether the server
// closed the connection after it. The server runs in this thread, so the
// waits keep the event loop going.
struct RawAnswer
{
    // The first line of the answer without its line end, such as "HTTP/1.1 200 OK".
    QByteArray statusLine;
    QByteArray body;
    // Whether the connection was down when the exchange ended. How long the helper waits to find
    // out depends on the CloseCheck given, so a false after Skip does not prove that the server
    // keeps the connection.
    bool closed = false;
};

// Tells whether the bytes so far hold one whole answer: the head up to the empty line, and as many
// bytes of body as Content-Length announces. It is asked again after every read, because an answer
// may arrive in pieces of any size.
bool isComplete(const QByteArray& received)
{
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    // The head is made lower case first, since header names may come in any case. The body is left
    // out of this copy, so text in it that looks like a header is not found.
    const QByteArray head = received.left(headEnd).toLower();
    const qsizetype at = head.indexOf("content-length: ");
    // The 16 is the length of "content-length: ", so the number runs from there to the end of that
    // line. An answer without this header counts as having no body and is complete with its head.
    const qsizetype length = at < 0 ? 0 : head.mid(at + 16, head.indexOf('\r', at) - at - 16).toLongLong();
    // The 4 stands for the empty line that ends the head. With a head of 60 bytes and a body of 5,
    // the answer is complete from 69 bytes on; more bytes than that also pass, as when something
    // follows the answer.
    return received.size() >= headEnd + 4 + length;
}

// Says what to do when the answer is complete and the connection still stands. Skip reports the
// state at that moment; Wait gives the server up to two more seconds to close. Tests that expect a
// connection to stay open pay those two seconds in full.
enum class CloseCheck { Skip, Wait };

// The client's address may be any of 127.0.0.0/8, which all lead to this
// machine: one test can be many clients.
RawAnswer rawExchange(quint16 port, const QByteArray& request, CloseCheck closeCheck = CloseCheck::Skip,
    const QHostAddress& from = QHostAddress())
{
    // The exchange is built from signals and a local event loop. A blocking wait for the answer
    // would stop the very thread in which the server has to produce it.
    QTcpSocket socket;
    if (!from.isNull())
        socket.bind(from);
    QByteArray received;
    QEventLoop loop;
    // The request is written once the connection stands. The slots capture local variables by
    // reference, which works because the loop below ends before any of them goes out of scope.
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(request); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        received += socket.readAll();
        if (isComplete(received))
            loop.quit();
    });
    // A server may close before a complete answer has arrived, or without any. Leaving the loop on
    // this signal too reports such a case at once instead of after the time limit below.
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    // The upper bound for an exchange in which nothing ends the loop. When it strikes, the answer
    // is made from whatever has arrived, and the comparison in the test fails instead of the
    // program hanging.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    RawAnswer answer;
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    answer.statusLine = received.left(received.indexOf("\r\n"));
    answer.body = headEnd < 0 ? QByteArray() : received.mid(headEnd + 4);
    // The spy is set up before the state is looked at and the event loop runs again, so that a
    // disconnect during the wait is caught by it.
    QSignalSpy disconnected(&socket, &QTcpSocket::disconnected);
    // The state is asked first. A connection that is already down sends no further signal, and
    // waiting for one would run out after two seconds and report the connection as open.
    answer.closed = socket.state() == QAbstractSocket::UnconnectedState
        || (closeCheck == CloseCheck::Wait && disconnected.wait(2000));
    return answer;
}

// A client that sends its pieces one by one at the interval and then waits
// until the server closes the connection.
struct TimedExchange
{
    // Everything the server sent until the end, which may be several answers or none at all.
    QByteArray received;
    // False both when no connection came about and when the server still held it at the end of the
    // waiting time.
    bool closed = false;
    // Time from the established connection to the end of the wait, or -1 when there was no
    // connection. It is also set when the wait ran out, so it says something about the server's
    // closing only together with closed.
    qint64 closedAfterMs = -1;
};

TimedExchange trickle(quint16 port, const QList<QByteArray>& pieces, int intervalMs, int waitMs)
{
    QTcpSocket socket;
    TimedExchange exchange;
    QElapsedTimer clock;
    QObject::connect(
        &socket, &QTcpSocket::readyRead, &socket, [&] { exchange.received += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    // This blocking wait works although the server lives in the same thread: the operating system
    // completes the connection for a listening port before the server accepts it. Waiting for an
    // answer in this way would not work.
    if (!socket.waitForConnected(10000))
        return exchange;
    clock.start();
    qsizetype sent = 0;
    QTimer sender;
    // The timer fires inside the wait further down, so sending and serving take turns in one event
    // loop. It keeps running after the last piece and then does nothing; the check of the state
    // stops the writing once the server has hung up.
    QObject::connect(&sender, &QTimer::timeout, &socket, [&] {
        if (sent < pieces.size() && socket.state() == QAbstractSocket::ConnectedState)
            socket.write(pieces[sent++]);
    });
    sender.start(intervalMs);
    // The first piece goes out at once and the others follow at the interval: three pieces at 200
    // ms leave at about 0, 200 and 400 ms. With no pieces the client stays silent.
    if (!pieces.isEmpty())
        socket.write(pieces[sent++]);
    exchange.closed
        = QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, waitMs);
    exchange.closedAfterMs = clock.elapsed();
    // Bytes that arrived together with the close may still lie in the socket's buffer, and an
    // answer sent just before the server hangs up is one of these.
    exchange.received += socket.readAll();
    return exchange;
}

// For bytes that hold no line end, as when nothing was received, there is no status line to cut
// out; the tests then expect an empty one.
QByteArray statusLineOf(const QByteArray& answer)
{
    return answer.left(answer.indexOf("\r\n"));
}
}

#ifdef ARCHIVE_TESTS_ON_POSTGRES
namespace {
// The fixture catalogue in the archive at address, for servers that run as
// processes of their own.
bool importFixtureCatalogue(const QString& address)
{
    // The database object lives just as long as this call, so the servers started afterwards are
    // not sharing a connection with the test. The archive is created when it is missing, because
    // the tests that call this start from an emptied cluster.
    ArchiveDatabase database;
    QString error;
    if (!database.open(address, ArchiveDatabase::Creation::CreateIfMissing, &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    QList<ArchiveChannel> channels;
    for (const QByteArray& line : fixtureCatalogue().split('\n')) {
        // The catalogue ends with a line end, so splitting it leaves one empty piece at the end,
        // which is no channel.
        if (!line.isEmpty())
            channels.append(parseChannelLine(line));
    }
    int added = 0;
    int replaced = 0;
    return database.importChannels(channels, &added, &replaced);
}
}
#endif

namespace {
// Details for channels 1, 3 (with a header its stream needs) and the adult
// channel 4; channel 2 has none.
bool storeFixtureDetails(ArchiveFixture& archive)
{
    // The values are picked so that later checks can tell the channels apart: the user agent of
    // channel 3 is looked for by name, and its other details show what a correction leaves alone.
    ChannelDetails alpha;
    alpha.tvgId = "AlphaNews.de@SD";
    alpha.logo = "https://i.example/alpha.png";
    alpha.languages = "deu;eng";
    ChannelDetails gamma;
    gamma.tvgId = "Gamma.fr@SD";
    gamma.userAgent = "Gamma/1.0";
    ChannelDetails night;
    night.quality = "720p";
    int stored = 0;
    int unknown = 0;
    // Number 99 is not in the catalogue and is given on purpose. A correct store keeps the three
    // known channels and counts one unknown, so the helper also checks that one bad id does not
    // spoil the rest of the batch.
    return archive.database().setChannelDetails(
               { { 1, alpha }, { 3, gamma }, { 4, night }, { 99, night } }, &stored, &unknown)
        && stored == 3 && unknown == 1;
}
}

// This has to be a macro: QVERIFY2 leaves the function it is written in, and from a helper
// function it would return to a test that goes on without a server. The __VA_OPT__ puts a comma
// before the error argument when options are given and none when they are not. The loop makes it a
// single statement.
#define START(fixture, ...)                                                                                  \
    do {                                                                                                     \
        QString startError;                                                                                  \
        QVERIFY2((fixture).start(__VA_ARGS__ __VA_OPT__(, ) & startError), qPrintable(startError));          \
    } while (false)

// The archive server answers the program's requests over real HTTP on
// 127.0.0.1, with a new database for every test.
class TestArchiveServer : public QObject
{
    Q_OBJECT

    // Short, so that the tests of the connection rules need not wait long.
    static constexpr int IdleTimeoutMs = 1000;
    // Longer than the idle limit, so that the two rules can be told apart: a client that sends
    // something every 200 ms does not run into the idle limit of 1000 ms, and has to be stopped by
    // this one.
    static constexpr int RequestTimeoutMs = 2500;

#ifdef ARCHIVE_TESTS_ON_POSTGRES
    // One cluster serves all tests of the run, since starting one takes long. It is emptied before
    // each test, and the tests that stop or pause it have to bring it back for those after them.
    PostgresCluster m_cluster;
#endif

private Q_SLOTS:
#ifdef ARCHIVE_TESTS_ON_POSTGRES
    // Runs once before the first test. A skip here skips the whole class, so a machine on which
    // the cluster cannot start reports skipped tests and not failed ones. The address is handed to
    // the fixture last, when the cluster is known to run.
    void initTestCase()
    {
        QString reason;
        if (!m_cluster.start(&reason))
            QSKIP(qPrintable(reason));
        ArchiveFixture::useDatabaseAddress(m_cluster.address());
    }

    // Qt Test calls this before every test function and again before every row of a data-driven
    // one, so each row starts from an empty database too.
    void init()
    {
        QString error;
        QVERIFY2(m_cluster.reset(&error), qPrintable(error));
    }
#endif

#ifdef ARCHIVE_TESTS_ON_POSTGRES
    // On PostgreSQL one failed statement aborts the whole transaction, and
    // every later statement of it fails too. A batch of votes with such a
    // failure in it must be reported as failed, never taken for a lost
    // connection, which reconnecting would hide: the votes counted before
    // would be gone while their senders were thanked.
    void aFailedStatementFailsTheWholeBatch()
    {
        // The order of the steps is the test: a vote that counts, a statement that fails in the
        // same transaction, a vote after it, and then the attempt to commit. Each step after the
        // failure has to report it.
        ArchiveFixture archive;
        START(archive);
        ArchiveDatabase& database = archive.database();
        // The day is an argument of the vote and not read from a clock here, so the votes below
        // belong to the same day whenever the test runs.
        constexpr qint64 Day = 2461000;
        QVERIFY(database.beginBatch());
        QCOMPARE(
            database.rateChannel(1, QStringLiteral("10.0.0.1"), Day, 2), ArchiveDatabase::Outcome::Counted);
        // A statement of the test's own inside the archive's transaction.
        QSqlQuery broken(QSqlDatabase::database(database.connectionName(), false));
        QVERIFY(!broken.exec(QStringLiteral("SELECT no_such_column FROM channels")));
        // The connection still works, and false says that nothing was reconnected. A true would
        // start a new transaction, and the commit further down would succeed without the first
        // vote.
        QVERIFY(!database.reconnectIfLost());
        // This vote is as good as the first one. It fails because PostgreSQL refuses every
        // statement of an aborted transaction until it is rolled back.
        QCOMPARE(
            database.rateChannel(2, QStringLiteral("10.0.0.1"), Day, 2), ArchiveDatabase::Outcome::Failed);
        QVERIFY(!database.reconnectIfLost());
        // The commit itself must report the failure. PostgreSQL answers a COMMIT of an aborted
        // transaction by rolling it back, so the first vote, which was reported as counted, is
        // gone at this point.
        QVERIFY(!database.commitBatch());

        // Nothing of the batch is stored, and the next vote counts.
        QList<ArchiveChannel> channels;
        QVERIFY(database.channels(&channels));
        QCOMPARE(channels.value(0).rating, 0);
        QCOMPARE(channels.value(1).rating, 0);
        // The same address votes for the same channel on the same day as at the start. It counts
        // and is no repeat, which shows that the rollback also removed the record of who had
        // voted.
        QCOMPARE(
            database.rateChannel(1, QStringLiteral("10.0.0.1"), Day, 2), ArchiveDatabase::Outcome::Counted);
    }

    // Several server processes share one PostgreSQL archive behind a load
    // balancer: the catalogue moves in and out through the command line,
    // and a vote counted by one process is a repeat for the other.
    void serverProcessesShareTheArchive()
    {
        // The path of the server program comes from the build as a macro. This test runs the real
        // program with its command line, not the server class inside the test.
        const QString program = QStringLiteral(TELVORAN_ARCHIVE_PROGRAM);
        QTemporaryDir dir;
        const QString catalogue = dir.filePath(QStringLiteral("catalogue.txt"));
        QFile file(catalogue);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fixtureCatalogue());
        file.close();
        QProcess command;
        command.start(
            program, { QStringLiteral("import"), QStringLiteral("--db"), m_cluster.address(), catalogue });
        QVERIFY(command.waitForFinished(30000));
        // The whole output is compared, so a warning or a wrong count on standard output would
        // show here, before any server is started on the archive.
        QCOMPARE(command.readAllStandardOutput(), QByteArray("Imported 5 channels: 5 added, 0 replaced.\n"));

        // A QProcess cannot be copied, so the list holds shared pointers to them. If a check fails
        // and the test returns early, the last pointer goes and the destructor of QProcess ends
        // the server.
        QList<std::shared_ptr<QProcess>> servers;
        QList<quint16> ports;
        // Port 0 lets the system pick a free port for each server, so the two do not collide with
        // each other or with other programs. The port picked is read from the line the server
        // prints.
        for (int i = 0; i < 2; ++i) {
            auto server = std::make_shared<QProcess>();
            server->start(program,
                { QStringLiteral("serve"), QStringLiteral("--db"), m_cluster.address(),
                    QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0") });
            QVERIFY(server->waitForReadyRead(30000));
            const QByteArray line = server->readAllStandardOutput();
            // The port stands behind the last colon and is followed by two more characters, which
            // are cut off. If what is left is not a number, the conversion gives 0, and the next
            // line fails the test and shows the text.
            ports.append(quint16(line.mid(line.lastIndexOf(':') + 1).chopped(2).toUInt()));
            QVERIFY2(ports.last() != 0, line.constData());
            servers.append(server);
        }
        QNetworkAccessManager network;
        const QString rate = QStringLiteral("/scripts/tv/rate.php");
        // Both servers see these requests come from the same machine, so the two votes are from
        // one address. The second server can know of the first vote only through the database.
        QCOMPARE(httpExchange(network, ports[0], "POST", rate, "id=3&rating=4").body,
            QByteArray("Thank you for rating this channel."));
        QCOMPARE(httpExchange(network, ports[1], "POST", rate, "id=3&rating=4").body,
            QByteArray("You have already rated this channel today."));
        // Channel 3 is imported with a rating of 2, which counts as one vote. With the new vote of
        // 4 the mean is (2 + 4) / 2 = 3, and the repeat adds nothing.
        QCOMPARE(httpExchange(network, ports[1], "GET", QStringLiteral("/scripts/tv/get3.php?adult=1")).body,
            fixtureCatalogue().replace("|Cha\xEEne|2|", "|Cha\xEEne|3|"));

        // The export runs while both servers are still up. It reads the database directly, so it
        // shows that the vote is stored and not merely held in a server's memory.
        command.start(program,
            { QStringLiteral("export"), QStringLiteral("--db"), m_cluster.address(), QStringLiteral("-") });
        QVERIFY(command.waitForFinished(30000));
        QCOMPARE(
            command.readAllStandardOutput(), fixtureCatalogue().replace("|Cha\xEEne|2|", "|Cha\xEEne|3|"));
        for (const auto& server : servers) {
            // Asks the server to stop, which on Unix is the signal SIGTERM. An exit code of 0
            // shows that it ended in its own way; a process killed by the signal would not pass
            // for that in general.
            server->terminate();
            QVERIFY(server->waitForFinished(10000));
            QCOMPARE(server->exitCode(), 0);
        }
    }

    // A restart of the database drops the server's connection; the server
    // connects again instead of failing every request from then on.
    void serverReconnectsAfterDatabaseRestart()
    {
        ArchiveFixture archive;
        START(archive);
        const QString rate = QStringLiteral("/scripts/tv/rate.php");
        // A first vote makes sure that the server's connection works before the restart, so that
        // the failure below comes from the restart.
        QCOMPARE(archive.postAs("10.0.0.1", rate, "id=1&rating=4").status, 200);
        QString error;
        QVERIFY2(m_cluster.restart(&error), qPrintable(error));
        // The expected messages are named before the request that causes them. Qt Test fails the
        // test when one of them does not come, so these lines check the log as well as keeping it
        // quiet.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("telvoran-archive: database error: .*")));
        QTest::ignoreMessage(QtWarningMsg, "telvoran-archive: connected to the database again");
        // The server learns of the lost connection from this request, which therefore fails. The
        // same vote sent again on the next line is thanked for and not called a repeat, so the
        // refused one left nothing behind.
        QCOMPARE(archive.postAs("10.0.0.2", rate, "id=1&rating=2").status, 503);
        QCOMPARE(archive.postAs("10.0.0.2", rate, "id=1&rating=2").body,
            QByteArray("Thank you for rating this channel."));
        // The votes of 4 and 2 give a mean of 3. The vote refused in between would be a third one
        // and is not in it.
        QCOMPARE(archive.listedLine(1).split('|')[9], QByteArray("3"));
    }

    // The database goes away under votes: each vote meanwhile gets a clean
    // "503" (the server neither dies nor hangs), the lists are still served,
    // and once the database is back the server counts again by itself.
    void serverSurvivesTheDatabaseGoingAway()
    {
        QVERIFY(importFixtureCatalogue(m_cluster.address()));
        ServeProcess server;
        // The test's own machine is named as a proxy, so that the server believes the forwarded
        // address in each request. One test can then vote as many different clients.
        QVERIFY(server.start(
            m_cluster.address(), { QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1") }));
        QNetworkAccessManager network;
        // Each call sends the same vote of 2 under the address given and returns the status alone.
        // A repeat is also answered with 200, so the status tells whether the database worked, not
        // whether the vote was new.
        const auto vote = [&](const QByteArray& address) {
            return httpExchange(network, server.port(), "POST", QStringLiteral("/scripts/tv/rate.php"),
                "id=1&rating=2", { { "X-Forwarded-For", address } })
                .status;
        };
        const QString listPath = QStringLiteral("/scripts/tv/get3.php?adult=1");
        QCOMPARE(vote("10.0.0.1"), 200);
        // Read after the first vote and while the database is up. The server has its list from
        // then on, and the same bytes are expected from it during the outage.
        const QByteArray list = httpExchange(network, server.port(), "GET", listPath).body;
        QCOMPARE(list.count('\n'), 5);
        QString error;
        QVERIFY2(m_cluster.stopServer(&error), qPrintable(error));
        for (const QByteArray address : { "10.0.0.2", "10.0.0.3", "10.0.0.4" })
            QCOMPARE(vote(address), 503);
        // Many more refused while it is away: the log must not grow with them.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(vote("10.0.1." + QByteArray::number(i)), 503);
        // No database answers at this point, so an equal list must come from what the server
        // already holds.
        QCOMPARE(httpExchange(network, server.port(), "GET", listPath).body, list);
        // Alive, and not ready: a balancer sends it nothing that needs the
        // database.
        QCOMPARE(httpExchange(network, server.port(), "GET", QStringLiteral("/health/live")).status, 200);
        const HttpAnswer ready = httpExchange(network, server.port(), "GET", QStringLiteral("/health/ready"));
        QCOMPARE(ready.status, 503);
        QCOMPARE(ready.body, QByteArray("not ready: the database does not answer\n"));
        QVERIFY2(m_cluster.startServer(&error), qPrintable(error));
        // The macro sends the vote until it is answered with 200. The refused tries count for
        // nothing, and should the macro evaluate the expression once more after the success, that
        // is a repeat from the same address, so at most one vote is added.
        QTRY_COMPARE_WITH_TIMEOUT(vote("10.0.0.5"), 200, 10000);
        QCOMPARE(server.process().state(), QProcess::Running);
        // Readiness may come back a moment after the first counted vote, so it is waited for and
        // not asked once.
        QTRY_COMPARE(
            httpExchange(network, server.port(), "GET", QStringLiteral("/health/ready")).status, 200);
        // The outage is told once, not once for every vote it refused, and
        // its end once; nothing else of it reaches the log.
        QByteArray log;
        // Reading takes the text out of the process, so each try adds what it got to the log. A
        // plain assignment would lose the record of the outage while waiting for the one about its
        // end.
        QTRY_VERIFY((log += server.process().readAllStandardError()).contains(" again"));
        QCOMPARE(log.count("database error"), 1);
        // One record for the start of the outage and one for its end: more than twenty refused
        // votes in between must not add a line.
        const QList<QByteArray> records = log.trimmed().split('\n');
        QVERIFY2(records.size() == 2, log.constData());
        // Two texts are accepted, because the end of the outage may be noticed either by an answer
        // on a connection or by making a new one, depending on timing.
        QVERIFY2(records[1].contains("msg=\"the database answers again\"")
                || records[1].contains("msg=\"connected to the database again\""),
            records[1].constData());
        // The two votes thanked for, and no other: a mean of 2.
        QTRY_COMPARE_WITH_TIMEOUT(httpExchange(network, server.port(), "GET", listPath)
                                      .body.split('\n')
                                      .value(0)
                                      .split('|')
                                      .value(9),
            QByteArray("2"), 5000);
    }

    // A database that restarts is counted on again soon after it is back,
    // not only a second after the attempt that found it away: a restart
    // of PostgreSQL is over in well under a second.
    void connectionIsMadeAgainSoonAfterTheDatabaseReturns()
    {
        QVERIFY(importFixtureCatalogue(m_cluster.address()));
        ArchiveDatabase database;
        QString error;
        QVERIFY2(database.open(m_cluster.address(), ArchiveDatabase::Creation::OpenExisting, &error),
            qPrintable(error));
        constexpr qint64 Day = 2461000;
        // Builds a batch of one vote, since count takes a list and returns one outcome for each
        // entry. The tests below compare the result with a list of one.
        const auto vote = [](const char* address) {
            return QList<ArchiveDatabase::Count> { { ArchiveDatabase::CountKind::Vote, 1,
                QLatin1String(address), Day, 4 } };
        };
        QCOMPARE(database.count(vote("10.0.0.1")), QList { ArchiveDatabase::Outcome::Counted });
        QVERIFY2(m_cluster.stopServer(&error), qPrintable(error));
        QCOMPARE(database.count(vote("10.0.0.2")), QList { ArchiveDatabase::Outcome::Failed });
        // This attempt is needed for the case to arise: it is made while the server is down, and a
        // pause before the next attempt would be measured from it. The clock below starts right
        // after it.
        QVERIFY(!database.reconnectIfLost()); // the attempt that finds it away
        QElapsedTimer sinceAttempt;
        sinceAttempt.start();
        QVERIFY2(m_cluster.startServer(&error), qPrintable(error));
        // A moment, for the attempts to come closely after each other, not a
        // second.
        constexpr qint64 Moment = 400;
        // Waits for what is left of 400 ms since the failed attempt, and not for 400 ms more. If
        // the start of the server took 250 ms, 150 remain; if it took longer than 400, the wait is
        // 0 and not negative.
        QTest::qWait(int(std::max<qint64>(0, Moment - sinceAttempt.elapsed())));
        // The call has to notice the loss and connect by itself, as nothing else in this test does
        // it. The same vote failed before, and it counts now because the failed one was not
        // stored.
        QCOMPARE(database.count(vote("10.0.0.2")), QList { ArchiveDatabase::Outcome::Counted });
    }

    // A database that takes statements and answers nothing (a stopped or
    // overloaded server): a vote is answered "503" within the timeout, the
    // next ones at once, the lists are served from memory meanwhile, and the
    // votes count again when the database answers again.
    void databaseThatStopsAnsweringHoldsNothingElse()
    {
        ArchiveFixture archive;
        ArchiveServer::Options options;
        options.trustedProxies = { QHostAddress(QHostAddress::LocalHost) };
        // Short, so that the test can tell a request that ran into this limit from one that did
        // not wait at all.
        options.databaseTimeoutMs = 1000;
        START(archive, options);
        const QString rate = QStringLiteral("/scripts/tv/rate.php");
        const QString listPath = QStringLiteral("/scripts/tv/get3.php?adult=1");
        // This fetches the list while the database still answers, so the server has it in memory
        // when the same list is asked for during the pause.
        QCOMPARE(archive.get(listPath).body, fixtureCatalogue());
        QString error;
        QVERIFY2(m_cluster.pause(&error), qPrintable(error));
        // The database goes on in any case, so that a server that waited for
        // it cannot hold this test for ever.
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        // The cluster is set going again by a second thread, since the first one may be stuck in a
        // request. It sleeps until it is told that the test is done with the pause, or for eight
        // seconds at most, and resumes the cluster in either case.
        std::thread resumer([&] {
            std::unique_lock lock(mutex);
            // The condition is checked under the lock, before sleeping and after each waking. A
            // notice given before the thread began to wait is therefore not missed, and a waking
            // without cause does not resume the cluster early.
            done.wait_for(lock, std::chrono::seconds(8), [&] { return finished; });
            QString ignored;
            m_cluster.resume(&ignored);
        });
        // May be called more than once: the first call sets the flag, wakes the thread and waits
        // for it, and later calls return at the flag. This matters because the test calls it in
        // its course and the guard below calls it again at the end.
        const auto resumeNow = [&] {
            {
                // The lock is held for the flag alone. The thread needs the same mutex to leave
                // its wait, so joining it with the lock still held would block both for ever.
                std::lock_guard lock(mutex);
                if (finished)
                    return;
                finished = true;
            }
            done.notify_all();
            resumer.join();
        };
        // A failing check leaves the function early. Without this guard the thread object would
        // then be destroyed while it can still be joined, which ends the whole program, and the
        // cluster would stay paused for the next test.
        const auto resumeAtTheEnd = qScopeGuard(resumeNow);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(archive.postAs("10.0.0.2", rate, "id=1&rating=2").status, 503);
        // The limit for an answer is 1000 ms, and the bound leaves room for a slow machine. It is
        // still far below the eight seconds after which the cluster goes on by itself, so the
        // answer cannot have come from a database that was resumed.
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        clock.restart();
        // A second vote and a list together have to be done in less than one timeout of 1000 ms.
        // That is possible when the server remembers that the database does not answer and does
        // not wait for it anew.
        QCOMPARE(archive.postAs("10.0.0.3", rate, "id=1&rating=2").status, 503);
        QCOMPARE(archive.get(listPath).body, fixtureCatalogue());
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        resumeNow();
        QTRY_COMPARE_WITH_TIMEOUT(archive.postAs("10.0.0.4", rate, "id=1&rating=2").status, 200, 10000);
    }

    // A vote counted by one server process shows in the list another one
    // serves within two seconds, though that one built its list before.
    void votesShowInEveryProcessWithinSeconds()
    {
        QVERIFY(importFixtureCatalogue(m_cluster.address()));
        ServeProcess voting;
        ServeProcess listing;
        QVERIFY(voting.start(m_cluster.address()));
        QVERIFY(listing.start(m_cluster.address()));
        QNetworkAccessManager network;
        const QString listPath = QStringLiteral("/scripts/tv/get3.php?adult=1");
        // The process that only lists has built its list before the vote. Without this request it
        // could build it afterwards and show the vote even if it did not look for changes made by
        // others.
        QCOMPARE(httpExchange(network, listing.port(), "GET", listPath).body, fixtureCatalogue());
        QCOMPARE(httpExchange(
                     network, voting.port(), "POST", QStringLiteral("/scripts/tv/rate.php"), "id=3&rating=4")
                     .status,
            200);
        QElapsedTimer clock;
        clock.start();
        // The imported rating of 2 is one vote, so the vote of 4 makes it (2 + 4) / 2 = 3. All
        // other bytes of the list must stay as they were.
        const QByteArray voted = fixtureCatalogue().replace("|Cha\xEEne|2|", "|Cha\xEEne|3|");
        QTRY_COMPARE_WITH_TIMEOUT(httpExchange(network, listing.port(), "GET", listPath).body, voted, 2000);
        qInfo("the vote showed in the other process after %lld ms", clock.elapsed());
    }

    // Moving an archive from SQLite into PostgreSQL keeps its vote state
    // exactly: the counts (a channel with three votes keeps all three), and
    // the votes of the day, so that later votes and repeats count the same
    // on both. A backup of the PostgreSQL archive, with counts still
    // waiting to be folded, restores the same counts.
    void migrationKeepsTheVoteState()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("archive.db"));
        ArchiveDatabase sqlite;
        QString error;
        QVERIFY2(sqlite.open(file, ArchiveDatabase::Creation::CreateIfMissing, &error), qPrintable(error));
        QList<ArchiveChannel> channels;
        for (const QByteArray& line : fixtureCatalogue().split('\n')) {
            if (!line.isEmpty())
                channels.append(parseChannelLine(line));
        }
        int added = 0;
        int replaced = 0;
        QVERIFY(sqlite.importChannels(channels, &added, &replaced));
        constexpr qint64 Day = 2461000;
        // Only the address and the rating differ between the votes of this test. Channel and day
        // are fixed, so a second vote from the same address is a repeat.
        const auto vote = [](const char* address, int rating) {
            return ArchiveDatabase::Count { ArchiveDatabase::CountKind::Vote, 1, QLatin1String(address), Day,
                rating };
        };
        const QList<ArchiveDatabase::Count> threeVotes { vote("10.0.0.1", 4), vote("10.0.0.2", 4),
            vote("10.0.0.3", 4) };
        // The call returns one outcome for each vote, here three times Counted. All three come
        // from different addresses and add up to 12 over 3 votes.
        QCOMPARE(
            sqlite.count(threeVotes), QList<ArchiveDatabase::Outcome>(3, ArchiveDatabase::Outcome::Counted));
        const ArchiveRun run
            = runArchive({ QStringLiteral("restore"), QStringLiteral("--db"), m_cluster.address(), file });
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.exitCode, 0);
        // The dumps are compared before anything else is counted, so a difference found here comes
        // from the move and not from later votes.
        QCOMPARE(archiveDump(m_cluster.address()), archiveDump(file));

        ArchiveDatabase postgres;
        QVERIFY2(postgres.open(m_cluster.address(), ArchiveDatabase::Creation::OpenExisting, &error),
            qPrintable(error));
        // One vote of a new address and one repeat of an address that voted before the move. The
        // second shows that the votes of the day were moved along: without them PostgreSQL would
        // count it.
        const QList<ArchiveDatabase::Count> later { vote("10.0.0.4", -4), vote("10.0.0.1", 2) };
        const QList<ArchiveDatabase::Outcome> outcomes { ArchiveDatabase::Outcome::Counted,
            ArchiveDatabase::Outcome::AlreadyCounted };
        QCOMPARE(postgres.count(later), outcomes);
        // The same two votes go into the SQLite archive as well, so that the two archives can be
        // compared again afterwards.
        QCOMPARE(sqlite.count(later), outcomes);
        QList<ArchiveChannel> onSqlite;
        QList<ArchiveChannel> onPostgres;
        QVERIFY(sqlite.channels(&onSqlite));
        QVERIFY(postgres.channels(&onPostgres));
        QCOMPARE(onPostgres, onSqlite);
        // A channel moved with its mean of 4 but without the number of votes would be treated as
        // having one vote, and the new vote of -4 would give (4 - 4) / 2 = 0 instead.
        QCOMPARE(onPostgres.value(0).rating, 2); // (4 + 4 + 4 - 4) / 4

        const QString backup = dir.filePath(QStringLiteral("backup.db"));
        QCOMPARE(runArchive({ QStringLiteral("backup"), QStringLiteral("--db"), m_cluster.address(), backup })
                     .exitCode,
            0);
        // The backup is taken from PostgreSQL and compared with the SQLite file, which received
        // the same later votes. Both must give the same dump, although the two databases got there
        // in different ways.
        QCOMPARE(archiveDump(backup), archiveDump(file));
    }

    // Votes for two popular channels through three server processes at
    // once: none waits for another process's transaction, so every vote is
    // thanked for (no deadlock, no timeout), and each is counted once.
    void hotChannelVotesFromSeveralProcesses()
    {
        ArchiveDatabase database;
        QString error;
        QVERIFY2(database.open(m_cluster.address(), ArchiveDatabase::Creation::CreateIfMissing, &error),
            qPrintable(error));
        QList<ArchiveChannel> channels;
        for (const QByteArray& line : fixtureCatalogue().split('\n')) {
            if (!line.isEmpty())
                channels.append(parseChannelLine(line));
        }
        int added = 0;
        int replaced = 0;
        QVERIFY(database.importChannels(channels, &added, &replaced));
        // The servers are held by pointers, so growing the vector moves pointers and not running
        // processes. They end when the vector goes, also after a failed check.
        std::vector<std::unique_ptr<ServeProcess>> servers;
        VoteBurst burst;
        for (int i = 0; i < 3; ++i) {
            servers.push_back(std::make_unique<ServeProcess>());
            QVERIFY(servers.back()->start(
                m_cluster.address(), { QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1") }));
            burst.ports.append(servers.back()->port());
        }
        // The connections are spread over the ports collected above and vote for two channels, so
        // all three processes keep writing counts for the same channels at the same time.
        burst.connections = 24;
        burst.channels = { 1, 2 };
        burst.durationMs = 1500;
        const QList<VoteOutcome> outcomes = sendVotes(burst);
        QHash<int, int> thanked;
        int refused = 0;
        for (const VoteOutcome& vote : outcomes) {
            // The status alone is not enough here, because a repeat is answered with 200 too. The
            // text tells a counted vote from a repeat, and everything else, a missing answer
            // included, counts as refused.
            if (vote.status == 200 && vote.body == "Thank you for rating this channel.")
                ++thanked[vote.channel];
            else
                ++refused;
        }
        QCOMPARE(refused, 0);
        // Makes sure that there was a real load. With a handful of votes the three processes would
        // hardly have met, and the checks around this one would pass without proving anything.
        QVERIFY2(thanked.value(1) > 100, qPrintable(QString::number(thanked.value(1))));
        // Every vote thanked for is stored once, and counted once: in the
        // channel's counter or still waiting to be folded into it.
        QSqlQuery query(QSqlDatabase::database(database.connectionName()));
        for (int channel : { 1, 2 }) {
            // Two numbers are read in one statement: the stored votes, and the channel's counter
            // plus the counts not yet folded into it. Taken in separate statements, a fold in
            // between could move counts from one place to the other and be seen twice or not at
            // all.
            QVERIFY(query.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM votes WHERE channel_id = %1),"
                                              " (SELECT rating_count FROM channels WHERE id = %1)"
                                              " + (SELECT COUNT(*) FROM pending_counts WHERE target = %1"
                                              " AND counter = 0)")
                                   .arg(channel)));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toInt(), thanked.value(channel));
            // The channel counter must equal the votes thanked for exactly. This holds because
            // channels 1 and 2 are imported with a rating of 0, which does not count as a vote;
            // with an imported rating the counter would be one higher.
            QCOMPARE(query.value(1).toInt(), thanked.value(channel));
        }
    }
#endif

    // Each row is one request with the exact status and body expected. Every row runs on a new
    // archive, so the order of the rows does not matter and a row cannot build on a vote or a
    // submission of another.
    void endpoints_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");

        const QString list = QStringLiteral("/scripts/tv/get3.php");
        const QString rate = QStringLiteral("/scripts/tv/rate.php");
        const QString flag = QStringLiteral("/scripts/tv/flag.php");
        const QString submit = QStringLiteral("/scripts/tv/submit.php");
        const QString update = QStringLiteral("/scripts/tv/update.php");
        const QString judge = QStringLiteral("/scripts/tv/rate_update.php");
        const QByteArray get("GET");
        const QByteArray post("POST");
        const QByteArray unknownChannel("This channel is not in the archive.");
        // The filter as the program builds it when every category is left out: each name between
        // dots, with commas between them, and the whole encoded, so that a dot arrives as %2E and
        // a comma as %2C.
        const QByteArray allCategories
            = clientEncode(".Unknown.,.Business.,.Cable.,.Children.,.Documentary.,"
                           ".Educational.,.General.,.Government.,.Lifestyle.,.Local.,"
                           ".Movies.,.Music.,.News.,.Religious.,.Shopping.,.Sports.,"
                           ".Weather.,.Web TV.");

        // Channel 4 is the adult one. With adult=0 it is missing and the others keep their order.
        QTest::newRow("list without adult channels")
            << get << list + QStringLiteral("?adult=0") << QByteArray() << 200 << lines({ 1, 2, 3, 5 });
        QTest::newRow("list with adult channels")
            << get << list + QStringLiteral("?adult=1") << QByteArray() << 200 << lines({ 1, 2, 3, 4, 5 });
        // Leaving the value out gives the same list as adult=0, so adult channels have to be asked
        // for.
        QTest::newRow("list without adult value")
            << get << list << QByteArray() << 200 << lines({ 1, 2, 3, 5 });
        QTest::newRow("list without two categories")
            << get << list + QStringLiteral("?adult=0&filter=%2ECable%2E%2C%2EChildren%2E") << QByteArray()
            << 200 << lines({ 1, 5 });
        // The name has a space in it, so this row also checks that the filter is decoded before it
        // is compared.
        QTest::newRow("list without Web TV") << get << list + QStringLiteral("?adult=1&filter=%2EWeb%20TV%2E")
                                             << QByteArray() << 200 << lines({ 1, 2, 3, 4 });
        // Channel 4 stays, since its category is none of those the program knows. A filter of all
        // known names is therefore not the same as an empty list.
        QTest::newRow("list without every category of the program")
            << get << list + QStringLiteral("?adult=1&filter=") + QString::fromLatin1(allCategories)
            << QByteArray() << 200 << lines({ 4 });
        // Names between single quotes are understood as well as names between dots. News is the
        // category of channel 1, which is missing from the result.
        QTest::newRow("list filter in quotes") << get << list + QStringLiteral("?adult=0&filter=%27News%27")
                                               << QByteArray() << 200 << lines({ 2, 3, 5 });
        // A name that no channel has removes nothing and is no error.
        QTest::newRow("list filter of unknown categories")
            << get << list + QStringLiteral("?adult=0&filter=%2ENothing%2E") << QByteArray() << 200
            << lines({ 1, 2, 3, 5 });

        QTest::newRow("rate") << post << rate << QByteArray("id=1&rating=4") << 200
                              << QByteArray("Thank you for rating this channel.");
        QTest::newRow("rate sucks") << post << rate << QByteArray("id=1&rating=-4") << 200
                                    << QByteArray("Thank you for rating this channel.");
        // A number between two steps of the scale is refused, not rounded: 2 and 4 are ratings, 3
        // is not.
        QTest::newRow("rate off the scale")
            << post << rate << QByteArray("id=1&rating=3") << 400 << QByteArray("This rating is not known.");
        QTest::newRow("rate unknown channel")
            << post << rate << QByteArray("id=99&rating=2") << 404 << unknownChannel;
        QTest::newRow("rate local channel")
            << post << rate << QByteArray("id=-1&rating=2") << 404 << unknownChannel;
        // The id must be a number as a whole. If only the leading digits were read, "1x" would
        // rate channel 1; instead it is treated like a channel that does not exist.
        QTest::newRow("rate id with junk")
            << post << rate << QByteArray("id=1x&rating=2") << 404 << unknownChannel;
        QTest::newRow("flag") << post << flag << QByteArray("id=2&flag=notworking") << 200
                              << QByteArray("Thank you for reporting on this channel.");
        QTest::newRow("flag unknown word")
            << post << flag << QByteArray("id=2&flag=broken") << 400 << QByteArray("This flag is not known.");
        // The catalogue has five channels, so 6 is the first free number.
        QTest::newRow("flag unknown channel")
            << post << flag << QByteArray("id=6&flag=spam") << 404 << unknownChannel;

        QTest::newRow("submit")
            << post << submit << submissionBody() << 200
            << QByteArray("Thank you! The channel will be listed once a moderator has checked it.");
        // This is the stream address of channel 1, so the submission is a duplicate although its
        // name is new. The status 409 sets it apart from the refusals for bad fields, which give
        // 400.
        QTest::newRow("submit stream of the archive")
            << post << submit << submissionBody({ { "stream", "http://a.example/1" } }) << 409
            << QByteArray("A channel with this stream address is already in the archive.");
        // Spaces around a field are removed before it is checked, so a name made of spaces counts
        // as missing.
        QTest::newRow("submit without name")
            << post << submit << submissionBody({ { "name", "   " } }) << 400
            << QByteArray("A channel needs a name and a stream address with \"://\".");
        QTest::newRow("submit stream without ://")
            << post << submit << submissionBody({ { "stream", "mms:/x" } }) << 400
            << QByteArray("A channel needs a name and a stream address with \"://\".");
        // The same body with an id is a correction. It is accepted although nothing in it
        // resembles channel 1, since a moderator has to look at it in any case.
        QTest::newRow("update")
            << post << update << submissionBody({}, "1") << 200
            << QByteArray("Thank you! The update will be applied once a moderator has checked it.");
        QTest::newRow("update unknown channel")
            << post << update << submissionBody({}, "99") << 404 << unknownChannel;
        QTest::newRow("update local channel")
            << post << update << submissionBody({}, "-1") << 404 << unknownChannel;
        QTest::newRow("corrections of a channel without any")
            << get << QStringLiteral("/scripts/tv/get_updates.php?channel=1") << QByteArray() << 200
            << QByteArray();
        // An id that is no number gives the same empty list as a channel without corrections, with
        // status 200. The list of corrections makes no difference between the two.
        QTest::newRow("corrections of no channel")
            << get << QStringLiteral("/scripts/tv/get_updates.php?channel=abc") << QByteArray() << 200
            << QByteArray();
        QTest::newRow("judge unknown correction")
            << post << judge << QByteArray("id=5&rating=1") << 404
            << QByteArray("This update is not waiting for a moderator.");
        // No correction exists in this archive, so the number is as unknown as in the row before.
        // The answer is about the judgement all the same, which shows that the value is checked
        // before the correction is looked up.
        QTest::newRow("judge off the scale") << post << judge << QByteArray("id=1&rating=2") << 400
                                             << QByteArray("This judgement is not known.");

        // The path is right and the method is not, so the answer is 405 with a hint and not 404.
        // The next row is the same case the other way round.
        QTest::newRow("form read with GET")
            << get << rate << QByteArray() << 405 << QByteArray("Please send this request with POST.");
        QTest::newRow("list posted") << post << list << QByteArray("adult=1") << 405
                                     << QByteArray("Please send this request with GET.");
        QTest::newRow("unknown script") << get << QStringLiteral("/scripts/tv/get2.php") << QByteArray()
                                        << 404 << QByteArray("Not found.");
        QTest::newRow("unknown path")
            << get << QStringLiteral("/nothing/here") << QByteArray() << 404 << QByteArray("Not found.");
        // The file name is a known one, but it has no content until a version is announced, and is
        // answered like an unknown path until then.
        QTest::newRow("version before any announcement")
            << get << QStringLiteral("/updates/telvoran_beta/version.txt") << QByteArray() << 404
            << QByteArray("Not found.");
        QTest::newRow("unknown site page") << get << QStringLiteral("/index.php?page=other.html")
                                           << QByteArray() << 404 << QByteArray("Not found.");
        QTest::newRow("message") << get << QStringLiteral("/message.php") << QByteArray() << 200
                                 << MakerSite::messagePage(MakerSite::defaultMessage());
    }

    void endpoints()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        ArchiveFixture archive;
        START(archive);
        // A row with any method other than GET is sent with POST. For GET the body column is not
        // used.
        const HttpAnswer reply = method == "GET" ? archive.get(target) : archive.post(target, body);
        // The body is compared before the status, because its text says more about what went wrong
        // when a row fails.
        QCOMPARE(reply.body, answer);
        QCOMPARE(reply.status, status);
    }

    // The rows reach the pages by three forms of address: a file name, the index page with a page
    // parameter, and the root with the same parameter. One piece of text from each file is enough
    // to tell which page came back.
    void sitePages_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("title");
        QTest::newRow("help") << QStringLiteral("/telvoran_help.html")
                              << QByteArray("<title>Telvoran help</title>");
        QTest::newRow("languages") << QStringLiteral("/index.php?page=telvoran_languages.html")
                                   << QByteArray("<title>Telvoran languages</title>");
        QTest::newRow("home") << QStringLiteral("/?page=telvoran.html")
                              << QByteArray("<title>Tavrin's Telvoran</title>");
        QTest::newRow("style sheet") << QStringLiteral("/site/style.css") << QByteArray("#0c0626");
    }

    void sitePages()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, title);
        ArchiveFixture archive;
        START(archive);
        const HttpAnswer reply = archive.get(target);
        QCOMPARE(reply.status, 200);
        // On a failure the first 200 bytes of the page are printed, enough to see which page was
        // served without filling the log.
        QVERIFY2(reply.body.contains(title), reply.body.left(200).constData());
    }

    // The expected values follow from the sum divided by the number of votes. For 4 and 2 it is 6
    // / 2 = 3, and for 4 and -2 it is 2 / 2 = 1.
    void ratingIsRoundedMeanOfVotes_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QList<int>>("votes");
        QTest::addColumn<int>("rating");
        QTest::newRow("one vote") << 1 << QList<int> { 4 } << 4;
        QTest::newRow("mean between steps") << 1 << QList<int> { 4, 2 } << 3;
        QTest::newRow("opposite votes") << 1 << QList<int> { 4, -2 } << 1;
        // The sum is 2 over 4 votes, so 0.5 becomes 1. The row below is its mirror, -0.5 becoming
        // -1; adding a half and rounding down would give 0 there. Votes of 0 count like any other.
        QTest::newRow("half rounds away from zero") << 1 << QList<int> { 2, 0, 0, 0 } << 1;
        QTest::newRow("negative half rounds away from zero") << 1 << QList<int> { -2, 0, 0, 0 } << -1;
        // 4 + 4 - 4 over 3 votes is 1.33 and becomes 1.
        QTest::newRow("a third rounds down") << 1 << QList<int> { 4, 4, -4 } << 1;
        // Channel 3 comes with a rating of 2, which takes part as a single vote: (2 - 4) / 2 = -1.
        // If it were ignored, the result would be -4.
        QTest::newRow("imported rating is one vote") << 3 << QList<int> { -4 } << -1;
    }

    void ratingIsRoundedMeanOfVotes()
    {
        QFETCH(int, channel);
        QFETCH(QList<int>, votes);
        QFETCH(int, rating);
        ArchiveFixture archive;
        START(archive);
        // Every vote comes from an address of its own, made from its position in the list. With
        // one address all votes after the first would be repeats and the mean would not move.
        for (qsizetype i = 0; i < votes.size(); ++i) {
            const HttpAnswer reply = archive.postAs("10.0.0." + QByteArray::number(i + 1),
                QStringLiteral("/scripts/tv/rate.php"),
                "id=" + QByteArray::number(channel) + "&rating=" + QByteArray::number(votes[i]));
            QCOMPARE(reply.body, QByteArray("Thank you for rating this channel."));
        }
        const QList<QByteArray> fields = archive.listedLine(channel).split('|');
        // The number of fields is checked before one is picked out. A line has 16 of them, and the
        // rating is at index 9.
        QCOMPARE(fields.size(), 16);
        QCOMPARE(fields[9], QByteArray::number(rating));
    }

    void oneVotePerAddressChannelAndDay()
    {
        ArchiveFixture archive;
        START(archive);
        const QString rate = QStringLiteral("/scripts/tv/rate.php");
        QCOMPARE(archive.postAs("10.0.0.1", rate, "id=1&rating=4").body,
            QByteArray("Thank you for rating this channel."));
        // The second vote carries another value and still does not replace the first. It is
        // answered with 200, since a repeat is no mistake of the client, and the list below keeps
        // the 4.
        const HttpAnswer again = archive.postAs("10.0.0.1", rate, "id=1&rating=-4");
        QCOMPARE(again.body, QByteArray("You have already rated this channel today."));
        QCOMPARE(again.status, 200);
        QCOMPARE(archive.listedLine(1).split('|')[9], QByteArray("4"));

        // Another channel, and another address, count the same day.
        QCOMPARE(archive.postAs("10.0.0.1", rate, "id=2&rating=2").body,
            QByteArray("Thank you for rating this channel."));
        QCOMPARE(archive.postAs("10.0.0.2", rate, "id=1&rating=2").body,
            QByteArray("Thank you for rating this channel."));
        // The votes of 4 and 2 give 3; the refused -4 is not part of it.
        QCOMPARE(archive.listedLine(1).split('|')[9], QByteArray("3"));

        // The day is a calendar day in UTC: one second before midnight is
        // still today, midnight is the next day.
        archive.clock().set(QDateTime(QDate(2026, 3, 14), QTime(23, 59, 59), Qt::UTC));
        // The clock is now at the last second of the day on which the first vote was given. A rule
        // of "24 hours since the last vote" could pass here too; the next step, one second later,
        // tells the two rules apart.
        QCOMPARE(archive.postAs("10.0.0.1", rate, "id=1&rating=-4").body,
            QByteArray("You have already rated this channel today."));
        archive.clock().set(QDateTime(QDate(2026, 3, 15), QTime(0, 0), Qt::UTC));
        QCOMPARE(archive.postAs("10.0.0.1", rate, "id=1&rating=-4").body,
            QByteArray("Thank you for rating this channel."));
        QCOMPARE(archive.listedLine(1).split('|')[9], QByteArray("1")); // (4 + 2 - 4) / 3
    }

    // Votes that arrive together are stored together; each gets its own
    // answer, and two of the same address and channel count once.
    void votesArrivingTogether()
    {
        ArchiveFixture archive;
        START(archive);
        // The second request of the first address is a repeat inside the same batch, so looking at
        // the votes already stored is not enough to find it. The vote for the unknown channel must
        // not spoil the others.
        const QList<HttpAnswer> answers = archive.postTogether(QStringLiteral("/scripts/tv/rate.php"),
            {
                { "10.0.0.1", "id=1&rating=4" },
                { "10.0.0.2", "id=1&rating=2" },
                { "10.0.0.1", "id=1&rating=-4" },
                { "10.0.0.3", "id=2&rating=4" },
                { "10.0.0.4", "id=9&rating=4" },
                { "10.0.0.5", "id=3&rating=-4" },
            });
        const QByteArray thanks("Thank you for rating this channel.");
        const QByteArray repeated("You have already rated this channel today.");
        QCOMPARE(answers[1].body, thanks);
        QCOMPARE(answers[3].body, thanks);
        QCOMPARE(answers[4].body, QByteArray("This channel is not in the archive."));
        QCOMPARE(answers[5].body, thanks);
        // The requests run side by side, so either of the two votes from the same address may
        // arrive first. The test looks at which one was thanked and expects the other to be the
        // repeat.
        const bool firstWon = answers[0].body == thanks;
        QCOMPARE(answers[firstWon ? 2 : 0].body, repeated);
        QCOMPARE(answers[firstWon ? 0 : 2].body, thanks);
        // If the 4 was first, the mean is (4 + 2) / 2 = 3; if the -4 was first, it is (-4 + 2) / 2
        // = -1. Any other value would mean that both or neither were counted.
        QCOMPARE(archive.listedLine(1).split('|')[9], firstWon ? QByteArray("3") : QByteArray("-1"));
        QCOMPARE(archive.listedLine(2).split('|')[9], QByteArray("4"));
        // The imported 2 and the vote of -4 give -1, as in a batch of one.
        QCOMPARE(archive.listedLine(3).split('|')[9], QByteArray("-1"));
    }

    void oneFlagPerAddressChannelAndDay()
    {
        ArchiveFixture archive;
        START(archive);
        const QString flag = QStringLiteral("/scripts/tv/flag.php");
        // The first report of the address is for spam. It uses up the address's report on this
        // channel for the day, whatever kind the next one is.
        QCOMPARE(archive.postAs("10.0.0.1", flag, "id=1&flag=spam").body,
            QByteArray("Thank you for reporting on this channel."));
        // Any second flag, of the same kind or another, waits for tomorrow.
        QCOMPARE(archive.postAs("10.0.0.1", flag, "id=1&flag=spam").body,
            QByteArray("You have already reported on this channel today."));
        QCOMPARE(archive.postAs("10.0.0.1", flag, "id=1&flag=notworking").body,
            QByteArray("You have already reported on this channel today."));
        QCOMPARE(archive.postAs("10.0.0.2", flag, "id=1&flag=worksfine").body,
            QByteArray("Thank you for reporting on this channel."));
        // The last 11 characters are the five flag counts, each with its bar, and the line end.
        // They stand for works fine, not working, wrong information, duplicate and spam; so far
        // there is one report at each end.
        QCOMPARE(archive.listedLine(1).right(11), QByteArray("|1|0|0|0|1\n"));
        archive.clock().advanceSeconds(24 * 3600);
        const QList<QByteArray> words { "notworking", "wronginfo", "duplicate" };
        for (qsizetype i = 0; i < words.size(); ++i) {
            // Each word comes from a new address, since one address could place only one of the
            // three on the same day.
            QCOMPARE(archive.postAs("10.0.1." + QByteArray::number(i), flag, "id=1&flag=" + words[i]).body,
                QByteArray("Thank you for reporting on this channel."));
        }
        QCOMPARE(archive.postAs("10.0.0.1", flag, "id=1&flag=notworking").body,
            QByteArray("Thank you for reporting on this channel."));
        // Not working stands at 2: one report from the loop and one from the first address, which
        // may report again after a day. The counts of the day before are kept, because the day
        // limits who may report and does not reset the counts.
        QCOMPARE(archive.listedLine(1).right(11), QByteArray("|1|2|1|1|1\n"));
        // The imported counts of a channel are its first flags.
        QCOMPARE(archive.postAs("10.0.0.1", flag, "id=3&flag=notworking").body,
            QByteArray("Thank you for reporting on this channel."));
        // Channel 3 is imported with one report of "not working", and the new one makes it 2. Flag
        // counts are simply added up, unlike ratings, which become a mean.
        QCOMPARE(archive.listedLine(3).right(11), QByteArray("|0|2|0|0|0\n"));
    }

    void forwardedForCountsOnlyFromTrustedProxies_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QByteArray>("secondAnswer");
        QTest::newRow("trusted proxy") << true << QByteArray("Thank you for rating this channel.");
        QTest::newRow("any other sender")
            << false << QByteArray("You have already rated this channel today.");
    }

    void forwardedForCountsOnlyFromTrustedProxies()
    {
        QFETCH(bool, trusted);
        QFETCH(QByteArray, secondAnswer);
        // Without an entry the list of proxies stays empty. The fixture would otherwise start the
        // server with options of its own, so the options are passed in both rows.
        ArchiveServer::Options options;
        if (trusted)
            options.trustedProxies = { QHostAddress(QStringLiteral("127.0.0.1")) };
        ArchiveFixture archive;
        START(archive, options);
        const QString rate = QStringLiteral("/scripts/tv/rate.php");
        QCOMPARE(archive.postAs("10.0.0.1", rate, "id=1&rating=4").body,
            QByteArray("Thank you for rating this channel."));
        // If the sender is a known proxy, the two forwarded addresses are two voters. If not, the
        // header is ignored, both votes come from the test's own machine, and the second is a
        // repeat.
        QCOMPARE(archive.postAs("10.0.0.2", rate, "id=1&rating=4").body, secondAnswer);
    }

    void fieldsAreCleaned_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<int>("column"); // in the line of the corrections list
        QTest::addColumn<QByteArray>("stored");
        // Bars and line ends separate the fields and lines of the lists, so one inside a field
        // would shift all that follows. They are taken out and the rest of the text is kept,
        // "My|TV" becoming "MyTV".
        QTest::newRow("bar in name") << QByteArray("name") << QByteArray("My%7CTV") << 2
                                     << QByteArray("MyTV");
        QTest::newRow("bare bar in name")
            << QByteArray("name") << QByteArray("My|TV") << 2 << QByteArray("MyTV");
        QTest::newRow("line end in comment") << QByteArray("comment") << QByteArray("one%0D%0Atwo%0Athree%0D")
                                             << 9 << QByteArray("onetwothree");
        QTest::newRow("zero byte in homepage") << QByteArray("homepage") << QByteArray("http://h%00.example/")
                                               << 6 << QByteArray("http://h.example/");
        QTest::newRow("spaces around")
            << QByteArray("genre") << QByteArray("%20%20News%20") << 8 << QByteArray("News");
        // In a posted form a plus stands for a space, and this is not the encoding the program
        // itself uses, which writes %20. Both have to be understood.
        QTest::newRow("plus is a space")
            << QByteArray("country") << QByteArray("Costa+Rica") << 7 << QByteArray("Costa Rica");
        // The value mixes a byte sequence that is valid UTF-8 with single bytes that are not. It
        // must come back byte for byte, which would fail if the text were converted on its way
        // through the archive.
        QTest::newRow("8-bit bytes kept") << QByteArray("name") << QByteArray("Cha%EEne%20%E9t%C3%A9") << 2
                                          << QByteArray("Cha\xEEne \xE9t\xC3\xA9");
        QTest::newRow("bar in stream")
            << QByteArray("stream") << QByteArray("http://x/a%7Cb") << 3 << QByteArray("http://x/ab");
        // The value decodes to " 300k". Leading spaces are skipped and the digits are read up to
        // the first other character, which gives 300.
        QTest::newRow("bitrate read like the program")
            << QByteArray("bitrate") << QByteArray("%20300k") << 4 << QByteArray("300");
    }

    void fieldsAreCleaned()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, encoded);
        QFETCH(int, column);
        QFETCH(QByteArray, stored);
        ArchiveFixture archive;
        START(archive);
        QByteArray body = submissionBody({}, "2");
        // The raw value is put in behind the field's name, and the old value is pushed into a
        // field called "ignored". For a name the body then starts with
        // "name=My%7CTV&ignored=New%20TV". Passing the value to submissionBody would encode it a
        // second time.
        body.replace(field + '=', field + '=' + encoded + "&ignored=");
        QCOMPARE(archive.post(QStringLiteral("/scripts/tv/update.php"), body).status, 200);
        const QByteArray corrections
            = archive.get(QStringLiteral("/scripts/tv/get_updates.php?channel=2")).body;
        // One line for one correction: a line end that survived in a field would show as a second
        // line here.
        QCOMPARE(corrections.count('\n'), 1);
        QVERIFY(corrections.endsWith('\n'));
        const QList<QByteArray> fields = corrections.chopped(1).split('|');
        // A line of the corrections list has 11 fields: the number of the correction, the channel,
        // eight fields of the form and the balance of judgements. A bar left in a value would make
        // it 12.
        QCOMPARE(fields.size(), 11);
        QCOMPARE(fields[column], stored);
    }

    void fieldSizesAreLimited_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray thanks("Thank you! The channel will be listed once a moderator has checked it.");
        // Each limit is tried on both sides where it matters: at the limit the channel is
        // accepted, one byte more is refused with a message that names the field.
        QTest::newRow("name at the limit") << QByteArray("name") << 200 << 200 << thanks;
        QTest::newRow("name over the limit")
            << QByteArray("name") << 201 << 400 << QByteArray("The channel name is too long.");
        QTest::newRow("stream at the limit") << QByteArray("stream") << 4096 << 200 << thanks;
        QTest::newRow("stream over the limit")
            << QByteArray("stream") << 4097 << 400 << QByteArray("The stream address is too long.");
        QTest::newRow("homepage over the limit")
            << QByteArray("homepage") << 1025 << 400 << QByteArray("The homepage is too long.");
        QTest::newRow("description at the limit") << QByteArray("comment") << 500 << 200 << thanks;
        QTest::newRow("description over the limit")
            << QByteArray("comment") << 501 << 400 << QByteArray("The description is too long.");
        QTest::newRow("country over the limit")
            << QByteArray("country") << 101 << 400 << QByteArray("The country is too long.");
        QTest::newRow("category over the limit")
            << QByteArray("genre") << 101 << 400 << QByteArray("The category is too long.");
    }

    void fieldSizesAreLimited()
    {
        QFETCH(QByteArray, field);
        QFETCH(int, size);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        ArchiveFixture archive;
        START(archive);
        // A stream address needs "://" to be accepted at all, so it gets a prefix, and the prefix
        // counts towards the size. For 4096 bytes that is 7 bytes of prefix and 4089 of filling.
        const QByteArray prefix = field == "stream" ? QByteArray("http://") : QByteArray();
        const QByteArray value = prefix + QByteArray(size - prefix.size(), 'x');
        const HttpAnswer reply
            = archive.post(QStringLiteral("/scripts/tv/submit.php"), submissionBody({ { field, value } }));
        QCOMPARE(reply.body, answer);
        QCOMPARE(reply.status, status);
    }

    // Real stream addresses carry long random tokens, which no database
    // compresses: such an address up to the limit is kept, found again as a
    // repeat, and imported.
    void longStreamAddressesAreKept()
    {
        ArchiveFixture archive;
        START(archive);
        QByteArray stream = "http://long.example/play?token=";
        QByteArray token = "seed";
        // Each round hashes the last digest and appends its 64 hexadecimal digits. The result
        // looks random and hardly compresses, yet it is the same in every run. A filling of equal
        // letters would shrink to almost nothing in a database index and prove little.
        while (stream.size() < FieldLimit::StreamUrl) {
            token = QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
            stream += token;
        }
        // The loop adds whole digests and may go past the limit, so the rest is cut off to land
        // exactly on it.
        stream.truncate(FieldLimit::StreamUrl);
        const QString submit = QStringLiteral("/scripts/tv/submit.php");
        const QByteArray body = submissionBody({ { "stream", stream } });
        QCOMPARE(archive.post(submit, body).body,
            QByteArray("Thank you! The channel will be listed once a moderator has checked it."));
        // The same body again is found to be a repeat of a waiting submission. The search has to
        // work on the full long address for this.
        QCOMPARE(archive.post(submit, body).body,
            QByteArray("A channel with this stream address is already waiting for a moderator."));
        qint64 channel = 0;
        QString error;
        // The first submission of a new archive has the number 1, and approving it moves the
        // address from the waiting submissions to the channels. The answer to the next repeat
        // changes accordingly.
        QVERIFY2(archive.database().approve(1, &channel, &error), qPrintable(error));
        QCOMPARE(archive.listedLine(channel).split('|').value(2), stream);
        QCOMPARE(archive.post(submit, body).body,
            QByteArray("A channel with this stream address is already in the archive."));

        // A line with a short address is parsed first, and the long one is put in afterwards.
        ArchiveChannel imported = parseChannelLine("0|Imported|x|0|mp||Peru|News||0|0|0|0|0|0|0");
        imported.streamUrl = stream;
        // The host is changed so that this is a different address from the one just approved. The
        // import has to store it as a new channel beside the other, which the count of 1 confirms.
        imported.streamUrl.replace("long.example", "other.example");
        int added = 0;
        int replaced = 0;
        QVERIFY2(archive.database().importChannels({ imported }, &added, &replaced),
            qPrintable(archive.database().lastError()));
        QCOMPARE(added, 1);
    }

    void requestSizeIsLimited_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closed");
        // The two sizes are separate so that a row can announce more than it sends. The 8 is the
        // length of "comment=", so the body has exactly bodySize bytes.
        const auto post = [](qsizetype bodySize, qsizetype declaredSize) {
            return "POST /scripts/tv/submit.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                   "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                + QByteArray::number(declaredSize) + "\r\n\r\ncomment=" + QByteArray(bodySize - 8, 'c');
        };
        // A large body inside the limit is read in full and judged by its content: the description
        // is too long, which is an ordinary refusal. The connection stays open, since the server
        // knows where the request ended.
        QTest::newRow("body below the limit") << post(60000, 60000) << QByteArray("HTTP/1.1 400 Bad Request")
                                              << QByteArray("The description is too long.") << false;
        // Past the limit the rest of the body is not wanted, and without reading it the start of
        // the next request cannot be found, so the connection is closed.
        QTest::newRow("body over the limit")
            << post(70000, 70000) << QByteArray("HTTP/1.1 413 Payload Too Large")
            << QByteArray("The request is too large.") << true;
        // A hundred million bytes are announced and 200000 are sent. The refusal has to come from
        // the announced number or from what has arrived; a server that waited for the rest would
        // not answer in time.
        QTest::newRow("body announced huge")
            << post(200000, 100000000) << QByteArray("HTTP/1.1 413 Payload Too Large")
            << QByteArray("The request is too large.") << true;
        // The limit covers the head too. This is a GET without a body, with one header line that
        // is far too long.
        QTest::newRow("head over the limit")
            << "GET /scripts/tv/get3.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + QByteArray(70000, 'p')
                + "\r\n\r\n"
            << QByteArray("HTTP/1.1 413 Payload Too Large") << QByteArray("The request is too large.")
            << true;
    }

    void requestSizeIsLimited()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        QFETCH(QByteArray, answer);
        QFETCH(bool, closed);
        ArchiveFixture archive;
        START(archive);
        // Wait is used for every row because the closing is part of what is expected. In the row
        // that stays open this takes the full two seconds.
        const RawAnswer reply = rawExchange(archive.port(), request, CloseCheck::Wait);
        QCOMPARE(reply.statusLine, statusLine);
        QCOMPARE(reply.body, answer);
        QCOMPARE(reply.closed, closed);
        // The refused request left nothing behind: the next one is served.
        QCOMPARE(archive.get(QStringLiteral("/scripts/tv/get3.php?adult=1")).body, fixtureCatalogue());
    }

    // A request whose end a balancer in front could read otherwise than the
    // archive (so that a second request hides in it) is refused and its
    // connection closed, and nothing after it is answered; so is a head the
    // HTTP layer would give up on without a word.
    void ambiguousRequestsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        // The head of a vote without its last empty line. Each row adds its own length headers,
        // the empty line and a body.
        const QByteArray vote = "POST /scripts/tv/rate.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\n";
        // A complete request for the list, placed where the end of the first one is in doubt. If
        // the server took it for a request of its own, a second answer would show it.
        const QByteArray hidden = "GET /scripts/tv/get3.php?adult=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // Read as chunks, the body ends after the 5 bytes of "0" and its line ends, and the hidden
        // request begins there. Read by length, it has 23 bytes and swallows the first 18 of the
        // hidden request. Two programs that choose differently disagree about what comes next.
        QTest::newRow("Content-Length with chunked")
            << vote + "Content-Length: 23\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden;
        // Here both readings end at the same byte. It is refused all the same, since having both
        // headers is enough.
        QTest::newRow("chunked with Content-Length")
            << vote + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + hidden;
        // Neither number fits the 13 bytes of the body, and each gives another end.
        QTest::newRow("two different Content-Lengths")
            << vote + "Content-Length: 16\r\nContent-Length: 5\r\n\r\nid=1&rating=4" + hidden;
        // The two lines agree with each other and with the body, and are still refused. The next
        // row is the same case written as one line with a comma.
        QTest::newRow("two equal Content-Lengths")
            << vote + "Content-Length: 13\r\nContent-Length: 13\r\n\r\nid=1&rating=4";
        QTest::newRow("a list of Content-Lengths") << vote + "Content-Length: 13, 13\r\n\r\nid=1&rating=4";
        QTest::newRow("a signed Content-Length") << vote + "Content-Length: +13\r\n\r\nid=1&rating=4";
        // The size "d" is 13 in hexadecimal, so the chunks themselves are correct. The name of the
        // coding is what the server must not take for "chunked" because it contains that word.
        QTest::newRow("unknown transfer coding")
            << vote + "Transfer-Encoding: xchunked\r\n\r\nd\r\nid=1&rating=4\r\n0\r\n\r\n";
        QTest::newRow("chunked and another coding")
            << vote + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n";
        QTest::newRow("two Transfer-Encoding lines")
            << vote + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n0\r\n\r\n";
        // Some programs ignore a header written like this and others accept it, which leads to two
        // different lengths for the body.
        QTest::newRow("a space before the colon") << vote + "Content-Length : 13\r\n\r\nid=1&rating=4";
        // A line that begins with a space continues the header before it in an old form of HTTP.
        // Read strictly it is a broken line, so it is refused.
        QTest::newRow("a folded header line")
            << vote + "Content-Length: 13\r\nX-Note: a\r\n b\r\n\r\nid=1&rating=4";
        QTest::newRow("a chunk size that is no number")
            << vote + "Transfer-Encoding: chunked\r\n\r\nzz\r\nid=1&rating=4\r\n0\r\n\r\n";
        // The hexadecimal escape takes in the letter b as well, so a single byte 0x1B stands
        // behind the a. It is a control byte, which has no place in a header.
        QTest::newRow("a control byte in a header")
            << QByteArray("GET /message.php HTTP/1.1\r\nHost: a\x01b\r\n\r\n");
        // The first request is in order and the second is not. They arrive together, and the test
        // expects a single answer, the refusal.
        QTest::newRow("a bad second request behind a good one")
            << "GET /message.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + vote
                + "Content-Length: 13\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden;
    }

    void ambiguousRequestsAreRefused()
    {
        QFETCH(QByteArray, request);
        ArchiveFixture archive;
        START(archive);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, archive.port());
        QVERIFY(socket.waitForConnected(10000));
        socket.write(request);
        QByteArray received;
        // The wait ends when the server closes the connection, so the loop below sees everything
        // that was sent. It keeps the event loop going, which the server needs in order to work.
        QVERIFY(QTest::qWaitFor(
            [&] {
                received += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            10000));
        received += socket.readAll();
        QCOMPARE(statusLineOf(received), QByteArray("HTTP/1.1 400 Bad Request"));
        // The text of the refusal must be the last thing received, so nothing may follow it on the
        // connection.
        QVERIFY2(received.endsWith("\r\n\r\nThe request is not a valid HTTP request."), received.constData());
        // Exactly one status line. An answer to the hidden request would bring a second one.
        QCOMPARE(received.count("HTTP/1.1 "), 1);
        // Nothing of it was counted, and the server serves the next client.
        QCOMPARE(archive.listedLine(1), fixtureLine(1));
    }

    // What the archive takes: a chunked body (with a chunk extension), and
    // requests that follow each other on one connection, each answered,
    // with empty lines between them.
    void wellFramedRequestsAreAnswered()
    {
        ArchiveFixture archive;
        START(archive);
        const QByteArray chunkedVote
            = "POST /scripts/tv/rate.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\n"
              "Transfer-Encoding: chunked\r\n\r\n5;note=x\r\nid=1&\r\n8\r\nrating=4\r\n"
              "0\r\n\r\n";
        // The chunks have 5 and 8 bytes, "id=1&" and "rating=4", and together make the 13 bytes of
        // a plain vote. What follows the semicolon in the size line is an extension and belongs
        // neither to the size nor to the body.
        const RawAnswer counted = rawExchange(archive.port(), chunkedVote);
        QCOMPARE(counted.statusLine, QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(counted.body, QByteArray("Thank you for rating this channel."));
        QCOMPARE(archive.listedLine(1).split('|').value(9), QByteArray("4"));

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, archive.port());
        QVERIFY(socket.waitForConnected(10000));
        // Three requests go out in one write: a vote with a length, the chunked vote again and a
        // page, with an empty line before the last. If the end of one were found in the wrong
        // place, the next could not be read.
        socket.write("POST /scripts/tv/rate.php HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: 10.0.0.2\r\n"
                     "Content-Length: 13\r\n\r\nid=2&rating=2"
            + chunkedVote + "\r\nGET /message.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray received;
        QVERIFY(QTest::qWaitFor(
            [&] {
                received += socket.readAll();
                // Three good status lines and the end of the page show that all answers are there.
                // The page is the last request, so its end is also the end of the data.
                return received.count("HTTP/1.1 200 OK") == 3 && received.endsWith("</html>\n");
            },
            10000));
        // The chunked vote was already given over the first connection, so it is now a repeat.
        // This answer can come from the second request alone and shows that its body was put
        // together correctly.
        QVERIFY(received.contains("You have already rated this channel today."));
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }

    // A client that holds a connection without asking anything loses it:
    // one that never sends, one whose request trickles in too slowly (it is
    // told why), and one kept alive after its answer. A request that comes
    // in pieces but in time is answered.
    void connectionsThatHoldTheServerAreClosed_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces"); // sent 200 ms apart
        QTest::addColumn<QByteArray>("statusLine"); // of the answer; empty when none comes
        QTest::addColumn<int>("minimumLifeMs"); // the connection is not closed before

        const QByteArray head = "GET /message.php HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        // The head has 32 pieces: the beginning, 30 lines and the empty line. At 200 ms each the
        // last would leave after 6200 ms, well past the limit of 2500, while the gaps stay far
        // below the idle limit of 1000.
        QList<QByteArray> slowHead { head };
        for (int i = 0; i < 30; ++i)
            slowHead.append("X-Padding-" + QByteArray::number(i) + ": x\r\n");
        slowHead.append("\r\n");

        // With no pieces nothing is sent, and no answer is expected either: a client that has
        // asked nothing is cut off without a word.
        QTest::newRow("silent") << QList<QByteArray>() << QByteArray() << IdleTimeoutMs;
        QTest::newRow("request head a line at a time")
            << slowHead << QByteArray("HTTP/1.1 408 Request Timeout") << RequestTimeoutMs;
        // The request is complete and answered at once. The idle time then starts anew, and the
        // connection is closed when no other request comes.
        QTest::newRow("kept alive after an answer")
            << QList<QByteArray> { head + "\r\n" } << QByteArray("HTTP/1.1 200 OK") << IdleTimeoutMs;
        // The three pieces leave within about 400 ms, inside both limits. The request is answered
        // and the connection is then closed like any other idle one.
        QTest::newRow("request in pieces within the time")
            << QList<QByteArray> { "GET /message.php HTTP/1.1\r\n", "Host: 127.0.0.1\r\n", "\r\n" }
            << QByteArray("HTTP/1.1 200 OK") << IdleTimeoutMs;
    }

    void connectionsThatHoldTheServerAreClosed()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, statusLine);
        QFETCH(int, minimumLifeMs);
        ArchiveServer::Options options;
        options.connectionLimits.idleTimeoutMs = IdleTimeoutMs;
        options.connectionLimits.requestTimeoutMs = RequestTimeoutMs;
        ArchiveFixture archive;
        START(archive, options);
        const TimedExchange exchange = trickle(archive.port(), pieces, 200, 30000);
        QVERIFY2(exchange.closed, exchange.received.constData());
        QCOMPARE(statusLineOf(exchange.received), statusLine);
        // Only the lower bound is checked. It shows that the limit was not applied too early; an
        // exact upper bound would fail now and then on a busy machine.
        QVERIFY2(
            exchange.closedAfterMs >= minimumLifeMs, qPrintable(QString::number(exchange.closedAfterMs)));
        // Others are served meanwhile and afterwards.
        QCOMPARE(archive.get(QStringLiteral("/message.php")).status, 200);
    }

    // One address cannot take every connection; a load balancer, which
    // brings every client, can.
    void connectionsPerAddressAreLimited_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QByteArray>("thirdStatusLine");
        QTest::newRow("any client") << false << QByteArray("HTTP/1.1 503 Service Unavailable");
        QTest::newRow("trusted proxy") << true << QByteArray("HTTP/1.1 200 OK");
    }

    void connectionsPerAddressAreLimited()
    {
        QFETCH(bool, trusted);
        QFETCH(QByteArray, thirdStatusLine);
        ArchiveServer::Options options;
        options.connectionLimits.maxConnectionsPerAddress = 2;
        if (trusted)
            options.trustedProxies = { QHostAddress(QHostAddress::LocalHost) };
        ArchiveFixture archive;
        START(archive, options);
        // Two connections that send nothing use up the limit of 2. They are held by pointers,
        // because a socket cannot be copied and has to stay open until the test lets go of it.
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 2; ++i) {
            held.push_back(std::make_unique<QTcpSocket>());
            held.back()->connectToHost(QHostAddress::LocalHost, archive.port());
            // The system may report a connection before the server has accepted it. These two were
            // made first, so the server comes to them before the third when its event loop runs.
            QVERIFY(held.back()->waitForConnected(10000));
        }
        const QByteArray request = "GET /message.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const RawAnswer third = rawExchange(archive.port(), request, CloseCheck::Wait);
        QCOMPARE(third.statusLine, thirdStatusLine);
        // The refused connection is closed after its answer, and the served one is kept for
        // another request.
        QCOMPARE(third.closed, !trusted);
        // Another address is served all the same.
        QCOMPARE(
            rawExchange(archive.port(), request, CloseCheck::Skip, QHostAddress(QStringLiteral("127.0.0.2")))
                .statusLine,
            QByteArray("HTTP/1.1 200 OK"));
        // A connection that ends makes room again. (Every try is a new
        // connection, so the condition is not evaluated once more at the end.)
        held.front()->abort();
        // The server learns that the first connection is gone when its event loop runs, which may
        // be after the next try. The request is therefore repeated until there is room.
        QVERIFY(QTest::qWaitFor(
            [&] { return rawExchange(archive.port(), request).statusLine == "HTTP/1.1 200 OK"; }, 10000));
    }

    // A damaged archive file that went bad while the server ran must not
    // be served as a shorter answer: the damage sits in the middle of the
    // rows, where reading them stops without a word unless asked.
    void damagedArchiveIsNotServedShort_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("marker"); // bytes of a row in the middle of the answer
        QTest::addColumn<Damage>("damage");
        const QString list = QStringLiteral("/scripts/tv/get3.php?adult=1");
        const QString corrections = QStringLiteral("/scripts/tv/get_updates.php?channel=1");
        // The middle of 3000 channels is chosen, so many rows come before the damage and after it.
        // The name and the address stand without a gap in the marker, because SQLite stores the
        // text columns of a row one behind the other.
        QTest::newRow("channel list, zeroed page")
            << list << QByteArray("Channel 01500http://s.example/01500") << Damage::ZeroedPage;
        QTest::newRow("channel list, flipped page header")
            << list << QByteArray("Channel 01500http://s.example/01500") << Damage::FlippedPageHeader;
        // The same for the corrections, which are read by another query: the marker is in the
        // middle of 400.
        QTest::newRow("corrections, zeroed page")
            << corrections << QByteArray("correction number 00200") << Damage::ZeroedPage;
    }

    void damagedArchiveIsNotServedShort()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, marker);
        QFETCH(Damage, damage);
        ArchiveFixture archive;
        START(archive);
        // The damage is done to the bytes of an SQLite file, and with a PostgreSQL address there
        // is no such file to change.
        if (ArchiveDatabase::isPostgresAddress(archive.databaseAddress()))
            QSKIP("PostgreSQL keeps its own files whole");
        QList<ArchiveChannel> channels;
        for (const QByteArray& line : numberedCatalogue(3000).split('\n')) {
            if (!line.isEmpty())
                channels.append(parseChannelLine(line));
        }
        int added = 0;
        int replaced = 0;
        QVERIFY(archive.database().importChannels(channels, &added, &replaced));
        // The comments are filled up with 300 dots each, so that the 400 corrections need many
        // pages of the file. With short rows one page could hold so much that the damage would hit
        // the beginning as well.
        for (int n = 1; n <= 400; ++n) {
            ChannelSubmission correction;
            correction.channelId = 1;
            correction.address = QStringLiteral("10.0.0.1");
            correction.fields = parseChannelLine(fixtureLine(1));
            correction.fields.comment
                = "correction number " + QByteArray::number(n).rightJustified(5, '0') + QByteArray(300, '.');
            QCOMPARE(archive.database().submit(&correction, 0), ArchiveDatabase::SubmitOutcome::Accepted);
        }
        QString error;
        // The file is changed while the server has it open. If the marker cannot be found or the
        // file not written, the message says so, and the test stops before it could pass on an
        // undamaged archive.
        QVERIFY2(damageOpenArchive(archive.databaseAddress(), marker, damage, &error), qPrintable(error));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("telvoran-archive: database error: .*")));
        const HttpAnswer reply = archive.get(target);
        // The rows before the damage can still be read, so a server that did not ask for the error
        // at the end would answer 200 with half a list. The whole answer has to be given up
        // instead.
        QCOMPARE(reply.status, 503);
        QCOMPARE(reply.body,
            QByteArray("The archive cannot take your request right now. Please try again later."));
    }

    // A stream file goes out in pieces as the client takes them, whole and
    // in order, and the connection ends with it.
    void largeStreamFileArrivesWhole()
    {
        ArchiveFixture archive;
        const QDir folder(archive.folder());
        QVERIFY(folder.mkpath(QStringLiteral("streams")));
        // The size is no multiple of a usual block, so the last piece is a short one. A server
        // that sends whole blocks only, or fills the last one up, is found out by this.
        QByteArray clip(5 * 1024 * 1024 + 123, Qt::Uninitialized);
        // The pattern depends on the position and is taken modulo 251, which shares no factor with
        // the usual block sizes. Byte 0 is 0 and byte 4096 is 536577 % 251 = 190, so pieces that
        // are swapped, missing or sent twice do not match.
        for (qsizetype i = 0; i < clip.size(); ++i)
            clip[i] = char((i * 131 + i / 4096) % 251);
        QVERIFY(writeWholeFile(folder.filePath(QStringLiteral("streams/big.ts")), clip));
        ArchiveServer::Options options;
        options.streamsFolder = folder.filePath(QStringLiteral("streams"));
        START(archive, options);
        const RawAnswer raw = rawExchange(
            archive.port(), "GET /streams/big.ts HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", CloseCheck::Wait);
        QCOMPARE(raw.statusLine, QByteArray("HTTP/1.1 200 OK"));
        // The size is compared first: if the file arrives short, the two numbers show how much is
        // missing.
        QCOMPARE(raw.body.size(), clip.size());
        QVERIFY(raw.body == clip);
        QVERIFY(raw.closed);
    }

    void correctionsAreListedAndJudged()
    {
        ArchiveFixture archive;
        START(archive);
        const QString update = QStringLiteral("/scripts/tv/update.php");
        const QString judge = QStringLiteral("/scripts/tv/rate_update.php");
        // The three corrections get the numbers 1, 2 and 3 in the order in which they are sent,
        // and the judgements below refer to these.
        QCOMPARE(archive
                     .postAs("10.0.0.1", update,
                         submissionBody({ { "name", "Alpha News 24" }, { "stream", "http://a.example/1b" },
                                            { "bitrate", "500" }, { "country", "Germany" } },
                             "1"))
                     .status,
            200);
        // A channel may have several corrections waiting. This one and the next carry the same
        // stream address and are both accepted, whereas a new channel with an address that is
        // already waiting is refused.
        QCOMPARE(archive.postAs("10.0.0.2", update, submissionBody({ { "type", "rp" } }, "1")).status, 200);
        QCOMPARE(archive.postAs("10.0.0.2", update, submissionBody({}, "2")).status, 200);

        // Correction 1 gets two judgements for it and one against, 1 + 1 - 1 = 1. The repeat of
        // the first address is not added; without that rule the balance would be 2.
        QCOMPARE(archive.postAs("10.0.0.3", judge, "id=1&rating=1").body,
            QByteArray("Thank you for your judgement."));
        QCOMPARE(archive.postAs("10.0.0.4", judge, "id=1&rating=1").body,
            QByteArray("Thank you for your judgement."));
        QCOMPARE(archive.postAs("10.0.0.5", judge, "id=1&rating=-1").body,
            QByteArray("Thank you for your judgement."));
        QCOMPARE(archive.postAs("10.0.0.3", judge, "id=1&rating=1").body,
            QByteArray("You have already judged this update today."));
        // The same address may judge another correction on the same day, so the limit is for each
        // correction and not for the address as a whole.
        QCOMPARE(archive.postAs("10.0.0.3", judge, "id=2&rating=-1").body,
            QByteArray("Thank you for your judgement."));

        // Only the two corrections of channel 1 are listed, in the order of their numbers. The
        // last field is the sum of the judgements, which for the second is -1.
        QCOMPARE(archive.get(QStringLiteral("/scripts/tv/get_updates.php?channel=1")).body,
            QByteArray("1|1|Alpha News 24|http://a.example/1b|500|mp||Germany|News||1\n"
                       "2|1|New TV|http://new.example/tv|0|rp||Peru|News||-1\n"));

        QString error;
        qint64 channel = 0;
        // Approving takes the correction off the waiting list. It can no longer be judged after
        // this, and the list of the channel is left with the second one.
        QVERIFY2(archive.database().approve(1, &channel, &error), qPrintable(error));
        QCOMPARE(archive.postAs("10.0.0.6", judge, "id=1&rating=1").body,
            QByteArray("This update is not waiting for a moderator."));
        QCOMPARE(archive.get(QStringLiteral("/scripts/tv/get_updates.php?channel=1")).body,
            QByteArray("2|1|New TV|http://new.example/tv|0|rp||Peru|News||-1\n"));
    }

    void moderationChangesTheList()
    {
        ArchiveFixture archive;
        START(archive);
        // A rating and a flag are set first, so that there is something on channel 1 that the
        // approved correction could wipe out.
        QCOMPARE(
            archive.postAs("10.0.0.1", QStringLiteral("/scripts/tv/rate.php"), "id=1&rating=2").status, 200);
        QCOMPARE(
            archive.postAs("10.0.0.1", QStringLiteral("/scripts/tv/flag.php"), "id=1&flag=worksfine").status,
            200);
        QCOMPARE(archive.post(QStringLiteral("/scripts/tv/submit.php"), submissionBody()).status, 200);
        QCOMPARE(archive
                     .post(QStringLiteral("/scripts/tv/update.php"),
                         submissionBody({ { "name", "Alpha" }, { "stream", "http://a.example/one" },
                                            { "country", "Austria" }, { "comment", "new address" } },
                             "1"))
                     .status,
            200);
        // The address is the same as in the first submission, which nobody has decided yet. The
        // duplicate check thus covers waiting submissions as well as listed channels.
        QCOMPARE(archive
                     .post(QStringLiteral("/scripts/tv/submit.php"),
                         submissionBody({ { "stream", "http://new.example/tv" } }))
                     .body,
            QByteArray("A channel with this stream address is already waiting for a moderator."));
        // Waiting submissions are not listed.
        QCOMPARE(archive.get(QStringLiteral("/scripts/tv/get3.php?adult=1")).body.count('\n'), 5);

        QString error;
        qint64 channel = 0;
        // The new channel gets number 6, the one after the last of the catalogue. It begins with
        // all counts at 0.
        QVERIFY2(archive.database().approve(1, &channel, &error), qPrintable(error));
        QCOMPARE(channel, 6);
        QCOMPARE(archive.listedLine(6),
            QByteArray("6|New TV|http://new.example/tv|0|mp||Peru|News||0|0|0|0|0|0|0\n"));
        // For a correction the number returned is that of the channel it corrects, and no new
        // channel is made.
        QVERIFY2(archive.database().approve(2, &channel, &error), qPrintable(error));
        QCOMPARE(channel, 1);
        // The corrected fields change; rating and flags stay.
        QCOMPARE(archive.listedLine(1),
            QByteArray("1|Alpha|http://a.example/one|0|mp||Austria|News|new address|2|0|1|0|0|0|0\n"));
        // A decision is final: a second approval fails and gives the reason, and so does a
        // rejection after an approval. Otherwise the same correction could be applied twice.
        QVERIFY(!archive.database().approve(2, &channel, &error));
        QCOMPARE(error, QStringLiteral("submission 2 was already approved"));
        QVERIFY(!archive.database().reject(2, &error));
    }

    // An operator's view of a process: it runs, it can serve, and what it
    // did, in the Prometheus text format.
    void healthAndMetrics()
    {
        ArchiveFixture archive;
        START(archive);
        const HttpAnswer live = archive.get(QStringLiteral("/health/live"));
        QCOMPARE(live.status, 200);
        QCOMPARE(live.body, QByteArray("live\n"));
        // The short path answers as readiness does, not as liveness.
        for (const char* path : { "/health/ready", "/health" }) {
            const HttpAnswer ready = archive.get(QLatin1String(path));
            QCOMPARE(ready.status, 200);
            QCOMPARE(ready.body, QByteArray("ready\n"));
        }
        QCOMPARE(
            archive.postAs("10.0.0.1", QStringLiteral("/scripts/tv/rate.php"), "id=1&rating=4").status, 200);
        // The same vote once more, so that the metrics below can show a counted vote and a repeat
        // as two different outcomes, though both were answered with 200.
        QCOMPARE(
            archive.postAs("10.0.0.1", QStringLiteral("/scripts/tv/rate.php"), "id=1&rating=4").status, 200);
        QCOMPARE(archive.get(QStringLiteral("/scripts/tv/get3.php?adult=1")).status, 200);
        // A request with the wrong method is made on purpose, for the metrics to have an entry
        // with another status.
        QCOMPARE(archive.post(QStringLiteral("/scripts/tv/get3.php"), "x").status, 405);

        const HttpAnswer metrics = archive.get(QStringLiteral("/metrics"));
        QCOMPARE(metrics.status, 200);
        QCOMPARE(
            metrics.headers.value("content-type"), QByteArray("text/plain; version=0.0.4; charset=utf-8"));
        // The shape of one sample: a name with the common prefix, labels in braces if there are
        // any, one space and a number. The anchors make a line with anything more or less fail.
        static const QRegularExpression sample(QStringLiteral(
            "^telvoran_archive_[a-z_]+(\\{[a-z]+=\"[^\"]*\"(,[a-z]+=\"[^\"]*\")*\\})? [0-9.e+-]+$"));
        QSet<QByteArray> samples;
        for (const QByteArray& line : metrics.body.split('\n')) {
            // The explanations and the types are comments of the format, and the text ends with a
            // line end, which leaves an empty last piece.
            if (line.isEmpty() || line.startsWith("# HELP ") || line.startsWith("# TYPE "))
                continue;
            QVERIFY2(sample.match(QString::fromUtf8(line)).hasMatch(), line.constData());
            samples.insert(line);
        }
        // The numbers follow from the requests above: two votes with status 200, one refused POST,
        // and three health requests, which are counted under one name. Of the votes one was
        // counted and one was a repeat.
        for (const QByteArray& expected : {
                 QByteArray("telvoran_archive_requests_total{endpoint=\"rate.php\",status=\"200\"} 2"),
                 QByteArray("telvoran_archive_requests_total{endpoint=\"get3.php\",status=\"405\"} 1"),
                 QByteArray("telvoran_archive_requests_total{endpoint=\"health\",status=\"200\"} 3"),
                 QByteArray("telvoran_archive_counts_total{kind=\"vote\",outcome=\"counted\"} 1"),
                 QByteArray("telvoran_archive_counts_total{kind=\"vote\",outcome=\"repeated\"} 1"),
                 QByteArray("telvoran_archive_request_duration_seconds_count{endpoint=\"rate.php\"} 2"),
                 QByteArray("telvoran_archive_ready 1"),
                 QByteArray("telvoran_archive_database_up 1"),
                 QByteArray("telvoran_archive_list_channels 5"),
             })
            QVERIFY2(samples.contains(expected), expected.constData());
        // The last bucket of a histogram has no upper bound and holds every request. For the list
        // that is the one that was served and the one refused with 405.
        QVERIFY(metrics.body.contains(
            "telvoran_archive_request_duration_seconds_bucket{endpoint=\"get3.php\",le=\"+Inf\"} 2"));
        QVERIFY(metrics.body.contains("# TYPE telvoran_archive_request_duration_seconds histogram\n"));
    }

    // The lists are the same for every user: a cache in front may keep
    // them a little while and ask again with their tag. Their bodies stay
    // as they are; other answers are still not to be kept.
    void listsMayBeCached_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("acceptEncoding");
        QTest::newRow("channel list")
            << QStringLiteral("/scripts/tv/get3.php?adult=1") << QByteArray("identity");
        QTest::newRow("channel list, gzip")
            << QStringLiteral("/scripts/tv/get3.php?adult=1") << QByteArray("gzip");
        QTest::newRow("playlist") << QStringLiteral("/playlist.m3u") << QByteArray("identity");
    }

    void listsMayBeCached()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, acceptEncoding);
        ArchiveFixture archive;
        START(archive);
        // The encoding is named in every request of this test. A tag stands for the content and
        // not for its packing, yet the bodies compared below have to be packed the same way.
        const HeaderList encoding { { "Accept-Encoding", acceptEncoding } };
        const HttpAnswer first = archive.get(path, encoding);
        QCOMPARE(first.status, 200);
        QCOMPARE(first.headers.value("cache-control"), QByteArray("public, max-age=10"));
        QCOMPARE(first.headers.value("vary"), QByteArray("Accept-Encoding"));
        const QByteArray tag = first.headers.value("etag");
        // The W/ marks a weak tag: the content is the same, while the bytes may differ, as they do
        // between a packed and a plain body. Quotes are part of the tag, and the length shows that
        // there is something between them.
        QVERIFY2(tag.startsWith("W/\"") && tag.endsWith('"') && tag.size() > 10, tag.constData());
        // The playlist has another format and is checked in tests of its own, so its content is
        // not compared here.
        if (path.contains(QLatin1String("get3.php")))
            QCOMPARE(acceptEncoding == "gzip" ? gunzip(first.body) : first.body, fixtureCatalogue());

        // The client shows the tag it has, and 304 tells it that its copy still holds. No body is
        // sent with it, but the tag is, so that a cache can renew its entry.
        const HttpAnswer unchanged = archive.get(path, encoding + HeaderList { { "If-None-Match", tag } });
        QCOMPARE(unchanged.status, 304);
        QCOMPARE(unchanged.body, QByteArray());
        QCOMPARE(unchanged.headers.value("etag"), tag);
        // A tag that does not match gives the whole answer again. This makes sure that the 304
        // came from comparing the tags and not from the header being there.
        const HttpAnswer other
            = archive.get(path, encoding + HeaderList { { "If-None-Match", "W/\"other\"" } });
        QCOMPARE(other.status, 200);
        QCOMPARE(other.body, first.body);

        QCOMPARE(
            archive.postAs("10.0.0.1", QStringLiteral("/scripts/tv/rate.php"), "id=1&rating=4").status, 200);
        // The vote changes the rating of channel 1 in both the list and the playlist, so the old
        // tag no longer fits. The max-age is for caches in front; the server itself answers with
        // the new state at once.
        const HttpAnswer changed = archive.get(path, encoding + HeaderList { { "If-None-Match", tag } });
        QCOMPARE(changed.status, 200);
        QVERIFY(changed.headers.value("etag") != tag);
        QCOMPARE(archive.get(QStringLiteral("/message.php")).headers.value("cache-control"),
            QByteArray("no-store"));
    }

    void listIsGzippedForClientsThatAcceptIt_data()
    {
        QTest::addColumn<QByteArray>("acceptEncoding");
        QTest::addColumn<bool>("gzipped");
        QTest::newRow("the program's client") << QByteArray("gzip, deflate") << true;
        // Names of encodings are compared without regard to case, and any weight above 0 means
        // that gzip is accepted, even if another encoding is preferred.
        QTest::newRow("gzip with a weight") << QByteArray("br;q=1.0, GZIP;q=0.5") << true;
        // A weight of 0 is a refusal. A search for the word gzip alone would get this row wrong.
        QTest::newRow("gzip refused") << QByteArray("gzip;q=0, identity") << false;
        QTest::newRow("identity only") << QByteArray("identity") << false;
    }

    void listIsGzippedForClientsThatAcceptIt()
    {
        QFETCH(QByteArray, acceptEncoding);
        QFETCH(bool, gzipped);
        ArchiveFixture archive;
        START(archive);
        const HttpAnswer reply = archive.get(QStringLiteral("/scripts/tv/get3.php?adult=0"),
            { { QByteArrayLiteral("Accept-Encoding"), acceptEncoding } });
        QCOMPARE(reply.status, 200);
        // For a plain answer the header must be missing, which reads as an empty value here.
        QCOMPARE(reply.headers.value("content-encoding"), gzipped ? QByteArray("gzip") : QByteArray());
        QCOMPARE(gzipped ? gunzip(reply.body) : reply.body, lines({ 1, 2, 3, 5 }));
        // The digest of the bytes as sent, packed or not: the program's
        // proof of a whole list where no length arrives with it.
        QCOMPARE(reply.headers.value("repr-digest"),
            "sha-256=:" + QCryptographicHash::hash(reply.body, QCryptographicHash::Sha256).toBase64() + ':');
    }

    // The details of the listed channels: those of the same choice of adult
    // content and categories as the list, keyed by id, for the list they
    // were made for; an unchanged answer costs one round trip.
    void detailsOfTheListedChannels_data()
    {
        // Channel 2 has no details and is in none of the rows. Channel 4 shows up when adult
        // channels are asked for, and leaving out Cable takes away channel 3.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArrayList>("ids");
        QTest::newRow("everything but adult") << QStringLiteral("?adult=0") << QByteArrayList { "1", "3" };
        QTest::newRow("adult too") << QStringLiteral("?adult=1") << QByteArrayList { "1", "3", "4" };
        QTest::newRow("a category left out")
            << QStringLiteral("?adult=1&filter=%2ECable%2E") << QByteArrayList { "1", "4" };
    }
    // Reads the answer with the program's own reader and then asks for it again with its tag. The
    // server's writer and the program's reader are checked against each other in this way.
    void detailsOfTheListedChannels()
    {
        QFETCH(QString, query);
        QFETCH(QByteArrayList, ids);
        ArchiveFixture archive;
        START(archive);
        QVERIFY(storeFixtureDetails(archive));
        const HttpAnswer reply = archive.get(QStringLiteral("/scripts/tv/get_details.php") + query,
            { { QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("gzip") } });
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.headers.value("content-encoding"), QByteArray("gzip"));
        const QByteArray body = gunzip(reply.body);
        // The reader must take every line: a skipped one would mean that the server writes
        // something the program does not understand.
        ChannelDetailsStore details;
        const ChannelDetailsStore::ReadReport report
            = details.read(body, ChannelDetailsStore::Source::Archive);
        QCOMPARE(report.error, ChannelDetailsStore::ReadReport::Error::None);
        QCOMPARE(report.skippedLines, 0);
        QByteArrayList served;
        for (const auto& [id, channelDetails] : details.archiveDetails())
            served.append(id);
        // The ids are compared as a whole list, so a channel too many fails as well as one that is
        // missing.
        QCOMPARE(served, ids);
        QCOMPARE(
            details.detailsOfId("3").userAgent, ids.contains("3") ? QByteArray("Gamma/1.0") : QByteArray());
        QCOMPARE(details.detailsOfId("1").languages, QByteArray("deu;eng"));
        const QByteArray list = archive.get(QStringLiteral("/scripts/tv/get3.php") + query).body;
        // The details carry an identity of the list they belong to. It has to match the list
        // fetched with the same query, or the program would hang details on the channels of
        // another list.
        QCOMPARE(details.listHash(), ChannelDetailsStore::listIdentity(list));

        const QByteArray tag = reply.headers.value("etag");
        QVERIFY(tag.startsWith("W/\""));
        // The tag is accepted as it was given, as one of several in a list, and without its W/
        // mark. If-None-Match uses the weak comparison, for which the mark makes no difference.
        for (const QByteArray& asked : { tag, "\"other\", " + tag, tag.mid(2) }) {
            const HttpAnswer again = archive.get(
                QStringLiteral("/scripts/tv/get_details.php") + query, { { "If-None-Match", asked } });
            QCOMPARE(again.status, 304);
            QVERIFY(again.body.isEmpty());
            QCOMPARE(again.headers.value("etag"), tag);
        }
        // The plain form has the same tag; another one gets the answer.
        const HttpAnswer plain = archive.get(QStringLiteral("/scripts/tv/get_details.php") + query,
            { { "Accept-Encoding", "identity" }, { "If-None-Match", "W/\"old\"" } });
        QCOMPARE(plain.status, 200);
        QCOMPARE(plain.body, body);
        QCOMPARE(plain.headers.value("etag"), tag);
    }

    // Votes change the list, not what the details belong to; new details
    // change the tag.
    void detailsTagFollowsTheDetails()
    {
        ArchiveFixture archive;
        START(archive);
        QVERIFY(storeFixtureDetails(archive));
        const QString path = QStringLiteral("/scripts/tv/get_details.php?adult=0");
        const QByteArray tag = archive.get(path).headers.value("etag");
        QCOMPARE(
            archive.postAs("10.0.0.1", QStringLiteral("/scripts/tv/rate.php"), "id=1&rating=4").status, 200);
        // The vote changed the list but not the channels in it, so the details are still right for
        // it. This works because the identity of a list leaves the ratings out.
        QCOMPARE(archive.get(path, { { "If-None-Match", tag } }).status, 304);
        ChannelDetails changed;
        changed.referrer = "https://gamma.example/";
        int stored = 0;
        int unknown = 0;
        // The new details take the place of all earlier ones of the channel and are not merged
        // with them: the referrer is there afterwards, and the user agent, which was not given
        // again, is gone.
        QVERIFY(archive.database().setChannelDetails({ { 3, changed } }, &stored, &unknown));
        const HttpAnswer fresh = archive.get(path, { { "If-None-Match", tag } });
        QCOMPARE(fresh.status, 200);
        QVERIFY(fresh.headers.value("etag") != tag);
        QVERIFY(fresh.body.contains("\t\thttps://gamma.example/\t\n"));
        QVERIFY(!fresh.body.contains("Gamma/1.0"));
    }

    // Details change no answer that was there before them.
    void detailsLeaveTheOtherAnswersAsTheyWere()
    {
        ArchiveFixture archive;
        START(archive);
        // A correction is sent first so that the third path below has a line to show. An empty
        // answer would stay equal whatever the details did to it.
        QCOMPARE(archive
                     .post(QStringLiteral("/scripts/tv/update.php"),
                         submissionBody({ { "name", "Alpha" }, { "stream", "http://a.example/one" } }, "1"))
                     .status,
            200);
        const QStringList paths { QStringLiteral("/scripts/tv/get3.php?adult=1"),
            QStringLiteral("/scripts/tv/get3.php?adult=0&filter=%2ECable%2E"),
            QStringLiteral("/scripts/tv/get_updates.php?channel=1") };
        QList<HttpAnswer> before;
        for (const QString& path : paths)
            before.append(archive.get(path));
        // The details are stored between two rounds of the same requests, so any difference
        // between the rounds comes from them.
        QVERIFY(storeFixtureDetails(archive));
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const HttpAnswer after = archive.get(paths[i]);
            QCOMPARE(after.status, before[i].status);
            QCOMPARE(after.body, before[i].body);
            // The headers are compared too. A tag that changed would make every client load the
            // lists again although nothing in them is new.
            QCOMPARE(after.headers, before[i].headers);
        }
        QCOMPARE(before[0].body, fixtureCatalogue());
    }

    // A user who finds the header a stream needs can send it; a moderator
    // decides as for the rest. A correction changes only the details it
    // gives, and an empty one removes a detail.
    void submissionsCarryDetails()
    {
        ArchiveFixture archive;
        START(archive);
        // The details are added to the finished body, since the helper knows the plain fields
        // alone. An address with a scheme like this one is refused, and with it the whole
        // submission.
        QCOMPARE(archive
                     .post(QStringLiteral("/scripts/tv/submit.php"),
                         submissionBody() + "&logo=javascript%3Aalert(1)")
                     .body,
            QByteArray("The logo address is not one the archive keeps."));
        QCOMPARE(archive
                     .post(QStringLiteral("/scripts/tv/submit.php"),
                         submissionBody() + "&user_agent=New%2F1.0&logo=https%3A%2F%2Fi.example%2Fn.png")
                     .status,
            200);
        // The user agent is sent and is empty, which is a wish to remove it. The fields that are
        // not sent at all are left as they are.
        QCOMPARE(archive
                     .post(QStringLiteral("/scripts/tv/update.php"),
                         submissionBody({ { "name", "Gamma" }, { "stream", "mms://c.example/3" } }, "3")
                             + "&referrer=https%3A%2F%2Fc.example%2F&user_agent=")
                     .status,
            200);
        QList<ChannelSubmission> pending;
        QVERIFY(archive.database().pendingSubmissions(&pending));
        // Two submissions are waiting, the new channel and the correction; the refused one was not
        // kept.
        QCOMPARE(pending.size(), 2);
        QCOMPARE(pending[0].details.values[ChannelDetails::UserAgent], std::optional<QByteArray>("New/1.0"));
        // A field that was not sent is stored as having no value, which differs from an empty
        // value. The approval needs this difference to know which details to keep and which to
        // remove.
        QCOMPARE(pending[0].details.values[ChannelDetails::Referrer], std::optional<QByteArray>());
        // The details of channel 3 are stored after the correction was sent and before it is
        // approved. The correction is thus applied to what is there at the time of the decision.
        QVERIFY(storeFixtureDetails(archive));
        QString error;
        qint64 channel = 0;
        QVERIFY2(archive.database().approve(pending[0].id, &channel, &error), qPrintable(error));
        QVERIFY2(archive.database().approve(pending[1].id, &channel, &error), qPrintable(error));
        ChannelDetailsStore details;
        details.read(archive.get(QStringLiteral("/scripts/tv/get_details.php?adult=0")).body,
            ChannelDetailsStore::Source::Archive);
        ChannelDetails added;
        added.logo = "https://i.example/n.png";
        added.userAgent = "New/1.0";
        // The new channel is number 6. The whole record is compared, so a detail that nobody gave
        // would be noticed.
        QCOMPARE(details.detailsOfId("6"), added);
        const ChannelDetails corrected = details.detailsOfId("3");
        // Each of the three cases is seen once: the user agent was sent empty and is gone, the
        // referrer was given and is there, and the guide id was not mentioned and stays.
        QCOMPARE(corrected.userAgent, QByteArray());
        QCOMPARE(corrected.referrer, QByteArray("https://c.example/"));
        QCOMPARE(corrected.tvgId, QByteArray("Gamma.fr@SD"));
    }

    // The playlist for other players carries what they read of the details.
    void playlistCarriesDetails()
    {
        ArchiveFixture archive;
        START(archive);
        QVERIFY(storeFixtureDetails(archive));
        const M3u::ReadResult playlist = M3u::read(archive.get(QStringLiteral("/playlist.m3u?adult=1")).body);
        // With five channels in the order of the catalogue, entry 0 is channel 1 and entry 2 is
        // channel 3.
        QCOMPARE(playlist.entries.size(), 5);
        QCOMPARE(playlist.entries[2].details.tvgId, QByteArray("Gamma.fr@SD"));
        QCOMPARE(playlist.entries[2].details.userAgent, QByteArray("Gamma/1.0"));
        QCOMPARE(playlist.entries[0].details.logo, QByteArray("https://i.example/alpha.png"));
        QCOMPARE(playlist.entries[1].details, ChannelDetails());
        // A channel without a guide id of its own gets its number in that place. The reader does
        // not take this for a detail, as the line before shows.
        QCOMPARE(playlist.entries[1].attribute("tvg-id"), QByteArray("2"));
    }

    // Players and TV boxes read the catalogue as an M3U playlist; it is
    // chosen like the channel list and carries what the list carries.
    void playlistServesTheCatalogue_data()
    {
        // Country and category name what is wanted, unlike the filter of the channel list, which
        // names what is left out. With both given, a channel has to match both.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArrayList>("ids");
        QTest::newRow("everything but adult") << QString() << QByteArrayList { "1", "2", "3", "5" };
        QTest::newRow("adult too") << QStringLiteral("?adult=1")
                                   << QByteArrayList { "1", "2", "3", "4", "5" };
        QTest::newRow("one country") << QStringLiteral("?country=Germany") << QByteArrayList { "1", "2" };
        QTest::newRow("country and category")
            << QStringLiteral("?country=Germany&category=News") << QByteArrayList { "1" };
        QTest::newRow("category across countries")
            << QStringLiteral("?category=Cable") << QByteArrayList { "3" };
        // The country decodes to "USA [a-l]", with a space and brackets, so it has to be decoded
        // before it is compared.
        QTest::newRow("encoded country")
            << QStringLiteral("?country=USA%20%5Ba-l%5D") << QByteArrayList { "5" };
        // An unknown country gives a playlist without entries and not an error, and not the whole
        // catalogue either.
        QTest::newRow("unknown country") << QStringLiteral("?country=Atlantis") << QByteArrayList {};
        QTest::newRow("unknown category") << QStringLiteral("?category=Opera") << QByteArrayList {};
        // Asking for the adult country by name is not enough without adult=1. The plus sign in it
        // is written as %2B, because a bare one would be read as a space.
        QTest::newRow("adult country without adult=1")
            << QStringLiteral("?country=18%2B%20Adult%20(Porno)") << QByteArrayList {};
        QTest::newRow("adult country with adult=1")
            << QStringLiteral("?country=18%2B%20Adult%20(Porno)&adult=1") << QByteArrayList { "4" };
    }

    void playlistServesTheCatalogue()
    {
        QFETCH(QString, query);
        QFETCH(QByteArrayList, ids);
        ArchiveFixture archive;
        START(archive);
        const HttpAnswer reply = archive.get(QStringLiteral("/playlist.m3u") + query,
            { { QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("gzip") } });
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.headers.value("content-type").startsWith("audio/x-mpegurl"));
        QCOMPARE(reply.headers.value("content-encoding"), QByteArray("gzip"));
        const M3u::ReadResult playlist = M3u::read(gunzip(reply.body));
        QCOMPARE(playlist.error, M3u::ReadResult::Error::None);
        QCOMPARE(playlist.skippedTotal(), 0);
        QByteArrayList served;
        // Each entry is checked against its line in the catalogue, found by the number in the
        // entry. The order and the choice are then compared as a whole at the end.
        for (const M3u::Entry& entry : playlist.entries) {
            served.append(entry.attribute("tvg-id"));
            // The indexes are those of a line of the channel list: 1 the name, 2 the address, 6
            // the country, 7 the category, 9 the rating and 12 the reports of "not working".
            const QList<QByteArray> fields
                = fixtureLine(entry.attribute("tvg-id").toInt()).trimmed().split('|');
            QCOMPARE(entry.name, fields[1]);
            QCOMPARE(entry.address, fields[2]);
            QCOMPARE(entry.attribute("tvg-country"), fields[6]);
            QCOMPARE(entry.attribute("group-title"), fields[7]);
            QCOMPARE(entry.attribute("telvoran-rating"), fields[9]);
            QCOMPARE(entry.attribute("telvoran-not-working"), fields[12]);
        }
        QCOMPARE(served, ids);
    }

    // The playlist is cached, yet a vote shows in it as in the channel list,
    // and a POST is refused.
    void playlistFollowsTheCatalogue()
    {
        ArchiveFixture archive;
        START(archive);
        // The query picks channel 1 alone. If the playlist came back empty, value(0) would give an
        // empty entry, and the comparison would fail without reading past the end.
        const auto ratingOfChannelOne = [&archive] {
            const HttpAnswer reply
                = archive.get(QStringLiteral("/playlist.m3u?country=Germany&category=News"));
            return M3u::read(reply.body).entries.value(0).attribute("telvoran-rating");
        };
        // This first request lets the server build and keep the playlist. The vote must then reach
        // a playlist that is already in the cache, which the last comparison checks.
        QCOMPARE(ratingOfChannelOne(), QByteArray("0"));
        QCOMPARE(archive.postAs("10.0.0.1", QStringLiteral("/scripts/tv/rate.php"), "id=1&rating=4").body,
            QByteArray("Thank you for rating this channel."));
        QCOMPARE(ratingOfChannelOne(), QByteArray("4"));
        QCOMPARE(archive.post(QStringLiteral("/playlist.m3u"), "adult=1").status, 405);
    }

    void updateFilesAndMessage()
    {
        ArchiveFixture archive;
        START(archive);
        QByteArray program(123456, Qt::Uninitialized);
        // The content has every value from 0 to 250 in it, zero bytes and line ends included. A
        // program file must come through without being treated as text.
        for (qsizetype i = 0; i < program.size(); ++i)
            program[i] = char(i * 7 % 251);
        const QByteArray signature(64, '\x5A');
        QVERIFY(archive.database().announce(Announcement::of("1.1.1", program, signature)));
        QVERIFY(archive.database().setSiteMessage("<b>New</b> & \"better\""));

        // The file has three fields: the version, the MD5 of the program in hexadecimal, and its
        // size in thousands of bytes, rounded down: 123456 / 1000 gives 123. Divided by 1024 it
        // would be 120.
        const HttpAnswer version = archive.get(QStringLiteral("/updates/telvoran_beta/version.txt"));
        QCOMPARE(version.body,
            "1.1.1|" + QCryptographicHash::hash(program, QCryptographicHash::Md5).toHex() + "|123");
        QCOMPARE(archive.get(QStringLiteral("/updates/telvoran_beta/Telvoran.exe")).body, program);
        QCOMPARE(archive.get(QStringLiteral("/updates/telvoran_beta/Telvoran.exe.sig")).body, signature);
        // Only the files of the announcement are there; another name in the same folder is not
        // found.
        QCOMPARE(archive.get(QStringLiteral("/updates/telvoran_beta/Other.exe")).status, 404);
        // The message is plain text for the page, so its markup must arrive escaped and be shown
        // as typed. The quotes are escaped as well.
        const QByteArray message = archive.get(QStringLiteral("/message.php")).body;
        QVERIFY2(message.contains("<body>&lt;b&gt;New&lt;/b&gt; &amp; &quot;better&quot;</body>"),
            message.constData());
    }

    void streamsFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        // The content type tells the cases apart as well: a file that is served is a video, and
        // every refusal is plain text.
        QTest::newRow("clip") << QStringLiteral("clip.ts") << 200 << QByteArray("video/mp2t");
        QTest::newRow("missing file") << QStringLiteral("other.ts") << 404 << QByteArray("text/plain");
        // The slash is encoded, so a check of the path before decoding would not see that it leads
        // to the parent folder.
        QTest::newRow("parent folder") << QStringLiteral("..%2Fsecret.ts") << 404 << QByteArray("text/plain");
        // The next case needs no decoding. An HTTP library may resolve the two dots before
        // sending, so the test function sends its first request over a plain socket.
        QTest::newRow("parent folder unencoded")
            << QStringLiteral("../secret.ts") << 404 << QByteArray("text/plain");
        QTest::newRow("hidden file") << QStringLiteral(".hidden") << 404 << QByteArray("text/plain");
        QTest::newRow("folder") << QStringLiteral("sub") << 404 << QByteArray("text/plain");
        // The name itself is harmless and lies inside the folder. What counts is where the link
        // leads, so the server has to resolve it before it decides.
        QTest::newRow("link out of the folder")
            << QStringLiteral("link.ts") << 404 << QByteArray("text/plain");
    }

    void streamsFolder()
    {
        QFETCH(QString, name);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        ArchiveFixture archive;
        const QDir folder(archive.folder());
        QVERIFY(folder.mkpath(QStringLiteral("streams/sub")));
        // Large enough that the file does not fit into one small buffer, so the body is compared
        // after arriving in several pieces.
        const QByteArray clip(300000, '\x47');
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        QVERIFY(write(folder.filePath(QStringLiteral("streams/clip.ts")), clip));
        QVERIFY(write(folder.filePath(QStringLiteral("streams/.hidden")), "x"));
        // The file outside the folder really exists. A 404 for it therefore shows that the server
        // refused the way to it, and not just that there was nothing to find.
        QVERIFY(write(folder.filePath(QStringLiteral("secret.ts")), "secret"));
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("secret.ts")),
            folder.filePath(QStringLiteral("streams/link.ts"))));
        // The folder is set after all files are in place, and the server gets the inner folder
        // alone, one level below the file it must not reach.
        ArchiveServer::Options options;
        options.streamsFolder = folder.filePath(QStringLiteral("streams"));
        START(archive, options);
        const RawAnswer raw = rawExchange(
            archive.port(), "GET /streams/" + name.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // The status is the second word of the status line. If no answer came, the word is missing
        // and reads as 0, which matches no row.
        QCOMPARE(raw.statusLine.split(' ').value(1).toInt(), status);
        if (status == 200)
            QCOMPARE(raw.body, clip);
        // A second request goes through the ordinary client, to read the header from its parsed
        // answer. That client may shorten a path with two dots, but the answer to the shortened
        // path is a refusal as well.
        QCOMPARE(archive.get(QStringLiteral("/streams/") + name).headers.value("content-type"), contentType);
    }
};

// Makes a main function with an application object but without a display. The event loop it
// provides is what the server, the sockets and the timers of the tests run on; the include below
// holds the code moc generates for the class declared in this source.
QTEST_GUILESS_MAIN(TestArchiveServer)
#include "test_archiveserver.moc"
