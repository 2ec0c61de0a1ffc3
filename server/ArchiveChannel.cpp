#include "ArchiveChannel.h"

#include "ByteSplit.h"
#include "archive/ArchiveRequests.h"
#include "catalogue/Channel.h"
#include "core/LenientNumber.h"

#include <QList>

#include <algorithm>
#include <limits>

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

// The words are the program's own, so that the two never disagree; the
// counters come in the same order.
std::optional<FlagKind> flagKindFromWord(QByteArrayView word)
{
    static_assert(CounterFlagStates.size() == FlagKindCount);
    for (size_t i = 0; i < CounterFlagStates.size(); ++i) {
        if (word == ArchiveRequests::flagWord(CounterFlagStates[i]).value())
            return FlagKind(i);
    }
    return std::nullopt;
}

qint32 roundedMean(qint64 sum, qint64 count)
{
    if (count <= 0)
        return 0;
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
    field(c.name);
    field(c.streamUrl);
    number(c.bitrate);
    field(c.mediaType);
    field(c.homepage);
    field(c.country);
    field(c.category);
    field(c.comment);
    number(c.rating);
    number(c.reserved);
    for (qint64 count : c.flagCounts)
        number(count);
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
    ArchiveChannel c;
    c.id = number(0);
    c.name = cleanText(text(1));
    c.streamUrl = cleanText(text(2));
    c.bitrate = number(3);
    c.mediaType = cleanText(text(4));
    c.homepage = cleanText(text(5));
    c.country = cleanText(text(6));
    c.category = cleanText(text(7));
    c.comment = cleanText(text(8));
    c.rating = number(9);
    c.reserved = number(10);
    for (int i = 0; i < FlagKindCount; ++i)
        c.flagCounts[size_t(i)] = number(11 + i);
    return c;
}

bool fitsFieldLimits(const ArchiveChannel& c)
{
    return c.name.size() <= FieldLimit::Name && c.streamUrl.size() <= FieldLimit::StreamUrl
        && c.mediaType.size() <= FieldLimit::MediaType && c.homepage.size() <= FieldLimit::Homepage
        && c.country.size() <= FieldLimit::Country && c.category.size() <= FieldLimit::Category
        && c.comment.size() <= FieldLimit::Comment;
}

Channel programChannel(const ArchiveChannel& c)
{
    Channel channel;
    channel.id = QByteArray::number(c.id);
    channel.name = c.name;
    channel.streamUrl = c.streamUrl;
    channel.bitrate = c.bitrate;
    channel.mediaType = c.mediaType;
    channel.homepage = c.homepage;
    channel.country = c.country;
    channel.category = c.category;
    channel.comment = c.comment;
    channel.rating = c.rating;
    channel.reserved = c.reserved;
    for (size_t i = 0; i < c.flagCounts.size(); ++i)
        channel.counters[i] = clamped(c.flagCounts[i]);
    channel.flagState = computeFlagState(channel.counters);
    return channel;
}

ArchiveChannel archiveChannel(const Channel& channel)
{
    ArchiveChannel c;
    c.id = parseStrictId(channel.id);
    c.name = cleanText(channel.name);
    c.streamUrl = cleanText(channel.streamUrl);
    c.bitrate = channel.bitrate;
    c.mediaType = cleanText(channel.mediaType);
    c.homepage = cleanText(channel.homepage);
    c.country = cleanText(channel.country);
    c.category = cleanText(channel.category);
    c.comment = cleanText(channel.comment);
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
    while (begin < end && cleaned.at(begin) == ' ')
        ++begin;
    while (end > begin && cleaned.at(end - 1) == ' ')
        --end;
    return cleaned.mid(begin, end - begin);
}

qint64 parseStrictId(QByteArrayView text)
{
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
