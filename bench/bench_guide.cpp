// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the programme guide from the user's side, each run a fresh
// process:
//
// - archive import: telvoran-archive import-guide of the full 7-day guide
//   of make_guide.py (every channel of the real catalogue, about 2.07
//   million programmes, 422 MB of XMLTV) into an archive of the real
//   catalogue and its details, on one processor core, beside the
//   @iptv/xmltv npm parser reading the same file into objects on one core
//   in the same run: wall time, processor time and peak memory of each,
//   and whether the import is 3 times as fast in at most 300 MB.
// - program load: the program's guide file of one country (a few hundred
//   channels, 8 days) and of every channel, as the archive serves them,
//   read and checked by a fresh process: time, and the memory it took
//   beside the file's size.
//
//     bench_guide [runs] [guide.xml]        both; the guide is made unless given
//     bench_guide load FILE                 one load in this process (used by the above)
//
// The peer is looked for in the folder TELVORAN_XMLTV_PEER names, else in
// telvoran-xmltv-peer in the temporary folder, outside the source tree:
// "npm install --prefix FOLDER @iptv/xmltv@1.0.1" puts it there once. Without
// it the import is measured alone and the comparison is left out.

#include "BenchTiming.h"

#include "ArchiveDatabase.h"
#include "GuideCache.h"
#include "GuideStore.h"
#include "core/SafeFile.h"
#include "guide/GuideFormat.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr double RequiredSpeedUp = 3.0;
// The version of the peer the figures were taken with.
constexpr const char* PeerPackage = "@iptv/xmltv@1.0.1";
constexpr double MaxImportMegabytes = 300;
constexpr double MaxCountryLoadMs = 20;
constexpr double MaxWholeLoadMs = 300;
constexpr double MaxMemoryPerFileByte = 1.5;

QTextStream out(stdout);

struct ProcessRun
{
    int exitCode = -1;
    double wallMs = 0;
    double processorMs = 0;
    double peakMegabytes = 0;
    QByteArray output;
};

