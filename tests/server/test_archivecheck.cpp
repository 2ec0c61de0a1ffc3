// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveFixture.h"
#include "ArchiveProcess.h"

#include "TempDataDir.h"
#include "TestHttpServer.h"

#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int RunTimeoutMs = 60000;

// The archive's command, run while this process's own servers answer it.
ArchiveRun runWhileServing(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(TELVORAN_ARCHIVE_PROGRAM), arguments);
    ArchiveRun run;
    if (!process.waitForStarted()
        || !QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, RunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QByteArray channelLine(int id, const QByteArray& name, const QByteArray& stream)
{
    return QByteArray::number(id) + '|' + name + '|' + stream + "|0|mp||Peru|News||0|0|0|0|0|0|0\n";
}

TestHttpServer::Reply typed(TestHttpServer::Reply reply, const QByteArray& type)
{
    reply.extraHeaders = "Content-Type: " + type + "\r\n";
    return reply;
}
}

// The operators' own check of the streams, against servers of this test:
// each way a stream can answer becomes the outcome a player would report.
class TestArchiveCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyAnswerBecomesAnOutcome()
    {
        TestHttpServer streams;
        QVERIFY(streams.listen());
        const QByteArray base = "http://" + streams.hostAndPort();
        const QByteArray hls = "application/vnd.apple.mpegurl";
        const QByteArray segment(4000, 'G');
        // Each is asked twice: the second check repeats the first.
        for (int run = 0; run < 2; ++run) {
            streams.enqueueFor("/plain.ts", typed(TestHttpServer::ok(QByteArray(200000, 'T')), "video/mp2t"));
            streams.enqueueFor("/live/master.m3u8",
                typed(TestHttpServer::ok("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow/index.m3u8\n"),
                    hls));
            streams.enqueueFor("/live/low/index.m3u8",
                typed(TestHttpServer::ok(
                          "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg1.ts\n#EXTINF:2,\nseg2.ts\n"),
                    hls));
            streams.enqueueFor("/live/low/seg1.ts", typed(TestHttpServer::ok(segment), "video/mp2t"));
            streams.enqueueFor(
                "/dead/index.m3u8", typed(TestHttpServer::ok("#EXTM3U\n#EXTINF:2,\ngone.ts\n"), hls));
            streams.enqueueFor("/dead/gone.ts", TestHttpServer::status(404, "no"));
            streams.enqueueFor("/blocked.ts", TestHttpServer::status(403, "not here"));
            streams.enqueueFor(
                "/page.ts", typed(TestHttpServer::ok("<!DOCTYPE html><html>Sorry</html>"), "text/html"));
            streams.enqueueFor("/silent.ts", TestHttpServer::noAnswer());
        }

        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("archive.db"));
        const QString catalogue = dir.filePath(QStringLiteral("catalogue.txt"));
        const QByteArray refused
            = "http://127.0.0.1:" + QByteArray::number(TestHttpServer::closedPort()) + "/tv";
        QVERIFY(writeWholeFile(catalogue,
            channelLine(1, "Plain", base + "/plain.ts")
                + channelLine(2, "Adaptive", base + "/live/master.m3u8")
                + channelLine(3, "Dead segments", base + "/dead/index.m3u8")
                + channelLine(4, "Blocked", base + "/blocked.ts") + channelLine(5, "Page", base + "/page.ts")
                + channelLine(6, "Silent", base + "/silent.ts") + channelLine(7, "Refused", refused)
                + channelLine(8, "Flash", "rtmp://127.0.0.1/live")));
        QCOMPARE(
            runArchive({ QStringLiteral("import"), QStringLiteral("--db"), archive, catalogue }).exitCode, 0);

        const QStringList check { QStringLiteral("check"), QStringLiteral("--db"), archive,
            QStringLiteral("--parallel"), QStringLiteral("3"), QStringLiteral("--timeout"),
            QStringLiteral("2") };
        const ArchiveRun first = runWhileServing(check);
        QCOMPARE(first.err, QByteArray());
        QCOMPARE(first.exitCode, 0);
        QHash<QByteArray, QByteArray> outcomes;
        const QList<QByteArray> lines = first.out.trimmed().split('\n');
        for (const QByteArray& line : lines.mid(0, lines.size() - 1)) {
            const QList<QByteArray> fields = line.split('\t');
            QCOMPARE(fields.size(), 4);
            outcomes.insert(fields[0], fields[1]);
        }
        const QHash<QByteArray, QByteArray> expected {
            { "1", "played" },
            { "2", "played" },
            { "3", "notfound" },
            { "4", "forbidden" },
            { "5", "notplayable" },
            { "6", "noanswer" },
            { "7", "refused" },
        };
        QCOMPARE(outcomes, expected);
        QCOMPARE(lines.last(),
            QByteArray("Checked 7 streams: 2 played, 5 failed; 1 not checked (not http or https)."));
        // It says who asks, and reads no more of a stream than its start.
        for (const TestHttpServer::Request& request : streams.requests())
            QVERIFY(request.header("User-Agent").startsWith("telvoran-archive-check/"));
        QVERIFY(!streams.hasRequest("/live/low/seg2.ts"));

        // The results are reports from the archive's own address: a second
        // check within the hour adds nothing.
        QCOMPARE(runWhileServing(check).exitCode, 0);
        const ArchiveRun health = runArchive({ QStringLiteral("health"), QStringLiteral("--db"), archive,
            QStringLiteral("--minimum"), QStringLiteral("1"), QStringLiteral("2") });
        QCOMPARE(health.exitCode, 0);
        QVERIFY2(
            health.out.startsWith("Channel 2 (Adaptive): plays\nPlayed 1 of 1 tries in the last 24 hours.\n"),
            health.out.constData());
        const ArchiveRun blocked
            = runArchive({ QStringLiteral("health"), QStringLiteral("--db"), archive, QStringLiteral("4") });
        QCOMPARE(blocked.out,
            QByteArray("Channel 4 (Blocked): unknown\nPlayed 0 of 1 tries in the last 24 hours.\n"
                       "Failed: forbidden 1.\n"));
    }

    void onlyTheChannelsAsked()
    {
        TestHttpServer streams;
        QVERIFY(streams.listen());
        streams.enqueueFor("/two.ts", typed(TestHttpServer::ok(QByteArray(1000, 'T')), "video/mp2t"));
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("archive.db"));
        const QString catalogue = dir.filePath(QStringLiteral("catalogue.txt"));
        const QByteArray base = "http://" + streams.hostAndPort();
        QVERIFY(writeWholeFile(
            catalogue, channelLine(1, "One", base + "/one.ts") + channelLine(2, "Two", base + "/two.ts")));
        QCOMPARE(
            runArchive({ QStringLiteral("import"), QStringLiteral("--db"), archive, catalogue }).exitCode, 0);
        const ArchiveRun run = runWhileServing({ QStringLiteral("check"), QStringLiteral("--db"), archive,
            QStringLiteral("--channel"), QStringLiteral("2") });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith("2\tplayed\t"), run.out.constData());
        QVERIFY(!streams.hasRequest("/one.ts"));
    }
};

QTEST_GUILESS_MAIN(TestArchiveCheck)
#include "test_archivecheck.moc"
