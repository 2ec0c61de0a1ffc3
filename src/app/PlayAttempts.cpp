// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayAttempts.h"

#include <QTimer>

using ArchiveProtocol::PlayOutcome;

// An attempt ends in settle() from one of three places: the first picture, the sound-only timer or
// a failure of the engine. All of them check m_running, so events outside an attempt report
// nothing.
PlayAttempts::PlayAttempts(const MediaEngine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_soundOnly(new QTimer(this))
{
    m_soundOnly->setSingleShot(true);
    m_soundOnly->setInterval(SoundOnlyMs);
    connect(m_soundOnly, &QTimer::timeout, this, [this] {
        // A stream paused when the timer fires does not settle. The next Playing state starts the
        // wait anew.
        if (m_running && m_engine.state() == MediaEngine::State::Playing)
            settle(PlayOutcome::Played);
    });
    connect(&engine, &MediaEngine::stateChanged, this, &PlayAttempts::engineChanged);
    connect(&engine, &MediaEngine::videoStarted, this, [this] {
        if (m_running) {
            m_playingAfterMs = m_since.elapsed();
            settle(PlayOutcome::Played);
        }
    });
}

PlayOutcome PlayAttempts::outcomeOf(MediaEngine::Failure failure)
{
    switch (failure) {
    case MediaEngine::Failure::CannotReach:
        return PlayOutcome::Unreachable;
    case MediaEngine::Failure::Refused:
        return PlayOutcome::Refused;
    case MediaEngine::Failure::Forbidden:
        return PlayOutcome::Forbidden;
    // A stream that stopped after it played and could not be opened again:
    // nothing more came from it.
    case MediaEngine::Failure::Ended:
        return PlayOutcome::NoAnswer;
    case MediaEngine::Failure::NotFound:
        return PlayOutcome::NotFound;
    case MediaEngine::Failure::NoAnswer:
        return PlayOutcome::NoAnswer;
    case MediaEngine::Failure::None:
    case MediaEngine::Failure::NotPlayable:
        break;
    }
    // None shares this answer with NotPlayable, so every failure maps to some outcome.
    return PlayOutcome::NotPlayable;
}

void PlayAttempts::started(const QByteArray& channelId)
{
    m_channelId = channelId;
    // The engine must already be connecting when this is called, otherwise no attempt runs. Its
    // Connecting signal may have begun one under the previous id, which the new id and clock
    // replace here.
    m_running = m_engine.state() == MediaEngine::State::Connecting;
    m_since.start();
    m_soundOnly->stop();
}

void PlayAttempts::engineChanged(MediaEngine::State state)
{
    switch (state) {
    case MediaEngine::State::Connecting:
        // Started again from the player's controls: another attempt of the
        // channel that played last. (A new channel names itself right after.)
        if (!m_running && !m_channelId.isEmpty()) {
            m_running = true;
            m_since.start();
        }
        break;
    case MediaEngine::State::Playing:
        // Playing reported again during the wait keeps the first time. Sound that starts after
        // 1200 ms settles at about 6200 ms and reports 1200.
        if (m_running && !m_soundOnly->isActive()) {
            m_playingAfterMs = m_since.elapsed();
            m_soundOnly->start();
        }
        break;
    case MediaEngine::State::Failed:
        if (m_running)
            settle(outcomeOf(m_engine.failure()));
        break;
    case MediaEngine::State::Idle:
    case MediaEngine::State::Ended:
        // Stopped before it settled, or ended after it played.
        m_running = false;
        m_soundOnly->stop();
        break;
    case MediaEngine::State::Paused:
        break;
    }
}

void PlayAttempts::settle(PlayOutcome outcome)
{
    // Cleared before the signal, so that a picture arriving after the sound-only wait does not
    // report the attempt twice.
    m_running = false;
    m_soundOnly->stop();
    // A failure reports 0, since m_playingAfterMs may still hold the time of an earlier attempt.
    const int ms = outcome == PlayOutcome::Played ? int(m_playingAfterMs) : 0;
    Q_EMIT settled(m_channelId, outcome, ms);
}
