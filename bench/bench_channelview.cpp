// SPDX-License-Identifier: GPL-3.0-or-later
// Measures the channel list as the user meets it, in the main window on a
// display (xvfb-run on a server), with channels made from the real lines:
//
// - start until rows shown: from the moment the program's process is
//   created until the channel list has painted its first rows, with the
//   browser pane and its start page as the program builds them. Every run is
//   a fresh process, the sizes taking turns; what matters is how much a large
//   catalogue adds to the start with the real one. Beside the clock the
//   processor time of the program's main thread until then is printed: on a
//   machine that other work shares, the clock counts their time too.
// - header click: from a click on a column header until the list has
//   painted the sorted rows; a row click the same way, for comparison; and
//   the watched channel's highlight moved (as when a channel starts to
//   play) until painted.
// - typing in the filter field: from each key of "spor", then of deleting
//   it again, until the list has painted the rows that the text leaves,
//   with the rows sorted by name and in file order.
//
// Each click measure prints its first run and the median of all runs. The
// first click comes a person's reaction time after the rows appear.
//
//     bench_channelview                      every measure, each in a fresh process
//     bench_channelview start                start until rows shown, in a data folder made ready
//     bench_channelview clicks N [runs]      header and row clicks, N channels
//     bench_channelview typing N [runs]      keys in the filter field, N channels
//
// With TELVORAN_BENCH_GUIDE=on the clicks and typing run with a programme
// guide for every channel and its "Now" column shown (what a program with
// the archive's guide does), with off without the column; the whole run
// measures the large list both ways, so that what the column adds shows.

#include "BenchCatalogue.h"
#include "BenchTiming.h"

#include "app/AppCore.h"
#include "catalogue/ChannelSearch.h"
#include "core/Clock.h"
#include "guide/ChannelGuide.h"
#include "ui/ChannelTableModel.h"
#include "core/SafeFile.h"
#include "core/ServerAddresses.h"
#include "ui/PlayerPane.h"
#include "ui/IconStrip.h"
#include "ui/MainWindow.h"

#include "ScriptedPrompt.h"
#include "TempDataDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTreeView>

#include <array>
#include <ctime>
#include <unistd.h>
#include <memory>

namespace {
constexpr int DefaultRuns = 15;
constexpr int StartRuns = 7;
constexpr int RealCatalogueSize = 16823;
constexpr int LargeCatalogueSize = 250000;
constexpr int PaintTimeoutMs = 60000;
// No one clicks a header sooner than this after the rows appear.
constexpr int ReactionMs = 300;
constexpr char WindowSize[] = "[Window]\r\nWidth = 1000\r\nHeight = 700\r\n";

// Nanoseconds on the clock that every process of the machine shares, so a
// child can tell its parent when something happened.
qint64 machineClockNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Notes every paint of a widget that happens while it shows rows.
class PaintWatcher : public QObject
{
public:
    explicit PaintWatcher(QTreeView* view)
        : m_view(view)
    {
        view->viewport()->installEventFilter(this);
    }

    void reset() { m_painted = false; }
    // A filter may leave no rows: then the empty list's paint counts.
    void countEmptyPaints() { m_countEmpty = true; }
    // Lets the event loop run until the rows were painted; false on a timeout.
    bool waitForPaint()
    {
        QDeadlineTimer deadline(PaintTimeoutMs);
        while (!m_painted && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return m_painted;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && (m_countEmpty || m_view->model()->rowCount() > 0))
            m_painted = true;
        return QObject::eventFilter(watched, event);
    }

private:
    QTreeView* m_view;
    bool m_painted = false;
    bool m_countEmpty = false;
};

// A data folder as the program finds it: its settings and `channels` channels.
bool writeDataFolder(const QString& folder, int channels)
{
    const QByteArray plain = syntheticCatalogue(channels);
    return !plain.isEmpty() && writeWholeFile(folder + QStringLiteral("/config.ini"), WindowSize)
        && writeFileAtomically(folder + QStringLiteral("/channels.dat"), scrambled(plain));
}

// The program as main() builds it, with its files in dataFolder.
struct Program
{
    ScriptedPrompt prompt;
    std::unique_ptr<AppCore> core;
    IconStrip icons;
    std::unique_ptr<MainWindow> window;
    PlayerPane* browser = nullptr;

