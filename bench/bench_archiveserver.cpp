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

#include "BenchHttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

using namespace BenchHttp;

namespace {
constexpr int CatalogueChannels = 16823;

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
