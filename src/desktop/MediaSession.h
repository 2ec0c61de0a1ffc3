// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

// The player as the desktop sees it: whether something plays, what it is
// and how loud, and what the desktop asks of it. The desktop's services
// (media controls, the screen saver) read it and send requests through it;
// the program's player fills it in and carries the requests out, so the
// services never touch the player itself.
class MediaSession : public QObject
{
    Q_OBJECT

public:
    enum class Status {
        Stopped, // nothing plays: never started, stopped, ended or failed
        Starting, // a stream is opening (or reopening) and will show by itself
        Playing,
        Paused,
    };
    Q_ENUM(Status)

    // What plays; empty before anything played.
    struct Track
    {
        QByteArray channelId; // empty for an address the user typed
        QString title;
        QUrl artUrl; // the channel's logo, where known
        bool operator==(const Track&) const = default;
        bool isEmpty() const { return title.isEmpty() && channelId.isEmpty(); }
    };

    using QObject::QObject;

    Status status() const { return m_status; }
    // A stream is opening or plays: what a user watching would call playing.
    bool isRunning() const { return m_status == Status::Starting || m_status == Status::Playing; }
    const Track& track() const { return m_track; }
    // 0 to 1.
    double volume() const { return m_volume; }

    void setStatus(Status status);
    void setTrack(const Track& track);
    void setVolume(double volume);

Q_SIGNALS:
    void statusChanged(MediaSession::Status status);
    void trackChanged(const MediaSession::Track& track);
    void volumeChanged(double volume);

    // What the desktop asks for. Nothing changes here until the player
    // reports that it did it.
    void playRequested();
    void pauseRequested();
    void stopRequested();
    // +1 for the next channel of the list, -1 for the one before.
    void channelStepRequested(int step);
    void volumeRequested(double volume);
    void raiseRequested();
    void quitRequested();

private:
    Status m_status = Status::Stopped;
    Track m_track;
    double m_volume = 1.0;
};

Q_DECLARE_METATYPE(MediaSession::Track)