    void start(const QString& dataFolder, bool withBrowser)
    {
        core = std::make_unique<AppCore>(prompt, ServerAddresses::builtIn());
        core->startUp({ QStringLiteral("/portable") },
            QCoreApplication::applicationDirPath() + QStringLiteral("/telvoran"), dataFolder);
        QWidget* pane = withBrowser ? browser = new PlayerPane : new QWidget;
        window = std::make_unique<MainWindow>(*core, icons, pane);
        window->showAtStart();
        if (browser)
            browser->showStartPage(core->dataDirectory());
        core->loadFavorites();
        core->loadChannelFile();
    }
};

// Runs in the data folder its parent prepared, and tells the parent when the
// rows were painted.
int measureStart()
{
    QTextStream out(stdout);
    Program program;
    program.start(QDir::currentPath(), true);
    PaintWatcher watcher(program.window->channelView());
    if (!watcher.waitForPaint()) {
        out << "the rows were never painted\n";
        return 1;
    }
    out << machineClockNs() << ' ' << threadProcessorMs() << "\n";
    return 0;
}

// A guide as the archive serves it for the whole catalogue: a schedule per
// real channel, 8 days of programmes of 15 to 120 minutes each, every
// channel of the list finding one by its id.
struct BenchGuide : ChannelExtraText
{
    static constexpr int Schedules = 10839;
    FixedClock clock { QDateTime::currentDateTimeUtc() };
    ChannelGuide guide;

    void bindTo(const ChannelCatalogue& catalogue)
    {
        const qint64 now = clock.now().toSecsSinceEpoch();
        static const QByteArray titles[] = { "Morning News", "Live: Football", "Feature Film", "Top 20",
            "Cartoons", "Nature", "Talk Show", "Quiz Night", "Evening News", "Late Night Movie" };
        GuideDocumentWriter writer;
        for (int s = 0; s < Schedules; ++s) {
            ScheduleBuilder builder;
            qint64 t = now - 12 * 3600 - (s % 7) * 300;
            for (int p = 0; t < now + 8 * 86400; ++p) {
                const qint64 length = 900 + ((s * 31 + p * 17) % 8) * 900;
                builder.add(t, t + length, titles[(s + p) % 10], {});
                t += length;
            }
            writer.addSchedule(builder.finish());
        }
        for (qsizetype channel = 0; channel < catalogue.size(); ++channel)
            writer.addKey(int(channel % Schedules), GuideFormat::KeyKind::ChannelId,
                catalogue.text(channel, ChannelCatalogue::Id));
        auto document = std::make_shared<GuideDocument>();
        document->load(writer.finish(now));
        guide.setDocument(document);
        guide.bind(catalogue.size(), [&catalogue](qsizetype channel) {
            ChannelGuide::ChannelKeys keys;
            keys.id = catalogue.text(channel, ChannelCatalogue::Id);
            return keys;
        });
    }
    Matches extraMatches(QByteArrayView foldedText) const override
    {
        Matches matches;
        matches.groupOf = &guide.schedulesOfChannels();
        matches.matching = guide.schedulesWhoseNowTitle(clock.now().toSecsSinceEpoch(),
            [foldedText](QByteArrayView title) { return nameMatches(title, foldedText); });
        matches.any = true;
        return matches;
    }
};

// The program with `channels` channels in a data folder of its own, once its
// rows are painted and a person's reaction time has gone by.
struct ProgramWithRows
{
    TempDataDir dir;
    Program program;
    std::unique_ptr<PaintWatcher> watcher;
    BenchGuide guide;

