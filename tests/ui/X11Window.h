#pragma once

#include <QString>

// Talks to another program's top-level window the way a window manager
// does, so tests can close the real program as its user would.
namespace X11Window {
// The id of the first top-level window whose title is exactly `title`, or 0.
unsigned long find(const QString& title);
// Sends the close request that a window's close button produces.
bool requestClose(unsigned long window);
}
