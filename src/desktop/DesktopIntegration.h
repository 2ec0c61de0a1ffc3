// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

class MediaSession;
class MprisService;
class ScreenSaverInhibitor;

// The desktop's services for the player on the session bus: the media
// controls, and the screen saver held off while a channel plays (also while
// it opens, so a reconnect does not let the screen blank). Without a session
// bus there is nothing to offer, and nothing is said: the player works as
// before.
class DesktopIntegration : public QObject
{
    Q_OBJECT

public:
    // desktopEntry: the program's menu entry, without ".desktop";
    // inhibitReason: why the screen stays on, as the desktop may show it.
    DesktopIntegration(MediaSession& session, const QDBusConnection& connection, const QString& desktopEntry,
        const QString& inhibitReason, QObject* parent = nullptr);
    ~DesktopIntegration() override;

    // Null without a session bus, or when the bus refused every name.
    MprisService* mediaControls() const { return m_mediaControls; }
    ScreenSaverInhibitor* screenSaver() const { return m_screenSaver; }

private:
    MprisService* m_mediaControls = nullptr;
    ScreenSaverInhibitor* m_screenSaver = nullptr;
};
