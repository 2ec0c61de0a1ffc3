// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Channel.h"
#include "ChannelDetails.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>
#include <utility>

// Extended M3U, the format in which other players and TV boxes exchange
// channel lists:
//
//   #EXTM3U
//   #EXTINF:-1 tvg-id="42" group-title="News" tvg-country="Germany",Channel name
//   https://example.org/live/stream.m3u8
//
// Playlists come from anywhere, so the reader trusts nothing: an entry that
// cannot become a channel is skipped and counted with its reason, and what
// it hands out is fit for a channel line (no control bytes, no "|"). An
// entry line that is not UTF-8 is taken as Windows-1252 (a superset of
// Latin-1), what older lists were written in.
//
// Streams whose servers want HTTP headers carry them the ways VLC and Kodi
// read them: "#EXTVLCOPT:http-user-agent=..." and "#EXTVLCOPT:
// http-referrer=..." lines before the address, or "|User-Agent=...&
// Referer=..." after it; TiviMate's "#EXTHTTP:{...}" is read as well.
namespace M3u {

// A longer line is no channel anyone wrote by hand or by tool; it is skipped
// without being looked at.
inline constexpr qsizetype MaxLineBytes = 64 * 1024;
// More channels than any catalogue holds; the rest of a larger file is skipped.
inline constexpr qsizetype MaxEntries = 300'000;
// The largest playlist file or download that is read at all.
inline constexpr qsizetype MaxPlaylistBytes = 100 * 1024 * 1024;

using Attributes = QList<std::pair<QByteArray, QByteArray>>;

struct Entry
{
    QByteArray name;
    QByteArray address;
    Attributes attributes; // keys in lower case, in the order of the line
    qsizetype line = 0; // the line of the address, counted from 1
    // tvg-id, tvg-logo, tvg-language, the program's own quality and labels
    // and the stream's headers, each accepted by Details::acceptedDetail().
    ChannelDetails details;

    // The value of the first attribute of that key, or the empty text.
    QByteArray attribute(QByteArrayView key) const;
};

// Why an entry was left out. The order is that of the reports.
enum class Skip {
    LineTooLong,
    NotUtf8,
    NoName,
    NoAddress,
    UnsupportedAddress,
    TooManyChannels,
};
inline constexpr int SkipCount = 6;

struct SkippedEntries
{
    qsizetype count = 0;
    qsizetype firstLine = 0; // counted from 1
};

struct ReadResult
{
    // Empty: no bytes, or only blank lines. NotAPlaylist: the first line is
    // neither the #EXTM3U header, nor an entry, nor a stream address; what
    // a web server sends in place of a playlist, an HTML page, is one.
    enum class Error { None, Empty, NotAPlaylist };

    Error error = Error::None;
    QList<Entry> entries;
    // The programme guide the header names (x-tvg-url, or url-tvg), when it
    // is an http or https address; the first of several.
    QByteArray guideAddress;
    std::array<SkippedEntries, SkipCount> skipped {};

    const SkippedEntries& skippedFor(Skip reason) const { return skipped[size_t(reason)]; }
    qsizetype skippedTotal() const;
};

ReadResult read(QByteArrayView bytes);

// Only addresses a player can stream from over the network: http, https,
// rtsp, rtmp, rtmps, mms, mmsh, udp, rtp and srt, with something after
// "://", no blanks or control bytes. Never a local file, data or a script.
bool isAcceptedStreamAddress(QByteArrayView address);

// The header line that starts every playlist written, LF included.
QByteArray header();
// One entry: its #EXTINF line, an #EXTVLCOPT line per header, and its
// address line, which must be an accepted stream address. Attribute values
// lose their double quotes, which would end them early.
void appendEntry(QByteArray* out, QByteArrayView name, QByteArrayView address, const Attributes& attributes,
    const StreamHeaders& headers = {});

// A channel as an entry: tvg-id (the guides' id from its details, else the
// archive's number of the channel), tvg-logo, tvg-language (by name),
// group-title for its category, tvg-country, its headers, and the
// program's own fields (media type, bitrate, homepage, comment, quality,
// labels) so that a channel comes back whole. withCounts adds the rating
// and the five flag counts. A channel whose address is not an accepted
// stream address is left out (false).
bool appendChannel(
    QByteArray* out, const Channel& channel, bool withCounts, const ChannelDetails& details = {});

// An entry over a channel the catalogue already holds: the name and the
// address always, every other field only where the entry gives it (a
// foreign list knows nothing of homepages), a missing country becomes
// defaultCountry when that is given.
void applyEntry(Channel* channel, const Entry& entry, QByteArrayView defaultCountry = {});

// An entry as a channel without an id: the group becomes the category, a
// missing country is defaultCountry, a missing media type is "mp" (which
// every stream address plays with).
Channel channelFromEntry(const Entry& entry, QByteArrayView defaultCountry = {});

// The program's spelling of a playlist group that names one of its
// categories, also in other words that other lists use ("Kids" for
// "Children"); an unknown group stays as it is, no group is "Unknown".
QByteArray categoryForGroup(QByteArrayView group);

}
