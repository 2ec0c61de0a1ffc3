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
//   downloads are then;
// - the health answer worked out of a whole day of counts, for every request
//   and as a server that keeps it answers, and what the reports and their
//   counts take on disk.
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
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <algorithm>
#include <vector>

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
// no answer came. streams: how many streams it names.
qint64 storedReports(quint16 port, qint64* streams = nullptr)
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
    qint64 named = 0;
    for (const QByteArray& line : received.mid(headEnd + 4).split('\n')) {
        const QList<QByteArray> fields = line.split('|');
        if (fields.size() == 4) {
            tries += fields[2].toLongLong();
            ++named;
        }
    }
    if (streams)
        *streams = named;
    return tries;
}

// A connection of this process to the archive's database, beside the server.
QSqlDatabase openBeside(const QString& database)
{
    const bool postgres = database.startsWith(QLatin1String("postgresql://"));
    QSqlDatabase db = QSqlDatabase::addDatabase(
        postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), QStringLiteral("beside"));
    if (postgres) {
        const QUrl url(database);
        db.setHostName(url.host());
        db.setPort(url.port());
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
    } else {
        db.setDatabaseName(database);
    }
    db.open();
    return db;
}

// The 23 hours before this one as the busiest archive has them: every
// stream of the catalogue reported in each, played and failed, so that the
// health is worked out of a whole day of counts.
bool addDayOfCounts(const QString& database, QString* error)
{
    bool done = false;
    {
        QSqlDatabase db = openBeside(database);
        QSqlQuery query(db);
        const qint64 hour = QDateTime::currentSecsSinceEpoch() / 3600;
        done = db.isOpen()
            && query.exec(
                QStringLiteral("WITH RECURSIVE hours (h) AS (SELECT %1 UNION ALL"
                               " SELECT h + 1 FROM hours WHERE h < %2)"
                               " INSERT INTO stream_health (channel_id, hour, outcome, reports,"
                               " first_picture_ms)"
                               " SELECT id, h, o, 9, CASE WHEN o = 0 THEN 9 * 850 ELSE 0 END"
                               " FROM channels, hours, (SELECT 0 AS o UNION ALL SELECT 4) AS outcomes"
                               " WHERE true ON CONFLICT DO NOTHING")
                    .arg(hour - 23)
                    .arg(hour - 1));
        if (!done)
            *error = db.isOpen() ? query.lastError().text() : db.lastError().text();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("beside"));
    return done;
}

// What the reports take on disk: the rows of this hour's reports and the
// counts, and the bytes of each table with its key.
struct Storage
{
    qint64 reportRows = -1;
    qint64 reportBytes = -1;
    qint64 countRows = -1;
    qint64 countBytes = -1;
};

