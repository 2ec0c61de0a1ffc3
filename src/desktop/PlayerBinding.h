// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MediaSession.h"
#include "playback/MediaEngine.h"

#include <QUrl>

#include <functional>

struct Channel;
class PlaybackController;

// The desktop's view of a stream's state: a failed or ended stream is as
// stopped as one the user stopped.
MediaSession::Status sessionStatusOf(MediaEngine::State state);

// Keeps the session up to date with what the player does: the engine's
// state, and the channel or address the controller put into the pane, with
// the channel's logo where logoOf knows one.
void followPlayer(MediaSession& session, const MediaEngine& engine, const PlaybackController& playback,
    std::function<QUrl(const Channel&)> logoOf = {});
