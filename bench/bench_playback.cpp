// SPDX-License-Identifier: GPL-3.0-or-later
// Watching, timed as the user sees it, on each kind of Linux desktop: X11
// (the display this runs on), a Wayland desktop with XWayland (weston, the
// program on X11 through XWayland, as it chooses there) and one without
// (weston, the program a native Wayland client drawing libVLC's frames).
//
// Per desktop and clip (HLS and MP4, 720p H.264, served from memory on
// 127.0.0.1): the time from the play request to the first video frame, in
// the program's pane and in a bare libVLC player (no page, no pictures, no
// pane; a window of its own where libVLC can have one), each in a fresh
// process that first settles: the first channel after start, then a second
// play in the same process. Runs alternate between the two. Prints median
// and worst of each and the ratio of the medians, which must stay at most
// 1.10.
//
// Then the processor while a 1080p clip plays for a while, for the pane
// and the bare player, each with the display server's share beside it
// (Xvfb, or weston and XWayland).
//
//     bench_playback [--runs N] [--seconds S] [--session x11|xwayland|wayland]...
//
// Without --session it measures every desktop it can reach: X11 when
// DISPLAY is set (run it under xvfb-run on a server), the other two when
// weston is installed.

#include "app/DisplayPlatform.h"
#include "catalogue/ChannelList.h"
#include "catalogue/FavoriteList.h"
#include "core/ServerAddresses.h"
#include "core/Settings.h"
#include "core/startfiles/StartFiles.h"
#include "i18n/UiText.h"
#include "playback/PlaybackController.h"
#include "playback/VideoFrames.h"
#include "playback/vlc/VlcEngine.h"
#include "ui/PlayerPane.h"

#include "StaticHttpServer.h"
#include "Weston.h"

