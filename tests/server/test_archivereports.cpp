// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveFixture.h"
#include "ArchiveSchema.h"

#ifdef ARCHIVE_TESTS_ON_POSTGRES
#include "PostgresCluster.h"
#endif

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

namespace {
const QString Report = QStringLiteral("/scripts/tv/report.php");
const QString Health = QStringLiteral("/scripts/tv/health.php");
const QByteArray Thanks("Thank you.");

// The archive with every attempt counting for a verdict and the health
// worked out anew for every request, so that a test sees each report at once.
ArchiveServer::Options reportOptions(int minimumTries = 1)
{
    ArchiveServer::Options options;
    options.trustedProxies = { QHostAddress(QHostAddress::LocalHost) };
    options.healthMinimumTries = minimumTries;
    options.healthRefreshMilliseconds = 0;
    return options;
}

// The health line of a stream, "" when the archive has no report of it.
QByteArray healthOf(ArchiveFixture& archive, qint64 channelId)
{
    const QByteArray prefix = QByteArray::number(channelId) + '|';
    for (const QByteArray& line : archive.get(Health).body.split('\n')) {
        if (line.startsWith(prefix))
            return line;
    }
    return QByteArray();
}

#ifndef ARCHIVE_TESTS_ON_POSTGRES
// Runs statements on an archive's SQLite file beside the server, as an
// operator's tool would: the first column of the last statement's first
// row, or an invalid value when a statement failed.
QVariant runOnFile(const QString& file, const QStringList& statements)
{
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("beside"));
        db.setDatabaseName(file);
        QSqlQuery query(db);
        bool done = db.open();
        for (const QString& statement : statements)
            done = done && query.exec(statement);
        if (done)
            value = query.next() ? query.value(0) : QVariant(0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("beside"));
    return value;
}
#endif
}

#define START(fixture, ...)                                                                                  \
    do {                                                                                                     \
        QString startError;                                                                                  \
        QVERIFY2((fixture).start(__VA_ARGS__ __VA_OPT__(, ) & startError), qPrintable(startError));          \
    } while (false)

// The play reports of the programs, and the health of each stream the
// archive derives from them.
class TestArchiveReports : public QObject
{
    Q_OBJECT

#ifdef ARCHIVE_TESTS_ON_POSTGRES
    PostgresCluster m_cluster;
#endif

private Q_SLOTS:
#ifdef ARCHIVE_TESTS_ON_POSTGRES
    void initTestCase()
    {
        QString reason;
        if (!m_cluster.start(&reason))
            QSKIP(qPrintable(reason));
        ArchiveFixture::useDatabaseAddress(m_cluster.address());
    }

    void init()
    {
        QString error;
        QVERIFY2(m_cluster.reset(&error), qPrintable(error));
    }
#endif

    // As votes are: one report per address, stream and hour counts.
    void oneReportPerAddressStreamAndHour()
    {
        ArchiveFixture archive;
        START(archive, reportOptions());
        const HttpAnswer first = archive.postAs("10.0.0.1", Report, "1|played|850\n2|notfound|0\n");
        QCOMPARE(first.status, 200);
        QCOMPARE(first.body, Thanks);
        QCOMPARE(healthOf(archive, 1), QByteArray("1|1|1|plays"));
        QCOMPARE(healthOf(archive, 2), QByteArray("2|0|1|fails"));

        // The same address again within the hour: thanked, not counted.
        QCOMPARE(archive.postAs("10.0.0.1", Report, "1|refused|0\n").body, Thanks);
        QCOMPARE(healthOf(archive, 1), QByteArray("1|1|1|plays"));
        // Another address counts.
        QCOMPARE(archive.postAs("10.0.0.2", Report, "1|refused|0\n").body, Thanks);
        QCOMPARE(healthOf(archive, 1), QByteArray("1|1|2|sometimes"));

        // The next hour the first address counts again; what came before
        // is still part of the day.
        archive.clock().set(QDateTime(QDate(2026, 3, 14), QTime(12, 59, 59), Qt::UTC));
        QCOMPARE(archive.postAs("10.0.0.1", Report, "1|refused|0\n").body, Thanks);
        QCOMPARE(healthOf(archive, 1), QByteArray("1|1|2|sometimes"));
        archive.clock().set(QDateTime(QDate(2026, 3, 14), QTime(13, 0), Qt::UTC));
        QCOMPARE(archive.postAs("10.0.0.1", Report, "1|refused|0\n").body, Thanks);
        QCOMPARE(healthOf(archive, 1), QByteArray("1|1|3|sometimes"));
        QCOMPARE(healthOf(archive, 2), QByteArray("2|0|1|fails"));
    }

