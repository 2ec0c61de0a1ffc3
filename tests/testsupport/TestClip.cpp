// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestClip.h"

#include <QDir>
#include <QProcess>

// Has ffmpeg generate a picture and a tone and pack them into clip.ts in the folder, blocking
// until it ends. The file name is fixed and -y overwrites, so a second clip in the same folder
// replaces the first. A filter's first option follows '=' and later ones ':', so "testsrc" becomes
// "testsrc=size=..." but "color=c=red" becomes "color=c=red:size=...".
QString makeTestClip(const QString& folder, int seconds, const QString& picture)
{
    const QString path = QDir(folder).filePath(QStringLiteral("clip.ts"));
    const QString duration = QString::number(seconds);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Small, and a key frame every second so that playing starts at once.
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            picture + (picture.contains(QLatin1Char('=')) ? QLatin1Char(':') : QLatin1Char('='))
                + QStringLiteral("size=320x240:rate=25:duration=") + duration,
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:duration=") + duration, QStringLiteral("-c:v"),
            QStringLiteral("mpeg2video"), QStringLiteral("-g"), QStringLiteral("25"), QStringLiteral("-b:v"),
            QStringLiteral("400k"), QStringLiteral("-c:a"), QStringLiteral("mp2"), QStringLiteral("-b:a"),
            QStringLiteral("64k"), QStringLiteral("-f"), QStringLiteral("mpegts"), path });
    // waitForFinished() is also false when ffmpeg could not be started, so a missing program gives
    // an empty path too.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit
        || ffmpeg.exitCode() != 0)
        return {};
    return path;
}
