// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveChannel.h"

#include "ByteSplit.h"
#include "catalogue/Channel.h"
#include "core/LenientNumber.h"

#include <QList>

#include <algorithm>
#include <limits>

using ArchiveProtocol::ChannelField;
namespace ChannelLine = ArchiveProtocol::ChannelLine;

namespace {
// The program reads every number into 32 bits; a count beyond that is
// written as the largest value it can hold rather than wrapping to a
// negative one.
qint32 clamped(qint64 value)
{
    return qint32(
        std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}
}

// The place of the word in FlagWords is taken as the FlagKind, so both must stay in the same
// order: the word at index 2 gives WrongInfo. An unknown word gives no value.
std::optional<FlagKind> flagKindFromWord(QByteArrayView word)
{
    const auto& words = ArchiveProtocol::FlagWords;
    const auto found
        = std::find_if(words.begin(), words.end(), [word](const char* known) { return word == known; });
    if (found == words.end())
        return std::nullopt;
    return FlagKind(found - words.begin());
}

qint32 roundedMean(qint64 sum, qint64 count)
{
    if (count <= 0)
        return 0;
    // Rounds in whole numbers by adding half the divisor, with everything doubled so that the half
    // is exact. It works on the magnitude because integer division cuts towards zero: a sum of 7
    // from 2 votes gives (14 + 2) / 4 = 4, and -7 gives -4.
    const qint64 magnitude = (2 * (sum < 0 ? -sum : sum) + count) / (2 * count);
    return clamped(sum < 0 ? -magnitude : magnitude);
}

void appendChannelLine(QByteArray* out, const ArchiveChannel& c)
{
    const auto field = [out](QByteArrayView text) {
        out->append(text);
        out->append('|');
    };
    const auto number = [&field](qint64 value) { field(QByteArray::number(clamped(value))); };
    number(c.id);
    c.forEach([&field](ChannelField, const QByteArray& text) { field(text); },
        [&number](ChannelField, qint32 value) { number(value); });
    number(c.rating);
    number(c.reserved);
    for (qint64 count : c.flagCounts)
        number(count);
    // Each field was closed with a "|", so the last byte is one too many and becomes the line end.
    // Lines already in out are not touched.
    out->back() = '\n';
}

QByteArray channelLine(const ArchiveChannel& channel)
{
    QByteArray line;
    appendChannelLine(&line, channel);
    return line;
}

ArchiveChannel parseChannelLine(QByteArrayView line)
{
    const QList<QByteArrayView> fields = splitBytes(line, '|');
    const auto text
        = [&fields](int index) { return index < fields.size() ? fields[index] : QByteArrayView(); };
    const auto number = [&text](int index) { return parseLenientInt(text(index)); };
    using ArchiveProtocol::channelLinePlace;
    ArchiveChannel c;
    // Assigns only the ChannelFields part; the id, rating, reserved number and counters follow
    // below, and details stays empty because a line has no place for it.
    static_cast<ChannelFields&>(c) = ChannelFields::read(
        [&text](ChannelField field) { return cleanText(text(channelLinePlace(field))); },
        [&number](ChannelField field) { return number(channelLinePlace(field)); });
    c.id = number(ChannelLine::Id);
    c.rating = number(ChannelLine::Rating);
    c.reserved = number(ChannelLine::Reserved);
    for (int i = 0; i < FlagKindCount; ++i)
        c.flagCounts[size_t(i)] = number(ChannelLine::FirstCounter + i);
    return c;
}

bool fitsFieldLimits(const ChannelFields& c)
{
    return c.name.size() <= FieldLimit::Name && c.streamUrl.size() <= FieldLimit::StreamUrl
        && c.mediaType.size() <= FieldLimit::MediaType && c.homepage.size() <= FieldLimit::Homepage
        && c.country.size() <= FieldLimit::Country && c.category.size() <= FieldLimit::Category
        && c.comment.size() <= FieldLimit::Comment;
}

Channel programChannel(const ArchiveChannel& c)
{
    Channel channel;
    static_cast<ChannelFields&>(channel) = c;
    channel.id = QByteArray::number(c.id);
    channel.rating = c.rating;
    channel.reserved = c.reserved;
    // Clamped before computeFlagState() runs, so the state agrees with the counters the program
    // sees.
    for (size_t i = 0; i < c.flagCounts.size(); ++i)
        channel.counters[i] = clamped(c.flagCounts[i]);
    channel.flagState = computeFlagState(channel.counters);
    return channel;
}

ArchiveChannel archiveChannel(const Channel& channel)
{
    ArchiveChannel c;
    static_cast<ChannelFields&>(c) = channel;
    c.changeTexts([](QByteArray& text) { text = cleanText(text); });
    // The program holds the id as text; what parseStrictId() cannot read becomes 0.
    c.id = parseStrictId(channel.id);
    c.rating = channel.rating;
    c.reserved = channel.reserved;
    for (size_t i = 0; i < c.flagCounts.size(); ++i)
        c.flagCounts[i] = channel.counters[i];
    return c;
}

QByteArray cleanText(QByteArrayView text)
{
    QByteArray cleaned;
    cleaned.reserve(text.size());
    for (char c : text) {
        if (c != '|' && c != '\r' && c != '\n' && c != '\0')
            cleaned.append(c);
    }
    qsizetype begin = 0;
    qsizetype end = cleaned.size();
    // Trimming comes after the removal, which may bring spaces to an end: "News |" first becomes
    // "News " and then "News".
    while (begin < end && cleaned.at(begin) == ' ')
        ++begin;
    while (end > begin && cleaned.at(end - 1) == ' ')
        --end;
    return cleaned.mid(begin, end - begin);
}

qint64 parseStrictId(QByteArrayView text)
{
    // 18 digits stay below 10 to the power of 18, while a qint64 holds about 9 times that, so the
    // sum below cannot overflow. Leading zeros are accepted: "007" is 7.
    if (text.isEmpty() || text.size() > 18)
        return 0;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}
