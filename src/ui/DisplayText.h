// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The one place where the program's 8-bit texts meet Qt's strings. Texts
// from files and servers are UTF-8 when they are valid UTF-8; older files
// written on Windows are read as Windows-1252 instead of showing
// replacement characters.
QString displayText(QByteArrayView bytes);

// The text of a place that shows one line, such as a cell of a list: at
// most MaxLineBytes of it, ended by "…" when there was more. A field of
// megabytes would otherwise be laid out again at every repaint, and no
// screen shows more of a line than this anyway.
inline constexpr qsizetype MaxLineBytes = 1000;
QString displayLine(QByteArrayView bytes);

// A tool tip that shows the text exactly as it is. Tool tips take anything
// that looks like markup as rich text, pictures of any size included.
QString plainToolTip(const QString& text);

// A time of a programme guide (seconds since 1970) as the clock shows it in
// the local time zone and the locale's short form, without seconds.
QString clockTimeText(qint64 secondsSinceEpoch);
// The start and the end of a programme, "10:00–11:00".
QString programmeTimesText(qint64 start, qint64 stop);

// Text the user typed, as the 8-bit text the program stores and sends.
QByteArray typedText(const QString& text);
