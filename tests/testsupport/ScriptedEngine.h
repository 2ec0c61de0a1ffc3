// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playback/MediaEngine.h"

#include <QByteArray>
#include <QList>

#include <utility>

// An engine that only records what the pane and the controls ask of it;
// the tests set its state as libVLC would report it.
class ScriptedEngine : public MediaEngine
{
public:
    QList<QByteArray> played;
    QList<StreamHeaders> playedHeaders;
    int stops = 0;
    int volume = 100;
    bool muted = false;
    QList<bool> pauses;
    // The sound each stream started with.
    QList<std::pair<int, bool>> soundAtPlay;

    void setVideoWindow(quintptr) override { }
    void play(const QByteArray& address, const StreamHeaders& headers = {}) override
    {
        played.append(address);
        playedHeaders.append(headers);
        soundAtPlay.append({ volume, muted });
        setHasVideo(false);
        setState(State::Connecting);
    }
    void stop() override
    {
        ++stops;
        setHasVideo(false);
        setState(State::Idle);
    }
    void setPaused(bool paused) override { pauses.append(paused); }
    void setVolume(int value) override { volume = value; }
    void setMuted(bool value) override { muted = value; }

    void report(State state) { setState(state); }
    void reportFailure(Failure why) { fail(why); }
    void reportVideo() { setHasVideo(true); }
};
