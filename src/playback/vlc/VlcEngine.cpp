// SPDX-License-Identifier: GPL-3.0-or-later
#include "VlcEngine.h"

#include "playback/VideoFrames.h"

#include <vlc/vlc.h>

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr std::array<libvlc_event_e, 8> WatchedEvents {
    libvlc_MediaPlayerOpening,
    libvlc_MediaPlayerPlaying,
    libvlc_MediaPlayerPaused,
    libvlc_MediaPlayerStopped,
    libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError,
    libvlc_MediaPlayerVout,
    libvlc_MediaPlayerTimeChanged,
};

// libVLC names the cause of a failure only in its error messages. Their
// system error texts are those of the C locale.
struct MessageCause
{
    const char* text;
    MediaEngine::Failure failure;
};
constexpr std::array<MessageCause, 10> MessageCauses { {
    { "Connection refused", MediaEngine::Failure::Refused },
    { "cannot resolve", MediaEngine::Failure::CannotReach },
    { "Connection timed out", MediaEngine::Failure::CannotReach },
    { "No route to host", MediaEngine::Failure::CannotReach },
    { "Network is unreachable", MediaEngine::Failure::CannotReach },
    { "Host is unreachable", MediaEngine::Failure::CannotReach },
    { "HTTP 404 error", MediaEngine::Failure::NotFound },
    { "HTTP 410 error", MediaEngine::Failure::NotFound },
    { "HTTP 403 error", MediaEngine::Failure::Forbidden },
    { "HTTP 451 error", MediaEngine::Failure::Forbidden },
} };

// Any other refusal of the server reads "HTTP <status> error", with a
// status from 400 on.
bool namesHttpRefusal(QByteArrayView message)
{
    const QByteArrayView start("HTTP ");
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (qsizetype at = message.indexOf(start); at >= 0; at = message.indexOf(start, at + 1)) {
        const QByteArrayView rest = message.sliced(at + start.size());
        if (rest.size() >= 9 && (rest[0] == '4' || rest[0] == '5') && isDigit(rest[1]) && isDigit(rest[2])
            && rest.sliced(3).startsWith(QByteArrayView(" error")))
            return true;
    }
    return false;
}

// The objects whose errors are about reaching the stream: its reader, and
// the TLS connection under an https one. The sound output reports refused
// connections of its own.
constexpr std::array<const char*, 2> StreamObjects { "stream", "tls client" };

// The options that carry a stream's headers to libVLC's HTTP reader (the
// adaptive streams' segments included). libVLC 3 has no option for Origin.
constexpr char UserAgentOption[] = ":http-user-agent=";
constexpr char ReferrerOption[] = ":http-referrer=";

// A header value goes to the server as it is: one with a line break or
// another control byte would end the header early and add others.
bool isSendableHeader(const QByteArray& value)
{
    return !value.isEmpty() && std::all_of(value.begin(), value.end(), [](char c) {
        return uchar(c) >= 0x20 && uchar(c) != 0x7F;
    });
}

// Longer messages are cut; the causes stand near their start.
constexpr int LogMessageLength = 512;

// Not one of libVLC's events: the first frame of a stream handed over.
constexpr int FirstFrameEvent = -1;

// Picture buffers libVLC may fill at once: one being filled, one waiting to
// be shown, one shown.
constexpr unsigned FrameBufferCount = 3;
}

// One player's pictures on their way into the frames. libVLC calls back
// with it from its video output thread; it lives until the player is
// released.
struct VlcEngine::FrameTarget
{
    VlcEngine* engine = nullptr;
    VideoFrames* frames = nullptr;
    libvlc_media_player_t* player = nullptr;
    quint64 stream = 0;
    int width = 0; // as the format callback settled them
    int height = 0;
    double aspect = 0;
    std::atomic<bool> shown { false };
    // Written to when no frame could be had, so that libVLC always has
    // somewhere to draw.
    std::vector<uchar> scratch;
};

