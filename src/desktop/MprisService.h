// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MediaSession.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QTimer;

// The player's media controls for the desktop (MPRIS 2): media keys, the
// desktop's media applet and a lock screen's controls play, pause, stop
// and change channels through it, and show what plays.
class MprisService : public QObject
{
    Q_OBJECT

public:
    static constexpr char ObjectPath[] = "/org/mpris/MediaPlayer2";
    static constexpr char RootInterface[] = "org.mpris.MediaPlayer2";
    static constexpr char PlayerInterface[] = "org.mpris.MediaPlayer2.Player";
    // The bus name of the first program; every further one adds
    // ".instance" and its process id, as the media controls expect.
    static constexpr char ServiceName[] = "org.mpris.MediaPlayer2.telvoran";

    // desktopEntry: the program's menu entry without ".desktop", which the
    // media controls take the program's name and icon from.
    MprisService(MediaSession& session, QString desktopEntry, QObject* parent = nullptr);
    ~MprisService() override;

    // Offers the controls on the bus; false, with nothing offered, when the
    // bus refused the object or every name.
    bool publish(const QDBusConnection& connection);
    // The name taken on the bus; empty before publish succeeded.
    const QString& serviceName() const { return m_serviceName; }

    MediaSession& session() const { return m_session; }
    const QString& desktopEntry() const { return m_desktopEntry; }

    // The track's entries as the media controls read them.
    static QVariantMap metadataOf(const MediaSession::Track& track);
    // "Playing", "Paused" or "Stopped".
    static QString playbackStatusOf(MediaSession::Status status);

private:
    // The player's properties that change as it plays, as they are now.
    QVariantMap changingProperties() const;
    void sendChanges();

    MediaSession& m_session;
    const QString m_desktopEntry;
    QDBusConnection m_connection;
    QString m_serviceName;
    // Changes of one turn of the event loop go out as one signal, so the
    // controls never see a new status with the old channel, and only what
    // differs from what they saw last: a stream that opens already shows
    // as playing, and a channel change is no stop.
    QVariantMap m_shownProperties;
    QTimer* m_changeTimer = nullptr;
};
