// SPDX-License-Identifier: GPL-3.0-or-later
// Measures telvoran-archive on 127.0.0.1 with the real catalogue (16,823
// channels):
//
// - in a new SQLite archive: full channel-list downloads per second, as the
//   program asks for them (gzip accepted) and uncompressed; votes per second
//   with the one-vote-per-address rule in force, first from new addresses
//   (every vote counted) and then repeated (every vote refused);
// - the channel list's answer time (median, 99th percentile, worst) at 100
//   downloads a second with 200 votes a second beside them, and the same
//   load on a bare server of the benchmark's own that answers from memory
//   what the archive answered, in the same run, as the floor of what the
//   machine and the client allow;
// - where Debian's postgresql is installed, in a throwaway PostgreSQL
//   cluster: how soon a vote counted by one server process shows in the
//   list of another; the same list answer times with one process, and with
//   the votes spread over four; votes per second from new addresses, and
//   their answer times, through one server process, two and four sharing the
//   archive, spread over the catalogue and for eleven popular channels; and
//   the votes refused while PostgreSQL restarts; and the deadlocks
//   PostgreSQL broke meanwhile. All of that on a cluster that flushes every
//   commit, as a production server does, and on one with fsync off.
//
// The load comes from keep-alive connections of a small client of our own;
// each phase runs for a fixed time.
//
//     bench_archiveserver [seconds per phase] [connections] [server program]
//
// The server program is the telvoran-archive of this build unless given, so
// that a build of another version can be measured by the same client.

#include "BenchHttpClient.h"
#include "PostgresCluster.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

using namespace BenchHttp;

namespace {
constexpr int CatalogueChannels = 16823;
// The popular channels of the hot-channel phase.
constexpr int HotChannels = 11;
// The mixed load of the list's answer time.
constexpr double MixedListsPerSecond = 100;
constexpr double MixedVotesPerSecond = 200;

QString rate(const PhaseResult& r)
{
    return QString::number(r.seconds > 0 ? double(r.answers) / r.seconds : 0, 'f', 0);
}

bool isOk(const Connection& c)
{
    return c.status == 200;
}

bool isCounted(const Connection& c)
{
    return c.status == 200 && c.body == "Thank you for rating this channel.";
}

// A server process of the archive, ended with this object.
struct Server
{
    QProcess process;
    quint16 port = 0;

    bool start(const QString& program, const QString& database)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program,
            { QStringLiteral("serve"), QStringLiteral("--db"), database, QStringLiteral("--listen"),
                QStringLiteral("127.0.0.1:0"), QStringLiteral("--trusted-proxy"),
                QStringLiteral("127.0.0.1") });
        if (!process.waitForReadyRead(30000))
            return false;
        const QRegularExpressionMatch listening
            = QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/"))
                  .match(QString::fromUtf8(process.readAll()));
        port = quint16(listening.captured(1).toUInt());
        return port != 0;
    }
    ~Server()
    {
        process.terminate();
        process.waitForFinished(10000);
    }
};

bool import(QTextStream& out, const QString& program, const QString& database)
{
    QElapsedTimer timer;
    timer.start();
    QProcess import;
    import.start(program,
        { QStringLiteral("import"), QStringLiteral("--db"), database, QStringLiteral(TELVORAN_CATALOGUE) });
    if (!import.waitForFinished(300000) || import.exitCode() != 0) {
        out << "import failed: " << import.readAllStandardError() << Qt::endl;
        return false;
    }
    out << "import of the catalogue: " << timer.elapsed() << " ms ("
        << import.readAllStandardOutput().trimmed() << ")" << Qt::endl;
    return true;
}

