// SPDX-License-Identifier: GPL-3.0-or-later
// Times the program the way its user meets it: the real program, started
// as a user starts it, on an X display of its own (Xvfb) under a window
// manager (openbox), input sent as if from the keyboard and the mouse
// (XTest), and the clock stopped when the screen's pixels show the answer.
// Nothing inside the program is asked or timed.
//
// Each fresh process of the program is measured for:
// - start until rows shown: from the process's creation until the list's
//   pixels show rows;
// - filter keystroke: Ctrl+F, then each key of "spo" and the Backspaces
//   that take it away again, until the list's pixels change (each of them
//   changes the rows on the screen, whichever way the names are sorted;
//   "spor" would show the rows of "spo" again);
// - header click: a click on the Channel header until the list shows the
//   sorted rows;
// - baselines of the same run, timed the same way: a click on a row, and
//   Down in the list, which the program answers by moving the selection;
// - memory: the process's peak and its resident size after the start,
//   beside the size of the channel file.
// Sizes take turns process by process, so that a change in the machine's
// load meets all of them. Each measure reports the first time in a process
// (the median and the worst over the processes), and the median and the
// worst of every time.
//
// Every channel has its details (language, quality, a logo), as after a
// download from the archive; the logos' addresses lead nowhere.
//
//     bench_probe [--sizes 250000,1000000] [--processes 7] [--program PATH]
//                 [--catalogue FILE] [--no-details] [--no-huge-pages]
//                 [--display :N]
//
// --catalogue names the lines the channels are made from (the repository's
// copy of the real catalogue by default); --no-details leaves the channels
// without their details; --no-huge-pages starts the program
// with transparent huge pages switched off for it alone; --display uses a
// running X server (with its window manager) instead of starting Xvfb and
// openbox.

#include "BenchCatalogue.h"

#include "core/SafeFile.h"

#include "TempDataDir.h"
#include "WindowManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <vector>

namespace {
const QString StartMeasure = QStringLiteral("start until rows shown");
constexpr int ScreenWidth = 1280;
constexpr int ScreenHeight = 1024;
constexpr int DefaultProcesses = 7;
constexpr int RealCatalogueSize = 16823;
constexpr int StartTimeoutMs = 60000;
constexpr int AnswerTimeoutMs = 3000;
// No one acts sooner than this after seeing the rows, nor types faster.
constexpr int ReactionMs = 300;
constexpr int KeyPauseMs = 120;
// Rounds of clicks and keys per process.
constexpr int Rounds = 5;
// The list shows rows once this many of its pixels are text and most are
// its white background (a window not yet drawn is black).
constexpr int RowTextPixels = 300;
// The window: the size its settings give it.
constexpr char WindowSettings[] = "[Window]\r\nWidth = 1000\r\nHeight = 700\r\n";
constexpr char WindowTitlePrefix[] = "Tavrin's Telvoran";
// Typed into the filter field, it matches no channel: the list turns white.
constexpr char NoChannelText[] = "qzxj";

qint64 nowNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double msSince(qint64 startNs)
{
    return double(nowNs() - startNs) / 1e6;
}

bool isWhite(quint32 pixel)
{
    return (pixel & 0xffffff) == 0xffffff;
}

bool isText(quint32 pixel)
{
    const int red = int((pixel >> 16) & 0xff);
    const int green = int((pixel >> 8) & 0xff);
    const int blue = int(pixel & 0xff);
    return red * 3 + green * 6 + blue < 110 * 10;
}

// The screen of an X display: its pixels, its windows, and input as if from
// its keyboard and mouse.
class DisplayScreen
{
public:
    ~DisplayScreen()
    {
        if (!m_display)
            return;
        if (m_image) {
            XShmDetach(m_display, &m_shm);
            XDestroyImage(m_image);
            shmdt(m_shm.shmaddr);
        }
        XCloseDisplay(m_display);
    }

