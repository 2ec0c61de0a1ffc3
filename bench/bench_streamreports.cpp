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

struct Server
{
    QProcess process;
    quint16 port = 0;

    bool start(const QString& program, const QString& database, const QString& cpus)
    {
        QStringList arguments { QStringLiteral("serve"), QStringLiteral("--db"), database,
            QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--trusted-proxy"),
            QStringLiteral("127.0.0.1") };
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
    constexpr quint32 FirstReporter = 1u << 22;
    quint32 reporter = FirstReporter;
    const PhaseResult reports = runPhase(
        port, connections, seconds, [&reporter] { return reportRequest(++reporter); },
        [](const Connection& c) { return c.status == 200 && c.body == "Thank you."; });
    out << "  play reports from new addresses: "
        << QString::number(reports.rate() * ReportsPerRequest, 'f', 0) << " reports/s ("
        << QString::number(reports.rate(), 'f', 0) << " requests/s of " << ReportsPerRequest << "), "
        << reports.unexpected << " unexpected answers (goal: 5000 reports/s)" << Qt::endl;

    const quint32 reported = reporter;
    quint32 again = FirstReporter;
    const PhaseResult repeated = runPhase(
        port, connections, seconds,
        [&again, reported] {
            again = again >= reported ? FirstReporter + 1 : again + 1;
            return reportRequest(again);
        },
        isOk);
    out << "  the same reports again within the hour (each refused): "
        << QString::number(repeated.rate() * ReportsPerRequest, 'f', 0) << " reports/s" << Qt::endl;

    // The downloads beside a steady stream of reports: the average of a
    // million installations, and the rate asked for. The downloads alone are
    // measured once more afterwards, and their mean is what the others are
    // held against, so that the machine's own drift does not count.
    quint32 steady = reported + 1;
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
    return listAlone.unexpected + votes.unexpected + reports.unexpected + average[0].unexpected
        + asked[0].unexpected
        == 0;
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
