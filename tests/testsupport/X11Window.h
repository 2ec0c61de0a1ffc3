// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>

// Talks to another program's windows the way a window manager and the
// user's keyboard do, so tests can drive the real program from outside.
namespace X11Window {
// The id of the first window of process `pid` whose title is exactly
// `title`, or 0. Other programs' windows may carry the same title.
unsigned long find(const QString& title, qint64 pid);
// How many pop-up windows (menus, drop-down lists) of process `pid` are
// on the screen.
int popupCount(qint64 pid);
// The sizes of the pictures a window offers the desktop as its icon
// (_NET_WM_ICON), in the order it lists them.
QList<QSize> iconSizes(unsigned long window);
// The window's class, the name desktops match to a menu entry's
// StartupWMClass (the second part of WM_CLASS).
QString windowClass(unsigned long window);
// Sends the close request that a window's close button produces.
bool requestClose(unsigned long window);
// Gives `window` the keyboard focus, as a window manager does when a window
// is clicked or the dialog above it closes, and waits up to `timeoutMs` until
// it has it: a window not on the screen yet refuses the focus. Keys pressed
// afterwards reach the window after its focus-in, since the X server keeps
// their order.
bool focus(unsigned long window, int timeoutMs);
// Whether `window` has the keyboard focus now.
bool hasFocus(unsigned long window);
// Presses and releases the key with X keysym name `keyName` ("Return",
// "Tab", "F2", "Menu", "a") on the real keyboard device, with Shift held
// down when asked.
bool pressKey(const char* keyName, bool withShift = false);
// Types ASCII text key by key, with Shift where a character needs it.
bool typeText(QByteArrayView text);
// Clicks the left mouse button at a point of the screen.
bool click(QPoint at);

// The first window of any process titled exactly `title`, or 0: libVLC's
// own windows carry no process id.
unsigned long findAny(const QString& title);
// Where `window`'s inside (without the window manager's frame) lies on the
// screen; empty when the window is gone.
QRect geometry(unsigned long window);

// Whether a window manager runs on the display.
bool hasWindowManager();
// Whether the window manager shows `window`: requests about its state go
// unheard before it does.
bool isManaged(unsigned long window);
// Asks the window manager to maximise `window` or to give it back its
// size, as the buttons of its title bar do.
bool setMaximized(unsigned long window, bool maximized);
// The window manager's record of `window`'s state.
bool isMaximized(unsigned long window);
bool staysOnTop(unsigned long window);
}
