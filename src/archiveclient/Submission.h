// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "catalogue/Channel.h"

#include <QByteArray>
#include <QList>

// The submission form as the user left it: texts as typed, the chosen
// entries of the three lists.
struct SubmissionForm
{
    enum Field : quint8 {
        Name = 1 << 0,
        Description = 1 << 1,
        Homepage = 1 << 2,
        StreamUrl = 1 << 3,
        Country = 1 << 4,
        Category = 1 << 5,
        MediaType = 1 << 6,
        Bitrate = 1 << 7,
    };

    QByteArray name;
    QByteArray description;
    QByteArray homepage;
    QByteArray streamUrl;
    QByteArray country; // text of the chosen entry, empty when none is chosen
    QByteArray category; // likewise
    int mediaTypeIndex = 0; // 0 "Media Player", anything else "Real Player"
    QByteArray bitrate;
    // In a correction, the fields (Field bits) that still show what the form
    // opened with. They keep the channel's own values, which the form cannot
    // always give back as they were: spaces around a name, the Winamp media
    // type.
    quint8 untouched = 0;
};

namespace Submission {

// The entries of the form's lists; the adult entries only with adult content on.
QList<QByteArray> categories(bool adultEnabled);
// "Unknown" (and the adult country) first, then the names the archive knows
// merged with moreNames (the catalogue's countries), sorted as the country
// selector sorts them. Names that differ only in letter case are one entry,
// spelt as the archive knows it.
QList<QByteArray> countries(bool adultEnabled, const QList<QByteArray>& moreNames = {});
inline constexpr char UnknownEntry[] = "Unknown";

// The entry of the media type list that a channel's media type selects.
int mediaTypeIndex(QByteArrayView mediaType);
QByteArray mediaTypeCode(int mediaTypeIndex);

// "Test channel" and the validation accept any stream address with "://".
bool isStreamUrl(QByteArrayView text);

// Reads the form: the four texts without surrounding spaces, the bitrate as
// its leading number, the media type as its code. "|" separates the fields
// of the channel file and a line feed its lines, so neither can be part of
// a value: both are dropped.
ChannelFields read(const SubmissionForm& form);
// A correction's values: the form's, but the channel's own where the user
// left a field untouched.
ChannelFields readCorrection(const SubmissionForm& form, const ChannelFields& original);
bool isValid(const ChannelFields& values);

// A channel's values as the form starts with them: what a correction is
// compared with to decide whether anything changed.
inline ChannelFields valuesOf(const Channel& channel)
{
    return channel;
}

// The form body, "name=" to "&comment=", every value encoded.
QByteArray body(const ChannelFields& values);
QByteArray correctionBody(const ChannelFields& values, QByteArrayView channelId);

// Writes the eight submitted fields into a channel; the rest stays.
inline void apply(const ChannelFields& values, Channel& channel)
{
    static_cast<ChannelFields&>(channel) = values;
}
// The id of a channel the user added: the archive does not know it yet.
inline constexpr const auto& CustomChannelId = LocalChannelId;
Channel newChannel(const ChannelFields& values);

inline constexpr char DuplicateTitle[] = "Warning!";
inline constexpr char DuplicateText[]
    = "A channel with the exact same stream URL exist, we don't want duplicates submitted!";

}