    bool open(const QByteArray& name)
    {
        m_display = XOpenDisplay(name.constData());
        if (!m_display)
            return false;
        int major = 0;
        int minor = 0;
        Bool pixmaps = False;
        if (!XShmQueryVersion(m_display, &major, &minor, &pixmaps))
            return false;
        const int screen = DefaultScreen(m_display);
        m_root = RootWindow(m_display, screen);
        m_image
            = XShmCreateImage(m_display, DefaultVisual(m_display, screen), DefaultDepth(m_display, screen),
                ZPixmap, nullptr, &m_shm, DisplayWidth(m_display, screen), DisplayHeight(m_display, screen));
        if (!m_image || m_image->bits_per_pixel != 32)
            return false;
        m_shm.shmid = shmget(
            IPC_PRIVATE, size_t(m_image->bytes_per_line) * size_t(m_image->height), IPC_CREAT | 0600);
        m_shm.shmaddr = m_image->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
        m_shm.readOnly = False;
        XShmAttach(m_display, &m_shm);
        XSync(m_display, False);
        shmctl(m_shm.shmid, IPC_RMID, nullptr); // gone once both sides detach
        return true;
    }

    // The pixels of an area of the screen, row after row.
    std::vector<quint32> grab(const QRect& area)
    {
        // The segment holds the whole screen; the image asks for the area only.
        const int width = m_image->width;
        const int height = m_image->height;
        const int bytesPerLine = m_image->bytes_per_line;
        m_image->width = area.width();
        m_image->height = area.height();
        m_image->bytes_per_line = area.width() * 4;
        std::vector<quint32> pixels;
        if (XShmGetImage(m_display, m_root, m_image, area.x(), area.y(), AllPlanes)) {
            const auto* first = reinterpret_cast<const quint32*>(m_image->data);
            pixels.assign(first, first + qsizetype(area.width()) * area.height());
        }
        m_image->width = width;
        m_image->height = height;
        m_image->bytes_per_line = bytesPerLine;
        return pixels;
    }

    // Where the program's main window shows on the screen, once it does.
    std::optional<QRect> mainWindow() { return findWindow(m_root); }

    void press(KeySym symbol, bool down)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, symbol), down, CurrentTime);
    }
    void key(KeySym symbol, KeySym modifier = NoSymbol)
    {
        if (modifier != NoSymbol)
            press(modifier, true);
        press(symbol, true);
        press(symbol, false);
        if (modifier != NoSymbol)
            press(modifier, false);
        XFlush(m_display);
    }
    void click(const QPoint& at)
    {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), at.x(), at.y(), CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }
    void moveMouse(const QPoint& to)
    {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), to.x(), to.y(), CurrentTime);
        XFlush(m_display);
    }

private:
    std::optional<QRect> findWindow(Window window)
    {
        char* name = nullptr;
        if (XFetchName(m_display, window, &name) && name) {
            const bool ours = qstrncmp(name, WindowTitlePrefix, qstrlen(WindowTitlePrefix)) == 0;
            XFree(name);
            XWindowAttributes attributes {};
            if (ours && XGetWindowAttributes(m_display, window, &attributes)
                && attributes.map_state == IsViewable) {
                int x = 0;
                int y = 0;
                Window child = 0;
                XTranslateCoordinates(m_display, window, m_root, 0, 0, &x, &y, &child);
                return QRect(x, y, attributes.width, attributes.height);
            }
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, window, &root, &parent, &children, &count))
            return std::nullopt;
        std::optional<QRect> found;
        for (unsigned int i = 0; i < count && !found; ++i)
            found = findWindow(children[i]);
        if (children)
            XFree(children);
        return found;
    }

    Display* m_display = nullptr;
    Window m_root = 0;
    XImage* m_image = nullptr;
    XShmSegmentInfo m_shm {};
};

struct ListPixels
{
    int text = 0;
    int white = 0;
};

ListPixels countPixels(const std::vector<quint32>& pixels)
{
    ListPixels counted;
    for (const quint32 pixel : pixels) {
        counted.text += isText(pixel) ? 1 : 0;
        counted.white += isWhite(pixel) ? 1 : 0;
    }
    return counted;
}