Storage measureStorage(const QString& database)
{
    Storage storage;
    {
        QSqlDatabase db = openBeside(database);
        const bool postgres = db.driverName() == QLatin1String("QPSQL");
        const auto value = [&db](const QString& sql) {
            QSqlQuery query(db);
            return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
        };
        const auto bytes = [&](const char* table) {
            // Both SQLite tables are WITHOUT ROWID: their key is the table.
            return value(postgres
                    ? QStringLiteral("SELECT pg_total_relation_size('%1')").arg(QLatin1String(table))
                    : QStringLiteral("SELECT SUM(pgsize) FROM dbstat WHERE name = '%1'")
                          .arg(QLatin1String(table)));
        };
        if (postgres)
            value(QStringLiteral("VACUUM ANALYZE stream_reports"));
        storage.reportRows = value(QStringLiteral("SELECT COUNT(*) FROM stream_reports"));
        storage.reportBytes = bytes("stream_reports");
        storage.countRows = value(QStringLiteral("SELECT COUNT(*) FROM stream_health"));
        storage.countBytes = bytes("stream_health");
    }
    QSqlDatabase::removeDatabase(QStringLiteral("beside"));
    return storage;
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

    // With a refresh of 0 the health is worked out anew for every request:
    // the benchmark counts the reports stored through it.
    bool start(const QString& program, const QString& database, const QString& cpus, int healthRefresh = 0)
    {
        QStringList arguments { QStringLiteral("serve"), QStringLiteral("--db"), database,
            QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--trusted-proxy"),
            QStringLiteral("127.0.0.1"), QStringLiteral("--health-refresh"), QString::number(healthRefresh) };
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
    void stop()
    {
        process.terminate();
        process.waitForFinished(10000);
    }
    ~Server() { stop(); }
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

    // The health answer, worked out anew for each request (this server keeps
    // it for no time; one that serves programs keeps it a minute and answers
    // from memory meanwhile), from a whole day of counts.
    QString seedError;
    if (!addDayOfCounts(database, &seedError)) {
        out << "  a day of counts could not be added: " << seedError << Qt::endl;
        return false;
    }
    constexpr int HealthAnswers = 15;
    qint64 streams = 0;
    // The times of answers taken pauseMs apart, sorted; fewer when one failed.
    const auto timeHealth = [&streams](quint16 healthPort, int answers, int pauseMs) {
        std::vector<double> ms;
        for (int i = 0; i < answers; ++i) {
            QElapsedTimer answer;
            answer.start();
            if (storedReports(healthPort, &streams) < 0)
                break;
            ms.push_back(double(answer.nsecsElapsed()) / 1e6);
            ::usleep(useconds_t(pauseMs) * 1000);
        }
        std::sort(ms.begin(), ms.end());
        return ms;
    };
    const auto medianAndWorst = [](const std::vector<double>& ms) {
        return QStringLiteral("median %1 ms, worst %2 ms of %3")
            .arg(QString::number(ms[ms.size() / 2], 'f', 0), QString::number(ms.back(), 'f', 0))
            .arg(ms.size());
    };
    const std::vector<double> healthMs = timeHealth(port, HealthAnswers, 0);
    if (healthMs.size() == size_t(HealthAnswers)) {
        out << "  the health of a day of counts (" << streams
            << " streams), worked out for each request: " << medianAndWorst(healthMs) << Qt::endl;
    } else {
        out << "  the health answer failed" << Qt::endl;
    }
    // As programs meet it: a server that works the health out again once it
    // is a second old (a minute by default), asked ten times a second.
    server.stop();
    Server renewing;
    std::vector<double> renewedMs;
    if (renewing.start(program, database, cpus, 1)) {
        QElapsedTimer first;
        first.start();
        const bool answered = storedReports(renewing.port) >= 0;
        const double firstMs = double(first.nsecsElapsed()) / 1e6;
        renewedMs = timeHealth(renewing.port, 4 * HealthAnswers, 100);
        if (answered && renewedMs.size() == size_t(4 * HealthAnswers)) {
            out << "  the same, kept for a second: the first answer " << QString::number(firstMs, 'f', 0)
                << " ms, then (renewed every second meanwhile) " << medianAndWorst(renewedMs) << Qt::endl;
        } else {
            out << "  the health answer of a server that keeps it failed" << Qt::endl;
        }
    } else {
        out << "  a server that keeps the health did not start" << Qt::endl;
    }
    renewing.stop();

    // What a day of reports takes: the reports of an hour are rows of their
    // own only while it lasts (and until the next hour's first reports), the
    // counts are kept three days, one row per stream, hour and outcome.
    const Storage storage = measureStorage(database);
    if (storage.reportRows > 0 && storage.countRows > 0 && storage.reportBytes > 0
        && storage.countBytes > 0) {
        const double perReport = double(storage.reportBytes) / double(storage.reportRows);
        const double perCount = double(storage.countBytes) / double(storage.countRows);
        constexpr double AverageReportsPerHour = 120.0 * 3600;
        constexpr double CountsPerDay = double(CatalogueChannels) * 2 * 24;
        out << "  on disk: " << storage.reportRows << " reports of this hour in "
            << QString::number(double(storage.reportBytes) / 1e6, 'f', 1) << " MB ("
            << QString::number(perReport, 'f', 0) << " bytes each), " << storage.countRows << " counts in "
            << QString::number(double(storage.countBytes) / 1e6, 'f', 1) << " MB ("
            << QString::number(perCount, 'f', 0) << " bytes each)" << Qt::endl;
        out << "  a day at 120 reports/s: the reports of an hour, "
            << QString::number(AverageReportsPerHour * perReport / 1e6, 'f', 0)
            << " MB, come and go; the counts grow by at most "
            << QString::number(CountsPerDay * perCount / 1e6, 'f', 0)
            << " MB a day (every stream played and failed every hour), kept three days" << Qt::endl;
    } else {
        out << "  the storage could not be measured" << Qt::endl;
    }

    return listAlone.unexpected + votes.unexpected + paced.unexpected + average[0].unexpected
            + asked[0].unexpected
        == 0
        && pacedStored == pacedSent && healthMs.size() == size_t(HealthAnswers)
        && renewedMs.size() == size_t(4 * HealthAnswers);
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