    bool open(int channels, QTextStream& out)
    {
        if (!writeDataFolder(dir.path(), channels)) {
            out << "cannot prepare the catalogue\n";
            return false;
        }
        program.start(dir.path(), false);
        QTreeView* list = program.window->channelView();
        if (qEnvironmentVariable("TELVORAN_BENCH_GUIDE") == QLatin1String("on")) {
            guide.bindTo(program.core->catalogue());
            program.window->channelModel()->setGuide(&guide.guide, &guide.clock);
            program.core->channelList().setExtraText(&guide);
            list->header()->setSectionHidden(ChannelList::NowColumn, false);
            out << "with the guide and the Now column\n";
        } else {
            list->header()->setSectionHidden(ChannelList::NowColumn, true);
            out << "without the Now column\n";
        }
        watcher = std::make_unique<PaintWatcher>(program.window->channelView());
        if (!QTest::qWaitForWindowExposed(program.window.get()) || !watcher->waitForPaint()) {
            out << "the rows were never painted\n";
            return false;
        }
        QTest::qWait(ReactionMs);
        return true;
    }
};

void clickHeader(QHeaderView* header, int column)
{
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
}

int measureClicks(int channels, int runs)
{
    QTextStream out(stdout);
    ProgramWithRows shown;
    if (!shown.open(channels, out))
        return 1;
    QTreeView* view = shown.program.window->channelView();
    PaintWatcher& watcher = *shown.watcher;
    bool allPainted = true;
    const auto clickAndWait = [&](QWidget* target, const QPoint& at) {
        watcher.reset();
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        allPainted = watcher.waitForPaint() && allPainted;
    };
    QHeaderView* header = view->header();
    const auto headerClick = [&](int column) {
        return [&, column] {
            watcher.reset();
            clickHeader(header, column);
            allPainted = watcher.waitForPaint() && allPainted;
        };
    };
    int row = 0;
    const auto rowClick = [&] {
        row = (row + 1) % 20;
        clickAndWait(view->viewport(), view->visualRect(view->model()->index(row, 1)).center());
    };
    // As when a channel starts to play: every row may change its highlight.
    ChannelList& list = shown.program.core->channelList();
    int watched = 0;
    const auto markWatched = [&] {
        watched = (watched + 1) % 20;
        watcher.reset();
        list.markWatched(watched);
        allPainted = watcher.waitForPaint() && allPainted;
    };
    const auto nothing = [] {};

    out << "channels: " << channels << "\n";
    out << "click on the Channel header until painted: " << timeRuns(runs, nothing, headerClick(0)) << "\n";
    out << "click on the Rating header until painted: " << timeRuns(runs, nothing, headerClick(2)) << "\n";
    out << "click on a row until painted: " << timeRuns(runs, nothing, rowClick) << "\n";
    // Scrolling: a page of rows further on, or back to the top.
    int pages = 0;
    const auto pageDown = [&] {
        watcher.reset();
        QTest::keyClick(view, ++pages % 20 == 0 ? Qt::Key_Home : Qt::Key_PageDown);
        allPainted = watcher.waitForPaint() && allPainted;
    };
    view->setFocus();
    out << "Page Down in the list until painted: " << timeRuns(runs, nothing, pageDown) << "\n";
    out << "the watched channel marked until painted: " << timeRuns(runs, nothing, markWatched) << "\n";
    if (!allPainted) {
        out << "some clicks were never painted\n";
        return 1;
    }
    return 0;
}

// One key in the filter field, and the text it leaves.
struct TypedKey
{
    Qt::Key key;
    const char* text; // what the key types, if anything
    const char* shown; // the field's text after it
};

constexpr TypedKey TypingSequence[] = {
    { Qt::Key_S, "s", "s" },
    { Qt::Key_P, "p", "sp" },
    { Qt::Key_O, "o", "spo" },
    { Qt::Key_R, "r", "spor" },
    { Qt::Key_Backspace, "", "spo" },
    { Qt::Key_Backspace, "", "sp" },
    { Qt::Key_Backspace, "", "s" },
    { Qt::Key_Backspace, "", "" },
};

int measureTyping(int channels, int runs)
{
    QTextStream out(stdout);
    ProgramWithRows shown;
    if (!shown.open(channels, out))
        return 1;
    QTreeView* view = shown.program.window->channelView();
    PaintWatcher& watcher = *shown.watcher;
    watcher.countEmptyPaints();
    QLineEdit* field = shown.program.window->filterField();
    field->setFocus();
    out << "channels: " << channels << "\n";
    bool allPainted = true;
    bool allFiltered = true;
    double worstMedianMs = 0;
    for (const bool sorted : { false, true }) {
        if (sorted) {
            watcher.reset();
            clickHeader(view->header(), 0);
            allPainted = watcher.waitForPaint() && allPainted;
        }
        // Each key is timed in its place in the sequence: every run types
        // the whole sequence.
        std::vector<std::vector<double>> clock(std::size(TypingSequence));
        std::vector<std::vector<double>> processor(std::size(TypingSequence));
        for (int run = 0; run < std::max(runs, 1); ++run) {
            for (size_t step = 0; step < std::size(TypingSequence); ++step) {
                const TypedKey& typed = TypingSequence[step];
                watcher.reset();
                QElapsedTimer timer;
                const double processorStart = threadProcessorMs();
                timer.start();
                QTest::keyClick(field, typed.key, Qt::NoModifier);
                allPainted = watcher.waitForPaint() && allPainted;
                clock[step].push_back(double(timer.nsecsElapsed()) / 1e6);
                processor[step].push_back(threadProcessorMs() - processorStart);
                allFiltered = allFiltered && field->text() == QLatin1String(typed.shown);
                // A person types a few keys a second at most.
                QTest::qWait(50);
            }
        }
        out << (sorted ? "rows sorted by name:\n" : "rows in file order:\n");
        for (size_t step = 0; step < std::size(TypingSequence); ++step) {
            const TypedKey& typed = TypingSequence[step];
            std::vector<double>& times = clock[step];
            std::vector<double>& processorTimes = processor[step];
            const double first = times.front();
            std::sort(times.begin(), times.end());
            std::sort(processorTimes.begin(), processorTimes.end());
            const double medianMs = times[times.size() / 2];
            worstMedianMs = std::max(worstMedianMs, medianMs);
            out << "  key " << (*typed.text ? typed.text : "Backspace") << " -> \"" << typed.shown
                << "\" until painted: first " << first << " ms, median " << medianMs << " ms, slowest "
                << times.back() << " ms (processor: median " << processorTimes[processorTimes.size() / 2]
                << " ms)\n";
        }
    }
    out << "slowest keystroke, median: " << worstMedianMs << " ms\n";
    if (!allPainted || !allFiltered) {
        out << (allPainted ? "the field did not take the keys\n" : "some keys were never painted\n");
        return 1;
    }
    return 0;
}

bool runChild(const QStringList& arguments, const QString& workingDirectory, QByteArray* output,
    qint64* launchedNs = nullptr, const QString& guide = QString())
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!guide.isEmpty())
        environment.insert(QStringLiteral("TELVORAN_BENCH_GUIDE"), guide);
    // The browser pane's sandbox cannot run as root.
    if (geteuid() == 0)
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setWorkingDirectory(workingDirectory);
    if (launchedNs)
        *launchedNs = machineClockNs();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    const bool finished = child.waitForFinished(-1);
    *output = child.readAllStandardOutput();
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// Milliseconds from a fresh process's creation until its rows were painted,
// and the processor time of its main thread until then; false on a failure.
bool startUntilRowsShown(const QString& folder, double* clockMs, double* processorMs, QTextStream& out)
{
    QByteArray output;
    qint64 launchedNs = 0;
    if (!runChild({ QStringLiteral("start") }, folder, &output, &launchedNs)) {
        out << output;
        return false;
    }
    const QList<QByteArray> fields = output.trimmed().split(' ');
    bool isNumber = false;
    const qint64 shownNs = fields.first().toLongLong(&isNumber);
    if (!isNumber || fields.size() != 2)
        return false;
    *clockMs = double(shownNs - launchedNs) / 1e6;
    *processorMs = fields.last().toDouble();
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}
}

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(
        Qt::AA_ShareOpenGLContexts); // as the program sets it, for the browser pane
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && args[1] == QLatin1String("start"))
        return measureStart();
    if (args.size() > 2 && args[1] == QLatin1String("clicks"))
        return measureClicks(args[2].toInt(), args.size() > 3 ? args[3].toInt() : DefaultRuns);
    if (args.size() > 2 && args[1] == QLatin1String("typing"))
        return measureTyping(args[2].toInt(), args.size() > 3 ? args[3].toInt() : DefaultRuns);

    QTextStream out(stdout);
    int failures = 0;
    for (const int channels : { 100000, LargeCatalogueSize }) {
        // The large list also with the guide's Now column, one after the other.
        const QStringList guides = channels == LargeCatalogueSize
            ? QStringList { QStringLiteral("off"), QStringLiteral("on") }
            : QStringList { QStringLiteral("off") };
        for (const QString& measure : { QStringLiteral("clicks"), QStringLiteral("typing") }) {
            for (const QString& guide : guides) {
                QByteArray output;
                failures += runChild({ measure, QString::number(channels) }, QDir::currentPath(), &output,
                                nullptr, guide)
                    ? 0
                    : 1;
                out << output << "\n";
                out.flush();
            }
        }
    }
    // The sizes take turns, so that a change in the machine's load meets both.
    const std::array<int, 2> startSizes { RealCatalogueSize, LargeCatalogueSize };
    std::array<QTemporaryDir, 2> folders;
    std::array<std::vector<double>, 2> clockMs;
    std::array<std::vector<double>, 2> processorMs;
    for (size_t size = 0; size < startSizes.size(); ++size) {
        if (!folders[size].isValid() || !writeDataFolder(folders[size].path(), startSizes[size]))
            return failures + 1;
    }
    for (int run = 0; run < StartRuns; ++run) {
        for (size_t size = 0; size < startSizes.size(); ++size) {
            double clock = 0;
            double processor = 0;
            if (!startUntilRowsShown(folders[size].path(), &clock, &processor, out)) {
                ++failures;
                continue;
            }
            clockMs[size].push_back(clock);
            processorMs[size].push_back(processor);
        }
    }
    for (size_t size = 0; size < startSizes.size(); ++size) {
        out << "start until rows shown, " << startSizes[size] << " channels: median " << median(clockMs[size])
            << " ms over " << clockMs[size].size() << " starts (main thread's processor: median "
            << median(processorMs[size]) << " ms)\n";
    }
    out << "the large catalogue adds: " << median(clockMs[1]) - median(clockMs[0])
        << " ms (processor: " << median(processorMs[1]) - median(processorMs[0]) << " ms)\n";
    return failures;
}
