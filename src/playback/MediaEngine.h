// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "catalogue/ChannelDetails.h"

#include <QByteArray>
#include <QObject>

class VideoFrames;

// The video engine behind the player pane. Implementations report every
// change on the thread the engine lives in, whichever thread noticed it.
class MediaEngine : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, Connecting, Playing, Paused, Ended, Failed };
    Q_ENUM(State)
    // Why a stream failed, as far as the engine can tell; the reasons a
    // user can act on.
    enum class Failure {
        None,
        CannotReach, // no such host, or no way to it
        Refused, // nothing accepts connections there, or the server refuses the stream
        Forbidden, // the server may not hand it out here (HTTP 403, 451)
        NotFound, // the server has no such stream
        NoAnswer, // connected, but nothing to play arrived in time
        NotPlayable, // what arrived is no stream the engine can play
        // Not the engine's: a stream that played and could not be opened
        // again, for the player's own account of it.
        Ended,
    };
    Q_ENUM(Failure)

    using QObject::QObject;

    // The native window the video is drawn into (an X11 window id).
    virtual void setVideoWindow(quintptr windowId) = 0;
    // Where no native window can be handed over (a Wayland session): the
    // pictures go here instead, from the next stream on. nullptr goes back
    // to the window.
    virtual void setVideoFrames(VideoFrames* frames) { Q_UNUSED(frames) }
    // Stops what plays and opens the address, asking with the headers
    // (those the engine can send).
    virtual void play(const QByteArray& address, const StreamHeaders& headers = {}) = 0;
    virtual void stop() = 0;
    virtual void setPaused(bool paused) = 0;
    // 0 to 100.
    virtual void setVolume(int volume) = 0;
    virtual void setMuted(bool muted) = 0;

    State state() const { return m_state; }
    bool hasVideo() const { return m_hasVideo; }
    // Set with the Failed state; None in every other.
    Failure failure() const { return m_failure; }

Q_SIGNALS:
    void stateChanged(MediaEngine::State state);
    // The stream's picture has reached the video window.
    void videoStarted();

protected:
    // A failure without a known cause counts as nothing playable.
    void setState(State state) { changeState(state, Failure::NotPlayable); }
    void fail(Failure why) { changeState(State::Failed, why); }
    void setHasVideo(bool hasVideo)
    {
        const bool started = hasVideo && !m_hasVideo;
        m_hasVideo = hasVideo;
        if (started)
            Q_EMIT videoStarted();
    }

private:
    void changeState(State state, Failure why)
    {
        if (state == m_state)
            return;
        m_state = state;
        m_failure = state == State::Failed ? why : Failure::None;
        Q_EMIT stateChanged(state);
    }

    State m_state = State::Idle;
    Failure m_failure = Failure::None;
    bool m_hasVideo = false;
};
