// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ArchiveChannel.h"

#include <QString>

#include <array>
#include <optional>

// The details a submission gives: each one it names takes the place of the
// channel's (an empty one removes it); the others stay as they are.
struct GivenDetails
{
    std::array<std::optional<QByteArray>, ChannelDetails::FieldCount> values;

    bool isEmpty() const;
    ChannelDetails appliedTo(ChannelDetails details) const;
    bool operator==(const GivenDetails&) const = default;
};

// A new channel or a correction of a channel, sent by a user and waiting for
// a moderator.
struct ChannelSubmission
{
    qint64 id = 0;
    qint64 channelId = 0; // the corrected channel; 0 for a new channel
    ChannelFields fields;
    GivenDetails details;
    qint64 rating = 0; // the sum of the users' recommendations (+1) and spam marks (-1)
    QString address;

    bool isCorrection() const { return channelId != 0; }
};

// One line of the corrections list of a channel, LF included: id, channel,
// name, stream, bitrate, media type, homepage, country, category, comment,
// rating.
QByteArray correctionLine(const ChannelSubmission& submission);
