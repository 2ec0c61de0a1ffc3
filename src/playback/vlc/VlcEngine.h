// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playback/MediaEngine.h"

#include <QMutex>
#include <QThreadPool>

class QTimer;

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <future>

struct libvlc_event_t;
struct libvlc_instance_t;
struct vlc_log_t; // what libvlc_log_t names
struct libvlc_media_player_t;

// The media engine on libVLC 3. libVLC reports from its own threads; each
// report is only queued to this object's thread, where it is checked
// against the current stream and turned into a state.
//
// Each stream gets a player of its own. Stopping a stream that has only just
// started blocks for most of a second, so an old player is stopped and
// released on a worker thread, without holding up the window. The next
// stream starts once it is released: until then it holds the video window,
// which a second player cannot share. The same thread keeps a fresh player
// ready, since making one (with its audio output) takes a while too.
class VlcEngine : public MediaEngine
{
    Q_OBJECT

public:
    // How long a stream may take to show its first picture or play its
    // first sound before it counts as not answering. A server that accepts
    // the connection and then sends nothing would otherwise hold the pane
    // at the connecting picture for ever.
    static constexpr std::chrono::milliseconds DefaultAnswerTimeout = std::chrono::seconds(20);

    explicit VlcEngine(QObject* parent = nullptr);
    ~VlcEngine() override;

    void setVideoWindow(quintptr windowId) override;
    void setVideoFrames(VideoFrames* frames) override;
    void play(const QByteArray& address, const StreamHeaders& headers = {}) override;
    void stop() override;
    void setPaused(bool paused) override;
    void setVolume(int volume) override;
    void setMuted(bool muted) override;

    void setAnswerTimeout(std::chrono::milliseconds timeout);

    // Whether players of streams that ended are still being stopped on the
    // worker thread. Until they are, the last of them may still draw into
    // the video window.
    bool isStoppingPlayers() const { return m_retiring > 0; }

    // The sound libVLC gives the current stream, as it reports it: volume
    // 0 to 100, -1 without a stream.
    int streamVolume() const;
    bool isStreamMuted() const;

    // The options every libVLC instance of the program starts with.
    static QList<QByteArray> instanceOptions();
    // What an error message of libVLC tells about why a stream failed; None
    // when it tells nothing.
    static Failure failureInMessage(QByteArrayView message);

private:
    struct FrameTarget;
    static void onEvent(const libvlc_event_t* event, void* engine);
    static unsigned onVideoFormat(
        void** target, char* chroma, unsigned* width, unsigned* height, unsigned* pitches, unsigned* lines);
    static void* onLockFrame(void* target, void** planes);
    static void onUnlockFrame(void* target, void* frame, void* const* planes);
    static void onDisplayFrame(void* target, void* frame);
    static void onLog(
        void* engine, int level, const vlc_log_t* context, const char* format, va_list arguments);
    void handleEvent(quint64 stream, int type, int videoOutputs);
    void markAnswered();
    void giveUp();
    static libvlc_instance_t* newInstance();
    bool ensureInstance();
    bool takePlayer();
    void prepareSparePlayer();
    void attachEvents(bool attach);
    void retirePlayer();
    void playerRetired();
    void startPlayer();
    void applyAudio();

    // libVLC being started in the background, from the engine's creation
    // until the first stream needs it.
    std::future<libvlc_instance_t*> m_starting;
    libvlc_instance_t* m_instance = nullptr;
    libvlc_media_player_t* m_player = nullptr;
    QThreadPool m_worker;
    QMutex m_spareLock;
    libvlc_media_player_t* m_spare = nullptr; // guarded by m_spareLock
    quintptr m_window = 0;
    VideoFrames* m_frames = nullptr;
    // Where the current player's pictures go when they go to m_frames.
    FrameTarget* m_frameTarget = nullptr;
    QTimer* m_answerTimer = nullptr;
    // Players being stopped on the worker thread, and whether the current
    // one waits for them before it starts.
    int m_retiring = 0;
    bool m_startPending = false;
    int m_volume = 100;
    bool m_muted = false;
    // Whether the current stream showed a picture or played sound yet.
    std::atomic<bool> m_answered { false };
    // The first cause of failure libVLC's messages named for the current
    // stream; written by libVLC's threads.
    std::atomic<Failure> m_failureHint { Failure::None };
    // Counts the streams opened; reports of an earlier stream are dropped.
    std::atomic<quint64> m_stream { 0 };
};
