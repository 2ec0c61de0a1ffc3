// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveFixture.h"
#include "ArchiveProcess.h"
#include "PostgresCluster.h"
#include "VoteLoad.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include <sys/types.h>

namespace {
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

QByteArray address(quint16 port)
{
    return "127.0.0.1:" + QByteArray::number(port);
}

// The longest stretch of the burst in which no vote was thanked for.
qint64 longestSilenceMs(const QList<VoteOutcome>& outcomes, qint64 endMs)
{
    qint64 last = 0;
    qint64 longest = 0;
    for (const VoteOutcome& vote : outcomes) {
        if (vote.status == 200 && vote.body.startsWith("Thank you")) {
            longest = std::max(longest, vote.answeredAtMs - last);
            last = vote.answeredAtMs;
        }
    }
    return std::max(longest, endMs - last);
}
}

// The deployment docs/DEPLOYMENT.md describes, run as it stands on
// 127.0.0.1: haproxy with docs/deploy/haproxy.cfg in front of two
// telvoran-archive processes on one PostgreSQL archive that holds the
// shipped catalogue.
class TestArchiveDeployment : public QObject
{
    Q_OBJECT

    PostgresCluster m_cluster;
    QString m_haproxy;

private Q_SLOTS:
    void initTestCase()
    {
        m_haproxy = QStandardPaths::findExecutable(
            QStringLiteral("haproxy"), { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin") });
        if (m_haproxy.isEmpty())
            QSKIP("haproxy is not installed (Debian package haproxy)");
        QString reason;
        if (!m_cluster.start(&reason))
            QSKIP(qPrintable(reason));
    }

    // A vote burst through the balancer while one process is killed (and
    // started again, as its service manager would) and PostgreSQL restarts:
    // every vote thanked for is in the archive, no process dies by itself,
    // and votes are thanked for again within seconds of each fault.
    void votesSurviveAKilledProcessAndADatabaseRestart()
    {
        const ArchiveRun imported = runArchive({ QStringLiteral("import"), QStringLiteral("--db"),
            m_cluster.address(), QStringLiteral(TELVORAN_CATALOGUE) });
        QCOMPARE(imported.err, QByteArray());
        QCOMPARE(imported.out, QByteArray("Imported 16823 channels: 16823 added, 0 replaced.\n"));

        const QStringList behindBalancer { QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1") };
        const std::array<quint16, 2> ports { freePort(), freePort() };
        std::array<std::unique_ptr<ServeProcess>, 2> servers;
        for (size_t i = 0; i < servers.size(); ++i) {
            servers[i] = std::make_unique<ServeProcess>();
            QVERIFY(servers[i]->start(m_cluster.address(), behindBalancer, ports[i]));
        }
        const quint16 balancerPort = freePort();
        QProcess haproxy;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TELVORAN_BALANCER"), QString::fromLatin1(address(balancerPort)));
        environment.insert(QStringLiteral("TELVORAN_ARCHIVE_1"), QString::fromLatin1(address(ports[0])));
        environment.insert(QStringLiteral("TELVORAN_ARCHIVE_2"), QString::fromLatin1(address(ports[1])));
        haproxy.setProcessEnvironment(environment);
        haproxy.setProcessChannelMode(QProcess::MergedChannels);
        haproxy.start(m_haproxy,
            { QStringLiteral("-db"), QStringLiteral("-f"), QStringLiteral(TELVORAN_HAPROXY_CONFIG) });
        QVERIFY(haproxy.waitForStarted(10000));
        const auto stopHaproxy = qScopeGuard([&haproxy] {
            haproxy.kill();
            haproxy.waitForFinished(5000);
        });
        QNetworkAccessManager network;
        // Both processes built their lists (the balancer's checks asked
        // them), and the balancer passes requests on.
        for (quint16 port : ports)
            QTRY_COMPARE_WITH_TIMEOUT(
                httpExchange(network, port, "GET", QStringLiteral("/health/ready")).status, 200, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(
            httpExchange(network, balancerPort, "GET", QStringLiteral("/scripts/tv/get3.php?adult=1"))
                .body.count('\n'),
            16823, 10000);

        std::atomic<bool> stop { false };
        std::atomic<qint64> answered { 0 };
        std::atomic<qint64> thanked { 0 };
        VoteBurst burst;
        burst.ports = { balancerPort };
        burst.connections = 16;
        for (int channel = 1; channel <= 200; ++channel)
            burst.channels.append(channel);
        burst.durationMs = 25000;
        burst.stop = &stop;
        burst.answered = &answered;
        burst.thanked = &thanked;
        QList<VoteOutcome> outcomes;
        std::thread voting([&] { outcomes = sendVotes(burst); });
        const auto endBurst = qScopeGuard([&] {
            stop = true;
            if (voting.joinable())
                voting.join();
        });
        const auto thankedMore = [&thanked](qint64 more) {
            const qint64 goal = thanked + more;
            return QTest::qWaitFor([&] { return thanked >= goal; }, 10000);
        };
        QVERIFY(thankedMore(2000));

        // A process dies under the votes, and comes back on its port.
        ::kill(pid_t(servers[0]->process().processId()), SIGKILL);
        QVERIFY(servers[0]->process().waitForFinished(5000));
        QVERIFY(thankedMore(2000));
        servers[0] = std::make_unique<ServeProcess>();
        QVERIFY(servers[0]->start(m_cluster.address(), behindBalancer, ports[0]));
        QVERIFY(thankedMore(2000));

        // The database restarts under the votes.
        QString error;
        QVERIFY2(m_cluster.restart(&error), qPrintable(error));
        QVERIFY(thankedMore(2000));
        stop = true;
        voting.join();

        // No acknowledged vote is lost: each one thanked for (or told it
        // was given already, when the balancer sent it again) is in the
        // archive.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("deployment"));
        const QUrl url(m_cluster.address());
        db.setHostName(url.host());
        db.setPort(url.port());
        db.setUserName(url.userName());
        db.setDatabaseName(url.path().mid(1));
        QVERIFY(db.open());
        QSet<QByteArray> stored;
        {
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("SELECT address, channel_id FROM votes")));
            while (query.next())
                stored.insert(query.value(0).toByteArray() + '|' + query.value(1).toByteArray());
        }
        db.close();
        QHash<int, int> statuses;
        int acknowledged = 0;
        for (const VoteOutcome& vote : outcomes) {
            ++statuses[vote.status];
            if (vote.status != 200)
                continue;
            ++acknowledged;
            QVERIFY2(vote.body == "Thank you for rating this channel."
                    || vote.body == "You have already rated this channel today.",
                vote.body.constData());
            QVERIFY2(stored.contains(vote.address + '|' + QByteArray::number(vote.channel)),
                vote.address.constData());
        }
        // What was not thanked for was refused cleanly ("503"), or got no
        // answer as its connection broke.
        for (auto status = statuses.cbegin(); status != statuses.cend(); ++status)
            QVERIFY2(status.key() == 200 || status.key() == 503 || status.key() == 0,
                qPrintable(QString::number(status.key())));
        // No process died of the faults, and both serve again.
        for (const auto& server : servers)
            QCOMPARE(server->process().state(), QProcess::Running);
        QCOMPARE(haproxy.state(), QProcess::Running);
        for (quint16 port : ports)
            QTRY_COMPARE_WITH_TIMEOUT(
                httpExchange(network, port, "GET", QStringLiteral("/health/ready")).status, 200, 10000);
        const qint64 silence
            = longestSilenceMs(outcomes, outcomes.isEmpty() ? 0 : outcomes.last().answeredAtMs);
        qInfo("%d votes acknowledged, %d refused (503), %d without an answer; the longest stretch without a "
              "counted vote: %lld ms",
            acknowledged, statuses.value(503), statuses.value(0), silence);
        QVERIFY2(silence < 5000, qPrintable(QString::number(silence)));
    }
};

QTEST_GUILESS_MAIN(TestArchiveDeployment)
#include "test_archivedeployment.moc"
