// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

// The window system the program asks Qt for, before the application
// starts. Where a Wayland session also runs XWayland (GNOME and KDE do),
// the program runs as an X11 client: libVLC 3 can then draw into a window
// of the pane with its own video output, which converts and scales the
// pictures on the graphics card and shows hardware-decoded ones without
// copying them back. A native Wayland client can only be handed decoded
// frames, which the CPU converts, copies and scales. Without XWayland, or
// when the user chose a platform (QT_QPA_PLATFORM, -platform), Qt decides.
//
// Empty: leave it to Qt; otherwise the value for QT_QPA_PLATFORM.
QByteArray requestedPlatform(const QProcessEnvironment& environment, const QStringList& arguments);
