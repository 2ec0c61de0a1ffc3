#include "VlcEngine.h"

#include <vlc/vlc.h>

#include <QMetaObject>

#include <array>
#include <vector>

namespace {
constexpr std::array<libvlc_event_e, 7> WatchedEvents {
    libvlc_MediaPlayerOpening,
    libvlc_MediaPlayerPlaying,
    libvlc_MediaPlayerPaused,
    libvlc_MediaPlayerStopped,
    libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError,
    libvlc_MediaPlayerVout,
};
}

VlcEngine::VlcEngine(QObject* parent)
    : MediaEngine(parent)
{
    // A player being stopped must not keep the next spare from being made.
    m_worker.setMaxThreadCount(2);
}

VlcEngine::~VlcEngine()
{
    retirePlayer();
    m_worker.waitForDone();
    if (m_spare)
        libvlc_media_player_release(m_spare);
    if (m_instance)
        libvlc_release(m_instance);
}

QList<QByteArray> VlcEngine::instanceOptions()
{
    // libVLC must not call Xlib itself in a program whose GUI already does;
    // the pane names the channel, so no title is drawn over the video.
    return { QByteArrayLiteral("--no-xlib"), QByteArrayLiteral("--no-video-title-show"),
        QByteArrayLiteral("--quiet") };
}

bool VlcEngine::ensureInstance()
{
    if (m_instance)
        return true;
    const QList<QByteArray> options = instanceOptions();
    std::vector<const char*> argv;
    for (const QByteArray& option : options)
        argv.push_back(option.constData());
    m_instance = libvlc_new(int(argv.size()), argv.data());
    if (!m_instance)
        return false;
    prepareSparePlayer();
    return true;
}

void VlcEngine::prepareSparePlayer()
{
    libvlc_instance_t* instance = m_instance;
    m_worker.start([this, instance] {
        libvlc_media_player_t* player = libvlc_media_player_new(instance);
        if (!player)
            return;
        const QMutexLocker lock(&m_spareLock);
        if (m_spare)
            libvlc_media_player_release(player);
        else
            m_spare = player;
    });
}

bool VlcEngine::takePlayer()
{
    {
        const QMutexLocker lock(&m_spareLock);
        m_player = m_spare;
        m_spare = nullptr;
    }
    if (!m_player)
        m_player = libvlc_media_player_new(m_instance);
    if (!m_player)
        return false;
    prepareSparePlayer();
    // Mouse and keys stay with the pane, which owns double-click and F11.
    libvlc_video_set_mouse_input(m_player, 0);
    libvlc_video_set_key_input(m_player, 0);
    attachEvents(true);
    applyAudio();
    return true;
}

void VlcEngine::attachEvents(bool attach)
{
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(m_player);
    for (const libvlc_event_e type : WatchedEvents) {
        if (attach)
            libvlc_event_attach(events, type, &VlcEngine::onEvent, this);
        else
            libvlc_event_detach(events, type, &VlcEngine::onEvent, this);
    }
}

void VlcEngine::onEvent(const libvlc_event_t* event, void* engine)
{
    // A libVLC thread, holding libVLC's event lock: only queue the report.
    auto* self = static_cast<VlcEngine*>(engine);
    const quint64 stream = self->m_stream.load();
    const int type = event->type;
    const int videoOutputs = type == libvlc_MediaPlayerVout ? event->u.media_player_vout.new_count : 0;
    QMetaObject::invokeMethod(
        self, [self, stream, type, videoOutputs] { self->handleEvent(stream, type, videoOutputs); },
        Qt::QueuedConnection);
}

void VlcEngine::handleEvent(quint64 stream, int type, int videoOutputs)
{
    if (stream != m_stream.load())
        return;
    switch (type) {
    case libvlc_MediaPlayerOpening:
        setState(State::Connecting);
        break;
    case libvlc_MediaPlayerPlaying:
        setState(State::Playing);
        applyAudio();
        break;
    case libvlc_MediaPlayerPaused:
        setState(State::Paused);
        break;
    case libvlc_MediaPlayerStopped:
        if (state() != State::Ended && state() != State::Failed)
            setState(State::Idle);
        break;
    case libvlc_MediaPlayerEndReached:
        setState(State::Ended);
        break;
    case libvlc_MediaPlayerEncounteredError:
        setState(State::Failed);
        break;
    case libvlc_MediaPlayerVout:
        if (videoOutputs > 0)
            setHasVideo(true);
        break;
    default:
        break;
    }
}

void VlcEngine::setVideoWindow(quintptr windowId)
{
    m_window = windowId;
}

void VlcEngine::retirePlayer()
{
    if (!m_player)
        return;
    // Once detached no callback runs any more: libVLC calls them under the
    // lock that detaching takes. Reports already queued are now stale.
    attachEvents(false);
    ++m_stream;
    setHasVideo(false);
    libvlc_media_player_t* player = m_player;
    m_player = nullptr;
    m_worker.start([player] {
        libvlc_media_player_stop(player);
        libvlc_media_player_release(player);
    });
}

void VlcEngine::play(const QByteArray& address)
{
    retirePlayer();
    if (!ensureInstance() || !takePlayer()) {
        setState(State::Failed);
        return;
    }
    libvlc_media_t* media = libvlc_media_new_location(m_instance, address.constData());
    if (!media) {
        setState(State::Failed);
        return;
    }
    libvlc_media_player_set_media(m_player, media);
    libvlc_media_release(media);
    libvlc_media_player_set_xwindow(m_player, quint32(m_window));
    setState(State::Connecting);
    if (libvlc_media_player_play(m_player) != 0)
        setState(State::Failed);
}

void VlcEngine::stop()
{
    retirePlayer();
    setState(State::Idle);
}

void VlcEngine::setPaused(bool paused)
{
    if (m_player && (state() == State::Playing || state() == State::Paused))
        libvlc_media_player_set_pause(m_player, paused ? 1 : 0);
}

void VlcEngine::setVolume(int volume)
{
    m_volume = qBound(0, volume, 100);
    applyAudio();
}

void VlcEngine::setMuted(bool muted)
{
    m_muted = muted;
    applyAudio();
}

void VlcEngine::applyAudio()
{
    // The audio output may only exist once a stream plays; the values are
    // applied again when it starts.
    if (!m_player)
        return;
    libvlc_audio_set_volume(m_player, m_volume);
    libvlc_audio_set_mute(m_player, m_muted ? 1 : 0);
}
