// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaSession.h"

#include <algorithm>

// Setters store a changed value before emitting, so a slot that reads the session back sees the
// new state; repeats emit nothing.
void MediaSession::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged(status);
}

void MediaSession::setTrack(const Track& track)
{
    if (track == m_track)
        return;
    m_track = track;
    Q_EMIT trackChanged(track);
}

void MediaSession::setVolume(double volume)
{
    // Clamped before the comparison, so 1.5 at full volume becomes 1.0 and emits nothing.
    volume = std::clamp(volume, 0.0, 1.0);
    if (volume == m_volume)
        return;
    m_volume = volume;
    Q_EMIT volumeChanged(volume);
}
