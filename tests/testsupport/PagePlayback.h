// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playback/PlayRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What a player page asks its player object to play, read back from the
// page as a browser with the players' plug-ins would: the Windows Media
// object names a playlist whose entries give the pictures around the
// stream; the RealPlayer and VLC objects name the stream directly. The
// program hands the pane a typed request instead; the tests hold the page
// and the playlist to it, so that the document and what plays agree.
struct PagePlayback
{
    PlayerKind player = PlayerKind::None; // never Winamp: its page is empty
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
