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
}

VlcEngine::~VlcEngine()
{
    if (m_player) {
        // Once detached no callback runs any more: libVLC calls them under
        // the lock that detaching takes.
        attachEvents(false);
        libvlc_media_player_stop(m_player);
        libvlc_media_player_release(m_player);
    }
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

bool VlcEngine::ensurePlayer()
{
    if (m_player)
        return true;
    if (!m_instance) {
        const QList<QByteArray> options = instanceOptions();
        std::vector<const char*> argv;
        for (const QByteArray& option : options)
            argv.push_back(option.constData());
        m_instance = libvlc_new(int(argv.size()), argv.data());
        if (!m_instance)
            return false;
    }
    m_player = libvlc_media_player_new(m_instance);
    if (!m_player)
        return false;
    // Mouse and keys stay with the pane, which owns double-click and F11.
    libvlc_video_set_mouse_input(m_player, 0);
    libvlc_video_set_key_input(m_player, 0);
    attachEvents(true);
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

void VlcEngine::stopPlayer()
{
    if (!m_player)
        return;
    libvlc_media_player_stop(m_player);
    // Reports queued before the stop now belong to an old stream.
    ++m_stream;
    setHasVideo(false);
}

void VlcEngine::play(const QByteArray& address)
{
    if (!ensurePlayer()) {
        setState(State::Failed);
        return;
    }
    stopPlayer();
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
    stopPlayer();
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