// A whole answer as the archive sent it, head and body: what the bare
// server sends back.
QByteArray recordedAnswer(quint16 port, const QByteArray& request)
{
    const int fd = connectTo(port);
    if (fd < 0 || !sendAll(fd, request))
        return {};
    Connection c;
    qint64 bytes = 0;
    std::vector<char> buffer(1 << 16);
    QByteArray whole;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        whole.append(buffer.data(), n);
        if (consume(c, buffer.data(), n, &bytes))
            break;
    }
    ::close(fd);
    return whole;
}

// The floor of the list's answer time: a server that answers every request
// with bytes it holds, a recorded list for a GET and a recorded thanks for a
// post, on a thread of its own, with nothing to look up, count or store.
class BareServer
{
public:
    BareServer(QByteArray list, QByteArray thanks)
        : m_list(std::move(list))
        , m_thanks(std::move(thanks))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 128) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~BareServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    struct Client
    {
        int fd = -1;
        QByteArray received;
    };

    void serve()
    {
        std::vector<Client> clients;
        std::vector<char> buffer(1 << 16);
        while (!m_stop) {
            std::vector<pollfd> polls { { m_listener, POLLIN, 0 } };
            for (const Client& c : clients)
                polls.push_back({ c.fd, POLLIN, 0 });
            if (::poll(polls.data(), polls.size(), 50) <= 0)
                continue;
            if (polls[0].revents & POLLIN) {
                const int fd = ::accept(m_listener, nullptr, nullptr);
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                clients.push_back({ fd, {} });
            }
            for (size_t i = 1; i < polls.size(); ++i) {
                if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                Client& c = clients[i - 1];
                const ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    ::close(c.fd);
                    c.fd = -1;
                    continue;
                }
                c.received.append(buffer.data(), n);
                answerWhole(c);
            }
            clients.erase(
                std::remove_if(clients.begin(), clients.end(), [](const Client& c) { return c.fd < 0; }),
                clients.end());
        }
        for (const Client& c : clients)
            ::close(c.fd);
    }

    void answerWhole(Client& c)
    {
        for (;;) {
            const qsizetype headEnd = c.received.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray head = c.received.left(headEnd).toLower();
            const qsizetype at = head.indexOf("content-length: ");
            const qsizetype length
                = at < 0 ? 0 : head.mid(at + 16, head.indexOf('\r', at) - at - 16).toLongLong();
            if (c.received.size() < headEnd + 4 + length)
                return;
            c.received.remove(0, headEnd + 4 + length);
            if (!sendAll(c.fd, head.startsWith("get ") ? m_list : m_thanks)) {
                ::close(c.fd);
                c.fd = -1;
                return;
            }
        }
    }

    QByteArray m_list;
    QByteArray m_thanks;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

QString percentiles(std::vector<double> ms)
{
    if (ms.empty())
        return QStringLiteral("no answers");
    std::sort(ms.begin(), ms.end());
    const auto at = [&ms](double fraction) {
        return ms[std::min(ms.size() - 1, size_t(fraction * double(ms.size())))];
    };
    return QStringLiteral("median %1 ms, p99 %2 ms, worst %3 ms (%4 answers)")
        .arg(at(0.5), 0, 'f', 2)
        .arg(at(0.99), 0, 'f', 2)
        .arg(ms.back(), 0, 'f', 2)
        .arg(ms.size());
}

