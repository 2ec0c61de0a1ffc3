// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "catalogue/ChannelDetails.h"
#include "protocol/ArchiveProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <optional>

struct Channel;

// The kinds of flag a user can give a channel, in the order of the five
// counters of a channel line.
enum class FlagKind : quint8 { WorksFine, NotWorking, WrongInfo, Duplicate, Spam };
constexpr int FlagKindCount = ArchiveProtocol::FlagCount;

// The word the program posts for a flag ("worksfine", "notworking", ...).
std::optional<FlagKind> flagKindFromWord(QByteArrayView word);

// A channel as the archive holds it. Texts are bytes exactly as submitted or
// imported; the archive never converts character sets.
struct ArchiveChannel : ChannelFields
{
    qint64 id = 0;
    qint32 rating = 0;
    qint32 reserved = 0;
    std::array<qint64, FlagKindCount> flagCounts {};
    // What the channel line cannot hold; kept apart, served apart.
    ChannelDetails details;

    bool operator==(const ArchiveChannel&) const = default;
};

// The rating shown for a channel: the mean of its votes, rounded to the
// nearest whole number with halves away from zero; 0 without votes.
qint32 roundedMean(qint64 sum, qint64 count);

// One line of the channel file the program downloads, LF included.
void appendChannelLine(QByteArray* out, const ArchiveChannel& channel);
QByteArray channelLine(const ArchiveChannel& channel);

// Reads one line of a plain channel file (without its LF) the way the
// program reads it: missing fields are empty, numbers are read leniently.
// Texts are cleaned of the bytes that would break a channel file.
ArchiveChannel parseChannelLine(QByteArrayView line);

// The largest sizes, in bytes, of a channel's texts as the archive stores
// them. The program shows each in one list cell or one line of a form; the
// limits leave room for real stream addresses with long tokens and keep a
// single hostile field from freezing every client's list.
namespace FieldLimit {
inline constexpr qsizetype Name = 200;
inline constexpr qsizetype StreamUrl = 4096;
inline constexpr qsizetype MediaType = 16;
inline constexpr qsizetype Homepage = 1024;
inline constexpr qsizetype Country = 100;
inline constexpr qsizetype Category = 100;
inline constexpr qsizetype Comment = 500;
// The bitrate as typed into a form, before it is read as a number.
inline constexpr qsizetype BitrateText = 32;
}

// Whether every text of the channel fits its limit.
bool fitsFieldLimits(const ChannelFields& channel);
// The channel as the program holds it, counts clamped to what it reads; and
// a program's channel as the archive would store it (an id that is no
// archive number becomes 0, texts are cleaned).
Channel programChannel(const ArchiveChannel& channel);
ArchiveChannel archiveChannel(const Channel& channel);

// Removes every "|", CR, LF and NUL byte, then spaces at both ends. A stored
// text that kept one of them would split or end the line of every client's
// channel file.
QByteArray cleanText(QByteArrayView text);

// A decimal number of at most 18 digits and nothing else; 0 otherwise.
// Channel and correction ids must match exactly, unlike the lenient numbers
// of the channel file.
qint64 parseStrictId(QByteArrayView text);
