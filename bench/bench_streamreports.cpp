// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the play reports of telvoran-archive beside its votes, on 127.0.0.1
// with the real catalogue (16,823 channels), in a new SQLite archive and, where
// Debian's postgresql is installed, in a throwaway PostgreSQL cluster:
//
// - votes per second from new addresses (each counted), the archive's figure
//   for its busiest request until now;
// - play reports per second from new addresses (each counted), two in each
//   request as a program that changed channels within a minute sends them,
//   and the same reports repeated within the hour (each refused);
// - channel-list downloads per second (gzip accepted, as the program asks)
//   alone and while reports arrive at a steady rate, and how much slower the
//   downloads are then.
//
//     bench_streamreports [seconds per phase] [connections] [cpus] [report rate]
//
// cpus, such as 2,3, is the taskset list the server process is held to (the
// goal is for two cores); without it the server runs where it likes. The
// report rate of the last phase defaults to 500 a second, four times what a
// million installations at ten plays a day send on average.

#include "BenchHttpClient.h"
#include "PostgresCluster.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

using namespace BenchHttp;

namespace {
constexpr int CatalogueChannels = 16823;
constexpr int ReportsPerRequest = 2;

QByteArray reportRequest(quint32 client)
{
    QByteArray body;
    for (int i = 0; i < ReportsPerRequest; ++i) {
        const int channel = int((client * 7 + quint32(i) * 4099) % CatalogueChannels) + 1;
        body += QByteArray::number(channel) + (i == 0 ? "|played|850\n" : "|notfound|0\n");
    }
    return postRequest("/scripts/tv/report.php", "text/plain; charset=us-ascii", body, client);
}

bool isOk(const Connection& c)
{
    return c.status == 200;
}

// The tries of every stream in the archive's health answer: the reports it
// has stored (each one counted, as they come from new addresses); -1 when
// no answer came.
qint64 storedReports(quint16 port)
{
    const int fd = connectTo(port);
    if (fd < 0)
        return -1;
    sendAll(fd, QByteArrayLiteral("GET /scripts/tv/health.php HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // Read until the body that Content-Length announces is in: the server
    // keeps the connection open for another request.
    Connection answer;
    qint64 bytes = 0;
    QByteArray received;
    char buffer[65536];
    for (bool complete = false; !complete;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, n);
        complete = consume(answer, buffer, n, &bytes);
    }
    ::close(fd);
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (answer.status != 200 || headEnd < 0)
        return -1;
    qint64 tries = 0;
    for (const QByteArray& line : received.mid(headEnd + 4).split('\n')) {
        const QList<QByteArray> fields = line.split('|');
        if (fields.size() == 4)
            tries += fields[2].toLongLong();
    }
    return tries;
}

// Waits until the archive has stored what it was sent: the count stays
// the same for a while. The time it took, in seconds.
double waitUntilStored(quint16 port, qint64* stored)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = -2;
    int steady = 0;
    while (clock.elapsed() < 120000 && steady < 3) {
        const qint64 now = storedReports(port);
        steady = now == last ? steady + 1 : 0;
        last = now;
        ::usleep(250 * 1000);
    }
    *stored = last;
    // The quiet polls that told it was over do not count.
    return std::max(0.0, double(clock.elapsed()) / 1000.0 - 3 * 0.25);
}

struct Server
{
    QProcess process;
    quint16 port = 0;

