// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Writes a short MPEG transport stream (moving colour bars and a tone) with
// ffmpeg into the folder and returns its path; empty when ffmpeg failed.
// `picture` names another of ffmpeg's generated pictures, with its options
// ("color=c=0xC03080" for one colour that is easy to find on the screen).
QString makeTestClip(
    const QString& folder, int seconds = 20, const QString& picture = QStringLiteral("testsrc"));
