// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenSaverInhibitor.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QVariantMap>

namespace {
// Errors that say the route is not there at all, rather than busy.
bool meansNoSuchRoute(QDBusError::ErrorType error)
{
    switch (error) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::AccessDenied:
    case QDBusError::InvalidSignature:
        return true;
    default:
        return false;
    }
}

QList<ScreenSaverInhibitor::Route> routesInOrder(bool sandboxed)
{
    using Route = ScreenSaverInhibitor::Route;
    return sandboxed ? QList<Route> { Route::Portal, Route::ScreenSaver }
                     : QList<Route> { Route::ScreenSaver, Route::Portal };
}
}

ScreenSaverInhibitor::ScreenSaverInhibitor(const QDBusConnection& connection, QString applicationName,
    QString reason, bool sandboxed, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_applicationName(std::move(applicationName))
    , m_reason(std::move(reason))
    , m_routes(routesInOrder(sandboxed))
    , m_sandboxed(sandboxed)
{
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    // A request still unanswered is dropped by the desktop once the program
    // leaves the bus; a confirmed one is released here, and the program
    // ends once the releases are through.
    m_wanted = false;
    release();
    for (QDBusPendingCall& call : m_releases)
        call.waitForFinished();
}

bool ScreenSaverInhibitor::isSandboxed()
{
    return QFile::exists(QStringLiteral("/.flatpak-info")) || qEnvironmentVariableIsSet("FLATPAK_ID")
        || qEnvironmentVariableIsSet("SNAP");
}

void ScreenSaverInhibitor::setInhibited(bool inhibited)
{
    if (inhibited == m_wanted)
        return;
    m_wanted = inhibited;
    if (!inhibited)
        release();
    else if (!m_requestPending && !isHeld())
        requestInhibition();
}

void ScreenSaverInhibitor::requestInhibition()
{
    if (m_routes.isEmpty() || !m_connection.isConnected())
        return;
    const Route route = m_routes.first();
    QDBusMessage call;
    if (route == Route::ScreenSaver) {
        call = QDBusMessage::createMethodCall(QLatin1String(ScreenSaverService),
            QLatin1String(ScreenSaverPath), QLatin1String(ScreenSaverInterface), QStringLiteral("Inhibit"));
        call << m_applicationName << m_reason;
    } else {
        call = QDBusMessage::createMethodCall(QLatin1String(PortalService), QLatin1String(PortalPath),
            QLatin1String(PortalInterface), QStringLiteral("Inhibit"));
        // No window: the inhibition is the program's, whichever window shows the video.
        call << QString() << PortalIdleFlag << QVariantMap { { QStringLiteral("reason"), m_reason } };
    }
    m_requestPending = true;
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, route] {
        watcher->deleteLater();
        inhibitAnswered(watcher->reply(), route);
    });
}

void ScreenSaverInhibitor::inhibitAnswered(const QDBusMessage& reply, Route route)
{
    m_requestPending = false;
    const QVariant answer = reply.arguments().value(0);
    const bool held = reply.type() == QDBusMessage::ReplyMessage
        && (route == Route::ScreenSaver ? answer.metaType() == QMetaType::fromType<uint>()
                                        : answer.metaType() == QMetaType::fromType<QDBusObjectPath>());
    if (!held) {
        if (reply.type() == QDBusMessage::ErrorMessage && !meansNoSuchRoute(QDBusError(reply).type()))
            return; // there, but failing now: tried again with the next stream
        m_routes.removeOne(route);
        if (m_routes.isEmpty()) {
            // Neither is there now; a desktop may start its services later.
            m_routes = routesInOrder(m_sandboxed);
            return;
        }
        if (m_wanted)
            requestInhibition();
        return;
    }
    // The route that answered serves the rest of the run.
    m_routes = { route };
    if (route == Route::ScreenSaver)
        m_cookie = answer.toUInt();
    else
        m_portalHandle = answer.value<QDBusObjectPath>();
    Q_EMIT heldChanged(true);
    if (!m_wanted)
        release(); // paused or stopped while the desktop answered
}

void ScreenSaverInhibitor::release()
{
    if (!isHeld())
        return;
    QDBusMessage call;
    if (m_cookie) {
        call = QDBusMessage::createMethodCall(QLatin1String(ScreenSaverService),
            QLatin1String(ScreenSaverPath), QLatin1String(ScreenSaverInterface), QStringLiteral("UnInhibit"));
        call << *m_cookie;
    } else {
        call = QDBusMessage::createMethodCall(QLatin1String(PortalService), m_portalHandle->path(),
            QLatin1String(PortalRequestInterface), QStringLiteral("Close"));
    }
    m_cookie.reset();
    m_portalHandle.reset();
    m_releases.removeIf([](const QDBusPendingCall& earlier) { return earlier.isFinished(); });
    m_releases.append(m_connection.asyncCall(call, ReleaseTimeoutMs));
    Q_EMIT heldChanged(false);
}
