// SPDX-License-Identifier: GPL-3.0-or-later
// Measures how long a watched channel takes to show its first video frame:
// from watchChannel to the pane's first picture, against a bare libVLC
// player (no page, no pictures, no pane) on the same clip, served on
// 127.0.0.1 from memory. Both start from idle: the pane from the start page,
// the bare player stopped, each after a pause so that nothing of the run
// before still works. Runs alternate between the two; prints the median of
// each and their ratio, and fails above 1.15. Needs a display (xvfb-run on a
// server).
//
//     bench_playback [runs]

#include "catalogue/ChannelList.h"
#include "catalogue/FavoriteList.h"
#include "core/Settings.h"
#include "core/ServerAddresses.h"
#include "core/startfiles/StartFiles.h"
#include "i18n/UiText.h"
#include "playback/PlaybackController.h"
#include "playback/vlc/VlcEngine.h"
#include "ui/PlayerPane.h"

#include "StaticHttpServer.h"
#include "TestClip.h"

#include <vlc/vlc.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
constexpr int TimeoutMs = 30000;
constexpr int SettleMs = 1000;

void settle()
{
    QEventLoop loop;
    QTimer::singleShot(SettleMs, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The player an application without any of the program's parts would write.
class BarePlayer
{
public:
    explicit BarePlayer(QWidget& window)
    {
        const QList<QByteArray> options = VlcEngine::instanceOptions();
        std::vector<const char*> argv;
        for (const QByteArray& option : options)
            argv.push_back(option.constData());
        m_instance = libvlc_new(int(argv.size()), argv.data());
        m_player = libvlc_media_player_new(m_instance);
        libvlc_media_player_set_xwindow(m_player, quint32(window.winId()));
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

    // Milliseconds from play to the video output, or -1.
    double timeToFirstFrame(const QByteArray& address)
    {
        m_shown = false;
        libvlc_media_t* media = libvlc_media_new_location(m_instance, address.constData());
        libvlc_media_player_set_media(m_player, media);
        libvlc_media_release(media);
        const Clock::time_point start = Clock::now();
        libvlc_media_player_play(m_player);
        QElapsedTimer waited;
        waited.start();
        while (!m_shown.load() && waited.elapsed() < TimeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!m_shown.load())
            return -1;
        return std::chrono::duration<double, std::milli>(m_shownAt - start).count();
    }

private:
    static void onVout(const libvlc_event_t* event, void* data)
    {
        auto* self = static_cast<BarePlayer*>(data);
        if (event->u.media_player_vout.new_count > 0 && !self->m_shown.load()) {
            self->m_shownAt = Clock::now();
            self->m_shown.store(true);
        }
    }

    libvlc_instance_t* m_instance = nullptr;
    libvlc_media_player_t* m_player = nullptr;
    Clock::time_point m_shownAt;
    std::atomic<bool> m_shown { false };
};

// Milliseconds from watchChannel to the pane's first picture, or -1.
double paneTimeToFirstFrame(PlaybackController& controller, PlayerPane& pane, const QByteArray& address)
{
    QEventLoop loop;
    bool shown = false;
    const QMetaObject::Connection connection = QObject::connect(&pane, &PlayerPane::videoStarted, &loop, [&] {
        shown = true;
        loop.quit();
    });
    QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
    const Clock::time_point start = Clock::now();
    controller.watchAddress("mp", address);
    if (!shown)
        loop.exec();
    const Clock::time_point end = Clock::now();
    QObject::disconnect(connection);
    return shown ? std::chrono::duration<double, std::milli>(end - start).count() : -1;
}
}

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTextStream out(stdout);

    QTemporaryDir dir;
    writeStartFiles(dir.path(), ServerAddresses::builtIn().makerSiteUrl());
    // A start page of its own: the real one frames a page of the maker's site.
    QFile startPage(dir.filePath(QStringLiteral("start.html")));
    if (startPage.open(QIODevice::WriteOnly | QIODevice::Truncate))
        startPage.write("<html><body style='background:#0c0626'></body></html>");
    startPage.close();
    QFile clip(makeTestClip(dir.path(), 10));
    if (!clip.open(QIODevice::ReadOnly)) {
        out << "ffmpeg could not make the clip\n";
        return 1;
    }
    StaticHttpServer server;
    server.start();
    server.setContents("/clip.ts", clip.readAll(), "video/mp2t");
    const QByteArray address = server.url("/clip.ts").toEncoded();

    Settings settings;
    UiText texts;
    texts.fillDefaults();
    ChannelCatalogue catalogue;
    FavoriteList favorites;
    ChannelList channels(settings, texts, catalogue, favorites);
    PlayerPane pane;
    pane.resize(480, 360);
    pane.show();
    PlaybackController controller(settings, texts, channels, pane, dir.path());
    QWidget bareWindow;
    bareWindow.setAttribute(Qt::WA_NativeWindow);
    bareWindow.resize(480, 334);
    bareWindow.move(500, 0);
    bareWindow.show();
    BarePlayer bare(bareWindow);

    const auto idle = [&] {
        pane.showStartPage(dir.path());
        bare.stop();
        settle();
    };
    // One run each first, so that neither pays for loading libVLC's plug-ins.
    idle();
    paneTimeToFirstFrame(controller, pane, address);
    bare.timeToFirstFrame(address);
    std::vector<double> paneTimes;
    std::vector<double> bareTimes;
    for (int run = 0; run < runs; ++run) {
        idle();
        const double paneTime = paneTimeToFirstFrame(controller, pane, address);
        idle();
        const double bareTime = bare.timeToFirstFrame(address);
        if (paneTime < 0 || bareTime < 0) {
            out << "no first frame within " << TimeoutMs << " ms\n";
            return 1;
        }
        paneTimes.push_back(paneTime);
        bareTimes.push_back(bareTime);
        out << "run " << run + 1 << ": pane " << paneTime << " ms, bare libVLC " << bareTime << " ms\n";
    }
    const double ratio = median(paneTimes) / median(bareTimes);
    out << "first frame, median of " << runs << ": pane " << median(paneTimes) << " ms, bare libVLC "
        << median(bareTimes) << " ms, ratio " << ratio << " (target at most 1.15)\n";
    return ratio <= 1.15 ? 0 : 1;
}
