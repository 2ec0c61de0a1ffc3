// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MediaEngine.h"
#include "PlayRequest.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <chrono>

class QTimer;

// What became of one stream of a play request: it showed its first
// picture (or played its first sound), after so long, or it failed, and why.
struct PlayOutcome
{
    StreamSource stream;
    int streamNumber = 1; // of the channel's streams, from 1
    int streamCount = 1;
    bool played = false;
    qint64 msToFirstFrame = -1; // -1 when it did not play
    MediaEngine::Failure failure = MediaEngine::Failure::None;
};
Q_DECLARE_METATYPE(PlayOutcome)

// The player behind the pane: it plays a request's stream with the engine
// and, when the stream fails, the channel's other streams in turn; a live
// stream that stops after it played is opened again a few times, with
// growing pauses, before it counts as failed. Its state, with the channel
// and the stream, is what the rest of the program shows and tells the
// desktop. (After mpc-qt's PlaybackManager.)
class Player : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, Connecting, Playing, Paused, Reconnecting, Failed };
    Q_ENUM(State)

    // The pauses before each new try of a live stream that stopped.
    static const QList<std::chrono::milliseconds>& defaultReconnectPauses();
    // A stream that plays this long with sound but without a picture plays.
    static constexpr std::chrono::milliseconds SoundOnlyDelay = std::chrono::seconds(2);

    explicit Player(MediaEngine& engine, QObject* parent = nullptr);

    // Stops what plays and plays the request, from its first stream on.
    void play(const PlayRequest& request);
    // The same channel from another of its streams (0: the request's own).
    void playStream(int index);
    // The current stream again: after a stop, an end or a failure.
    void replay();
    void stop();

    State state() const { return m_state; }
    // Why the last stream failed; None unless Failed.
    MediaEngine::Failure failure() const { return m_failure; }
    const PlayRequest& request() const { return m_request; }
    // Which of the channel's streams plays, from 0; its own stream first.
    int streamIndex() const { return m_index; }
    int streamCount() const { return int(m_streams.size()); }
    const QList<StreamSource>& streams() const { return m_streams; }
    const StreamSource& currentStream() const;
    bool hasRequest() const { return !m_streams.isEmpty(); }

    void setReconnectPauses(QList<std::chrono::milliseconds> pauses)
    {
        m_reconnectPauses = std::move(pauses);
    }

Q_SIGNALS:
    void stateChanged(Player::State state);
    // The stream failed, and another of the channel's streams is being
    // tried instead (index from 0).
    void tryingAnotherStream(int index);
    // A stream's try settled: it showed its first picture (or played its
    // first sound), or it failed; a stream that played settles once more
    // when it is given up.
    void attemptSettled(const PlayOutcome& outcome);
    // The stream that plays showed its first picture.
    void videoStarted();

private:
    // instead: in place of a stream that failed.
    void startStream(int index, bool instead);
    void openStream();
    void askForStream();
    void failIfNotStarted();
    void followEngine(MediaEngine::State state);
    void showVideo();
    void notePlaying();
    void streamStopped(MediaEngine::Failure why);
    void setState(State state);
    void settle(bool played, MediaEngine::Failure why);

    MediaEngine& m_engine;
    PlayRequest m_request;
    QList<StreamSource> m_streams;
    int m_index = 0;
    State m_state = State::Idle;
    MediaEngine::Failure m_failure = MediaEngine::Failure::None;
    // Whether the current stream played since it was chosen.
    bool m_played = false;
    int m_reconnects = 0;
    QList<std::chrono::milliseconds> m_reconnectPauses;
    QElapsedTimer m_sinceStart;
    QTimer* m_reconnect = nullptr;
    QTimer* m_soundOnly = nullptr;
    // The player itself is replacing the stream: the old one's stop is no news.
    bool m_replacing = false;
};