#include <vlc/vlc.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {
using SteadyClock = std::chrono::steady_clock;
constexpr int TimeoutMs = 30000;
constexpr int SettleMs = 1000;
constexpr double FirstFrameGoal = 1.10;
const QSize PaneSize(960, 600);

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double msSince(SteadyClock::time_point start, SteadyClock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Processor time of this process, all threads, in milliseconds.
double ownProcessorMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Processor time of a process and of its children named `childName`
// (weston's XWayland), in milliseconds; 0 for no such process.
double processorMsOf(qint64 pid, const QByteArray& childName = {})
{
    const auto ticksOf = [](const QString& statPath, qint64* parent, QByteArray* name) -> double {
        QFile file(statPath);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray stat = file.readAll();
        const qsizetype open = stat.indexOf('(');
        const qsizetype close = stat.lastIndexOf(')');
        if (open < 0 || close < 0)
            return 0;
        if (name)
            *name = stat.mid(open + 1, close - open - 1);
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        // After the name: state, parent, ..., utime (11th), stime (12th).
        if (fields.size() < 13)
            return 0;
        if (parent)
            *parent = fields[1].toLongLong();
        return fields[11].toDouble() + fields[12].toDouble();
    };
    if (pid <= 0)
        return 0;
    double ticks = ticksOf(QStringLiteral("/proc/%1/stat").arg(pid), nullptr, nullptr);
    if (!childName.isEmpty()) {
        QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (processes.hasNext()) {
            const QString path = processes.next();
            qint64 parent = 0;
            QByteArray name;
            const double childTicks = ticksOf(path + QStringLiteral("/stat"), &parent, &name);
            if (parent == pid && name == childName)
                ticks += childTicks;
        }
    }
    return ticks * 1e3 / double(sysconf(_SC_CLK_TCK));
}

// ---------------------------------------------------------------- the child

struct ChildOptions
{
    bool pane = true;
    QByteArray address;
    QByteArray secondAddress;
    QString dataDirectory;
    int cpuSeconds = 0;
    qint64 serverPid = 0;
    QByteArray serverChild;
};

// The player an application without any of the program's parts would
// write: libVLC drawing into a window of its own where it can have one (X11,
// XWayland), and where it cannot (native Wayland) handing its pictures over
// in memory, to nothing that draws them.
class BarePlayer
{
public:
    explicit BarePlayer(QWidget* window)
    {
        const QList<QByteArray> options = VlcEngine::instanceOptions();
        std::vector<const char*> argv;
        for (const QByteArray& option : options)
            argv.push_back(option.constData());
        m_instance = libvlc_new(int(argv.size()), argv.data());
        m_player = libvlc_media_player_new(m_instance);
        if (window) {
            libvlc_media_player_set_xwindow(m_player, quint32(window->winId()));
        } else {
            libvlc_video_set_callbacks(m_player, &lock, nullptr, &display, this);
            libvlc_video_set_format_callbacks(m_player, &format, nullptr);
        }
        m_drawsItself = window != nullptr;
        libvlc_event_attach(
            libvlc_media_player_event_manager(m_player), libvlc_MediaPlayerVout, &onVout, this);
    }
    ~BarePlayer()
    {
        libvlc_event_detach(
            libvlc_media_player_event_manager(m_player), libvlc_MediaPlayerVout, &onVout, this);
        libvlc_media_player_stop(m_player);
        libvlc_media_player_release(m_player);
        libvlc_release(m_instance);
    }

    void stop() { libvlc_media_player_stop(m_player); }

    // Milliseconds from play to the video output (in a window) or the first
    // picture handed over (in memory), or -1.
    double timeToFirstFrame(const QByteArray& address)
    {
        m_shown = false;
        libvlc_media_t* media = libvlc_media_new_location(m_instance, address.constData());
        libvlc_media_player_set_media(m_player, media);
        libvlc_media_release(media);
        const SteadyClock::time_point start = SteadyClock::now();
        libvlc_media_player_play(m_player);
        QElapsedTimer waited;
        waited.start();
        while (!m_shown.load() && waited.elapsed() < TimeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return m_shown.load() ? msSince(start, m_shownAt) : -1;
    }

private:
    void noteShown()
    {
        if (!m_shown.load()) {
            m_shownAt = SteadyClock::now();
            m_shown.store(true);
        }
    }
    static void onVout(const libvlc_event_t* event, void* data)
    {
        auto* self = static_cast<BarePlayer*>(data);
        if (event->u.media_player_vout.new_count > 0 && self->m_drawsItself)
            self->noteShown();
    }
    static unsigned format(
        void** data, char* chroma, unsigned* width, unsigned* height, unsigned* pitches, unsigned* lines)
    {
        auto* self = static_cast<BarePlayer*>(*data);
        std::memcpy(chroma, "RV32", 4);
        pitches[0] = unsigned(VideoFrames::pitchFor(int(*width)));
        lines[0] = unsigned(VideoFrames::linesFor(int(*height)));
        self->m_pixels.assign(size_t(pitches[0]) * lines[0] + VideoFrames::Alignment, 0);
        return 1;
    }
    static void* lock(void* data, void** planes)
    {
        auto* self = static_cast<BarePlayer*>(data);
        auto address = reinterpret_cast<quintptr>(self->m_pixels.data());
        address = (address + VideoFrames::Alignment - 1) / VideoFrames::Alignment * VideoFrames::Alignment;
        planes[0] = reinterpret_cast<void*>(address);
        return nullptr;
    }
    static void display(void* data, void*) { static_cast<BarePlayer*>(data)->noteShown(); }

    libvlc_instance_t* m_instance = nullptr;
    libvlc_media_player_t* m_player = nullptr;
    bool m_drawsItself = false;
    std::vector<uchar> m_pixels;
    SteadyClock::time_point m_shownAt;
    std::atomic<bool> m_shown { false };
};

// Milliseconds from the play request to the pane's first picture, or -1.
double paneTimeToFirstFrame(PlaybackController& controller, PlayerPane& pane, const QByteArray& address)
{
    QEventLoop loop;
    bool shown = false;
    const QMetaObject::Connection connection = QObject::connect(&pane, &PlayerPane::videoStarted, &loop, [&] {
        shown = true;
        loop.quit();
    });
    QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
    const SteadyClock::time_point start = SteadyClock::now();
    controller.watchAddress("mp", address);
    if (!shown)
        loop.exec();
    const SteadyClock::time_point end = SteadyClock::now();
    QObject::disconnect(connection);
    return shown ? msSince(start, end) : -1;
}

// Prints the processor's share, own and the display server's, in per cent
// of one core, over `seconds` of playing.
void reportProcessor(QTextStream& out, const ChildOptions& options)
{
    const double ownStart = ownProcessorMs();
    const double serverStart = processorMsOf(options.serverPid, options.serverChild);
    QElapsedTimer clock;
    clock.start();
    wait(options.cpuSeconds * 1000);
    const double elapsed = double(clock.elapsed());
    out << "cpu " << (ownProcessorMs() - ownStart) * 100 / elapsed << ' '
        << (processorMsOf(options.serverPid, options.serverChild) - serverStart) * 100 / elapsed << '\n';
}

int runChild(const ChildOptions& options)
{
    QTextStream out(stdout);
    if (options.pane) {
        Settings settings;
        UiText texts;
        texts.fillDefaults();
        ChannelCatalogue catalogue;
        FavoriteList favorites;
        ChannelList channels(settings, texts, catalogue, favorites);
        PlayerPane pane;
        pane.resize(PaneSize);
        pane.show();
        // As the program starts: the start page first, then the user's channel.
        QEventLoop loaded;
        QObject::connect(pane.pageView(), &QWebEngineView::loadFinished, &loaded, &QEventLoop::quit);
        QTimer::singleShot(TimeoutMs, &loaded, &QEventLoop::quit);
        pane.showStartPage(options.dataDirectory);
        loaded.exec();
        wait(SettleMs);
        PlaybackController controller(settings, texts, channels, pane, options.dataDirectory);
        out << "first " << paneTimeToFirstFrame(controller, pane, options.address) << '\n';
        if (options.cpuSeconds > 0) {
            reportProcessor(out, options);
            return 0;
        }
        pane.showStartPage(options.dataDirectory);
        wait(SettleMs);
        out << "second " << paneTimeToFirstFrame(controller, pane, options.secondAddress) << '\n';
        return 0;
    }
    // Where libVLC can be handed a window, it gets one; elsewhere it opens its own.
    std::optional<QWidget> window;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        window.emplace();
        window->setAttribute(Qt::WA_NativeWindow);
        window->resize(PaneSize.width(), PaneSize.height() - 26);
        window->show();
    }
    BarePlayer bare(window ? &*window : nullptr);
    wait(SettleMs);
    out << "first " << bare.timeToFirstFrame(options.address) << '\n';
    if (options.cpuSeconds > 0) {
        reportProcessor(out, options);
        return 0;
    }
    bare.stop();
    wait(SettleMs);
    out << "second " << bare.timeToFirstFrame(options.secondAddress) << '\n';
    return 0;
}

// --------------------------------------------------------------- the parent

bool ffmpeg(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("ffmpeg"),
        QStringList { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-y") }
            + arguments);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Moving pictures with a tone, H.264 and AAC, a key frame every second.
QStringList sourceArguments(const QString& size, int seconds)
{
    const QString duration = QString::number(seconds);
    return { QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("testsrc2=size=%1:rate=25:duration=%2").arg(size, duration), QStringLiteral("-f"),
        QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=440:duration=") + duration, QStringLiteral("-c:v"),
        QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"),
        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-g"), QStringLiteral("25"),
        QStringLiteral("-keyint_min"), QStringLiteral("25"), QStringLiteral("-sc_threshold"),
        QStringLiteral("0"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
        QStringLiteral("96k") };
}

// Serves every file of the folder under `prefix`.
void serveFolder(StaticHttpServer& server, const QString& folder, const QByteArray& prefix)
{
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray type = name.endsWith(QLatin1String(".m3u8")) ? "application/vnd.apple.mpegurl"
            : name.endsWith(QLatin1String(".mp4"))                    ? "video/mp4"
                                                                      : "video/mp2t";
        server.setContents(prefix + name.toUtf8(), file.readAll(), type);
    }
}

struct Session
{
    QString name;
    QProcessEnvironment environment;
    qint64 serverPid = 0;
    QByteArray serverChild;
};

struct ChildResult
{
    double first = -1;
    double second = -1;
    double ownCpu = -1;
    double serverCpu = -1;
};

ChildResult runChildProcess(const Session& session, bool pane, const QByteArray& address,
    const QByteArray& secondAddress, const QString& dataDirectory, int cpuSeconds)
{
    QProcess child;
    child.setProcessEnvironment(session.environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments { QStringLiteral("--child"), pane ? QStringLiteral("pane") : QStringLiteral("bare"),
        QStringLiteral("--address"), QString::fromUtf8(address), QStringLiteral("--second"),
        QString::fromUtf8(secondAddress), QStringLiteral("--data"), dataDirectory, QStringLiteral("--cpu"),
        QString::number(cpuSeconds), QStringLiteral("--server"), QString::number(session.serverPid) };
    if (!session.serverChild.isEmpty())
        arguments << QStringLiteral("--server-child") << QString::fromUtf8(session.serverChild);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    ChildResult result;
    // The server answers the child's requests on this thread's event loop.
    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(3 * TimeoutMs + cpuSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 2 && words[0] == "first")
            result.first = words[1].toDouble();
        else if (words.size() >= 2 && words[0] == "second")
            result.second = words[1].toDouble();
        else if (words.size() >= 3 && words[0] == "cpu") {
            result.ownCpu = words[1].toDouble();
            result.serverCpu = words[2].toDouble();
        }
    }
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double worst(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The X server's process, from the lock file of its display.
qint64 xServerPid(const QString& display)
{
    const QString number = display.section(QLatin1Char(':'), 1).section(QLatin1Char('.'), 0, 0);
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
    return lock.open(QIODevice::ReadOnly) ? lock.readAll().trimmed().toLongLong() : 0;
}

int runParent(int runs, int cpuSeconds, QStringList sessionNames)
{
    QTextStream out(stdout);
    QTemporaryDir dir;
    writeStartFiles(dir.path(), ServerAddresses::builtIn().makerSiteUrl());
    // A start page of its own: the real one frames a page of the maker's site.
    QFile startPage(dir.filePath(QStringLiteral("start.html")));
    if (startPage.open(QIODevice::WriteOnly | QIODevice::Truncate))
        startPage.write("<html><body style='background:#0c0626'></body></html>");
    startPage.close();

    out << "making the clips...\n";
    out.flush();
    const QString hls = dir.filePath(QStringLiteral("hls"));
    const QString files = dir.filePath(QStringLiteral("files"));
    QDir().mkpath(hls);
    QDir().mkpath(files);
    const bool made = ffmpeg(sourceArguments(QStringLiteral("1280x720"), 20)
                          + QStringList { QStringLiteral("-b:v"), QStringLiteral("2500k"),
                              QStringLiteral("-f"), QStringLiteral("hls"), QStringLiteral("-hls_time"),
                              QStringLiteral("2"), QStringLiteral("-hls_playlist_type"),
                              QStringLiteral("vod"), QStringLiteral("-hls_segment_filename"),
                              QDir(hls).filePath(QStringLiteral("segment%03d.ts")),
                              QDir(hls).filePath(QStringLiteral("index.m3u8")) })
        && ffmpeg(sourceArguments(QStringLiteral("1280x720"), 20)
            + QStringList { QStringLiteral("-b:v"), QStringLiteral("2500k"), QStringLiteral("-movflags"),
                QStringLiteral("+faststart"), QDir(files).filePath(QStringLiteral("clip.mp4")) })
        && ffmpeg(sourceArguments(QStringLiteral("1920x1080"), cpuSeconds + 20)
            + QStringList { QStringLiteral("-b:v"), QStringLiteral("6000k"), QStringLiteral("-movflags"),
                QStringLiteral("+faststart"), QDir(files).filePath(QStringLiteral("big.mp4")) });
    if (!made) {
        out << "ffmpeg could not make the clips\n";
        return 1;
    }
    StaticHttpServer server;
    server.start();
    // Each clip at two addresses, so that the second play is a new stream.
    serveFolder(server, hls, "/hls/");
    serveFolder(server, hls, "/hls2/");
    serveFolder(server, files, "/");
    serveFolder(server, files, "/again/");
    struct Clip
    {
        const char* name;
        QByteArray first;
        QByteArray second;
    };
    const std::vector<Clip> clips {
        { "HLS", server.url("/hls/index.m3u8").toEncoded(), server.url("/hls2/index.m3u8").toEncoded() },
        { "MP4", server.url("/clip.mp4").toEncoded(), server.url("/again/clip.mp4").toEncoded() },
    };
    const QByteArray big = server.url("/big.mp4").toEncoded();

    const QProcessEnvironment here = QProcessEnvironment::systemEnvironment();
    if (sessionNames.isEmpty()) {
        if (!here.value(QStringLiteral("DISPLAY")).isEmpty())
            sessionNames << QStringLiteral("x11");
        if (!QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
            sessionNames << QStringLiteral("xwayland") << QStringLiteral("wayland");
    }
    bool met = true;
    for (const QString& name : sessionNames) {
        Weston weston;
        Session session;
        session.name = name;
        if (name == QLatin1String("x11")) {
            session.environment = here;
            session.environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
            session.serverPid = xServerPid(here.value(QStringLiteral("DISPLAY")));
        } else {
            if (!weston.start(name == QLatin1String("xwayland"))) {
                out << name << ": weston did not start\n";
                met = false;
                continue;
            }
            session.environment = weston.environment();
            session.serverPid = weston.processId();
            session.serverChild = "Xwayland";
        }
        session.environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));

        for (const Clip& clip : clips) {
            std::vector<double> pane[2];
            std::vector<double> bare[2];
            for (int run = 0; run < runs; ++run) {
                const ChildResult p = runChildProcess(session, true, clip.first, clip.second, dir.path(), 0);
                const ChildResult b = runChildProcess(session, false, clip.first, clip.second, dir.path(), 0);
                if (p.first < 0 || b.first < 0 || p.second < 0 || b.second < 0) {
                    out << name << ' ' << clip.name << ": no first frame within " << TimeoutMs << " ms (pane "
                        << p.first << ", " << p.second << "; bare " << b.first << ", " << b.second << ")\n";
                    met = false;
                    break;
                }
                pane[0].push_back(p.first);
                pane[1].push_back(p.second);
                bare[0].push_back(b.first);
                bare[1].push_back(b.second);
            }
            const char* plays[] = { "first channel after start", "next channel" };
            for (int i = 0; i < 2; ++i) {
                const double ratio = median(pane[i]) / median(bare[i]);
                met = met && ratio <= FirstFrameGoal;
                out << name << ", " << clip.name << ", " << plays[i] << ": pane median " << median(pane[i])
                    << " ms (worst " << worst(pane[i]) << "), bare libVLC median " << median(bare[i])
                    << " ms (worst " << worst(bare[i]) << "), ratio " << ratio << '\n';
            }
            out.flush();
        }
        const ChildResult p = runChildProcess(session, true, big, big, dir.path(), cpuSeconds);
        const ChildResult b = runChildProcess(session, false, big, big, dir.path(), cpuSeconds);
        out << name << ", 1080p playing " << cpuSeconds << " s, processor in % of one core: pane " << p.ownCpu
            << " (display server " << p.serverCpu << "), bare libVLC " << b.ownCpu << " (display server "
            << b.serverCpu << ")\n";
        out.flush();
    }
    out << (met ? "first frame within " : "first frame NOT within ") << FirstFrameGoal << "x bare libVLC\n";
    return met ? 0 : 1;
}
}

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const auto value = [&arguments](const char* name) {
        const qsizetype at = arguments.indexOf(QLatin1String(name));
        return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
    };
    if (arguments.contains(QLatin1String("--child"))) {
        // The program's own choice of window system, for the same session.
        if (const QByteArray platform = requestedPlatform(QProcessEnvironment::systemEnvironment(), {});
            !platform.isEmpty())
            qputenv("QT_QPA_PLATFORM", platform);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        ChildOptions options;
        options.pane = value("--child") == QLatin1String("pane");
        options.address = value("--address").toUtf8();
        options.secondAddress = value("--second").toUtf8();
        options.dataDirectory = value("--data");
        options.cpuSeconds = value("--cpu").toInt();
        options.serverPid = value("--server").toLongLong();
        options.serverChild = value("--server-child").toUtf8();
        return runChild(options);
    }
    QCoreApplication app(argc, argv);
    const int runs = std::max(1, value("--runs").isEmpty() ? 7 : value("--runs").toInt());
    const int seconds = std::max(1, value("--seconds").isEmpty() ? 10 : value("--seconds").toInt());
    QStringList sessions;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--session"))
            sessions << arguments[i + 1];
    }
    return runParent(runs, seconds, sessions);
}
