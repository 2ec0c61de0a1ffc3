// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaybackWiring.h"

#include "PlayerPane.h"
#include "DisplayText.h"
#include "MainWindow.h"
#include "PlayerControlBar.h"
#include "app/AppCore.h"
#include "playback/PlaybackController.h"

// Joins the signals of playback and window to each other, to the pane and to the core, then hands
// the remaining work to the catalogue. Names and reasons travel as bytes and go through
// displayLine before they become visible text here, while showPlayingChannel gets the bytes
// themselves. The receiver named in each connection also bounds its life: once that object is
// destroyed, the slot no longer runs.
void connectPlayback(AppCore& core, MainWindow& window, PlayerPane& pane, PlaybackController& playback)
{
    QObject::connect(&playback, &PlaybackController::statusTextChanged, &window,
        [&window](const QByteArray& text) { window.setStatusText(displayLine(text)); });
    QObject::connect(
        &playback, &PlaybackController::nowPlaying, &window, [&window, &pane](const QByteArray& name) {
            window.showPlayingChannel(name);
            pane.setChannelName(displayLine(name));
        });
    // The pane takes a caption only while its player is in the Failed state, so the reason has to
    // arrive after that change.
    QObject::connect(&playback, &PlaybackController::failureExplained, &pane,
        [&pane](const QByteArray& reason) { pane.setFailureCaption(displayLine(reason)); });
    pane.controlBar()->keepSoundIn(core.settings());
    QObject::connect(&playback, &PlaybackController::channelWatched, &core, &AppCore::noteWatched);
    QObject::connect(
        &window, &MainWindow::recentChannelChosen, &playback, &PlaybackController::watchCatalogueChannel);
    QObject::connect(
        &window, &MainWindow::otherStreamChosen, &playback, &PlaybackController::watchCatalogueChannel);
}

bool resumeLastChannel(AppCore& core, PlaybackController& playback)
{
    const qsizetype last = core.channelToResume();
    // A negative index means there is no channel to resume, and playback is then not asked at all.
    return last >= 0 && playback.watchCatalogueChannel(last);
}