    // Reports that arrive together are stored together, each answered.
    void reportsArrivingTogether()
    {
        ArchiveFixture archive;
        START(archive, reportOptions());
        const QList<HttpAnswer> answers = archive.postTogether(Report,
            {
                { "10.0.0.1", "1|played|100\n" },
                { "10.0.0.1", "1|noanswer|0\n" },
                { "10.0.0.2", "1|played|300\n3|played|50\n" },
                { "10.0.0.3", "3|unreachable|0\n" },
            });
        for (const HttpAnswer& answer : answers)
            QCOMPARE(answer.body, Thanks);
        const QByteArray one = healthOf(archive, 1);
        QVERIFY2(one == "1|2|2|plays" || one == "1|1|2|sometimes", one.constData());
        QCOMPARE(healthOf(archive, 3), QByteArray("3|1|2|sometimes"));
    }

    // What is not a report of a stream the archive knows changes nothing,
    // and the rest of the request still counts.
    void whatIsNoReportIsPassedOver_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("health");
        QTest::newRow("a stream the archive does not know")
            << QByteArray("9999|played|10\n1|played|10\n") << QByteArray("1|1|1|plays\n");
        QTest::newRow("an unknown outcome")
            << QByteArray("1|exploded|0\n2|forbidden|0\n") << QByteArray("2|0|1|fails\n");
        QTest::newRow("a form, not lines") << QByteArray("id=1&outcome=played") << QByteArray();
        QTest::newRow("SQL in the id")
            << QByteArray("1;DROP TABLE channels|played|1\n2|played|1\n") << QByteArray("2|1|1|plays\n");
        QTest::newRow("nothing") << QByteArray() << QByteArray();
    }

    void whatIsNoReportIsPassedOver()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, health);
        ArchiveFixture archive;
        START(archive, reportOptions());
        const HttpAnswer answer = archive.postAs("10.0.0.1", Report, body);
        QCOMPARE(answer.status, 200);
        QCOMPARE(archive.get(Health).body, ArchiveProtocol::HealthHeader + health);
        QVERIFY(!archive.listedLine(1).isEmpty()); // the channels are all there
    }

    void sizeAndMethodAreLimited()
    {
        ArchiveFixture archive;
        START(archive, reportOptions());
        QByteArray large;
        while (large.size() <= ArchiveProtocol::MaxReportBytes)
            large += "1|played|100\n";
        QCOMPARE(archive.postAs("10.0.0.1", Report, large).status, 413);
        QCOMPARE(archive.get(Health).body, QByteArray(ArchiveProtocol::HealthHeader));
        QCOMPARE(archive.get(Report).status, 405);
        QCOMPARE(archive.post(Health, "1|played|1\n").status, 405);
    }

    // Below the minimum of attempts the archive gives no verdict.
    void fewReportsGiveNoVerdict()
    {
        ArchiveFixture archive;
        START(archive, reportOptions(3));
        archive.postAs("10.0.0.1", Report, "1|forbidden|0\n");
        archive.postAs("10.0.0.2", Report, "1|forbidden|0\n");
        QCOMPARE(healthOf(archive, 1), QByteArray("1|0|2|unknown"));
        archive.postAs("10.0.0.3", Report, "1|forbidden|0\n");
        QCOMPARE(healthOf(archive, 1), QByteArray("1|0|3|fails"));
    }

    // Once its hour is over a report is a count of its stream and hour: the
    // day's health keeps it, and after the day it is no longer part of it.
    void reportsBecomeHourlyCounts()
    {
        ArchiveFixture archive;
        START(archive, reportOptions());
        archive.postAs("10.0.0.1", Report, "1|played|800\n");
        archive.postAs("10.0.0.2", Report, "1|played|1200\n");
        archive.postAs("10.0.0.3", Report, "1|notfound|0\n");
        QCOMPARE(healthOf(archive, 1), QByteArray("1|2|3|sometimes"));

        archive.clock().advanceSeconds(3600);
        QCOMPARE(healthOf(archive, 1), QByteArray("1|2|3|sometimes"));
        QList<HealthCount> counts;
        QVERIFY(archive.database().healthCounts(0, 1, &counts));
        qint64 reports = 0;
        qint64 firstPictureMs = 0;
        for (const HealthCount& count : counts) {
            reports += count.reports;
            firstPictureMs += count.firstPictureMs;
        }
        QCOMPARE(reports, 3);
        QCOMPARE(firstPictureMs, 2000);
        // Letting go of the hours gone again changes no count.
        QVERIFY(archive.database().forgetOldReports(
            StreamHealthRules::hourOf(archive.clock().now().toSecsSinceEpoch())));
        QVERIFY(archive.database().healthCounts(0, 1, &counts));
        QCOMPARE(counts.size(), 2);

        // The same address counts again in a new hour, added to the count.
        // The newer hour weighs more: 2 of 3 an hour ago and 1 of 1 now play.
        archive.postAs("10.0.0.1", Report, "1|played|500\n");
        QCOMPARE(healthOf(archive, 1), QByteArray("1|3|4|plays"));

        archive.clock().advanceSeconds(23 * 3600);
        QCOMPARE(healthOf(archive, 1), QByteArray("1|1|1|plays"));
        archive.clock().advanceSeconds(3600);
        QCOMPARE(archive.get(Health).body, QByteArray(ArchiveProtocol::HealthHeader));
        // Kept a few days for the operators, then gone.
        QVERIFY(archive.database().healthCounts(0, 1, &counts));
        QCOMPARE(counts.size(), 3);
        archive.clock().advanceSeconds(StreamHealthRules::KeptHours * 3600);
        archive.get(Health);
        QVERIFY(archive.database().healthCounts(0, 1, &counts));
        QCOMPARE(counts.size(), 0);
    }

    // Other players can leave out what fails for everyone.
    void playlistOfHealthyStreams()
    {
        ArchiveFixture archive;
        START(archive, reportOptions());
        archive.postAs("10.0.0.1", Report, "1|notfound|0\n2|played|300\n");
        const QByteArray all = archive.get(QStringLiteral("/playlist.m3u")).body;
        const QByteArray healthy = archive.get(QStringLiteral("/playlist.m3u?healthy=1")).body;
        const QByteArray first = fixtureLine(1).split('|')[2];
        const QByteArray second = fixtureLine(2).split('|')[2];
        QVERIFY(all.contains(first) && all.contains(second));
        QVERIFY(!healthy.contains(first));
        QVERIFY(healthy.contains(second));
        // The health changes, and so does the playlist.
        archive.postAs("10.0.0.2", Report, "1|played|300\n");
        archive.postAs("10.0.0.3", Report, "1|played|300\n");
        QVERIFY(archive.get(QStringLiteral("/playlist.m3u?healthy=1")).body.contains(first));
    }

