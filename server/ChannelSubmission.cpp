// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelSubmission.h"

// Writes a submission as one line of fields parted by '|', and lays the details a submission gives
// over those a channel already has.
QByteArray correctionLine(const ChannelSubmission& s)
{
    QByteArray line;
    const auto field = [&line](const QByteArray& text) {
        line += text;
        line += '|';
    };
    const auto number = [&field](qint64 value) { field(QByteArray::number(value)); };
    number(s.id);
    number(s.channelId);
    s.fields.forEach([&field](ArchiveProtocol::ChannelField, const QByteArray& text) { field(text); },
        [&number](ArchiveProtocol::ChannelField, qint32 value) { number(value); });
    number(s.rating);
    // Each field was ended with '|', so the one after the rating becomes the line's LF.
    line.back() = '\n';
    return line;
}

bool GivenDetails::isEmpty() const
{
    // An empty text still counts as given, because it removes the channel's detail; only unset
    // values leave nothing to do.
    for (const std::optional<QByteArray>& value : values) {
        if (value)
            return false;
    }
    return true;
}

ChannelDetails GivenDetails::appliedTo(ChannelDetails details) const
{
    for (int field = 0; field < ChannelDetails::FieldCount; ++field) {
        if (const std::optional<QByteArray>& value = values[size_t(field)])
            details[ChannelDetails::Field(field)] = *value;
    }
    return details;
}
