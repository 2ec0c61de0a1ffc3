// Measures the channel list as the user meets it, in the main window on a
// display (xvfb-run on a server), with the real catalogue repeated:
//
// - start until rows shown: from the moment the program's process is
//   created until the channel list has painted its first rows, with the
//   browser pane and its start page as the program builds them. Each size
//   runs in a fresh process; what matters is how much a large catalogue adds
//   to the start with the real one.
// - header click: from a click on a column header until the list has
//   painted the sorted rows; a row click the same way, for comparison.
//
// Each click measure prints its first run and the median of all runs.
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

#include <ctime>
#include <unistd.h>
#include <memory>

namespace {
constexpr int DefaultRuns = 15;
constexpr int RealCatalogueSize = 16823;
constexpr int LargeCatalogueSize = 250000;
constexpr int PaintTimeoutMs = 60000;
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
    out << machineClockNs() << "\n";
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
// or -1.
double startUntilRowsShown(int channels, QTextStream& out)
{
    QTemporaryDir folder;
    if (!folder.isValid() || !writeDataFolder(folder.path(), channels))
        return -1;
    QByteArray output;
    qint64 launchedNs = 0;
    if (!runChild({ QStringLiteral("start") }, folder.path(), &output, &launchedNs)) {
        out << output;
        return -1;
    }
    bool isNumber = false;
    const qint64 shownNs = output.trimmed().toLongLong(&isNumber);
    return isNumber ? double(shownNs - launchedNs) / 1e6 : -1;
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
    for (const int channels : { RealCatalogueSize, LargeCatalogueSize }) {
        const double ms = startUntilRowsShown(channels, out);
        failures += ms < 0 ? 1 : 0;
        out << "start until rows shown, " << channels << " channels: " << ms << " ms\n";
        out.flush();
    }
    return failures;
}
