#pragma once

#include <QByteArray>
#include <QObject>

// The video engine behind the browser pane. Implementations report every
// change on the thread the engine lives in, whichever thread noticed it.
class MediaEngine : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, Connecting, Playing, Paused, Ended, Failed };
    Q_ENUM(State)

    using QObject::QObject;

    // The native window the video is drawn into (an X11 window id).
    virtual void setVideoWindow(quintptr windowId) = 0;
    // Stops what plays and opens the address.
    virtual void play(const QByteArray& address) = 0;
    virtual void stop() = 0;
    virtual void setPaused(bool paused) = 0;
    // 0 to 100.
    virtual void setVolume(int volume) = 0;
    virtual void setMuted(bool muted) = 0;

    State state() const { return m_state; }
    bool hasVideo() const { return m_hasVideo; }

Q_SIGNALS:
    void stateChanged(MediaEngine::State state);
    // The stream's picture has reached the video window.
    void videoStarted();

protected:
    void setState(State state)
    {
        if (state == m_state)
            return;
        m_state = state;
        Q_EMIT stateChanged(state);
    }
    void setHasVideo(bool hasVideo)
    {
        const bool started = hasVideo && !m_hasVideo;
        m_hasVideo = hasVideo;
        if (started)
            Q_EMIT videoStarted();
    }

private:
    State m_state = State::Idle;
    bool m_hasVideo = false;
};
