// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PlayRequest.h"

class MediaEngine;

// Where channels play: the player pane. Playing a request replaces what
// played before.
class PlaybackHost
{
public:
    virtual ~PlaybackHost() = default;
    virtual void play(const PlayRequest& request) = 0;
    // The engine that plays the requests' streams, whose end or failure the
    // status bar reports; none where nothing plays.
    virtual MediaEngine* playerEngine() { return nullptr; }
};
