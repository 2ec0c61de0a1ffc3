// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the channel catalogue with up to N channels made from the real
// lines: the load (read, unscramble, parse, countries), fills, sorts, a
// search that matches nothing, the filter text as it is typed (each key of
// "spor", then deleting it; the rows sorted by name), and the memory held
// per channel. Each size is measured twice, without and with the channels'
// details (the real details file repeated the same way, read as the
// program reads it at start, its languages and quality filter words), and
// what the details cost is printed beside.
//
// Every measure runs in several fresh processes. Its first run in a process
// pays for every page the kernel hands out for the first time; the figures
// are the median over the processes of that first run and of the median of
// all runs. The machine may be shared with other work: the time the
// processor spent on the measure is printed beside the time on the clock.
//
//     bench_channellist                  100,000 and 250,000 channels
//     bench_channellist N [runs]         N channels in this process only

#include "BenchCatalogue.h"
#include "BenchTiming.h"

#include "catalogue/ChannelDetailsStore.h"
#include "catalogue/ChannelFile.h"
#include "catalogue/ChannelList.h"
#include "catalogue/ChannelSearch.h"
#include "catalogue/FavoriteList.h"
#include "core/SafeFile.h"
#include "core/Settings.h"
#include "i18n/UiText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <map>

namespace {
constexpr int DefaultRuns = 9;
constexpr int FreshProcesses = 5;
constexpr int SizesMeasuredByDefault[] = { 100000, 250000 };

// Kilobytes the process holds in memory, or 0.
qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// One line per measure: name|first|median|first on the processor|median on the processor.
void writeTiming(QTextStream& out, const char* name, const Timing& timing)
{
    out << name << '|' << timing.firstMs << '|' << timing.medianMs << '|' << timing.firstProcessorMs << '|'
        << timing.medianProcessorMs << '\n';
}

int measureFile(const QString& path, const QString& detailsPath, int runs)
{
    QTextStream out(stdout);
    const double fileBytes = double(QFileInfo(path).size());
    Settings settings;
    UiText texts;
    texts.fillDefaults();
    ChannelCatalogue catalogue;
    FavoriteList favorites;
    ChannelList list(settings, texts, catalogue, favorites);
    ChannelDetailsStore details;
    const bool withDetails = !detailsPath.isEmpty();
    if (withDetails)
        list.setDetails(&details);
    const auto nothing = [] {};
    const auto fillAll = [&] {
        settings.LastCountry = ChannelList::AllCountriesEntry;
        list.startListFill();
    };

    const qint64 residentBefore = residentKilobytes();
    writeTiming(out, "load",
        timeRuns(
            runs,
            [&] {
                catalogue.clear();
                details.clear();
            },
            [&] {
                // As the program starts: the details on a thread of their own.
                if (withDetails)
                    details.readFileInBackground(detailsPath);
                loadCatalogueFile(catalogue, path);
            }));
    if (withDetails)
        writeTiming(out, "details, read on their own thread during the load, taken as the program takes them",
            timeRuns(1, nothing, [&] {
                details.settle();
                list.noteDetailsChanged();
            }));
    const double count = double(catalogue.size());
    // What a large catalogue works out on a thread of its own after the
    // load, so that header clicks find it ready.
    writeTiming(out, "text positions, after the load on their own thread", timeRuns(1, nothing, [&] {
        for (const auto field :
            { ChannelCatalogue::Name, ChannelCatalogue::Category, ChannelCatalogue::Comment })
            catalogue.textPositions(field);
    }));
    list.showLoadedCatalogue();
    writeTiming(out, "fill all countries", timeRuns(runs, nothing, fillAll));
    const qint64 residentGrowth = residentKilobytes() - residentBefore;
    writeTiming(out, "fill one country", timeRuns(runs, nothing, [&] {
        settings.LastCountry = ChannelList::AllCountriesEntry + 1 + int(catalogue.countryNames().size() / 2);
        list.startListFill();
    }));
    writeTiming(
        out, "sort by name", timeRuns(runs, fillAll, [&] { list.sortByColumn(ChannelList::NameColumn); }));
    writeTiming(out, "sort by name again",
        timeRuns(runs, nothing, [&] { list.sortByColumn(ChannelList::NameColumn); }));
    writeTiming(out, "sort by rating",
        timeRuns(runs, fillAll, [&] { list.sortByColumn(ChannelList::RatingColumn); }));
    qsizetype found = 0;
    writeTiming(out, "search without match",
        timeRuns(runs, nothing, [&] { found += findMatchingRow(list, "qqqzzz", 0); }));
    // Each key of the filter field in its place in the sequence: the text
    // before it is typed first, as the user did.
    list.sortByColumn(ChannelList::NameColumn);
    const std::pair<const char*, QList<QByteArray>> typing[] = {
        { "filter key s", { "s" } },
        { "filter key p after s", { "s", "sp" } },
        { "filter key o after sp", { "s", "sp", "spo" } },
        { "filter key r after spo", { "s", "sp", "spo", "spor" } },
        { "filter Backspace after spor", { "s", "sp", "spo", "spor", "spo" } },
        { "filter Backspace after s", { "s", "" } },
    };
    for (const auto& [name, texts] : typing) {
        writeTiming(out, name,
            timeRuns(
                runs,
                [&, &texts = texts] {
                    list.setFilterText({});
                    for (qsizetype i = 0; i + 1 < texts.size(); ++i)
                        list.setFilterText(texts[i]);
                },
                [&, &texts = texts] { list.setFilterText(texts.last()); }));
    }
    list.setFilterText({});
    fillAll();
    if (withDetails && details.archiveCount() == 0)
        return 1; // the details were not read: nothing would be measured
    const double held = double(catalogue.memoryUsage()) + double(list.rowCount()) * double(sizeof(ShownRow));
    out << "memory held by catalogue and rows, bytes per channel|" << held / count << '|' << held / fileBytes
        << '\n';
    out << "resident growth by load and fill, bytes per channel|" << double(residentGrowth) * 1024 / count
        << '|' << double(residentGrowth) * 1024 / fileBytes << '\n';
    return found == -runs ? 0 : 1;
}

QString writeCatalogue(const QTemporaryDir& dir, int count)
{
    const QString path = dir.filePath(QStringLiteral("channels-%1.dat").arg(count));
    const QByteArray plain = syntheticCatalogue(count);
    return !plain.isEmpty() && writeFileAtomically(path, scrambled(plain)) ? path : QString();
}

QString writeDetails(const QTemporaryDir& dir, int count)
{
    const QString path = dir.filePath(QStringLiteral("details-%1.dat").arg(count));
    const QByteArray text = syntheticDetails(count);
    return !text.isEmpty() && writeFileAtomically(path, text) ? path : QString();
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

using Medians = std::map<QByteArray, std::vector<double>>;

// Runs the measures in fresh processes and prints the medians of what they
// found, which it also hands back by measure.
bool measureInFreshProcesses(
    const QString& path, const QString& detailsPath, int count, QTextStream& out, Medians* medians)
{
    std::vector<QByteArray> order;
    std::map<QByteArray, std::vector<QList<double>>> columns;
    for (int process = 0; process < FreshProcesses; ++process) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments { QStringLiteral("--file"), path };
        if (!detailsPath.isEmpty())
            arguments << QStringLiteral("--details") << detailsPath;
        child.start(QCoreApplication::applicationFilePath(), arguments);
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return false;
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.split('|');
            if (fields.size() < 2)
                continue;
            auto& values = columns[fields[0]];
            if (values.empty())
                order.push_back(fields[0]);
            values.resize(size_t(fields.size() - 1));
            for (qsizetype i = 1; i < fields.size(); ++i)
                values[size_t(i - 1)].append(fields[i].toDouble());
        }
    }
    out << "channels: " << count << ", file bytes per channel: " << QFileInfo(path).size() / double(count)
        << (detailsPath.isEmpty() ? QString()
                                  : QStringLiteral(", details bytes per channel: %1")
                                        .arg(QFileInfo(detailsPath).size() / double(count)))
        << ", medians over " << FreshProcesses << " fresh processes\n";
    for (const QByteArray& name : order) {
        const std::vector<QList<double>>& values = columns[name];
        for (const QList<double>& column : values)
            (*medians)[name].push_back(median(column));
        if (values.size() == 4)
            out << name << ": first " << median(values[0]) << " ms, median " << median(values[1])
                << " ms (processor: first " << median(values[2]) << " ms, median " << median(values[3])
                << " ms)\n";
        else if (values.size() == 2)
            out << name << ": " << median(values[0]) << " (" << median(values[1]) << " x file bytes)\n";
    }
    return true;
}
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 2 && args[1] == QLatin1String("--file"))
        return measureFile(args[2],
            args.size() > 4 && args[3] == QLatin1String("--details") ? args[4] : QString(), DefaultRuns);

    QTemporaryDir dir;
    QTextStream out(stdout);
    if (args.size() > 1) {
        const QString path = writeCatalogue(dir, args[1].toInt());
        return path.isEmpty() ? 1
                              : measureFile(path, QString(), args.size() > 2 ? args[2].toInt() : DefaultRuns);
    }
    int failures = 0;
    for (const int count : SizesMeasuredByDefault) {
        const QString path = writeCatalogue(dir, count);
        const QString detailsPath = writeDetails(dir, count);
        Medians without;
        Medians with;
        out << "Without details\n";
        if (path.isEmpty() || !measureInFreshProcesses(path, QString(), count, out, &without))
            ++failures;
        out << "With details\n";
        if (detailsPath.isEmpty() || !measureInFreshProcesses(path, detailsPath, count, out, &with))
            ++failures;
        // The medians of the medians of all runs, on the clock and on the
        // processor, with details against without.
        out << "What the details cost (median with / median without, processor time in brackets)\n";
        for (const auto& [name, values] : without) {
            const auto other = with.find(name);
            if (values.size() != 4 || other == with.end() || other->second.size() != 4)
                continue;
            out << name << ": " << other->second[1] / values[1] << " (" << other->second[3] / values[3]
                << ")\n";
        }
        out << "\n";
        out.flush();
    }
    return failures;
}