bool showsRows(const std::vector<quint32>& pixels)
{
    const ListPixels counted = countPixels(pixels);
    return counted.text >= RowTextPixels && counted.white * 2 > int(pixels.size());
}

// The largest rectangle of white pixels in a window's picture: the list's
// empty viewport. Found row by row with the heights of
// white runs above each pixel.
QRect largestWhiteArea(const std::vector<quint32>& pixels, int width, int height)
{
    std::vector<int> heights(size_t(width), 0);
    QRect best;
    const int left = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = left; x < width; ++x)
            heights[size_t(x)]
                = isWhite(pixels[size_t(y) * size_t(width) + size_t(x)]) ? heights[size_t(x)] + 1 : 0;
        // Largest rectangle under the histogram of this row.
        std::vector<int> stack;
        for (int x = left; x <= width; ++x) {
            const int h = x < width ? heights[size_t(x)] : 0;
            while (!stack.empty() && heights[size_t(stack.back())] >= h) {
                const int top = heights[size_t(stack.back())];
                stack.pop_back();
                const int start = stack.empty() ? left : stack.back() + 1;
                if (qint64(top) * (x - start) > qint64(best.width()) * best.height())
                    best = QRect(start, y - top + 1, x - start, top);
            }
            stack.push_back(x);
        }
    }
    return best;
}

// Where the parts of the list are, relative to the main window.
struct ListPlaces
{
    QRect rows; // the viewport without the scroll bar
    QPoint channelHeader;
    QPoint firstRow;
    QPoint otherRow;
};

class ProgramRun
{
public:
    ProgramRun(DisplayScreen& screen, const QString& program, const QString& folder, bool hugePages)
        : m_screen(screen)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Nothing leaves the machine: the archive and the maker's site are
        // a closed port here.
        environment.insert(QStringLiteral("TELVORAN_ARCHIVE_HOST"), QStringLiteral("127.0.0.1:9"));
        environment.insert(QStringLiteral("TELVORAN_MAKER_SITE"), QStringLiteral("http://127.0.0.1:9"));
        // The browser pane's sandbox cannot run as root.
        if (geteuid() == 0)
            environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.setWorkingDirectory(folder);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        if (!hugePages)
            m_process.setChildProcessModifier([] { prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0); });
        m_startNs = nowNs();
        m_process.start(program, { QStringLiteral("/portable") });
    }

    ~ProgramRun()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(15000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    qint64 pid() const { return m_process.processId(); }

    // Milliseconds until the window showed rows where `places` says the
    // list is (or, without places, until the window shows at all).
    std::optional<double> waitForRows(const std::optional<ListPlaces>& places)
    {
        QDeadlineTimer deadline(StartTimeoutMs);
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            if (!m_window)
                m_window = m_screen.mainWindow();
            if (m_window) {
                if (!places)
                    return msSince(m_startNs);
                if (showsRows(m_screen.grab(places->rows.translated(m_window->topLeft()))))
                    return msSince(m_startNs);
            }
            QThread::usleep(500);
        }
        return std::nullopt;
    }

    const QRect& window() const { return *m_window; }

    // Milliseconds from an input until the area's pixels differ from what
    // they were before it (and, with `rows`, show rows).
    template <typename Input> std::optional<double> timeInput(const QRect& area, bool rows, Input input)
    {
        const QRect onScreen = area.translated(m_window->topLeft());
        const std::vector<quint32> before = m_screen.grab(onScreen);
        const qint64 start = nowNs();
        input();
        QDeadlineTimer deadline(AnswerTimeoutMs);
        while (!deadline.hasExpired()) {
            const std::vector<quint32> now = m_screen.grab(onScreen);
            if (now != before && (!rows || showsRows(now)))
                return msSince(start);
            QThread::usleep(250);
        }
        return std::nullopt;
    }

    // The picture of the whole window, and the list found in it once the
    // filter field holds a text that matches nothing.
    std::optional<ListPlaces> findList()
    {
        m_screen.key(XK_f, XK_Control_L);
        for (const char* letter = NoChannelText; *letter; ++letter)
            m_screen.key(KeySym(*letter));
        QThread::msleep(1000);
        const std::vector<quint32> picture
            = m_screen.grab(QRect(QPoint(0, 0), m_window->size()).translated(m_window->topLeft()));
        const QRect white = largestWhiteArea(picture, m_window->width(), m_window->height());
        m_screen.key(XK_Escape);
        if (white.width() < 100 || white.height() < 100)
            return std::nullopt;
        // The scroll bar shows on the right once there are rows again.
        constexpr int ScrollBarRoom = 24;
        ListPlaces places;
        places.rows = white.adjusted(0, 0, -ScrollBarRoom, 0);
        places.channelHeader = QPoint(white.left() + 20, white.top() - 8);
        places.firstRow = QPoint(white.left() + 60, white.top() + 6);
        places.otherRow = QPoint(white.left() + 60, white.top() + 46);
        return places;
    }

    // Kilobytes of a /proc status field of the program.
    qint64 statusKilobytes(const char* field) const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(field))
                return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
        }
        return 0;
    }

