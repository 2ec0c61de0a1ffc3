#pragma once

#include <QString>
#include <QtGlobal>

// Talks to another program's top-level window the way a window manager
// does, so tests can close the real program as its user would.
namespace X11Window {
// The id of the first window of process `pid` whose title is exactly
// `title`, or 0. Other programs' windows may carry the same title.
unsigned long find(const QString& title, qint64 pid);
// Sends the close request that a window's close button produces.
bool requestClose(unsigned long window);
}
