// Measures the channel catalogue with the real catalogue repeated up to N
// channels: the load (read, unscramble, parse, countries), fills, sorts, a
// search that matches nothing, and the memory held per channel. Each measure
// prints its first run, which in a fresh process pays for every page the
// kernel hands out for the first time, and the median of all runs.
//
//     bench_channellist              100,000 and 250,000 channels, each in a fresh process
//     bench_channellist N [runs]     N channels in this process

#include "BenchCatalogue.h"
#include "BenchTiming.h"

#include "catalogue/ChannelFile.h"
#include "catalogue/ChannelList.h"
#include "catalogue/ChannelSearch.h"
#include "catalogue/FavoriteList.h"
#include "core/SafeFile.h"
#include "core/Settings.h"
#include "i18n/UiText.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

namespace {
constexpr int DefaultRuns = 9;
constexpr int SizesMeasuredByDefault[] = { 100000, 250000 };

int measureInThisProcess(int count, int runs)
{
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("channels.dat"));
    const QByteArray plain = repeatedCatalogue(count);
    if (plain.isEmpty() || !writeFileAtomically(path, scrambled(plain))) {
        out << "cannot prepare the catalogue\n";
        return 1;
    }

    Settings settings;
    UiText texts;
    texts.fillDefaults();
    ChannelCatalogue catalogue;
    FavoriteList favorites;
    ChannelList list(settings, texts, catalogue, favorites);
    const auto nothing = [] {};
    const auto fillAll = [&] {
        settings.LastCountry = ChannelList::AllCountriesEntry;
        list.startListFill();
    };

    out << "channels: " << count << ", file bytes per channel: " << double(plain.size()) / count << "\n";
    out << "load: "
        << timeRuns(runs, [&] { catalogue.clear(); }, [&] { loadCatalogueFile(catalogue, path); }) << "\n";
    list.showLoadedCatalogue();
    out << "fill all countries: " << timeRuns(runs, nothing, fillAll) << "\n";
    out << "fill one country: "
        << timeRuns(runs, nothing,
               [&] {
                   settings.LastCountry = ChannelList::AllCountriesEntry + 1 + int(catalogue.countryNames().size() / 2);
                   list.startListFill();
               })
        << "\n";
    out << "sort by name: " << timeRuns(runs, fillAll, [&] { list.sortByColumn(ChannelList::NameColumn); }) << "\n";
    out << "sort by name again: " << timeRuns(runs, nothing, [&] { list.sortByColumn(ChannelList::NameColumn); })
        << "\n";
    out << "sort by rating: " << timeRuns(runs, fillAll, [&] { list.sortByColumn(ChannelList::RatingColumn); })
        << "\n";
    qsizetype found = 0;
    out << "search without match: " << timeRuns(runs, nothing, [&] { found += findMatchingRow(list, "qqqzzz", 0); })
        << "\n";
    fillAll();
    const double bytes = double(catalogue.memoryUsage()) + double(list.rowCount()) * double(sizeof(ShownRow));
    out << "memory per channel: " << bytes / count << " bytes (" << bytes / double(plain.size()) << " x file bytes)\n";
    return found == -runs ? 0 : 1;
}
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1)
        return measureInThisProcess(args[1].toInt(), args.size() > 2 ? args[2].toInt() : DefaultRuns);

    QTextStream out(stdout);
    int failures = 0;
    for (const int count : SizesMeasuredByDefault) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), { QString::number(count) });
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            ++failures;
        out << "\n";
        out.flush();
    }
    return failures;
}