// Runs a program pinned to one core and reports what wait4 says of it.
ProcessRun runPinned(const QString& program, const QStringList& arguments, int core)
{
    ProcessRun run;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return run;
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(core, &set);
        sched_setaffinity(0, sizeof set, &set);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        std::vector<QByteArray> words { program.toLocal8Bit() };
        for (const QString& argument : arguments)
            words.push_back(argument.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    rusage usage = {};
    ::wait4(pid, &status, 0, &usage);
    run.wallMs = double(timer.nsecsElapsed()) / 1e6;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.processorMs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    run.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    return run;
}

struct Summary
{
    double medianWall = 0;
    double worstWall = 0;
    double medianProcessor = 0;
    double worstPeak = 0;
};

Summary summarise(const std::vector<ProcessRun>& runs)
{
    std::vector<double> walls;
    std::vector<double> processors;
    Summary summary;
    for (const ProcessRun& run : runs) {
        walls.push_back(run.wallMs);
        processors.push_back(run.processorMs);
        summary.worstPeak = std::max(summary.worstPeak, run.peakMegabytes);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(processors.begin(), processors.end());
    summary.medianWall = walls[walls.size() / 2];
    summary.worstWall = walls.back();
    summary.medianProcessor = processors[processors.size() / 2];
    return summary;
}

QString peerFolder()
{
    const QString named = qEnvironmentVariable("TELVORAN_XMLTV_PEER");
    if (!named.isEmpty())
        return named;
    return QDir::tempPath() + QStringLiteral("/telvoran-xmltv-peer");
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        out << "failed: " << program << ' ' << arguments.join(QLatin1Char(' ')) << '\n' << process.readAll();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Memory a process holds now, in bytes.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// One load of a guide file as the program starts with it: read whole, then
// checked; prints the time and the memory it added.
int loadOnce(const QString& path)
{
    const qint64 before = residentBytes();
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    GuideDocument document;
    QString error;
    const bool loaded = document.load(file.readAll(), &error);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const qint64 added = residentBytes() - before;
    if (!loaded) {
        out << "not loaded: " << error << '\n';
        return 1;
    }
    out << ms << ' ' << added << ' ' << document.programmeCount() << '\n';
    return 0;
}

struct Load
{
    double medianMs = 0;
    double worstMs = 0;
    double worstMemory = 0; // bytes added per byte of the file
    qint64 programmes = 0;
};

Load measureLoads(const QString& path, int runs)
{
    std::vector<double> times;
    Load load;
    const double fileBytes = double(QFileInfo(path).size());
    for (int i = 0; i < runs; ++i) {
        const ProcessRun run
            = runPinned(QCoreApplication::applicationFilePath(), { QStringLiteral("load"), path }, 0);
        const QList<QByteArray> fields = run.output.trimmed().split(' ');
        if (run.exitCode != 0 || fields.size() != 3) {
            out << "load failed: " << run.output << '\n';
            return load;
        }
        times.push_back(fields[0].toDouble());
        load.worstMemory = std::max(load.worstMemory, fields[1].toDouble() / fileBytes);
        load.programmes = fields[2].toLongLong();
    }
    std::sort(times.begin(), times.end());
    load.medianMs = times[times.size() / 2];
    load.worstMs = times.back();
    return load;
}

// The guide files the archive serves: one country's and every channel's.
bool writeGuideFiles(const QString& database, const QString& folder, QByteArray* country)
{
    ArchiveDatabase archive;
    QString error;
    if (!archive.open(database, ArchiveDatabase::Creation::OpenExisting, &error))
        return false;
    GuideStore store(&archive);
    GuideCache cache;
    if (!cache.load(store))
        return false;
    // The country with the most channels that have a guide, among those
    // with a few hundred.
    QList<GuideStore::CatalogueChannel> channels;
    std::vector<GuideStore::Link> links;
    store.catalogueChannels(&channels);
    store.links(&links);
    QHash<qint64, QByteArray> countryOf;
    for (const auto& c : channels)
        countryOf.insert(c.id, c.country);
    QHash<QByteArray, int> guided;
    for (const GuideStore::Link& link : links)
        ++guided[countryOf.value(link.channel)];
    int best = 0;
    for (auto c = guided.cbegin(); c != guided.cend(); ++c) {
        if (c.value() > best && c.value() <= 800) {
            best = c.value();
            *country = c.key();
        }
    }
    GuideCache::Choice one;
    one.country = *country;
    GuideCache::Choice every;
    return writeFileAtomically(
               folder + QStringLiteral("/country.dat"), GuideCache::unpacked(cache.document(one).gzip))
        && writeFileAtomically(
            folder + QStringLiteral("/all.dat"), GuideCache::unpacked(cache.document(every).gzip));
}

const char* verdict(bool holds)
{
    return holds ? "within the bound" : "NOT within the bound";
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("load"))
        return loadOnce(args.value(2));

    const int runs = std::max(1, args.value(1, QStringLiteral("3")).toInt());
    QTemporaryDir dir;
    const QString archive = QStringLiteral(TELVORAN_ARCHIVE_PROGRAM);
    // The guide starts at midnight UTC of today, 12 hours before the time
    // the import keeps from, so that every programme is kept.
    const QDateTime today(QDate::currentDate(), QTime(0, 0), Qt::UTC);
    const QString at
        = today.addSecs(12 * 3600).toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral(" +0000");
    QString guide = args.value(2);
    if (guide.isEmpty()) {
        guide = dir.filePath(QStringLiteral("guide.xml"));
        out << "Writing the 7-day guide of every channel with make_guide.py ..." << Qt::endl;
        if (!run(QStringLiteral("python3"),
                { QStringLiteral(TELVORAN_SOURCE_DIR "/data/make_guide.py"), QStringLiteral("--days"),
                    QStringLiteral("7"), QStringLiteral("--start"),
                    today.toString(QStringLiteral("yyyyMMdd")), guide }))
            return 1;
    }
    out << "Guide: " << guide << ", " << QFileInfo(guide).size() / (1024 * 1024) << " MB" << Qt::endl;

    // The archive import, each run into a new archive.
    std::vector<ProcessRun> imports;
    QString lastDatabase;
    for (int i = 0; i < runs; ++i) {
        lastDatabase = dir.filePath(QStringLiteral("archive-%1.db").arg(i));
        if (!run(archive,
                { QStringLiteral("import"), QStringLiteral("--db"), lastDatabase,
                    QStringLiteral(TELVORAN_SOURCE_DIR "/data/catalogue.txt") })
            || !run(archive,
                { QStringLiteral("import"), QStringLiteral("--db"), lastDatabase, QStringLiteral("--details"),
                    QStringLiteral(TELVORAN_SOURCE_DIR "/data/catalogue-details.tsv") }))
            return 1;
        const ProcessRun importRun = runPinned(archive,
            { QStringLiteral("import-guide"), QStringLiteral("--db"), lastDatabase, QStringLiteral("--at"),
                at, guide },
            1);
        if (importRun.exitCode != 0) {
            out << "import-guide failed: " << importRun.output << '\n';
            return 1;
        }
        if (i == 0)
            out << importRun.output.left(600);
        out << "  import run " << i + 1 << ": " << importRun.wallMs << " ms (processor "
            << importRun.processorMs << " ms), peak " << importRun.peakMegabytes << " MB" << Qt::endl;
        imports.push_back(importRun);
    }
    const Summary ours = summarise(imports);
    out << "telvoran-archive import-guide: median " << ours.medianWall << " ms, worst " << ours.worstWall
        << " ms, peak memory " << ours.worstPeak << " MB (" << verdict(ours.worstPeak <= MaxImportMegabytes)
        << " of " << MaxImportMegabytes << " MB)" << Qt::endl;

    const QString peer = peerFolder();
    if (QFileInfo::exists(peer + QStringLiteral("/node_modules/@iptv/xmltv/package.json"))) {
        std::vector<ProcessRun> peers;
        for (int i = 0; i < runs; ++i) {
            const ProcessRun peerRun = runPinned(QStringLiteral("node"),
                { QStringLiteral("--max-old-space-size=16384"),
                    QStringLiteral(TELVORAN_SOURCE_DIR "/bench/xmltv-peer/parse.mjs"), peer, guide },
                1);
            if (peerRun.exitCode != 0) {
                out << "the peer failed: " << peerRun.output << '\n';
                break;
            }
            out << "  @iptv/xmltv run " << i + 1 << ": " << peerRun.wallMs << " ms (processor "
                << peerRun.processorMs << " ms), peak " << peerRun.peakMegabytes << " MB; "
                << peerRun.output.trimmed() << Qt::endl;
            peers.push_back(peerRun);
        }
        if (!peers.empty()) {
            const Summary theirs = summarise(peers);
            const double speedUp = theirs.medianWall / ours.medianWall;
            out << "@iptv/xmltv parse to objects: median " << theirs.medianWall << " ms, worst "
                << theirs.worstWall << " ms, peak memory " << theirs.worstPeak << " MB" << Qt::endl;
            out << "The import is " << speedUp
                << " times as fast as @iptv/xmltv (our worst against its median: "
                << theirs.medianWall / ours.worstWall << "); " << verdict(speedUp >= RequiredSpeedUp)
                << " of " << RequiredSpeedUp << " times" << Qt::endl;
        }
    } else {
        out << "@iptv/xmltv not found in " << peer << " (npm install --prefix " << peer << ' ' << PeerPackage
            << " puts it there): no comparison" << Qt::endl;
    }

    // The program's side: the guide files it keeps.
    QByteArray country;
    if (!writeGuideFiles(lastDatabase, dir.path(), &country))
        return 1;
    const int loadRuns = std::max(runs, 5);
    const QString countryFile = dir.filePath(QStringLiteral("country.dat"));
    const QString allFile = dir.filePath(QStringLiteral("all.dat"));
    const Load one = measureLoads(countryFile, loadRuns);
    const Load all = measureLoads(allFile, loadRuns);
    out << "Program, guide of " << country << " (" << QFileInfo(countryFile).size() / 1024 << " KB, "
        << one.programmes << " programmes): median " << one.medianMs << " ms, worst " << one.worstMs
        << " ms (" << verdict(one.worstMs <= MaxCountryLoadMs) << " of " << MaxCountryLoadMs << " ms)"
        << Qt::endl;
    out << "Program, whole guide (" << QFileInfo(allFile).size() / (1024 * 1024) << " MB, " << all.programmes
        << " programmes): median " << all.medianMs << " ms, worst " << all.worstMs << " ms ("
        << verdict(all.worstMs <= MaxWholeLoadMs) << " of " << MaxWholeLoadMs << " ms); memory "
        << all.worstMemory << " times the file (" << verdict(all.worstMemory <= MaxMemoryPerFileByte)
        << " of " << MaxMemoryPerFileByte << ")" << Qt::endl;
    return 0;
}
