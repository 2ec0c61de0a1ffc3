// SPDX-License-Identifier: GPL-3.0-or-later
#include "Weston.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace {
// Runs a headless weston as a child process with a runtime folder and socket of its own, so that
// tests can show windows and capture them apart from the user's desktop. start() comes first: it
// sets the socket name and, with XWayland, finds the display, and environment() passes both on to
// client programs. screenshot() runs its capture program in that same environment. The destructor
// calls stop(), so the compositor ends with the object.
constexpr int StartTimeoutMs = 20000;
constexpr int ScreenshotTimeoutMs = 20000;
}

Weston::~Weston()
{
    stop();
}

bool Weston::start(bool withXWayland)
{
    if (!m_runtime.isValid())
        return false;
    // The runtime folder holds the sockets; it must be the user's alone.
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_socket = QStringLiteral("telvoran-test-%1").arg(QCoreApplication::applicationPid());
    const QString log = QDir(m_runtime.path()).filePath(QStringLiteral("weston.log"));
    QStringList arguments { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
        QStringLiteral("--width=%1").arg(Width), QStringLiteral("--height=%1").arg(Height),
        QStringLiteral("--socket=") + m_socket,
        // The screenshooter is a debugging protocol of weston's.
        QStringLiteral("--debug"), QStringLiteral("--idle-time=0"), QStringLiteral("--log=") + log };
    if (withXWayland)
        arguments << QStringLiteral("--xwayland");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // Keeps weston and what it starts from connecting to the user's own displays.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child before weston is loaded. The kernel then kills weston when the thread that
    // started it ends, so a crashed test leaves no compositor behind; that thread must outlive the
    // use of weston.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_process.start(QStringLiteral("weston"), arguments);
    if (!m_process.waitForStarted())
        return false;
    const QString socketPath = QDir(m_runtime.path()).filePath(m_socket);
    // A started process is not yet ready for clients; the socket file appearing is the sign. If
    // weston exits early, the condition stays false and the wait runs to its limit.
    const bool up = QTest::qWaitFor(
        [&] { return m_process.state() == QProcess::Running && QFile::exists(socketPath); }, StartTimeoutMs);
    if (!up)
        return false;
    if (!withXWayland)
        return true;
    // XWayland starts when its first client connects; weston names the
    // display it listens on in its log.
    static const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
    return QTest::qWaitFor(
        [&] {
            // Weston is still writing the log, so each poll reads it again from the start. A line
            // ending in "display :1" sets m_xDisplay to ":1".
            QFile file(log);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(file.readAll()));
            m_xDisplay = match.hasMatch() ? match.captured(1) : QString();
            return !m_xDisplay.isEmpty();
        },
        StartTimeoutMs);
}

void Weston::stop()
{
    // Makes a second call harmless, as when a test stops weston before the destructor does.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // Weston gets five seconds to end by itself before it is killed; the second wait collects the
    // killed process.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QProcessEnvironment Weston::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    // As a Wayland desktop announces itself to its programs.
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    // An inherited value would override the choice a Qt program makes from the session variables.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Without XWayland, an inherited DISPLAY would lead programs to the user's X server.
    if (m_xDisplay.isEmpty())
        environment.remove(QStringLiteral("DISPLAY"));
    else
        environment.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    return environment;
}

QImage Weston::screenshot() const
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return {};
    QProcess shooter;
    shooter.setProcessEnvironment(environment());
    // The picture is saved in the working directory; in a fresh folder, the PNG found there is
    // this shot.
    shooter.setWorkingDirectory(folder.path());
    shooter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(ScreenshotTimeoutMs) || shooter.exitCode() != 0)
        return {};
    // It names its file by the time: wayland-screenshot-<date>_<time>.png.
    const QStringList shots = QDir(folder.path()).entryList({ QStringLiteral("*.png") }, QDir::Files);
    if (shots.isEmpty())
        return {};
    // The image is loaded into memory here, before the folder is removed on return. RGB32 has no
    // alpha, so colours compare directly.
    return QImage(QDir(folder.path()).filePath(shots.first())).convertToFormat(QImage::Format_RGB32);
}
