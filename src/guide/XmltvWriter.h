// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GuideFormat.h"

#include <QByteArray>
#include <QByteArrayView>

// Writes schedules as an XMLTV guide, for players that read guides of
// their own: the head, one <channel> per channel, then each schedule's
// programmes. The caller hands over the pieces in that order and takes the
// text as it grows.
class XmltvWriter
{
public:
    static QByteArray head();
    static QByteArray tail();
    static void appendChannel(
        QByteArray* out, QByteArrayView id, QByteArrayView displayName, QByteArrayView icon);
    static void appendProgrammes(QByteArray* out, QByteArrayView channelId, const GuideSchedule& schedule);
};
