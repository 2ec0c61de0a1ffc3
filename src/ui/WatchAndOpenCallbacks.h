// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDesktopServices>
#include <QUrl>

#include <functional>

// What the windows are handed for the two things outside them that they
// start: playing a stream the user tries, and opening a page or mail link.

// Plays a stream in the player pane: the media type code ("mp", "rp", ...)
// and the address.
using WatchFunction = std::function<void(const QByteArray& mediaType, const QByteArray& address)>;

// Hands a web or mail address to the desktop's handler for it.
using UrlOpener = std::function<void(const QUrl& url)>;

// The opener of a desktop session.
inline void openWithDesktop(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}
