// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QDBusMessage;

// Keeps the screen saver and the desktop's idle dimming away while asked
// to. Two ways exist: the screen saver's own service, which every desktop
// offers outside a sandbox, and the desktop portal, the one way out of a
// sandbox (Flatpak). The first that answers is kept for the run. Every
// call goes out without waiting, so a slow or missing service never holds
// the player; without either the screen simply blanks as it would.
class ScreenSaverInhibitor : public QObject
{
    Q_OBJECT

public:
    enum class Route { ScreenSaver, Portal };
    Q_ENUM(Route)

    static constexpr char ScreenSaverService[] = "org.freedesktop.ScreenSaver";
    static constexpr char ScreenSaverPath[] = "/org/freedesktop/ScreenSaver";
    static constexpr char ScreenSaverInterface[] = "org.freedesktop.ScreenSaver";
    static constexpr char PortalService[] = "org.freedesktop.portal.Desktop";
    static constexpr char PortalPath[] = "/org/freedesktop/portal/desktop";
    static constexpr char PortalInterface[] = "org.freedesktop.portal.Inhibit";
    static constexpr char PortalRequestInterface[] = "org.freedesktop.portal.Request";
    // The portal's flag for "the session may not become idle".
    static constexpr uint PortalIdleFlag = 8;
    // A release unanswered by then has gone out anyway; it bounds how long
    // the program's end waits for the last ones.
    static constexpr int ReleaseTimeoutMs = 1500;

    // sandboxed: whether the program runs in a sandbox that wants the
    // portal first (see isSandboxed).
    ScreenSaverInhibitor(const QDBusConnection& connection, QString applicationName, QString reason,
        bool sandboxed, QObject* parent = nullptr);
    // Releases a held inhibition before the program goes.
    ~ScreenSaverInhibitor() override;

    // Inside a Flatpak or Snap sandbox.
    static bool isSandboxed();

    bool isInhibiting() const { return m_wanted; }
    // Whether the desktop has confirmed the inhibition.
    bool isHeld() const { return m_cookie.has_value() || m_portalHandle.has_value(); }
    // An inhibition was asked for and the desktop has not answered yet.
    bool isAsking() const { return m_requestPending; }

public Q_SLOTS:
    void setInhibited(bool inhibited);

Q_SIGNALS:
    // The desktop confirmed or dropped the inhibition (for tests and logs).
    void heldChanged(bool held);

private:
    void requestInhibition();
    void inhibitAnswered(const QDBusMessage& reply, Route route);
    void release();

    QDBusConnection m_connection;
    const QString m_applicationName;
    const QString m_reason;
    // The routes still to try, first choice first.
    QList<Route> m_routes;
    const bool m_sandboxed;
    bool m_wanted = false;
    bool m_requestPending = false;
    std::optional<uint> m_cookie;
    std::optional<QDBusObjectPath> m_portalHandle;
    // Releases still on their way, which the program's end waits for.
    QList<QDBusPendingCall> m_releases;
};