// The channel list's answer times at the mixed load; true when every answer
// was what it should be. Votes come from clients numbered from *client on,
// through the list's server or spread over the given ones.
bool mixedLoad(QTextStream& out, const QString& name, quint16 port, double seconds, quint32* client,
    const std::vector<quint16>& votePorts = {})
{
    // A process builds its list on the first request; what is measured is
    // the list of a running archive.
    recordedAnswer(port, listRequest(true));
    std::vector<double> latencies;
    std::vector<Group> groups { Group {
        4, [] { return listRequest(true); }, isOk, MixedListsPerSecond, &latencies } };
    const auto nextVote = [client] {
        ++*client;
        return voteRequest(*client, int(*client % CatalogueChannels) + 1);
    };
    if (votePorts.empty()) {
        groups.push_back(Group { 4, nextVote, isOk, MixedVotesPerSecond });
    } else {
        for (quint16 votePort : votePorts)
            groups.push_back(Group {
                2, nextVote, isOk, MixedVotesPerSecond / double(votePorts.size()), nullptr, votePort });
    }
    const std::vector<PhaseResult> results = runGroups(port, seconds, groups);
    double votes = 0;
    qint64 unexpected = results[0].unexpected;
    for (size_t g = 1; g < results.size(); ++g) {
        votes += results[g].rate();
        unexpected += results[g].unexpected;
    }
    out << "  " << name << ": channel list at " << rate(results[0]) << " downloads/s with "
        << QString::number(votes, 'f', 0) << " votes/s beside: " << percentiles(latencies) << Qt::endl;
    return unexpected == 0;
}

// The rating the list a server sends gives a channel, or an empty array
// when the list does not hold the channel.
QByteArray listedRating(quint16 port, int channel)
{
    static const QByteArray everyChannel = QByteArrayLiteral(
        "GET /scripts/tv/get3.php?adult=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: TELVORAN\r\n\r\n");
    const QByteArray answer = recordedAnswer(port, everyChannel);
    const QByteArray start = '\n' + QByteArray::number(channel) + '|';
    const qsizetype at = answer.indexOf(start);
    if (at < 0)
        return {};
    return answer.mid(at + 1, answer.indexOf('\n', at + 1) - at - 1).split('|').value(9);
}

// How long after a vote is thanked for by one process the list another
// process sends shows it: for fresh channels, whose rating the one vote
// changes. True when every vote showed within the time allowed.
bool voteShowsElsewhere(QTextStream& out, quint16 votingPort, quint16 listingPort, quint32* client)
{
    constexpr int Votes = 20;
    constexpr qint64 AllowedMs = 2000;
    constexpr qint64 GiveUpMs = 10000;
    std::vector<double> delays;
    int missing = 0;
    for (int channel = 2; int(delays.size()) + missing < Votes && channel < CatalogueChannels; ++channel) {
        const QByteArray before = listedRating(listingPort, channel);
        if (before.isEmpty())
            continue;
        const int rating = before.toInt() < 4 ? 4 : -4;
        ++*client;
        const QByteArray vote = postRequest("/scripts/tv/rate.php", "application/x-www-form-urlencoded",
            "id=" + QByteArray::number(channel) + "&rating=" + QByteArray::number(rating), *client);
        if (!recordedAnswer(votingPort, vote).endsWith("Thank you for rating this channel.")) {
            ++missing;
            continue;
        }
        QElapsedTimer clock;
        clock.start();
        while (listedRating(listingPort, channel) == before && clock.elapsed() < GiveUpMs)
            ::usleep(5000);
        if (clock.elapsed() >= GiveUpMs)
            ++missing;
        else
            delays.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(delays.begin(), delays.end());
    const double worst = delays.empty() ? 0 : delays.back();
    out << "  a vote counted by one process in the list of another: "
        << (delays.empty() ? QStringLiteral("never")
                           : QStringLiteral("median %1 ms, worst %2 ms")
                                 .arg(delays[delays.size() / 2], 0, 'f', 0)
                                 .arg(worst, 0, 'f', 0))
        << " (" << delays.size() << " votes, " << missing << " not shown within " << GiveUpMs
        << " ms; goal: within " << AllowedMs << " ms)" << Qt::endl;
    return missing == 0 && worst <= double(AllowedMs);
}

// Votes from new addresses through every server at once; their answer
// times go to *latencies.
PhaseResult votesThrough(const std::vector<quint16>& ports, int connectionsEach, double seconds, int channels,
    quint32* client, std::vector<double>* latencies)
{
    std::vector<Group> groups;
    for (quint16 port : ports) {
        groups.push_back(Group { connectionsEach,
            [client, channels] {
                ++*client;
                return voteRequest(*client, int(*client % quint32(channels)) + 1);
            },
            isCounted, 0, latencies, port });
    }
    const std::vector<PhaseResult> results = runGroups(ports.front(), seconds, groups);
    PhaseResult all;
    for (const PhaseResult& r : results) {
        all.answers += r.answers;
        all.unexpected += r.unexpected;
        all.seconds = std::max(all.seconds, r.seconds);
    }
    return all;
}

// How many deadlocks PostgreSQL broke in the archive's database so far; -1
// when it cannot be asked.
qint64 deadlocksOf(const QString& address)
{
    qint64 deadlocks = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("statistics"));
        const QUrl url(address);
        db.setHostName(url.host());
        db.setPort(url.port());
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
        QSqlQuery query(db);
        if (db.open()
            && query.exec(
                QStringLiteral("SELECT deadlocks FROM pg_stat_database WHERE datname = current_database()"))
            && query.next())
            deadlocks = query.value(0).toLongLong();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("statistics"));
    return deadlocks;
}

