// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The start page of the browser pane and the pictures it and the Windows
// Media playlist show. Their bytes are built into the program and written
// into the data directory where they are missing, so a user may edit or
// replace them; only an update rewrites the page, to show the new version.

// The page the browser pane opens at start.
inline constexpr char StartPageFileName[] = "start.html";

// The eight file names, in the order in which they are written.
QStringList startFileNames();

// The built-in bytes of one start file; empty for any other name. The start
// page frames a page of the maker's site.
QByteArray startFileBytes(const QString& name, const QByteArray& makerSiteUrl);

// The start page for a maker's site address. It is padded to the length the
// page has always had; an address too long for that gives a longer page.
QByteArray startPageBytes(const QByteArray& makerSiteUrl);
inline constexpr qsizetype StartPageSize = 1757;

// Writes each start file that has no entry of its name in the directory yet.
// Anything that cannot be written is skipped without a word: the program
// works without these files, only less prettily.
void writeStartFiles(const QString& directory, const QByteArray& makerSiteUrl);

// Replaces start.html whatever is there. Returns false when it could not.
bool rewriteStartPage(const QString& directory, const QByteArray& makerSiteUrl);
