// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/ArchiveProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// One correction that a user sent for a channel, as the archive server lists
// it for its moderators.
struct Correction : ChannelFields
{
    qint32 id = 0;
    QByteArray channelId;
    qint32 rating = 0;

    bool operator==(const Correction&) const = default;
};

// The server's list of corrections: one per line, lines ended by LF, CR LF
// or a lone CR, eleven "|"-separated fields. Nothing is rejected: a short
// line gives empty texts and zeros, and a text that is no corrections list
// at all gives one correction per line of it.
QList<Correction> parseCorrections(QByteArrayView text);
