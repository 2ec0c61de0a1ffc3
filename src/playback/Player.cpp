// SPDX-License-Identifier: GPL-3.0-or-later
#include "Player.h"

#include <QTimer>

using namespace std::chrono_literals;

const QList<std::chrono::milliseconds>& Player::defaultReconnectPauses()
{
    // A dropped connection usually comes back at once; a server being
    // restarted takes a few seconds.
    static const QList<std::chrono::milliseconds> pauses { 1s, 2s, 4s };
    return pauses;
}

Player::Player(MediaEngine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_reconnectPauses(defaultReconnectPauses())
    , m_reconnect(new QTimer(this))
    , m_soundOnly(new QTimer(this))
{
    qRegisterMetaType<PlayOutcome>();
    m_reconnect->setSingleShot(true);
    connect(m_reconnect, &QTimer::timeout, this, &Player::openStream);
    m_soundOnly->setSingleShot(true);
    m_soundOnly->setInterval(SoundOnlyDelay);
    connect(m_soundOnly, &QTimer::timeout, this, [this] {
        if (m_engine.state() == MediaEngine::State::Playing)
            notePlaying();
    });
    connect(&engine, &MediaEngine::stateChanged, this, &Player::followEngine);
    connect(&engine, &MediaEngine::videoStarted, this, &Player::showVideo);
}

const StreamSource& Player::currentStream() const
{
    static const StreamSource none;
    return m_index < m_streams.size() ? m_streams[m_index] : none;
}

void Player::play(const PlayRequest& request)
{
    m_request = request;
    m_streams.clear();
    if (!request.playsInPane()) {
        stop(); // Winamp plays elsewhere; a page without a player plays nothing
        return;
    }
    m_streams.append(request.stream);
    m_streams.append(request.alternatives);
    startStream(0, false);
}

void Player::playStream(int index)
{
    if (index >= 0 && index < m_streams.size())
        startStream(index, false);
}

void Player::replay()
{
    if (hasRequest())
        startStream(m_index, false);
}

void Player::stop()
{
    m_reconnect->stop();
    m_soundOnly->stop();
    m_replacing = true;
    m_engine.stop();
    m_replacing = false;
    m_failure = MediaEngine::Failure::None;
    setState(State::Idle);
}

void Player::startStream(int index, bool instead)
{
    m_index = index;
    m_played = false;
    m_reconnects = 0;
    m_failure = MediaEngine::Failure::None;
    m_reconnect->stop();
    m_soundOnly->stop();
    m_sinceStart.start();
    // The stream is asked for first: what the program shows while it
    // connects (the connecting picture, the status text) then takes its
    // time beside the engine's opening instead of before it.
    askForStream();
    setState(State::Connecting);
    if (instead)
        Q_EMIT tryingAnotherStream(index);
    failIfNotStarted();
}

void Player::openStream()
{
    askForStream();
    failIfNotStarted();
}

void Player::askForStream()
{
    const StreamSource& stream = currentStream();
    m_replacing = true;
    m_engine.play(stream.address, stream.headers);
    m_replacing = false;
}

void Player::failIfNotStarted()
{
    // An engine that could not even start reports so at once.
    if (m_engine.state() == MediaEngine::State::Failed)
        streamStopped(m_engine.failure());
}

void Player::followEngine(MediaEngine::State state)
{
    if (m_replacing)
        return;
    switch (state) {
    case MediaEngine::State::Playing:
        if (m_state == State::Paused)
            setState(State::Playing);
        else if (!m_engine.hasVideo())
            m_soundOnly->start();
        break;
    case MediaEngine::State::Paused:
        if (m_state == State::Playing)
            setState(State::Paused);
        break;
    case MediaEngine::State::Idle: // stopped from the player's controls
        m_reconnect->stop();
        m_soundOnly->stop();
        setState(State::Idle);
        break;
    case MediaEngine::State::Ended:
        // What ends before it showed anything was no stream.
        streamStopped(m_played ? MediaEngine::Failure::Ended : MediaEngine::Failure::NotPlayable);
        break;
    case MediaEngine::State::Failed:
        streamStopped(m_engine.failure());
        break;
    case MediaEngine::State::Connecting:
        break;
    }
}

void Player::showVideo()
{
    notePlaying();
    Q_EMIT videoStarted();
}

void Player::notePlaying()
{
    m_soundOnly->stop();
    // A stream that comes back after a drop may drop again as often.
    m_reconnects = 0;
    if (!m_played) {
        m_played = true;
        settle(true, MediaEngine::Failure::None);
    }
    setState(State::Playing);
}

void Player::streamStopped(MediaEngine::Failure why)
{
    m_soundOnly->stop();
    if (why == MediaEngine::Failure::None)
        why = m_played ? MediaEngine::Failure::Ended : MediaEngine::Failure::NotPlayable;
    // A live stream that played does not end by itself: the server dropped
    // it, or it stalled past the engine's buffer. It is opened again.
    if (m_played && m_reconnects < m_reconnectPauses.size()) {
        setState(State::Reconnecting);
        m_reconnect->start(m_reconnectPauses[m_reconnects++]);
        return;
    }
    settle(false, why);
    if (m_index + 1 < m_streams.size()) {
        startStream(m_index + 1, true);
        return;
    }
    m_failure = why;
    setState(State::Failed);
}

void Player::settle(bool played, MediaEngine::Failure why)
{
    PlayOutcome outcome;
    outcome.stream = currentStream();
    outcome.streamNumber = m_index + 1;
    outcome.streamCount = int(m_streams.size());
    outcome.played = played;
    outcome.msToFirstFrame = played ? m_sinceStart.elapsed() : -1;
    outcome.failure = played ? MediaEngine::Failure::None : why;
    Q_EMIT attemptSettled(outcome);
}

void Player::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}
