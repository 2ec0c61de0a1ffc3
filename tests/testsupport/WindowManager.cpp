// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowManager.h"

#include "X11Window.h"

#include <QDeadlineTimer>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace {
constexpr int StartTimeoutMs = 20000;
constexpr int PollIntervalMs = 50;
}

WindowManager::~WindowManager()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate(); // openbox hands its windows back to the display and ends
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool WindowManager::start()
{
    if (X11Window::hasWindowManager())
        return true; // the display has one already (a developer's desktop)
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // It must not outlive a test that is killed.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    if (!m_process.waitForStarted())
        return false;
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (X11Window::hasWindowManager())
            return true;
        QThread::msleep(PollIntervalMs);
    }
    return false;
}