// PostgreSQL restarts under a steady load of votes through two processes:
// how many fail (each a clean "503"; the rest are counted), about how long
// the outage lasts, and whether the processes live through it.
bool restartUnderVotes(QTextStream& out, PostgresCluster& cluster,
    const std::vector<std::unique_ptr<Server>>& servers, double seconds, quint32* client)
{
    constexpr double VotesPerSecond = 1000;
    constexpr int RestartAfterMs = 1000;
    std::vector<Group> groups;
    for (size_t i = 0; i < 2; ++i) {
        groups.push_back(Group { 4,
            [client] {
                ++*client;
                return voteRequest(*client, int(*client % CatalogueChannels) + 1);
            },
            isCounted, VotesPerSecond / 2, nullptr, servers[i]->port });
    }
    std::vector<PhaseResult> results;
    std::thread voting([&] { results = runGroups(servers[0]->port, std::max(seconds, 4.0), groups); });
    QThread::msleep(RestartAfterMs);
    QElapsedTimer restartTime;
    restartTime.start();
    QString error;
    const bool restarted = cluster.restart(&error);
    const qint64 restartMs = restartTime.elapsed();
    voting.join();
    qint64 answers = 0;
    qint64 failed = 0;
    for (const PhaseResult& r : results) {
        answers += r.answers;
        failed += r.unexpected;
    }
    const bool alive = servers[0]->process.state() == QProcess::Running
        && servers[1]->process.state() == QProcess::Running && results.size() == 2;
    out << "  PostgreSQL restarts (pg_ctl restart -m fast, " << restartMs << " ms) under " << VotesPerSecond
        << " votes/s through two processes: " << failed << " of " << answers
        << " votes refused, an outage of about " << QString::number(double(failed) / VotesPerSecond, 'f', 2)
        << " s; " << (alive ? QStringLiteral("both processes alive") : QStringLiteral("A PROCESS DIED"))
        << Qt::endl;
    if (!restarted)
        out << "  the restart failed: " << error << Qt::endl;
    return restarted && alive;
}

