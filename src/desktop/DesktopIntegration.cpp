// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopIntegration.h"

#include "MediaSession.h"
#include "MprisService.h"
#include "ScreenSaverInhibitor.h"

#include <QCoreApplication>
#include <QTimer>

DesktopIntegration::DesktopIntegration(MediaSession& session, const QDBusConnection& connection,
    const QString& desktopEntry, const QString& inhibitReason, QObject* parent)
    : QObject(parent)
{
    if (!connection.isConnected())
        return;
    m_mediaControls = new MprisService(session, desktopEntry, this);
    if (!m_mediaControls->publish(connection)) {
        delete m_mediaControls;
        m_mediaControls = nullptr;
    }
    m_screenSaver = new ScreenSaverInhibitor(connection, QCoreApplication::applicationName(), inhibitReason,
        ScreenSaverInhibitor::isSandboxed(), this);
    m_screenSaver->setInhibited(session.isRunning());
    // Applied once the turn of the event loop is over: a channel change
    // stops one stream and opens the next in one go, which is no reason to
    // let the screen saver back for a moment.
    auto* settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(0);
    connect(&session, &MediaSession::statusChanged, settle, qOverload<>(&QTimer::start));
    connect(settle, &QTimer::timeout, m_screenSaver,
        [this, &session] { m_screenSaver->setInhibited(session.isRunning()); });
}

DesktopIntegration::~DesktopIntegration() = default;