VlcEngine::VlcEngine(QObject* parent)
    : MediaEngine(parent)
    , m_answerTimer(new QTimer(this))
{
    // A player being stopped must not keep the next spare from being made.
    m_worker.setMaxThreadCount(2);
    m_answerTimer->setSingleShot(true);
    setAnswerTimeout(DefaultAnswerTimeout);
    connect(m_answerTimer, &QTimer::timeout, this, &VlcEngine::giveUp);
    // libVLC loads its modules, and a player its sound output, for a good
    // part of a second: both happen now, beside whatever else starts, so
    // that the first channel the user picks need not wait for them.
    m_starting = std::async(std::launch::async, [this] {
        libvlc_instance_t* instance = newInstance();
        if (instance) {
            libvlc_media_player_t* player = libvlc_media_player_new(instance);
            const QMutexLocker lock(&m_spareLock);
            m_spare = player;
        }
        return instance;
    });
}

void VlcEngine::setAnswerTimeout(std::chrono::milliseconds timeout)
{
    m_answerTimer->setInterval(timeout);
}

MediaEngine::Failure VlcEngine::failureInMessage(QByteArrayView message)
{
    for (const MessageCause& cause : MessageCauses) {
        if (message.contains(QByteArrayView(cause.text)))
            return cause.failure;
    }
    if (namesHttpRefusal(message))
        return Failure::Refused;
    return Failure::None;
}

VlcEngine::~VlcEngine()
{
    if (m_starting.valid())
        m_instance = m_starting.get();
    retirePlayer();
    m_worker.waitForDone();
    if (m_spare)
        libvlc_media_player_release(m_spare);
    if (m_instance) {
        libvlc_log_unset(m_instance);
        libvlc_release(m_instance);
    }
}

QList<QByteArray> VlcEngine::instanceOptions()
{
    // libVLC must not call Xlib itself in a program whose GUI already does;
    // the pane names the channel, so no title is drawn over the video.
    return { QByteArrayLiteral("--no-xlib"), QByteArrayLiteral("--no-video-title-show"),
        QByteArrayLiteral("--quiet") };
}

libvlc_instance_t* VlcEngine::newInstance()
{
    const QList<QByteArray> options = instanceOptions();
    std::vector<const char*> argv;
    for (const QByteArray& option : options)
        argv.push_back(option.constData());
    return libvlc_new(int(argv.size()), argv.data());
}

bool VlcEngine::ensureInstance()
{
    if (m_instance)
        return true;
    if (m_starting.valid())
        m_instance = m_starting.get(); // with a spare player, unless libVLC failed
    if (!m_instance)
        return false;
    libvlc_log_set(m_instance, &VlcEngine::onLog, this);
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
    if (m_frames) {
        m_frameTarget = new FrameTarget;
        m_frameTarget->engine = this;
        m_frameTarget->frames = m_frames;
        m_frameTarget->player = m_player;
        m_frameTarget->stream = m_stream.load();
        m_frames->beginStream(m_frameTarget->stream);
        libvlc_video_set_callbacks(m_player, &VlcEngine::onLockFrame, &VlcEngine::onUnlockFrame,
            &VlcEngine::onDisplayFrame, m_frameTarget);
        libvlc_video_set_format_callbacks(m_player, &VlcEngine::onVideoFormat, nullptr);
    }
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
    // The time advances many times a second; only its first step matters.
    if (type == libvlc_MediaPlayerTimeChanged && self->m_answered.load())
        return;
    QMetaObject::invokeMethod(
        self, [self, stream, type, videoOutputs] { self->handleEvent(stream, type, videoOutputs); },
        Qt::QueuedConnection);
}

