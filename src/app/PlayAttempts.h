// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playback/MediaEngine.h"
#include "protocol/ArchiveProtocol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

class QTimer;

// When an attempt to play a channel settles, and how: its first picture
// (or, for a stream without pictures, playing on for a while), or its
// failure with the reason the engine gives. An attempt the user ends
// first, by stopping or choosing another channel, settles as nothing.
class PlayAttempts : public QObject
{
    Q_OBJECT

public:
    // A stream that plays this long without a picture is one of sound only.
    static constexpr int SoundOnlyMs = 5000;

    explicit PlayAttempts(const MediaEngine& engine, QObject* parent = nullptr);

    static ArchiveProtocol::PlayOutcome outcomeOf(MediaEngine::Failure failure);

public Q_SLOTS:
    // A channel of the catalogue started; its id says which.
    void started(const QByteArray& channelId);

Q_SIGNALS:
    void settled(const QByteArray& channelId, ArchiveProtocol::PlayOutcome outcome, int firstPictureMs);

private:
    void engineChanged(MediaEngine::State state);
    void settle(ArchiveProtocol::PlayOutcome outcome);

    const MediaEngine& m_engine;
    QByteArray m_channelId; // of the attempt under way, or of the last one
    bool m_running = false;
    QElapsedTimer m_since;
    qint64 m_playingAfterMs = 0;
    QTimer* m_soundOnly = nullptr;
};
