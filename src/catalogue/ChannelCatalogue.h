// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Channel.h"
#include "LargeAllocator.h"
#include "WordStarts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

// Every channel of the channel file, in file order, plus the channels added
// locally in this run. Catalogues of 100,000 channels are common, so the
// texts are not held as one QByteArray each: they stay in one shared byte
// store (the descrambled file, packed down to the texts it keeps as it is
// read) and each record keeps offsets into it. Views
// handed out stay valid until the catalogue is next changed.
class ChannelCatalogue
{
public:
    enum Text : quint8 { Id, Name, StreamUrl, MediaType, Homepage, Category, Comment, StoredTextCount };

    using Positions = std::vector<quint32, LargeAllocator<quint32>>;
    using WordStartList = std::vector<WordStarts, LargeAllocator<WordStarts>>;

    ChannelCatalogue() = default;
    ~ChannelCatalogue();
    ChannelCatalogue(const ChannelCatalogue&) = delete;
    ChannelCatalogue& operator=(const ChannelCatalogue&) = delete;

    // Replaces the contents with the channel lines of a plain channel file.
    // Lines of adult channels are skipped unless adultEnabled is set.
    void load(QByteArrayView plainText, bool adultEnabled);
    // The same for the scrambled channel file at `path`, read straight into
    // the catalogue's own store and unscrambled there. False, with the
    // catalogue unchanged, when the file is missing, unreadable (no regular
    // file, or larger than any list) or empty, or when it holds no channel
    // line at all; *damaged then tells the last case.
    bool loadFile(const QString& path, bool adultEnabled, bool* damaged = nullptr);
    void clear();

    qsizetype size() const { return qsizetype(m_records.size()); }
    bool isEmpty() const { return m_records.empty(); }

    QByteArrayView text(qsizetype index, Text field) const
    {
        const Record& record = m_records[size_t(index)];
        if (Q_UNLIKELY(record.longTexts))
            return longText(record, field);
        const quint32 begin = field == Id ? 0 : record.textEnds[field - 1] + TextSeparatorBytes;
        return QByteArrayView(m_store.data() + record.textStart + begin, record.textEnds[field] - begin);
    }
    // Asks the processor to fetch a record, or its text, before it is needed:
    // walks over rows in sorted order would otherwise wait on memory for each.
    void prefetchRecord(qsizetype index) const { __builtin_prefetch(&m_records[size_t(index)]); }
    void prefetchText(qsizetype index, Text field) const { __builtin_prefetch(text(index, field).data()); }
    QByteArrayView country(qsizetype index) const { return m_countryTexts[m_records[index].country]; }
    qint32 bitrate(qsizetype index) const { return m_records[index].bitrate; }
    qint32 rating(qsizetype index) const { return m_records[index].rating; }
    qint32 numericId(qsizetype index) const { return m_numericIds[size_t(index)]; }
    FlagState flagState(qsizetype index) const { return m_records[index].flagState; }
    void setFlagState(qsizetype index, FlagState state)
    {
        ++m_changeCount;
        m_records[index].flagState = state;
    }
    // Goes up with every change of the catalogue's channels.
    quint64 changeCount() const { return m_changeCount; }

    // The country key of a channel: equal keys mean exactly equal country texts.
    quint32 countryKey(qsizetype index) const { return m_records[index].country; }
    // The key of a country text, or -1 when no channel has it.
    qint64 countryKeyOf(QByteArrayView country) const;

    // The place of every country key in the byte order of the country
    // texts (element k for key k), for sorting rows by their country.
    std::vector<quint32> countryPositions() const;

    // The distinct countries of the last load, sorted without regard to ASCII case.
    const QList<QByteArray>& countryNames() const { return m_countryNames; }

    Channel channel(qsizetype index) const;
    void append(const Channel& channel);
    // Places the channel at index; the records from there on move up by one.
    void insert(qsizetype index, const Channel& channel);
    void replace(qsizetype index, const Channel& channel);
    // Puts the records now at from[i] into the places places[i]; both name
    // the same records, in two orders.
    void rearrange(const std::vector<qsizetype>& places, const std::vector<qsizetype>& from);

