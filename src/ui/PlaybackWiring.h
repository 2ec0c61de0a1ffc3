// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class AppCore;
class PlayerPane;
class MainWindow;
class PlaybackController;

// Ties playback to the window and to what the program keeps: the status
// bar, the title and the full-screen bar name what plays; the sound the
// user sets is kept in the settings; every channel played goes first in the
// recently watched list, whose menu plays its entries again.
void connectPlayback(AppCore& core, MainWindow& window, PlayerPane& pane, PlaybackController& playback);

// At start, once the catalogue is in: plays the channel watched last when
// the user asked for that and the catalogue still has it. False when
// nothing started.
bool resumeLastChannel(AppCore& core, PlaybackController& playback);
