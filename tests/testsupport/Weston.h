// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A Wayland desktop of its own for a test: Debian's weston on its headless
// backend, drawn by the pixman renderer, optionally with XWayland, as GNOME
// and KDE run it, with weston's own desktop shell: a panel along the top
// and windows that can be maximised below it.
class Weston
{
public:
    static constexpr int Width = 1024;
    static constexpr int Height = 768;

    ~Weston();

    // False when weston is missing or did not come up.
    bool start(bool withXWayland);
    void stop();

    // The session a program of that desktop starts in: WAYLAND_DISPLAY, and
    // DISPLAY only when XWayland runs.
    QProcessEnvironment environment() const;
    // XWayland's display (":1"), empty without XWayland.
    QString xDisplay() const { return m_xDisplay; }
    // weston's process, whose XWayland is a child of it.
    qint64 processId() const { return m_process.processId(); }

    // What the output shows now, through weston's screenshooter; a null
    // image when it could not be taken.
    QImage screenshot() const;

private:
    QTemporaryDir m_runtime;
    QProcess m_process;
    QString m_socket;
    QString m_xDisplay;
};
