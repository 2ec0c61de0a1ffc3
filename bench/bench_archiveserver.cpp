// SPDX-License-Identifier: GPL-3.0-or-later
// Measures telvoran-archive on 127.0.0.1 with the real catalogue (16,823
// channels) in a new SQLite archive: full channel-list downloads per second,
// as the program asks for them (gzip accepted) and uncompressed, and votes
// per second with the one-vote-per-address rule in force, first from new
// addresses (every vote counted) and then repeated (every vote refused).
// The load comes from several keep-alive connections of a small client of
// our own; each phase runs for a fixed time.
//
//     bench_archiveserver [seconds per phase] [connections] [server program]
//
// The server program is the telvoran-archive of this build unless given, so
// that a build of another version can be measured by the same client.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int CatalogueChannels = 16823;

struct Connection
{
    int fd = -1;
    QByteArray received;
    qsizetype bodyLeft = -1; // bytes of the current body still to come; -1 while reading the head
    int status = 0;
    QByteArray body;
};

struct PhaseResult
{
    qint64 answers = 0;
    qint64 unexpected = 0;
    qint64 bytes = 0;
    double seconds = 0;
};

int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool sendAll(int fd, const QByteArray& request)
{
    qsizetype sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Takes what arrived; true when a whole answer is complete. Bodies are only
// kept when they are short (the answers to votes), lists are counted.
bool consume(Connection& c, const char* data, qsizetype size, qint64* bytes)
{
    *bytes += size;
    if (c.bodyLeft < 0) {
        c.received.append(data, size);
        const qsizetype headEnd = c.received.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        const QByteArray head = c.received.left(headEnd).toLower();
        c.status = head.mid(9, 3).toInt();
        const qsizetype at = head.indexOf("content-length: ");
        c.bodyLeft = at < 0 ? 0 : head.mid(at + 16, head.indexOf('\r', at) - at - 16).toLongLong();
        const QByteArray rest = c.received.mid(headEnd + 4);
        c.received.clear();
        c.body.clear();
        if (c.bodyLeft <= 256)
            c.body = rest;
        c.bodyLeft -= rest.size();
    } else {
        if (c.body.size() + size <= 256)
            c.body.append(data, size);
        c.bodyLeft -= size;
    }
    return c.bodyLeft <= 0;
}

// Runs `connections` keep-alive connections, each sending the next request
// as soon as the answer to the last one is in, for the given time.
PhaseResult runPhase(quint16 port, int connections, double seconds,
    const std::function<QByteArray()>& nextRequest, const std::function<bool(const Connection&)>& expected)
{
    std::vector<Connection> pool(static_cast<size_t>(connections));
    std::vector<pollfd> polls(static_cast<size_t>(connections));
    PhaseResult result;
    for (size_t i = 0; i < pool.size(); ++i) {
        pool[i].fd = connectTo(port);
        if (pool[i].fd < 0 || !sendAll(pool[i].fd, nextRequest()))
            return result;
        polls[i] = { pool[i].fd, POLLIN, 0 };
    }
    std::vector<char> buffer(1 << 20);
    QElapsedTimer clock;
    clock.start();
    const qint64 end = qint64(seconds * 1000);
    while (clock.elapsed() < end) {
        if (::poll(polls.data(), polls.size(), 1000) <= 0)
            continue;
        for (size_t i = 0; i < pool.size(); ++i) {
            if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(pool[i].fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                return result; // the server closed a keep-alive connection: a failure
            if (consume(pool[i], buffer.data(), n, &result.bytes)) {
                ++result.answers;
                if (!expected(pool[i]))
                    ++result.unexpected;
                pool[i].bodyLeft = -1;
                if (clock.elapsed() < end && !sendAll(pool[i].fd, nextRequest()))
                    return result;
            }
        }
    }
    result.seconds = double(clock.elapsed()) / 1000.0;
    for (const Connection& c : pool)
        ::close(c.fd);
    return result;
}

QByteArray listRequest(bool gzip)
{
    return QByteArrayLiteral(
               "GET /scripts/tv/get3.php?adult=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: TELVORAN\r\n")
        + (gzip ? QByteArrayLiteral("Accept-Encoding: gzip, deflate\r\n") : QByteArray()) + "\r\n";
}

// A vote as the program posts it, sent through the server's trusted proxy
// address so that each vote can come from a client address of its own.
QByteArray voteRequest(quint32 client, int channel)
{
    const QByteArray body
        = "id=" + QByteArray::number(channel) + "&rating=" + QByteArray::number(int(client % 5) * 2 - 4);
    const QByteArray address = "10." + QByteArray::number((client >> 16) & 255) + '.'
        + QByteArray::number((client >> 8) & 255) + '.' + QByteArray::number(client & 255);
    return "POST /scripts/tv/rate.php HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: TELVORAN\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nX-Forwarded-For: "
        + address + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QString rate(const PhaseResult& r)
{
    return QString::number(r.seconds > 0 ? double(r.answers) / r.seconds : 0, 'f', 0);
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 5.0;
    const int connections = argc > 2 ? QByteArray(argv[2]).toInt() : 8;
    QTextStream out(stdout);
    const QString program
        = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(TELVORAN_ARCHIVE_PROGRAM);
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("archive.db"));

    QElapsedTimer timer;
    timer.start();
    QProcess import;
    import.start(program,
        { QStringLiteral("import"), QStringLiteral("--db"), archive, QStringLiteral(TELVORAN_CATALOGUE) });
    if (!import.waitForFinished(120000) || import.exitCode() != 0) {
        out << "import failed: " << import.readAllStandardError() << Qt::endl;
        return 1;
    }
    out << "import of the catalogue: " << timer.elapsed() << " ms ("
        << import.readAllStandardOutput().trimmed() << ")" << Qt::endl;

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(program,
        { QStringLiteral("serve"), QStringLiteral("--db"), archive, QStringLiteral("--listen"),
            QStringLiteral("127.0.0.1:0"), QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1") });
    if (!server.waitForReadyRead(30000)) {
        out << "the server did not start" << Qt::endl;
        return 1;
    }
    const QRegularExpressionMatch listening
        = QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/"))
              .match(QString::fromUtf8(server.readAll()));
    const auto port = quint16(listening.captured(1).toUInt());
    out << "server: " << program << " serve, SQLite, " << connections << " connections, " << seconds
        << " s per phase" << Qt::endl;

    const auto isOk = [](const Connection& c) { return c.status == 200; };
    const PhaseResult gzipList = runPhase(
        port, connections, seconds, [] { return listRequest(true); }, isOk);
    out << "channel list, gzip accepted (as the program asks): " << rate(gzipList) << " downloads/s, "
        << QString::number(double(gzipList.bytes) / gzipList.seconds / 1e6, 'f', 0) << " MB/s, "
        << gzipList.unexpected << " unexpected answers (goal: 1500/s)" << Qt::endl;
    const PhaseResult plainList = runPhase(
        port, connections, seconds, [] { return listRequest(false); }, isOk);
    out << "channel list, uncompressed: " << rate(plainList) << " downloads/s, "
        << QString::number(double(plainList.bytes) / plainList.seconds / 1e6, 'f', 0) << " MB/s, "
        << plainList.unexpected << " unexpected answers" << Qt::endl;

    quint32 client = 0;
    const auto counted = [](const Connection& c) {
        return c.status == 200 && c.body == "Thank you for rating this channel.";
    };
    const PhaseResult newVotes = runPhase(
        port, connections, seconds,
        [&client] {
            ++client;
            return voteRequest(client, int(client % CatalogueChannels) + 1);
        },
        counted);
    out << "votes from new addresses (each counted): " << rate(newVotes) << " votes/s, "
        << newVotes.unexpected << " not counted (goal: 10000/s)" << Qt::endl;

    // The same addresses and channels once more: each vote is a repeat.
    const quint32 voted = client;
    quint32 again = 0;
    const auto refused = [](const Connection& c) {
        return c.status == 200 && c.body == "You have already rated this channel today.";
    };
    const PhaseResult repeatedVotes = runPhase(
        port, connections, seconds,
        [&again, voted] {
            again = again % voted + 1;
            return voteRequest(again, int(again % CatalogueChannels) + 1);
        },
        refused);
    out << "repeated votes (each refused): " << rate(repeatedVotes) << " votes/s, "
        << repeatedVotes.unexpected << " counted by mistake" << Qt::endl;

    server.terminate();
    server.waitForFinished(10000);
    return gzipList.unexpected + plainList.unexpected + newVotes.unexpected + repeatedVotes.unexpected == 0
        ? 0
        : 1;
}