#ifndef ARCHIVE_TESTS_ON_POSTGRES
    // The addresses of an hour gone are let go when the next hour's reports
    // come, whether or not anyone asks for the health.
    void addressesLeaveWithTheirHour()
    {
        ArchiveFixture archive;
        START(archive, reportOptions());
        const auto rowsOfReports = [&archive] {
            return runOnFile(
                archive.databaseAddress(), { QStringLiteral("SELECT COUNT(*) FROM stream_reports") })
                .toLongLong();
        };
        archive.postAs("10.0.0.1", Report, "1|played|100\n2|played|100\n");
        QTRY_COMPARE(rowsOfReports(), 2);
        archive.clock().advanceSeconds(3600);
        archive.postAs("10.0.0.1", Report, "1|played|100\n");
        QTRY_COMPARE(rowsOfReports(), 1);
        QCOMPARE(healthOf(archive, 1), QByteArray("1|2|2|plays"));
    }

    // An archive whose reports of the hour were not counted yet (they used
    // to become counts only when their hour was over) counts them when it
    // is opened, and still refuses a second report of their addresses.
    void olderArchiveCountsItsReportsOfTheHour()
    {
        ArchiveFixture archive;
        START(archive, reportOptions());
        const qint64 hour = StreamHealthRules::hourOf(archive.clock().now().toSecsSinceEpoch());
        const QVariant edited = runOnFile(archive.databaseAddress(),
            { QStringLiteral("DROP TABLE stream_reports"),
                QStringLiteral(
                    "CREATE TABLE stream_reports (channel_id BIGINT NOT NULL, address TEXT NOT NULL,"
                    " hour BIGINT NOT NULL, outcome INTEGER NOT NULL, first_picture_ms INTEGER NOT NULL,"
                    " PRIMARY KEY (channel_id, address, hour)) WITHOUT ROWID"),
                QStringLiteral("INSERT INTO stream_reports VALUES (1, '10.0.0.1', %1, %2, 700),"
                               " (1, '10.0.0.2', %1, %3, 0), (1, '10.0.0.3', %4, %2, 300)")
                    .arg(hour)
                    .arg(int(ArchiveProtocol::PlayOutcome::Played))
                    .arg(int(ArchiveProtocol::PlayOutcome::NotFound))
                    .arg(hour - 1),
                QStringLiteral("UPDATE meta SET value = %1 WHERE key = 'schema_version'")
                    .arg(ArchiveSchema::CountedReportVersion - 1) });
        QVERIFY(edited.isValid());

        ArchiveDatabase reopened;
        QString error;
        QVERIFY2(reopened.open(archive.databaseAddress(), ArchiveDatabase::Creation::OpenExisting, &error),
            qPrintable(error));
        QList<HealthCount> counts;
        QVERIFY(reopened.healthCounts(0, 1, &counts));
        QCOMPARE(counts.size(), 3);
        qint64 reports = 0;
        qint64 firstPictureMs = 0;
        for (const HealthCount& count : std::as_const(counts)) {
            reports += count.reports;
            firstPictureMs += count.firstPictureMs;
        }
        QCOMPARE(reports, 3);
        QCOMPARE(firstPictureMs, 1000);

        qint64 counted = -1;
        const ArchiveDatabase::ReportBatch again { QStringLiteral("10.0.0.1"), hour,
            { { 1, ArchiveProtocol::PlayOutcome::Played, 100 } } };
        const ArchiveDatabase::ReportBatch newcomer { QStringLiteral("10.0.0.4"), hour,
            { { 1, ArchiveProtocol::PlayOutcome::Played, 100 } } };
        QVERIFY(reopened.countReports({ again, newcomer }, &counted));
        QCOMPARE(counted, 1);
        // The reports of the hour gone leave, their counts stay.
        QVERIFY(reopened.forgetOldReports(hour));
        QCOMPARE(
            runOnFile(archive.databaseAddress(), { QStringLiteral("SELECT COUNT(*) FROM stream_reports") })
                .toLongLong(),
            3);
        QVERIFY(reopened.healthCounts(0, 1, &counts));
        QCOMPARE(counts.size(), 3);
    }
