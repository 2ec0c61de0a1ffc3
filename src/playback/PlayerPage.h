// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PlayRequest.h"

#include <QByteArray>

class Clock;

// Replaces #YYYY, #YY, #MM and #DD by today's date (local time), but only in
// addresses that contain a "#" at all.
QByteArray expandDatePlaceholders(const QByteArray& address, const Clock& clock);

// The text after the last "." when no "/" or "\" follows it, cut before a
// double quote; empty when there is none. Case is kept.
QByteArray addressExtension(const QByteArray& address);

PlayerKind choosePlayer(bool useWinamp, bool useVlc, const QByteArray& mediaType, const QByteArray& address);

// The whole player page, one line: the black body with the object of the
// chosen player. Winamp and None give the empty black page.
QByteArray buildPlayerPage(PlayerKind player, const QByteArray& address, bool adult, int wmpVersion);

// playlist.asx for a Windows Media stream: the connecting picture, the
// stream, then the connection-failed picture.
QByteArray playlistText(const QByteArray& address);

// The players' object classes as pages name them.
inline constexpr char VlcClassId[] = "clsid:9BE31822-FDAD-461B-AD51-BE1D1C159921";
inline constexpr char RealPlayerClassId[] = "clsid:CFCDAA03-8BE4-11cf-B84B-0020AFBBCCFA";
// By the WMPVersion setting: 7 and newer, 6.4, older.
inline constexpr const char* WindowsMediaClassIds[] = {
    "clsid:6BF52A52-394A-11d3-B153-00C04F79FAA6",
    "clsid:22D6F312-B0F6-11D0-94AB-0080C74C7E95",
    "clsid:05589FA1-C356-11CE-BF01-00AA0055595A",
};
inline constexpr char OleObjectType[] = "application/x-oleobject";

inline constexpr char PlaylistFileName[] = "playlist.asx";
inline constexpr char ConnectingPictureName[] = "connecting.gif";
inline constexpr char FailedPictureName[] = "connecting_failed.gif";