void VlcEngine::onLog(
    void* engine, int level, const vlc_log_t* context, const char* format, va_list arguments)
{
    // A libVLC thread. Only errors of the stream being read can name a
    // cause (the sound output reports refused connections of its own), and
    // the first one named for a stream is the one that counts.
    if (level < LIBVLC_ERROR)
        return;
    const char* objectType = nullptr;
    libvlc_log_get_object(context, &objectType, nullptr, nullptr);
    if (!objectType
        || std::none_of(StreamObjects.begin(), StreamObjects.end(),
            [objectType](const char* type) { return std::strcmp(objectType, type) == 0; }))
        return;
    auto* self = static_cast<VlcEngine*>(engine);
    if (self->m_failureHint.load() != Failure::None)
        return;
    char message[LogMessageLength];
    std::va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(message, sizeof message, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    const Failure failure = failureInMessage(QByteArrayView(message, qMin(length, LogMessageLength - 1)));
    Failure none = Failure::None;
    if (failure != Failure::None)
        self->m_failureHint.compare_exchange_strong(none, failure);
}

void VlcEngine::markAnswered()
{
    m_answered = true;
    m_answerTimer->stop();
}

void VlcEngine::giveUp()
{
    retirePlayer();
    fail(Failure::NoAnswer);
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
        m_answerTimer->stop();
        // Something that ends before a picture or a sound came out (a web
        // page, say) was no stream at all.
        if (m_answered.load())
            setState(State::Ended);
        else
            fail(Failure::NotPlayable);
        break;
    case libvlc_MediaPlayerEncounteredError: {
        m_answerTimer->stop();
        const Failure named = m_failureHint.load();
        fail(named == Failure::None ? Failure::NotPlayable : named);
        break;
    }
    case libvlc_MediaPlayerVout:
        if (videoOutputs > 0) {
            markAnswered();
            if (!m_frames)
                setHasVideo(true);
        }
        break;
    case FirstFrameEvent:
        markAnswered();
        setHasVideo(true);
        break;
    case libvlc_MediaPlayerTimeChanged:
        markAnswered();
        break;
    default:
        break;
    }
}

void VlcEngine::setVideoWindow(quintptr windowId)
{
    m_window = windowId;
}

void VlcEngine::setVideoFrames(VideoFrames* frames)
{
    m_frames = frames;
}

namespace {
// The picture as the stream describes it: the decoder's pictures may carry
// lines below it (a height rounded up to whole blocks), and pixels that are
// not square. False when the stream names no video size.
bool visibleVideo(libvlc_media_player_t* player, unsigned* width, unsigned* height, double* aspect)
{
    libvlc_media_t* media = libvlc_media_player_get_media(player);
    if (!media)
        return false;
    libvlc_media_track_t** tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &tracks);
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        const libvlc_media_track_t* track = tracks[i];
        if (track->i_type != libvlc_track_video || !track->video || track->video->i_width == 0
            || track->video->i_height == 0)
            continue;
        *width = track->video->i_width;
        *height = track->video->i_height;
        const libvlc_video_track_t& video = *track->video;
        const double pixelShape
            = video.i_sar_num > 0 && video.i_sar_den > 0 ? double(video.i_sar_num) / video.i_sar_den : 1.0;
        *aspect = double(*width) * pixelShape / *height;
        found = true;
    }
    libvlc_media_tracks_release(tracks, count);
    libvlc_media_release(media);
    return found;
}
}

unsigned VlcEngine::onVideoFormat(
    void** target, char* chroma, unsigned* width, unsigned* height, unsigned* pitches, unsigned* lines)
{
    // libVLC's video output thread. The frames are drawn as they come, so
    // libVLC converts the decoder's pictures to 32-bit RGB, cut to the
    // visible picture.
    auto* self = static_cast<FrameTarget*>(*target);
    std::memcpy(chroma, "RV32", 4);
    unsigned visibleWidth = *width;
    unsigned visibleHeight = *height;
    double aspect = double(*width) / *height;
    if (visibleVideo(self->player, &visibleWidth, &visibleHeight, &aspect) && visibleWidth <= *width
        && visibleHeight <= *height) {
        *width = visibleWidth;
        *height = visibleHeight;
    }
    self->width = int(*width);
    self->height = int(*height);
    self->aspect = aspect;
    pitches[0] = unsigned(VideoFrames::pitchFor(self->width));
    lines[0] = unsigned(VideoFrames::linesFor(self->height));
    self->scratch.assign(size_t(pitches[0]) * lines[0] + VideoFrames::Alignment, 0);
    return FrameBufferCount;
}

