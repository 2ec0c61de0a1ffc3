#pragma once

#include "Channel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <string_view>
#include <unordered_map>
#include <vector>

// Every channel of the channel file, in file order, plus the channels added
// locally in this run. Catalogues of 100,000 channels are common, so the
// texts are not held as one QByteArray each: they stay in one shared byte
// store (the descrambled file) and each record keeps offsets into it. Views
// handed out stay valid until the catalogue is next changed.
class ChannelCatalogue
{
public:
    enum Text : quint8 { Id, Name, StreamUrl, MediaType, Homepage, Category, Comment, StoredTextCount };

    ChannelCatalogue() = default;

    // Replaces the contents with the channel lines of a plain channel file.
    // Lines of adult channels are skipped unless adultEnabled is set.
    void load(QByteArray plainText, bool adultEnabled);
    void clear();

    qsizetype size() const { return qsizetype(m_records.size()); }
    bool isEmpty() const { return m_records.empty(); }

    QByteArrayView text(qsizetype index, Text field) const
    {
        const Span span = m_records[size_t(index)].texts[field];
        return QByteArrayView(m_store.constData() + span.offset, span.length);
    }
    // Asks the processor to fetch a record, or its text, before it is needed:
    // walks over rows in sorted order would otherwise wait on memory for each.
    void prefetchRecord(qsizetype index) const { __builtin_prefetch(&m_records[size_t(index)]); }
    void prefetchText(qsizetype index, Text field) const
    {
        __builtin_prefetch(m_store.constData() + m_records[size_t(index)].texts[field].offset);
    }
    QByteArrayView country(qsizetype index) const { return m_countryTexts[m_records[index].country]; }
    qint32 bitrate(qsizetype index) const { return m_records[index].bitrate; }
    qint32 rating(qsizetype index) const { return m_records[index].rating; }
    qint32 numericId(qsizetype index) const { return m_records[index].numericId; }
    FlagState flagState(qsizetype index) const { return m_records[index].flagState; }
    void setFlagState(qsizetype index, FlagState state) { m_records[index].flagState = state; }

    // The country key of a channel: equal keys mean exactly equal country texts.
    quint32 countryKey(qsizetype index) const { return m_records[index].country; }
    // The key of a country text, or -1 when no channel has it.
    qint64 countryKeyOf(QByteArrayView country) const;

    // The distinct countries of the last load, sorted without regard to ASCII case.
    const QList<QByteArray>& countryNames() const { return m_countryNames; }

    Channel channel(qsizetype index) const;
    void append(const Channel& channel);
    // Places the channel at index; the records from there on move up by one.
    void insert(qsizetype index, const Channel& channel);
    void replace(qsizetype index, const Channel& channel);

    // Index of the first channel whose id equals the given text exactly, or -1.
    qsizetype indexOfId(QByteArrayView id) const;

    // The plain channel file: one line per channel, the five counters written
    // one-hot from each channel's flag state.
    QByteArray serialize() const;

    // Bytes held, for the memory benchmark.
    qsizetype memoryUsage() const;

private:
    struct Span
    {
        quint32 offset = 0;
        quint32 length = 0;
    };
    struct Record
    {
        std::array<Span, StoredTextCount> texts;
        qint32 bitrate = 0;
        qint32 rating = 0;
        qint32 reserved = 0;
        qint32 numericId = 0;
        quint32 country = 0;
        FlagState flagState = FlagState::New;
    };

    void parseLine(const char* line, qsizetype length, bool adultEnabled);
    quint32 internCountry(QByteArrayView country);
    Span storeText(const QByteArray& text);
    Record recordFor(const Channel& channel);

    QByteArray m_store;
    std::vector<Record> m_records;
    std::vector<QByteArray> m_countryTexts;
    std::unordered_map<std::string_view, quint32> m_countryLookup;
    QList<QByteArray> m_countryNames;
    mutable std::unordered_map<std::string_view, qsizetype> m_idLookup;
    mutable bool m_idLookupValid = false;
};
