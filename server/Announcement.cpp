// SPDX-License-Identifier: GPL-3.0-or-later
#include "Announcement.h"

#include <QCryptographicHash>

Announcement Announcement::of(
    const QByteArray& version, const QByteArray& program, const QByteArray& signature)
{
    Announcement a;
    a.version = version;
    a.md5 = QCryptographicHash::hash(program, QCryptographicHash::Md5).toHex();
    // The program fills its progress bar at (bytes received / 1000), so the
    // rounded-down size is the value at which the bar is full.
    a.sizeKb = program.size() / 1000;
    a.program = program;
    a.signature = signature;
    return a;
}
