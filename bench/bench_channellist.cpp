// Measures the channel catalogue with a generated catalogue of N channels
// (default 100,000): load, fills, sorts, a search that matches nothing, and
// the memory held per channel. Prints one line per measure, median of runs.
//
//     bench_channellist [N] [runs]

#include "catalogue/ChannelFile.h"
#include "catalogue/ChannelList.h"
#include "catalogue/ChannelSearch.h"
#include "catalogue/FavoriteList.h"
#include "core/SafeFile.h"
#include "core/Settings.h"
#include "i18n/UiText.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

namespace {
QByteArray randomWord(QRandomGenerator& random, int minLength, int maxLength)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    QByteArray word;
    const int length = minLength + int(random.bounded(maxLength - minLength + 1));
    for (int i = 0; i < length; ++i)
        word.append(letters[random.bounded(26)]);
    word[0] = char(word[0] - 32);
    return word;
}

// Field lengths follow a real public catalogue: about 160 bytes a line.
QByteArray generateCatalogue(int count)
{
    QRandomGenerator random(20261215);
    static const char* categories[] = { "General", "News", "Music", "Religious", "Movies", "Sports", "Unknown", "Children" };
    std::vector<QByteArray> countries;
    for (int i = 0; i < 150; ++i)
        countries.push_back(randomWord(random, 4, 14));
    std::sort(countries.begin(), countries.end());
    QByteArray file;
    file.reserve(qsizetype(count) * 170);
    for (int i = 0; i < count; ++i) {
        const QByteArray& country = countries[size_t(i) * countries.size() / size_t(count)];
        const QByteArray name = randomWord(random, 3, 10) + ' ' + randomWord(random, 2, 8);
        const QByteArray host = randomWord(random, 5, 12).toLower();
        file += QByteArray::number(i + 1) + '|' + name + "|https://" + host + ".example.net/live/"
            + randomWord(random, 6, 12).toLower() + "/playlist.m3u8|0|mp|https://www." + host + ".com/|" + country
            + '|' + categories[random.bounded(8)] + "|720p, " + randomWord(random, 5, 9) + '|'
            + QByteArray::number(int(random.bounded(9)) - 4) + "|0|" + QByteArray::number(random.bounded(3)) + "|0|0|0|"
            + QByteArray::number(random.bounded(2)) + '\n';
    }
    return file;
}

double medianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? args[1].toInt() : 100000;
    const int runs = args.size() > 2 ? args[2].toInt() : 9;
    QTextStream out(stdout);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("channels.dat"));
    const QByteArray plain = generateCatalogue(count);
    writeFileAtomically(path, scrambled(plain));

    Settings settings;
    UiText texts;
    texts.fillDefaults();
    ChannelCatalogue catalogue;
    FavoriteList favorites;
    ChannelList list(settings, texts, catalogue, favorites);
    const auto load = [&] {
        QByteArray bytes;
        readChannelFile(path, &bytes);
        catalogue.load(std::move(bytes), false);
    };
    const auto nothing = [] {};

    out << "channels: " << count << ", file bytes per channel: " << double(plain.size()) / count << "\n";
    out << "load: " << medianMs(runs, [&] { catalogue.clear(); }, load) << " ms\n";
    list.showLoadedCatalogue();
    out << "fill all countries: " << medianMs(runs, [&] { settings.LastCountry = 1; }, [&] { list.startListFill(); }) << " ms\n";
    out << "fill one country: " << medianMs(runs, [&] { settings.LastCountry = 77; }, [&] { list.startListFill(); }) << " ms\n";
    const auto fillAll = [&] {
        settings.LastCountry = 1;
        list.startListFill();
    };
    out << "sort by name: " << medianMs(runs, fillAll, [&] { list.sortByColumn(ChannelList::NameColumn); }) << " ms\n";
    out << "sort by rating: " << medianMs(runs, fillAll, [&] { list.sortByColumn(ChannelList::RatingColumn); }) << " ms\n";
    qsizetype found = 0;
    out << "search without match: "
        << medianMs(runs, nothing, [&] { found += findMatchingRow(list, "qqqzzz", 0); }) << " ms\n";
    fillAll();
    const double bytes = double(catalogue.memoryUsage()) + double(list.rowCount()) * double(sizeof(ShownRow));
    out << "memory per channel: " << bytes / count << " bytes (" << bytes / double(plain.size()) << " x file bytes)\n";
    return found == -runs ? 0 : 1;
}