private:
    DisplayScreen& m_screen;
    QProcess m_process;
    qint64 m_startNs = 0;
    std::optional<QRect> m_window;
};

// Every time of one measure, and the first of each process.
struct Times
{
    std::vector<double> all;
    std::vector<double> firsts;
    int failures = 0;

    void add(std::optional<double> time, bool first)
    {
        if (qEnvironmentVariableIsSet("TELVORAN_PROBE_VERBOSE"))
            QTextStream(stderr) << (time ? QString::number(*time, 'f', 1) : QStringLiteral("none")) << ' ';
        if (!time) {
            ++failures;
            return;
        }
        all.push_back(*time);
        if (first)
            firsts.push_back(*time);
    }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double worst(const std::vector<double>& values)
{
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

struct SizeResults
{
    std::map<QString, Times> times;
    std::vector<double> peakRatio; // peak memory over the size of the file
    std::vector<double> settledRatio;
    qint64 fileBytes = 0;
    qint64 detailsBytes = 0;
    std::vector<double> peakKb;
    std::vector<double> settledKb;
};

struct Folder
{
    QTemporaryDir dir;
    qint64 fileBytes = 0;
    qint64 detailsBytes = 0;
};

// The details of the channels, their logos at a closed port.
QByteArray localDetails(int channels)
{
    constexpr int LogoColumn = 2;
    QList<QByteArray> lines = syntheticDetails(channels).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QList<QByteArray> fields = lines[i].split('\t');
        if (fields.size() > LogoColumn && !fields[LogoColumn].isEmpty()) {
            fields[LogoColumn] = "http://127.0.0.1:9/" + fields[0] + ".png";
            lines[i] = fields.join('\t');
        }
    }
    return lines.join('\n');
}

bool prepare(Folder& folder, int channels, bool withDetails)
{
    const QByteArray plain = syntheticCatalogue(channels);
    const QByteArray file = scrambled(plain);
    folder.fileBytes = file.size();
    if (!folder.dir.isValid() || plain.isEmpty()
        || !writeWholeFile(folder.dir.filePath(QStringLiteral("channels.dat")), file))
        return false;
    if (!withDetails)
        return true;
    const QByteArray details = localDetails(channels);
    folder.detailsBytes = details.size();
    return details.count('\n') >= channels
        && writeWholeFile(folder.dir.filePath(QStringLiteral("details.dat")), details);
}

// A fresh data folder of the program for one process: the settings and the
// prepared files.
bool freshCopy(const Folder& source, QTemporaryDir& copy)
{
    if (!copy.isValid() || !writeWholeFile(copy.filePath(QStringLiteral("config.ini")), WindowSettings))
        return false;
    for (const QString& name : QDir(source.dir.path()).entryList(QDir::Files)) {
        if (!QFile::copy(source.dir.filePath(name), copy.filePath(name)))
            return false;
    }
    return true;
}

void measureProcess(DisplayScreen& screen, const QString& program, const Folder& folder,
    const ListPlaces& places, bool hugePages, SizeResults& results, QTextStream& out)
{
    QTemporaryDir data;
    if (!freshCopy(folder, data)) {
        ++results.times[StartMeasure].failures;
        return;
    }
    ProgramRun run(screen, program, data.path(), hugePages);
    const std::optional<double> start = run.waitForRows(places);
    results.times[StartMeasure].add(start, true);
    if (!start)
        return;
    QThread::msleep(ReactionMs);
    const qint64 settledKb = run.statusKilobytes("VmRSS:");

    Times& rowClick = results.times[QStringLiteral("row click (baseline)")];
    Times& downKey = results.times[QStringLiteral("Down key (baseline)")];
    Times& header = results.times[QStringLiteral("Channel header click")];
    Times& key = results.times[QStringLiteral("filter keystroke")];
    const auto pause = [](int ms) { QThread::msleep(ulong(ms)); };
    // The baseline first, so that the first header click and key are the
    // process's first ones of their kind.
    for (int round = 0; round < Rounds; ++round) {
        const bool first = round == 0;
        rowClick.add(run.timeInput(places.rows, false,
                         [&] {
                             screen.click(
                                 run.window().topLeft() + (round % 2 ? places.otherRow : places.firstRow));
                         }),
            first);
        pause(KeyPauseMs);
        downKey.add(run.timeInput(places.rows, false, [&] { screen.key(XK_Down); }), first);
        pause(ReactionMs);
        // A–Z, so that every key of the word changes the rows on the screen.
        const auto clickHeader = [&](bool firstOfProcess) {
            header.add(run.timeInput(places.rows, true,
                           [&] { screen.click(run.window().topLeft() + places.channelHeader); }),
                firstOfProcess);
            // The pointer leaves the header, whose hovered look would change it.
            screen.moveMouse(run.window().topLeft() + places.firstRow + QPoint(0, 200));
            pause(ReactionMs);
        };
        clickHeader(first);
        screen.key(XK_f, XK_Control_L);
        pause(KeyPauseMs);
        int step = 0;
        for (const KeySym typed : { XK_s, XK_p, XK_o, XK_BackSpace, XK_BackSpace, XK_BackSpace }) {
            key.add(run.timeInput(places.rows, true, [&] { screen.key(typed); }), first && step == 0);
            ++step;
            pause(KeyPauseMs);
        }
        pause(ReactionMs);
        // Z–A, back to where the next round starts.
        clickHeader(false);
    }
    const qint64 peakKb = run.statusKilobytes("VmHWM:");
    results.peakKb.push_back(double(peakKb));
    results.settledKb.push_back(double(settledKb));
    results.peakRatio.push_back(double(peakKb) * 1024 / double(folder.fileBytes));
    results.settledRatio.push_back(double(settledKb) * 1024 / double(folder.fileBytes));
    out.flush();
}

struct Options
{
    std::vector<int> sizes { 250000, 1000000 };
    int processes = DefaultProcesses;
    QString program;
    QByteArray display;
    bool hugePages = true;
    bool details = true;
};

std::optional<Options> parseOptions(const QStringList& arguments, QTextStream& out)
{
    Options options;
    options.program = QCoreApplication::applicationDirPath() + QStringLiteral("/telvoran");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QLatin1String("--sizes") && hasValue) {
            options.sizes.clear();
            for (const QString& size : arguments[++i].split(QLatin1Char(',')))
                options.sizes.push_back(size.toInt());
        } else if (argument == QLatin1String("--processes") && hasValue) {
            options.processes = std::max(1, arguments[++i].toInt());
        } else if (argument == QLatin1String("--program") && hasValue) {
            options.program = arguments[++i];
        } else if (argument == QLatin1String("--catalogue") && hasValue) {
            qputenv("TELVORAN_BENCH_CATALOGUE", arguments[++i].toLocal8Bit());
        } else if (argument == QLatin1String("--display") && hasValue) {
            options.display = arguments[++i].toLocal8Bit();
        } else if (argument == QLatin1String("--no-details")) {
            options.details = false;
        } else if (argument == QLatin1String("--no-huge-pages")) {
            options.hugePages = false;
        } else {
            out << "unknown option " << argument << "\n";
            return std::nullopt;
        }
    }
    return options;
}

