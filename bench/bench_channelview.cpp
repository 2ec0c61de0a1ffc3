// Measures the channel list as the user meets it, in the main window on a
// display (xvfb-run on a server), with the real catalogue repeated:
//
// - start until rows shown: from the moment the program's process is
//   created until the channel list has painted its first rows, with the
//   browser pane and its start page as the program builds them. Every run is
//   a fresh process, the sizes taking turns; what matters is how much a large
//   catalogue adds to the start with the real one. Beside the clock the
//   processor time of the program's main thread until then is printed: on a
//   machine that other work shares, the clock counts their time too.
// - header click: from a click on a column header until the list has
//   painted the sorted rows; a row click the same way, for comparison.
//
// Each click measure prints its first run and the median of all runs. The
// first click comes a person's reaction time after the rows appear.
//
//     bench_channelview                      every measure, each in a fresh process
//     bench_channelview start                start until rows shown, in a data folder made ready
//     bench_channelview clicks N [runs]      header and row clicks, N channels

#include "BenchCatalogue.h"
#include "BenchTiming.h"

#include "app/AppCore.h"
#include "core/SafeFile.h"
#include "core/ServerAddresses.h"
#include "ui/BrowserPane.h"
#include "ui/IconStrip.h"
#include "ui/MainWindow.h"

#include "ScriptedPrompt.h"
#include "TempDataDir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHeaderView>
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
        if (event->type() == QEvent::Paint && m_view->model()->rowCount() > 0)
            m_painted = true;
        return QObject::eventFilter(watched, event);
    }

private:
    QTreeView* m_view;
    bool m_painted = false;
};

// A data folder as the program finds it: its settings and `channels` channels.
bool writeDataFolder(const QString& folder, int channels)
{
    const QByteArray plain = repeatedCatalogue(channels);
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
    BrowserPane* browser = nullptr;

    void start(const QString& dataFolder, bool withBrowser)
    {
        core = std::make_unique<AppCore>(prompt, ServerAddresses::builtIn());
        core->startUp({ QStringLiteral("/portable") },
            QCoreApplication::applicationDirPath() + QStringLiteral("/telvoran"), dataFolder);
        QWidget* pane = withBrowser ? browser = new BrowserPane : new QWidget;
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

int measureClicks(int channels, int runs)
{
    QTextStream out(stdout);
    TempDataDir dir;
    if (!writeDataFolder(dir.path(), channels)) {
        out << "cannot prepare the catalogue\n";
        return 1;
    }
    Program program;
    program.start(dir.path(), false);
    QTreeView* view = program.window->channelView();
    PaintWatcher watcher(view);
    if (!QTest::qWaitForWindowExposed(program.window.get()) || !watcher.waitForPaint()) {
        out << "the rows were never painted\n";
        return 1;
    }
    QTest::qWait(ReactionMs);
    bool allPainted = true;
    const auto clickAndWait = [&](QWidget* target, const QPoint& at) {
        watcher.reset();
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        allPainted = watcher.waitForPaint() && allPainted;
    };
    QHeaderView* header = view->header();
    const auto headerClick = [&](int column) {
        return [&, column] {
            clickAndWait(header->viewport(), QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        };
    };
    int row = 0;
    const auto rowClick = [&] {
        row = (row + 1) % 20;
        clickAndWait(view->viewport(), view->visualRect(view->model()->index(row, 1)).center());
    };
    const auto nothing = [] {};

    out << "channels: " << channels << "\n";
    out << "click on the Channel header until painted: " << timeRuns(runs, nothing, headerClick(0)) << "\n";
    out << "click on the Rating header until painted: " << timeRuns(runs, nothing, headerClick(2)) << "\n";
    out << "click on a row until painted: " << timeRuns(runs, nothing, rowClick) << "\n";
    if (!allPainted) {
        out << "some clicks were never painted\n";
        return 1;
    }
    return 0;
}

bool runChild(const QStringList& arguments, const QString& workingDirectory, QByteArray* output,
    qint64* launchedNs = nullptr)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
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
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // as the program sets it, for the browser pane
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && args[1] == QLatin1String("start"))
        return measureStart();
    if (args.size() > 2 && args[1] == QLatin1String("clicks"))
        return measureClicks(args[2].toInt(), args.size() > 3 ? args[3].toInt() : DefaultRuns);

    QTextStream out(stdout);
    int failures = 0;
    for (const int channels : { 100000, LargeCatalogueSize }) {
        QByteArray output;
        failures += runChild({ QStringLiteral("clicks"), QString::number(channels) }, QDir::currentPath(), &output) ? 0 : 1;
        out << output << "\n";
        out.flush();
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
    out << "the large catalogue adds: " << median(clockMs[1]) - median(clockMs[0]) << " ms (processor: "
        << median(processorMs[1]) - median(processorMs[0]) << " ms)\n";
    return failures;
}
