// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>

// What public channel lists know of a stream beyond the sixteen fields of a
// channel line. Texts stay bytes, as every channel text does; each one has
// passed acceptedDetail() before it is kept anywhere.
struct ChannelDetails
{
    // The channel and feed the stream shows, as programme guides name them
    // ("BBCNews.uk@SD"). Streams with the same one are alternatives.
    QByteArray tvgId;
    QByteArray logo; // an http(s) address
    QByteArray languages; // three-letter codes (ISO 639-3), ";"-joined
    QByteArray quality; // "1080p", "720p HEVC"
    QByteArray labels; // "Not 24/7", "Geo-blocked", ";"-joined
    // The HTTP headers without which the stream's server refuses it.
    QByteArray userAgent;
    QByteArray referrer;
    QByteArray origin;

    enum Field { TvgId, Logo, Languages, Quality, Labels, UserAgent, Referrer, Origin, FieldCount };

    QByteArray& operator[](Field field) { return this->*Members[field]; }
    const QByteArray& operator[](Field field) const { return this->*Members[field]; }

    bool isEmpty() const;
    bool operator==(const ChannelDetails&) const = default;

private:
    static constexpr std::array<QByteArray ChannelDetails::*, FieldCount> Members {
        &ChannelDetails::tvgId,
        &ChannelDetails::logo,
        &ChannelDetails::languages,
        &ChannelDetails::quality,
        &ChannelDetails::labels,
        &ChannelDetails::userAgent,
        &ChannelDetails::referrer,
        &ChannelDetails::origin,
    };
};

// What some servers want to see before they hand out a stream; empty
// headers are not sent.
struct StreamHeaders
{
    QByteArray userAgent;
    QByteArray referrer;
    QByteArray origin;

    bool isEmpty() const { return userAgent.isEmpty() && referrer.isEmpty() && origin.isEmpty(); }
    bool operator==(const StreamHeaders&) const = default;
};

inline StreamHeaders headersOf(const ChannelDetails& details)
{
    return { details.userAgent, details.referrer, details.origin };
}

namespace Details {

// The longest value of each field that is kept; a longer one is no value any
// list means and is refused whole rather than cut.
inline constexpr std::array<qsizetype, ChannelDetails::FieldCount> MaxValueBytes {
    200, // tvg_id
    2048, // logo
    1024, // languages, by name as often as by code
    40, // quality
    200, // labels
    512, // user agent
    2048, // referrer
    256, // origin
};
// At most this many languages and labels: a parliament's channel speaks 28.
inline constexpr int MaxListItems = 32;

// The value as it is kept, or the empty text when it is refused: blanks at
// either end go, lists are ";"-joined without repeats, language names that
// the table knows become their codes, addresses must be http(s) with a host,
// header values visible ASCII. A value with a control byte, a value that is
// not UTF-8 or one over its size is refused.
QByteArray acceptedDetail(ChannelDetails::Field field, QByteArrayView value);
// Every field through acceptedDetail().
ChannelDetails acceptedDetails(const ChannelDetails& details);

// The current code of a language the table knows by this code ("fra" for
// "fre"), or the empty text.
QByteArrayView currentLanguageCode(QByteArrayView code);

// An http or https address with a host, no blanks or control bytes.
bool isWebAddress(QByteArrayView address);

// The languages for people: names where the table has them, "Spanish, English".
QByteArray languageNames(QByteArrayView languages);

// What the filter field finds a channel by: each language's code and name,
// the quality and each label, folded as the filter folds its text.
QList<QByteArray> filterWords(const ChannelDetails& details);

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
// The text without blanks (spaces and tabs) at either end.
QByteArrayView trimmed(QByteArrayView text);

// The items of a ";"-joined list.
QList<QByteArrayView> listItems(QByteArrayView list);

}