bool measurePostgres(QTextStream& out, const QString& program, double seconds, int connections, bool durable)
{
    PostgresCluster cluster;
    cluster.setDurable(durable);
    QString reason;
    if (!cluster.start(&reason)) {
        out << "PostgreSQL: not measured (" << reason << ")" << Qt::endl;
        return true;
    }
    out << "PostgreSQL (a cluster of its own on this machine, "
        << (durable ? "every commit flushed to disk, as in production" : "fsync off") << "):" << Qt::endl;
    if (!import(out, program, cluster.address()))
        return false;
    std::vector<std::unique_ptr<Server>> servers;
    for (int i = 0; i < 4; ++i) {
        servers.push_back(std::make_unique<Server>());
        if (!servers.back()->start(program, cluster.address())) {
            out << "a server did not start" << Qt::endl;
            return false;
        }
    }
    bool good = true;
    // Far above the SQLite phases' clients, so that no address repeats.
    quint32 client = 1u << 23;
    // First, while every channel is fresh: a single vote changes its rating.
    good = voteShowsElsewhere(out, servers[0]->port, servers[1]->port, &client) && good;
    good = mixedLoad(out, QStringLiteral("one process"), servers[0]->port, seconds, &client) && good;
    std::vector<quint16> allPorts;
    for (const auto& server : servers)
        allPorts.push_back(server->port);
    good = mixedLoad(out, QStringLiteral("one of four processes, the votes through all four"),
               servers[0]->port, seconds, &client, allPorts)
        && good;
    for (int channels : { CatalogueChannels, HotChannels }) {
        for (size_t processes : { size_t(1), size_t(2), size_t(4) }) {
            const std::vector<quint16> ports(allPorts.begin(), allPorts.begin() + qsizetype(processes));
            std::vector<double> latencies;
            const PhaseResult votes
                = votesThrough(ports, connections, seconds, channels, &client, &latencies);
            out << "  votes from new addresses, " << processes << (processes == 1 ? " process" : " processes")
                << ", " << connections << " connections each, "
                << (channels == HotChannels ? QStringLiteral("%1 popular channels").arg(HotChannels)
                                            : QStringLiteral("all channels"))
                << ": " << rate(votes) << " votes/s, " << votes.unexpected << " not counted; answer "
                << percentiles(latencies) << Qt::endl;
            good = votes.unexpected == 0 && good;
        }
    }
    good = restartUnderVotes(out, cluster, servers, seconds, &client) && good;
    // A server process hands its statistics over when it ends.
    servers.clear();
    const qint64 deadlocks = deadlocksOf(cluster.address());
    out << "  deadlocks PostgreSQL detected in all the phases: "
        << (deadlocks < 0 ? QStringLiteral("not known") : QString::number(deadlocks)) << Qt::endl;
    good = deadlocks == 0 && good;
    return good;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 5.0;
    const int connections = argc > 2 ? QByteArray(argv[2]).toInt() : 8;
    QTextStream out(stdout);
    const QString program = argc > 3 && argv[3][0] != 0 ? QString::fromLocal8Bit(argv[3])
                                                        : QStringLiteral(TELVORAN_ARCHIVE_PROGRAM);
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("archive.db"));
    if (!import(out, program, archive))
        return 1;

    Server server;
    if (!server.start(program, archive)) {
        out << "the server did not start" << Qt::endl;
        return 1;
    }
    const quint16 port = server.port;
    out << "server: " << program << " serve, SQLite, " << connections << " connections, " << seconds
        << " s per phase" << Qt::endl;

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
    const PhaseResult newVotes = runPhase(
        port, connections, seconds,
        [&client] {
            ++client;
            return voteRequest(client, int(client % CatalogueChannels) + 1);
        },
        isCounted);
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

    // The answer time of the list while votes change it, beside the bare
    // server that sends the same bytes (goal: p99 at most 5 ms).
    out << "channel list answer time at " << MixedListsPerSecond << " downloads/s with "
        << MixedVotesPerSecond << " votes/s beside:" << Qt::endl;
    bool good = mixedLoad(out, QStringLiteral("SQLite"), port, seconds, &client);
    {
        BareServer bare(recordedAnswer(port, listRequest(true)), recordedAnswer(port, voteRequest(1, 1)));
        good = mixedLoad(out, QStringLiteral("bare server (the same bytes from memory)"), bare.port(),
                   seconds, &client)
            && good;
    }
    for (const bool durable : { true, false })
        good = measurePostgres(out, program, seconds, connections, durable) && good;

    return good
            && gzipList.unexpected + plainList.unexpected + newVotes.unexpected + repeatedVotes.unexpected
                == 0
        ? 0
        : 1;
}
