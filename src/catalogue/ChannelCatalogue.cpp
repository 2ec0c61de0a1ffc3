#include "ChannelCatalogue.h"

#include "core/LenientNumber.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace {
constexpr int FieldCount = ChannelFieldCount;
constexpr int CountryField = 6; // zero-based position of the country in a line

std::string_view toStd(QByteArrayView view)
{
    return std::string_view(view.data(), size_t(view.size()));
}

void appendNumber(QByteArray& out, qint32 value)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}
}

void ChannelCatalogue::clear()
{
    m_store.clear();
    m_records.clear();
    m_countryTexts.clear();
    m_countryLookup.clear();
    m_countryNames.clear();
    m_idLookup.clear();
    m_idLookupValid = false;
}

void ChannelCatalogue::load(QByteArray plainText, bool adultEnabled)
{
    clear();
    // Zero bytes never belong to a channel line; dropping them before the
    // split lets every text stay a plain slice of the store.
    if (std::memchr(plainText.constData(), 0, size_t(plainText.size()))) {
        char* begin = plainText.data();
        plainText.truncate(std::remove(begin, begin + plainText.size(), '\0') - begin);
    }
    // A last line without its line end is incomplete and not loaded.
    plainText.truncate(plainText.lastIndexOf('\n') + 1);
    if (plainText.size() > qsizetype(std::numeric_limits<quint32>::max()))
        return;
    m_store = std::move(plainText);
    m_records.reserve(size_t(m_store.size() / 120 + 1));

    const char* p = m_store.constData();
    const char* const end = p + m_store.size();
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        parseLine(p, lineEnd - p, adultEnabled);
        p = lineEnd + 1;
    }
    m_records.shrink_to_fit();

    m_countryNames.reserve(qsizetype(m_countryTexts.size()));
    for (const QByteArray& name : m_countryTexts)
        m_countryNames.append(name);
    // Qt folds the letter case of byte texts in ASCII only.
    std::sort(m_countryNames.begin(), m_countryNames.end(),
        [](const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

void ChannelCatalogue::parseLine(const char* line, qsizetype length, bool adultEnabled)
{
    // Field k runs up to the k-th "|" or the end of the line; fields past the
    // sixteenth are ignored and missing ones are empty.
    std::array<QByteArrayView, FieldCount> fields;
    const char* p = line;
    const char* const end = line + length;
    for (int k = 0; k < FieldCount && p <= end; ++k) {
        const char* bar = static_cast<const char*>(std::memchr(p, '|', size_t(end - p)));
        const char* fieldEnd = bar ? bar : end;
        fields[size_t(k)] = QByteArrayView(p, fieldEnd - p);
        p = bar ? bar + 1 : end + 1;
    }
    if (!adultEnabled && fields[CountryField] == adultCountryName())
        return;

    const auto span = [this](QByteArrayView field) {
        return Span { quint32(field.data() ? field.data() - m_store.constData() : 0), quint32(field.size()) };
    };
    Record record;
    record.texts[Id] = span(fields[0]);
    record.texts[Name] = span(fields[1]);
    record.texts[StreamUrl] = span(fields[2]);
    record.bitrate = parseLenientInt(fields[3]);
    record.texts[MediaType] = span(fields[4]);
    record.texts[Homepage] = span(fields[5]);
    record.country = internCountry(fields[CountryField]);
    record.texts[Category] = span(fields[7]);
    record.texts[Comment] = span(fields[8]);
    record.rating = parseLenientInt(fields[9]);
    record.reserved = parseLenientInt(fields[10]);
    record.numericId = parseLenientInt(fields[0]);
    record.flagState = computeFlagState(parseLenientInt(fields[11]), parseLenientInt(fields[12]),
        parseLenientInt(fields[13]), parseLenientInt(fields[14]), parseLenientInt(fields[15]));
    m_records.push_back(record);
}

quint32 ChannelCatalogue::internCountry(QByteArrayView country)
{
    // Channel files are grouped by country, so the last country usually matches.
    if (!m_records.empty() && m_countryTexts[m_records.back().country] == country)
        return m_records.back().country;
    const auto found = m_countryLookup.find(toStd(country));
    if (found != m_countryLookup.end())
        return found->second;
    const auto key = quint32(m_countryTexts.size());
    m_countryTexts.push_back(country.toByteArray());
    m_countryLookup.emplace(toStd(m_countryTexts.back()), key);
    return key;
}

qint64 ChannelCatalogue::countryKeyOf(QByteArrayView country) const
{
    const auto found = m_countryLookup.find(toStd(country));
    return found == m_countryLookup.end() ? -1 : qint64(found->second);
}

Channel ChannelCatalogue::channel(qsizetype index) const
{
    const Record& record = m_records[size_t(index)];
    Channel channel;
    channel.flagState = record.flagState;
    channel.id = text(index, Id).toByteArray();
    channel.name = text(index, Name).toByteArray();
    channel.streamUrl = text(index, StreamUrl).toByteArray();
    channel.bitrate = record.bitrate;
    channel.mediaType = text(index, MediaType).toByteArray();
    channel.homepage = text(index, Homepage).toByteArray();
    channel.country = m_countryTexts[record.country];
    channel.category = text(index, Category).toByteArray();
    channel.comment = text(index, Comment).toByteArray();
    channel.rating = record.rating;
    channel.reserved = record.reserved;
    channel.counters = oneHotCounters(record.flagState);
    return channel;
}

ChannelCatalogue::Span ChannelCatalogue::storeText(const QByteArray& text)
{
    const Span span { quint32(m_store.size()), quint32(text.size()) };
    m_store.append(text);
    return span;
}

ChannelCatalogue::Record ChannelCatalogue::recordFor(const Channel& channel)
{
    Record record;
    record.texts[Id] = storeText(channel.id);
    record.texts[Name] = storeText(channel.name);
    record.texts[StreamUrl] = storeText(channel.streamUrl);
    record.texts[MediaType] = storeText(channel.mediaType);
    record.texts[Homepage] = storeText(channel.homepage);
    record.texts[Category] = storeText(channel.category);
    record.texts[Comment] = storeText(channel.comment);
    record.bitrate = channel.bitrate;
    record.rating = channel.rating;
    record.reserved = channel.reserved;
    record.numericId = parseLenientInt(channel.id);
    record.flagState = channel.flagState;
    record.country = internCountry(channel.country);
    return record;
}

void ChannelCatalogue::append(const Channel& channel)
{
    m_idLookupValid = false;
    m_records.push_back(recordFor(channel));
}

void ChannelCatalogue::insert(qsizetype index, const Channel& channel)
{
    Q_ASSERT(index >= 0 && index <= size());
    m_idLookupValid = false;
    m_records.insert(m_records.begin() + index, recordFor(channel));
}

void ChannelCatalogue::replace(qsizetype index, const Channel& channel)
{
    m_idLookupValid = false;
    m_records[size_t(index)] = recordFor(channel);
}

qsizetype ChannelCatalogue::indexOfId(QByteArrayView id) const
{
    if (!m_idLookupValid) {
        m_idLookup.clear();
        m_idLookup.reserve(m_records.size());
        for (qsizetype i = 0; i < size(); ++i)
            m_idLookup.emplace(toStd(text(i, Id)), i); // emplace keeps the first of equal ids
        m_idLookupValid = true;
    }
    const auto found = m_idLookup.find(toStd(id));
    return found == m_idLookup.end() ? -1 : found->second;
}

QByteArray ChannelCatalogue::serialize() const
{
    QByteArray out;
    out.reserve(m_store.size() + size() * 16);
    for (qsizetype i = 0; i < size(); ++i) {
        const Record& record = m_records[size_t(i)];
        const auto field = [&out](QByteArrayView text) {
            out.append(text);
            out.append('|');
        };
        field(text(i, Id));
        field(text(i, Name));
        field(text(i, StreamUrl));
        appendNumber(out, record.bitrate);
        out.append('|');
        field(text(i, MediaType));
        field(text(i, Homepage));
        field(m_countryTexts[record.country]);
        field(text(i, Category));
        field(text(i, Comment));
        appendNumber(out, record.rating);
        out.append('|');
        appendNumber(out, record.reserved);
        for (qint32 counter : oneHotCounters(record.flagState)) {
            out.append('|');
            appendNumber(out, counter);
        }
        out.append('\n');
    }
    return out;
}

qsizetype ChannelCatalogue::memoryUsage() const
{
    qsizetype bytes = m_store.capacity() + qsizetype(m_records.capacity() * sizeof(Record));
    for (const QByteArray& country : m_countryTexts)
        bytes += country.capacity() + qsizetype(sizeof(QByteArray));
    return bytes;
}
