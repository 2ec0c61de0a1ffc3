#pragma once

#include <QByteArray>

class Clock;

// Which player object a watched address gets, in the order the program
// tries them: Winamp for NSV streams when the user asked for it, then the
// VLC plug-in when chosen, then Windows Media or RealPlayer by media type.
enum class PlayerKind { None, Winamp, Vlc, WindowsMedia, RealPlayer };

// Replaces #YYYY, #YY, #MM and #DD by today's date (local time), but only in
// addresses that contain a "#" at all.
QByteArray expandDatePlaceholders(const QByteArray& address, const Clock& clock);

// The text after the last "." when no "/" or "\" follows it, cut before a
// double quote; empty when there is none. Case is kept.
QByteArray addressExtension(const QByteArray& address);

// Makes a text safe inside a quoted attribute value, single or double quoted.
QByteArray escapeAttribute(const QByteArray& text);

PlayerKind choosePlayer(bool useWinamp, bool useVlc, const QByteArray& mediaType, const QByteArray& address);

// The whole player page, one line: the black body with the object of the
// chosen player. Winamp and None give the empty black page.
QByteArray buildPlayerPage(PlayerKind player, const QByteArray& address, bool adult, int wmpVersion);

// playlist.asx for a Windows Media stream: the connecting picture, the
// stream, then the connection-failed picture.
QByteArray playlistText(const QByteArray& address);

inline constexpr char PlaylistFileName[] = "playlist.asx";
inline constexpr char ConnectingPictureName[] = "connecting.gif";
inline constexpr char FailedPictureName[] = "connecting_failed.gif";
