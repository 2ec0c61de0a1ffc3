// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>

// Openbox on the test display for as long as the object lives. Maximising,
// staying on top and handing the focus around are a window manager's work;
// without one, a test would only see what the program asked for.
class WindowManager
{
public:
    WindowManager() = default;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ~WindowManager();

    // True once openbox, or a window manager that ran before, manages the
    // display.
    bool start();

private:
    QProcess m_process;
};