#endif

    // The health is kept for the refresh time; once it is due, the last one
    // is still answered at once while the new one is read.
    void dueHealthIsAnsweredWhileRenewed()
    {
        ArchiveFixture archive;
        ArchiveServer::Options options = reportOptions();
        options.healthRefreshMilliseconds = 60 * 1000;
        START(archive, options);
        archive.postAs("10.0.0.1", Report, "1|played|100\n");
        // The first answer waits for the first reading.
        QCOMPARE(healthOf(archive, 1), QByteArray("1|1|1|plays"));
        archive.postAs("10.0.0.2", Report, "1|notfound|0\n");
        archive.clock().advanceSeconds(59);
        QCOMPARE(healthOf(archive, 1), QByteArray("1|1|1|plays"));
        archive.clock().advanceSeconds(1);
        QCOMPARE(healthOf(archive, 1), QByteArray("1|1|1|plays"));
        QTRY_COMPARE(healthOf(archive, 1), QByteArray("1|1|2|sometimes"));
    }

    // More reports than the database is given at once (a store stays well
    // within its time limit): the rest follow, none is lost, and a vote
    // behind them counts.
    void floodOfReportsIsStoredWhole()
    {
        ArchiveFixture archive;
        START(archive, reportOptions());
        QList<ArchiveChannel> channels;
        for (const QByteArray& line : numberedCatalogue(64).split('\n')) {
            if (!line.isEmpty())
                channels.append(parseChannelLine(line));
        }
        int added = 0;
        int replaced = 0;
        QVERIFY(archive.database().importChannels(channels, &added, &replaced));
        QByteArray everyChannel;
        for (int id = 1; id <= 64; ++id)
            everyChannel += QByteArray::number(id) + "|played|500\n";
        constexpr int Programs = 160; // 10,240 reports
        QList<std::pair<QByteArray, QByteArray>> posts;
        for (int program = 0; program < Programs; ++program)
            posts.append(
                { "10.1." + QByteArray::number(program / 200) + '.' + QByteArray::number(program % 200 + 1),
                    everyChannel });
        for (const HttpAnswer& answer : archive.postTogether(Report, posts))
            QCOMPARE(answer.body, Thanks);
        const auto triesOf = [&archive] {
            qint64 tries = 0;
            for (const QByteArray& line : archive.get(Health).body.split('\n')) {
                const QList<QByteArray> fields = line.split('|');
                if (fields.size() == 4)
                    tries += fields[2].toLongLong();
            }
            return tries;
        };
        QTRY_COMPARE(triesOf(), qint64(Programs) * 64);
        QCOMPARE(archive.postAs("10.2.0.1", QStringLiteral("/scripts/tv/rate.php"), "id=7&rating=4").body,
            QByteArray("Thank you for rating this channel."));
    }

    void healthIsGzippedForClientsThatAcceptIt()
    {
        ArchiveFixture archive;
        START(archive, reportOptions());
        archive.postAs("10.0.0.1", Report, "1|played|800\n");
        const HttpAnswer packed = archive.get(Health, { { "Accept-Encoding", "gzip" } });
        QCOMPARE(packed.status, 200);
        QCOMPARE(packed.headers.value("content-encoding"), QByteArray("gzip"));
        QVERIFY(packed.body.startsWith("\x1f\x8b"));
        QCOMPARE(packed.headers.value("vary"), QByteArray("Accept-Encoding"));
        const HttpAnswer plain = archive.get(Health, { { "Accept-Encoding", "identity" } });
        QCOMPARE(plain.headers.value("content-encoding"), QByteArray());
        QCOMPARE(plain.body, ArchiveProtocol::HealthHeader + QByteArray("1|1|1|plays\n"));
    }
};

QTEST_GUILESS_MAIN(TestArchiveReports)
#include "test_archivereports.moc"
