// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerBinding.h"

#include "catalogue/Channel.h"
#include "core/EightBitText.h"
#include "playback/PlaybackController.h"

// Feeds a MediaSession from the player, in that direction only: engine states pass through
// sessionStatusOf, and two signals of the controller set the track. The session is captured by
// reference, which holds because it is also the context of each connection, so they end with it.
MediaSession::Status sessionStatusOf(MediaEngine::State state)
{
    switch (state) {
    case MediaEngine::State::Connecting:
        return MediaSession::Status::Starting;
    case MediaEngine::State::Playing:
        return MediaSession::Status::Playing;
    case MediaEngine::State::Paused:
        return MediaSession::Status::Paused;
    case MediaEngine::State::Idle:
    case MediaEngine::State::Ended:
    case MediaEngine::State::Failed:
        break;
    }
    return MediaSession::Status::Stopped;
}

void followPlayer(MediaSession& session, const MediaEngine& engine, const PlaybackController& playback,
    std::function<QUrl(const Channel&)> logoOf)
{
    // The connection below reports only later changes, so the present state is copied first.
    session.setStatus(sessionStatusOf(engine.state()));
    QObject::connect(&engine, &MediaEngine::stateChanged, &session,
        [&session](MediaEngine::State state) { session.setStatus(sessionStatusOf(state)); });
    // Every stream is named first; a channel of the catalogue then also
    // gives its id.
    QObject::connect(
        &playback, &PlaybackController::nowPlaying, &session, [&session](const QByteArray& name) {
            // The empty id and logo also clear those of the channel before.
            session.setTrack({ {}, decodeEightBitText(name), {} });
        });
    QObject::connect(&playback, &PlaybackController::channelWatched, &session,
        [&session, logoOf = std::move(logoOf)](const Channel& channel) {
            // Calling an empty std::function would throw, hence the test; an empty QUrl leaves the
            // logo out of the metadata.
            session.setTrack(
                { channel.id, decodeEightBitText(channel.name), logoOf ? logoOf(channel) : QUrl() });
        });
}
