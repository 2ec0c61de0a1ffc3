#pragma once

#include <QString>

// Writes a short MPEG transport stream (moving colour bars and a tone) with
// ffmpeg into the folder and returns its path; empty when ffmpeg failed.
QString makeTestClip(const QString& folder, int seconds = 20);
