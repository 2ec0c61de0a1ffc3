// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PlayRequest.h"

class MediaEngine;
class Player;

// Where channels play: the player pane. Playing a request replaces what
// played before.
class PlaybackHost
{
public:
    virtual ~PlaybackHost() = default;
    virtual void play(const PlayRequest& request) = 0;
    // The player of the requests' streams, whose state the status bar
    // reports; none where nothing plays.
    virtual Player* player() { return nullptr; }
};