    bool start(const QString& program, const QString& database, const QString& cpus)
    {
        // The health is worked out anew for every request: the benchmark
        // counts the reports stored through it.
        QStringList arguments { QStringLiteral("serve"), QStringLiteral("--db"), database,
            QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--trusted-proxy"),
            QStringLiteral("127.0.0.1"), QStringLiteral("--health-refresh"), QStringLiteral("0") };
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (cpus.isEmpty()) {
            process.start(program, arguments);
        } else {
            process.start(
                QStringLiteral("taskset"), QStringList { QStringLiteral("-c"), cpus, program } + arguments);
        }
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

// The figures of one database, as lines of the report.
bool measure(QTextStream& out, const QString& program, const QString& database, const QString& name,
    double seconds, int connections, const QString& cpus, double reportRate)
{
    QProcess import;
    import.start(program,
        { QStringLiteral("import"), QStringLiteral("--db"), database, QStringLiteral(TELVORAN_CATALOGUE) });
    if (!import.waitForFinished(300000) || import.exitCode() != 0) {
        out << name << ": import failed: " << import.readAllStandardError() << Qt::endl;
        return false;
    }
    Server server;
    if (!server.start(program, database, cpus)) {
        out << name << ": the server did not start" << Qt::endl;
        return false;
    }
    const quint16 port = server.port;
    out << name << ", " << connections << " connections, " << seconds << " s per phase, server on "
        << (cpus.isEmpty() ? QStringLiteral("any cpu") : QStringLiteral("cpus ") + cpus) << Qt::endl;

    const PhaseResult listAlone = runPhase(
        port, connections, seconds, [] { return listRequest(true); }, isOk);
    out << "  channel list alone (gzip): " << QString::number(listAlone.rate(), 'f', 0) << " downloads/s, "
        << listAlone.unexpected << " unexpected" << Qt::endl;

    quint32 voter = 0;
    const PhaseResult votes = runPhase(
        port, connections, seconds,
        [&voter] {
            ++voter;
            return voteRequest(voter, int(voter % CatalogueChannels) + 1);
        },
        [](const Connection& c) {
            return c.status == 200 && c.body == "Thank you for rating this channel.";
        });
    out << "  votes from new addresses: " << QString::number(votes.rate(), 'f', 0) << " votes/s, "
        << votes.unexpected << " not counted" << Qt::endl;

    // Report clients start far above the voters, so that no address repeats.
    // What counts is what the archive stored, which may take it longer than
    // the answers: first at the rate asked for, where every report must be
    // stored, then as fast as the client sends, where the rate is the
    // reports stored over the time until the last one was.
    constexpr quint32 FirstReporter = 1u << 22;
    constexpr double GoalReportsPerSecond = 5000;
    quint32 reporter = FirstReporter;
    const auto nextReport = [&reporter] { return reportRequest(++reporter); };
    const auto thanked = [](const Connection& c) { return c.status == 200 && c.body == "Thank you."; };
    qint64 storedBefore = std::max<qint64>(storedReports(port), 0);
    const PhaseResult paced = runGroups(port, seconds,
        { Group { connections, nextReport, thanked, GoalReportsPerSecond / ReportsPerRequest } })
                                  .front();
    // Every report of this phase is stored: the phase of repeats sends them again.
    const quint32 pacedLast = reporter;
    qint64 stored = 0;
    const double pacedDrain = waitUntilStored(port, &stored);
    const qint64 pacedSent = paced.answers * ReportsPerRequest;
    const qint64 pacedStored = stored - storedBefore;
    out << "  play reports at " << GoalReportsPerSecond << " a second: " << pacedStored << " of " << pacedSent
        << " stored, the last " << QString::number(pacedDrain, 'f', 1) << " s after the phase, "
        << paced.unexpected << " unexpected answers" << Qt::endl;

    storedBefore = stored;
    const PhaseResult flood = runPhase(port, connections, seconds, nextReport, thanked);
    const double floodDrain = waitUntilStored(port, &stored);
    const qint64 floodStored = stored - storedBefore;
    out << "  play reports as fast as they come: answered "
        << QString::number(flood.rate() * ReportsPerRequest, 'f', 0) << " reports/s, stored "
        << QString::number(double(floodStored) / (flood.seconds + floodDrain), 'f', 0) << " reports/s ("
        << floodStored << " of " << flood.answers * ReportsPerRequest << "; the rest dropped, as the archive "
        << "does when its database falls behind)" << Qt::endl;

    // The reports of the paced phase once more within the hour: each is refused.
    quint32 again = FirstReporter;
    storedBefore = stored;
    const PhaseResult repeated = runPhase(
        port, connections, seconds,
        [&again, pacedLast] {
            again = again >= pacedLast ? FirstReporter + 1 : again + 1;
            return reportRequest(again);
        },
        isOk);
    const double repeatDrain = waitUntilStored(port, &stored);
    out << "  the same reports again within the hour (each refused): "
        << QString::number(
               double(repeated.answers) * ReportsPerRequest / (repeated.seconds + repeatDrain), 'f', 0)
        << " reports/s, " << (stored - storedBefore) << " counted by mistake" << Qt::endl;

    // The downloads beside a steady stream of reports: the average of a
    // million installations, and the rate asked for. The downloads alone are
    // measured once more afterwards, and their mean is what the others are
    // held against, so that the machine's own drift does not count.
    quint32 steady = reporter + 1;
    const auto listWhileReporting = [&](double rate) {
        return runGroups(port, seconds,
            { Group { connections, [] { return listRequest(true); }, isOk, 0 },
                Group { 2, [&steady] { return reportRequest(++steady); }, isOk, rate / ReportsPerRequest } });
    };
    const std::vector<PhaseResult> average = listWhileReporting(120);
    const std::vector<PhaseResult> asked = listWhileReporting(reportRate);
    const PhaseResult listAfter = runPhase(
        port, connections, seconds, [] { return listRequest(true); }, isOk);
    const double baseline = (listAlone.rate() + listAfter.rate()) / 2;
    out << "  channel list alone again: " << QString::number(listAfter.rate(), 'f', 0) << " downloads/s"
        << Qt::endl;
    for (const std::vector<PhaseResult>* mixed : { &average, &asked }) {
        const double slower = baseline > 0 ? (1.0 - (*mixed)[0].rate() / baseline) * 100.0 : 0;
        out << "  channel list while " << QString::number((*mixed)[1].rate() * ReportsPerRequest, 'f', 0)
            << " reports/s arrive: " << QString::number((*mixed)[0].rate(), 'f', 0) << " downloads/s, "
            << QString::number(slower, 'f', 1) << " % slower than alone (goal: at most 10 %)" << Qt::endl;
    }
    return listAlone.unexpected + votes.unexpected + paced.unexpected + average[0].unexpected
            + asked[0].unexpected
        == 0
        && pacedStored == pacedSent;
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QByteArray(argv[1]).toDouble() : 5.0;
    const int connections = argc > 2 ? QByteArray(argv[2]).toInt() : 8;
    const QString cpus = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const double reportRate = argc > 4 ? QByteArray(argv[4]).toDouble() : 500.0;
    QTextStream out(stdout);
    const QString program = QStringLiteral(TELVORAN_ARCHIVE_PROGRAM);
    if (!cpus.isEmpty() && QStandardPaths::findExecutable(QStringLiteral("taskset")).isEmpty()) {
        out << "taskset is missing (util-linux)" << Qt::endl;
        return 1;
    }

    bool good = true;
    {
        QTemporaryDir dir;
        good = measure(out, program, dir.filePath(QStringLiteral("archive.db")), QStringLiteral("SQLite"),
                   seconds, connections, cpus, reportRate)
            && good;
    }
    PostgresCluster cluster;
    QString reason;
    if (cluster.start(&reason)) {
        good = measure(out, program, cluster.address(), QStringLiteral("PostgreSQL"), seconds, connections,
                   cpus, reportRate)
            && good;
    } else {
        out << "PostgreSQL: not measured (" << reason << ")" << Qt::endl;
    }
    return good ? 0 : 1;
}
