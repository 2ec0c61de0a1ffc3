#pragma once

#include "playback/MediaEngine.h"

#include <QMutex>
#include <QThreadPool>

#include <atomic>

struct libvlc_event_t;
struct libvlc_instance_t;
struct libvlc_media_player_t;

// The media engine on libVLC 3. libVLC reports from its own threads; each
// report is only queued to this object's thread, where it is checked
// against the current stream and turned into a state.
//
// Each stream gets a player of its own. Stopping a stream that has only just
// started blocks for most of a second, so an old player is stopped and
// released on a worker thread while the next stream already opens. The same
// thread keeps a fresh player ready, since making one (with its audio
// output) takes a while too.
class VlcEngine : public MediaEngine
{
    Q_OBJECT

public:
    explicit VlcEngine(QObject* parent = nullptr);
    ~VlcEngine() override;

    void setVideoWindow(quintptr windowId) override;
    void play(const QByteArray& address) override;
    void stop() override;
    void setPaused(bool paused) override;
    void setVolume(int volume) override;
    void setMuted(bool muted) override;

    // The options every libVLC instance of the program starts with.
    static QList<QByteArray> instanceOptions();

private:
    static void onEvent(const libvlc_event_t* event, void* engine);
    void handleEvent(quint64 stream, int type, int videoOutputs);
    bool ensureInstance();
    bool takePlayer();
    void prepareSparePlayer();
    void attachEvents(bool attach);
    void retirePlayer();
    void applyAudio();

    libvlc_instance_t* m_instance = nullptr;
    libvlc_media_player_t* m_player = nullptr;
    QThreadPool m_worker;
    QMutex m_spareLock;
    libvlc_media_player_t* m_spare = nullptr; // guarded by m_spareLock
    quintptr m_window = 0;
    int m_volume = 100;
    bool m_muted = false;
    // Counts the streams opened; reports of an earlier stream are dropped.
    std::atomic<quint64> m_stream { 0 };
};