// Xvfb on the first free display number, for as long as the object lives.
class VirtualDisplay
{
public:
    ~VirtualDisplay()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(5000);
        }
    }

    QByteArray start()
    {
        for (int number = 140; number < 200; ++number) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
                continue;
            const QByteArray name = ":" + QByteArray::number(number);
            m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_server.setStandardOutputFile(QProcess::nullDevice());
            m_server.start(QStringLiteral("Xvfb"),
                { QString::fromLatin1(name), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("%1x%2x24").arg(ScreenWidth).arg(ScreenHeight),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp") });
            QDeadlineTimer deadline(10000);
            while (!deadline.hasExpired() && m_server.state() != QProcess::NotRunning) {
                if (Display* display = XOpenDisplay(name.constData())) {
                    XCloseDisplay(display);
                    return name;
                }
                QThread::msleep(20);
            }
            m_server.kill();
            m_server.waitForFinished();
        }
        return {};
    }

private:
    QProcess m_server;
};

void report(QTextStream& out, int channels, const SizeResults& results)
{
    out << "\n"
        << channels << " channels (channel file " << results.fileBytes / 1024 << " KiB, details file "
        << results.detailsBytes / 1024 << " KiB)\n";
    out << "  measure                          first: median  worst   all: median  worst   (n, failed)\n";
    for (const auto& [name, times] : results.times) {
        out << "  " << name.leftJustified(32)
            << QString::number(median(times.firsts), 'f', 1).rightJustified(14)
            << QString::number(worst(times.firsts), 'f', 1).rightJustified(7)
            << QString::number(median(times.all), 'f', 1).rightJustified(13)
            << QString::number(worst(times.all), 'f', 1).rightJustified(7) << "   (" << times.all.size()
            << ", " << times.failures << ")\n";
    }
    const auto overBaseline = [&](const char* measure, const char* baseline) {
        const auto found = results.times.find(QString::fromLatin1(measure));
        const auto base = results.times.find(QString::fromLatin1(baseline));
        if (found == results.times.end() || base == results.times.end())
            return;
        out << "  " << measure << " over " << baseline << ": median "
            << QString::number(median(found->second.all) - median(base->second.all), 'f', 1) << " ms, worst "
            << QString::number(worst(found->second.all) - median(base->second.all), 'f', 1) << " ms\n";
    };
    overBaseline("Channel header click", "row click (baseline)");
    overBaseline("filter keystroke", "Down key (baseline)");
    out << "  memory: peak " << QString::number(median(results.peakKb) / 1024, 'f', 0) << " MiB (median), "
        << QString::number(worst(results.peakKb) / 1024, 'f', 0) << " MiB (worst); after the start "
        << QString::number(median(results.settledKb) / 1024, 'f', 0) << " MiB\n";
}
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const std::optional<Options> options = parseOptions(app.arguments(), out);
    if (!options)
        return 2;

    VirtualDisplay virtualDisplay;
    QByteArray display = options->display;
    if (display.isEmpty()) {
        display = virtualDisplay.start();
        if (display.isEmpty()) {
            out << "cannot start Xvfb\n";
            return 1;
        }
    }
    qputenv("DISPLAY", display);
    // On a busy machine openbox may miss its first start.
    constexpr int WindowManagerTries = 3;
    std::unique_ptr<WindowManager> windowManager;
    for (int attempt = 0; options->display.isEmpty() && !windowManager && attempt < WindowManagerTries;
         ++attempt) {
        windowManager = std::make_unique<WindowManager>();
        if (!windowManager->start())
            windowManager.reset();
    }
    if (options->display.isEmpty() && !windowManager) {
        out << "cannot start openbox\n";
        return 1;
    }
    DisplayScreen screen;
    if (!screen.open(display)) {
        out << "cannot read the screen of " << display << " (it needs 32-bit pixels and MIT-SHM)\n";
        return 1;
    }

    // Every size and the real catalogue, whose memory is the program's own.
    std::vector<int> sizes = options->sizes;
    sizes.insert(sizes.begin(), RealCatalogueSize);
    std::vector<std::unique_ptr<Folder>> folders;
    std::vector<ListPlaces> places;
    for (const int channels : sizes) {
        folders.push_back(std::make_unique<Folder>());
        if (!prepare(*folders.back(), channels, options->details)) {
            out << "cannot make a catalogue of " << channels << " channels\n";
            return 1;
        }
        // Where the list shows, once per size, in a process of its own.
        QTemporaryDir data;
        if (!freshCopy(*folders.back(), data)) {
            out << "cannot prepare a data folder\n";
            return 1;
        }
        ProgramRun run(screen, options->program, data.path(), options->hugePages);
        if (!run.waitForRows(std::nullopt)) {
            out << "the program never showed its window\n";
            return 1;
        }
        QThread::msleep(3000);
        const std::optional<ListPlaces> found = run.findList();
        if (!found) {
            out << "cannot find the channel list in the window\n";
            return 1;
        }
        places.push_back(*found);
    }
    out << "program: " << options->program
        << "\nhuge pages: " << (options->hugePages ? "as the program asks" : "off")
        << "\nchannel details: " << (options->details ? "every channel" : "none")
        << "\nmachine load at the start: ";
    QFile loadAverage(QStringLiteral("/proc/loadavg"));
    if (loadAverage.open(QIODevice::ReadOnly))
        out << loadAverage.readAll().trimmed() << " on " << QThread::idealThreadCount() << " processors\n";
    out.flush();

    std::vector<SizeResults> results(sizes.size());
    for (int process = 0; process < options->processes; ++process) {
        for (size_t size = 0; size < sizes.size(); ++size) {
            results[size].fileBytes = folders[size]->fileBytes;
            results[size].detailsBytes = folders[size]->detailsBytes;
            measureProcess(screen, options->program, *folders[size], places[size], options->hugePages,
                results[size], out);
        }
        out << "." << Qt::flush;
    }
    loadAverage.close();
    if (loadAverage.open(QIODevice::ReadOnly))
        out << "\nmachine load at the end: " << loadAverage.readAll().trimmed() << "\n";
    int failures = 0;
    for (size_t size = 0; size < sizes.size(); ++size) {
        report(out, sizes[size], results[size]);
        for (const auto& [name, times] : results[size].times)
            failures += times.failures;
        if (size > 0) {
            // What the channels beyond the real catalogue add to the start:
            // the load of their files. Paired process by process, as the
            // sizes take turns.
            const std::vector<double>& starts = results[size].times[StartMeasure].all;
            const std::vector<double>& realStarts = results[0].times[StartMeasure].all;
            std::vector<double> added;
            for (size_t i = 0; i < std::min(starts.size(), realStarts.size()); ++i)
                added.push_back(starts[i] - realStarts[i]);
            out << "  start beyond the real catalogue's, process by process: median "
                << QString::number(median(added), 'f', 1) << " ms, worst "
                << QString::number(worst(added), 'f', 1) << " ms\n";
            // What the channels beyond the real catalogue add to the process.
            const double addedPeak = (median(results[size].peakKb) - median(results[0].peakKb)) * 1024;
            const double addedSettled
                = (median(results[size].settledKb) - median(results[0].settledKb)) * 1024;
            const double addedFile = double(results[size].fileBytes + results[size].detailsBytes
                - results[0].fileBytes - results[0].detailsBytes);
            out << "  memory the added channels take, over the files they add: peak "
                << QString::number(addedPeak / addedFile, 'f', 2) << "x, after the start "
                << QString::number(addedSettled / addedFile, 'f', 2) << "x\n";
        }
    }
    return failures == 0 ? 0 : 1;
}