void* VlcEngine::onLockFrame(void* target, void** planes)
{
    auto* self = static_cast<FrameTarget*>(target);
    VideoFrames::Frame* frame = self->frames->acquire(self->stream, self->width, self->height, self->aspect);
    if (frame) {
        planes[0] = frame->pixels();
        return frame;
    }
    auto address = reinterpret_cast<quintptr>(self->scratch.data());
    address = (address + VideoFrames::Alignment - 1) / VideoFrames::Alignment * VideoFrames::Alignment;
    planes[0] = reinterpret_cast<void*>(address);
    return nullptr;
}

void VlcEngine::onDisplayFrame(void* target, void* frame)
{
    auto* self = static_cast<FrameTarget*>(target);
    if (!frame)
        return;
    self->frames->publish(static_cast<VideoFrames::Frame*>(frame));
    // The picture is there when the first frame is, not when libVLC made
    // its video output.
    if (self->shown.exchange(true))
        return;
    VlcEngine* engine = self->engine;
    const quint64 stream = self->stream;
    QMetaObject::invokeMethod(
        engine, [engine, stream] { engine->handleEvent(stream, FirstFrameEvent, 1); }, Qt::QueuedConnection);
}

void VlcEngine::onUnlockFrame(void*, void*, void* const*)
{
    // The frame is complete, and shown (published) a moment later or, when
    // too late, handed out again by the frames, which keep the count of
    // frames in flight bounded.
}
void VlcEngine::retirePlayer()
{
    if (!m_player)
        return;
    // Once detached no callback runs any more: libVLC calls them under the
    // lock that detaching takes. Reports already queued are now stale.
    attachEvents(false);
    ++m_stream;
    m_answerTimer->stop();
    setHasVideo(false);
    libvlc_media_player_t* player = m_player;
    FrameTarget* target = m_frameTarget;
    m_player = nullptr;
    m_frameTarget = nullptr;
    m_startPending = false;
    ++m_retiring;
    m_worker.start([this, player, target] {
        libvlc_media_player_stop(player);
        libvlc_media_player_release(player);
        delete target; // no callback of the player runs any more
        // Queued to this object, so dropped once it is gone.
        QMetaObject::invokeMethod(this, &VlcEngine::playerRetired, Qt::QueuedConnection);
    });
}

void VlcEngine::playerRetired()
{
    --m_retiring;
    if (m_retiring == 0 && m_startPending)
        startPlayer();
}

void VlcEngine::startPlayer()
{
    m_startPending = false;
    if (libvlc_media_player_play(m_player) != 0) {
        m_answerTimer->stop();
        setState(State::Failed);
    }
}

void VlcEngine::play(const QByteArray& address, const StreamHeaders& headers)
{
    retirePlayer();
    m_answered = false;
    m_failureHint = Failure::None;
    if (!ensureInstance() || !takePlayer()) {
        setState(State::Failed);
        return;
    }
    libvlc_media_t* media = libvlc_media_new_location(m_instance, address.constData());
    if (!media) {
        setState(State::Failed);
        return;
    }
    if (isSendableHeader(headers.userAgent))
        libvlc_media_add_option(media, (UserAgentOption + headers.userAgent).constData());
    if (isSendableHeader(headers.referrer))
        libvlc_media_add_option(media, (ReferrerOption + headers.referrer).constData());
    libvlc_media_player_set_media(m_player, media);
    libvlc_media_release(media);
    if (!m_frames)
        libvlc_media_player_set_xwindow(m_player, quint32(m_window));
    setState(State::Connecting);
    m_answerTimer->start();
    // A player still being stopped holds the window until it is released,
    // and libVLC gives a new player that finds the window taken a window of
    // its own, outside the pane: the new stream starts once the old one is
    // gone. Frames of the old one are told apart by their stream.
    if (m_retiring > 0 && !m_frames)
        m_startPending = true;
    else
        startPlayer();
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

int VlcEngine::streamVolume() const
{
    return m_player ? libvlc_audio_get_volume(m_player) : -1;
}

bool VlcEngine::isStreamMuted() const
{
    return m_player && libvlc_audio_get_mute(m_player) == 1;
}