    // The place of every channel in the byte order of its Name, Category or
    // Comment (element i for channel i): rows sorted by these numbers are
    // sorted by the text, which a click on a column header needs at once.
    // After loading a large catalogue they are worked out on a thread of
    // their own; asking for them waits for it, or works them out.
    const Positions& textPositions(Text field) const;

    // The word starts of every channel's name, category and comment (element
    // i for channel i), for the filter above the list. Worked out on the
    // same thread as the text positions, after them, or when asked.
    const WordStartList& wordStarts() const;

    // Index of the first channel whose id equals the given text exactly, or -1.
    qsizetype indexOfId(QByteArrayView id) const;

    // The plain channel file: one line per channel, the five counters written
    // one-hot from each channel's flag state.
    QByteArray serialize() const;

    // Bytes held, for the memory benchmark.
    qsizetype memoryUsage() const;

private:
    static constexpr int FieldCount = ArchiveProtocol::ChannelLine::FieldCount;
    using ByteStore = std::vector<char, LargeAllocator<char>>;
    using TextLengths = std::array<quint32, StoredTextCount>;
    // A channel's texts lie one after another in the store, in the order of
    // Text, from textStart on, each followed by one byte (the bar that
    // followed it in the line). A quarter of a million records take less
    // than half the memory they would with an offset and a length per text.
    static constexpr quint32 TextSeparatorBytes = 1;
    struct Record
    {
        quint32 textStart = 0;
        // Where each text ends, counted from textStart. Texts that take more
        // than 65,535 bytes in all keep their ends in m_longTextEnds, at the
        // place that the first two of these numbers make (low, high).
        std::array<quint16, StoredTextCount> textEnds {};
        bool longTexts = false;
        FlagState flagState = FlagState::New;
        qint32 bitrate = 0;
        qint32 rating = 0;
        qint32 reserved = 0;
        quint32 country = 0;
    };

    void takePlainText(ByteStore text, bool adultEnabled);
    // Adds the channel of a line of the store, its texts moved down to
    // `packed`, which then points past them.
    void addLine(const char* line, const char* end, const std::array<const char*, FieldCount>& bars,
        int barCount, bool adultEnabled, char*& packed);
    quint32 internCountry(QByteArrayView country);
    void setTextEnds(Record& record, quint32 textStart, const TextLengths& lengths);
    QByteArrayView longText(const Record& record, Text field) const;
    Record recordFor(const Channel& channel);
    void changed();
    void startWorkingOutPositions();
    void finishWorkingOutPositions() const;
    static size_t positionSlot(Text field);

    ByteStore m_store;
    std::vector<Record, LargeAllocator<Record>> m_records;
    std::vector<std::array<quint32, StoredTextCount>> m_longTextEnds;
    // Apart from the records, so that marking the watched channel's rows
    // reads 4 bytes per row instead of a whole record.
    std::vector<qint32, LargeAllocator<qint32>> m_numericIds;
    std::vector<QByteArray> m_countryTexts;
    std::unordered_map<std::string_view, quint32> m_countryLookup;
    QList<QByteArray> m_countryNames;
    mutable std::unordered_map<std::string_view, qsizetype> m_idLookup;
    mutable bool m_idLookupValid = false;
    quint64 m_changeCount = 0;
    // Name, Category, Comment; empty until worked out. The thread only
    // reads the catalogue, and every change to it first waits for the
    // thread. It works them out in this order and hands each one over as
    // soon as it is done, so that a click on "Channel" waits the least.
    static constexpr size_t PositionedTextCount = 3;
    mutable std::array<Positions, PositionedTextCount> m_textPositions;
    mutable std::thread m_positionWorker;
    mutable std::mutex m_handOverMutex;
    mutable std::condition_variable m_handedOver;
    std::array<bool, PositionedTextCount> m_positionsHandedOver {}; // guarded by m_handOverMutex
    mutable WordStartList m_wordStarts;
    bool m_wordStartsHandedOver = false; // guarded by m_handOverMutex
};
