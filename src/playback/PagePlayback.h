// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// What a player page asks its player object to play. No browser on Linux
// hosts those objects, so the pane reads the page itself: the Windows Media
// object names a playlist whose entries give the pictures around the stream;
// the RealPlayer and VLC objects name the stream directly.
struct PagePlayback
{
    enum class Player { None, Vlc, WindowsMedia, RealPlayer };

    Player player = Player::None;
    QByteArray address; // the stream, unescaped; empty: nothing to play
    QString connectingPicture; // shown while the stream opens; may be empty
    QString failedPicture; // shown when the stream fails or ends; may be empty
};

// One <entry> of an ASX playlist: its first reference, unescaped.
struct PlaylistEntry
{
    QByteArray href;
};

QList<PlaylistEntry> readAsxPlaylist(const QByteArray& text);

// Reads the first player object of a page. Relative names (the playlist, its
// pictures) are taken from baseDirectory, the folder the page is shown in.
PagePlayback readPagePlayback(const QByteArray& page, const QString& baseDirectory);

// Undoes the character references of an attribute value.
QByteArray unescapeAttribute(const QByteArray& value);
