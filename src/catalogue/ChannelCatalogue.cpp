// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelCatalogue.h"

#include "ByteScan.h"
#include "ChannelFile.h"
#include "KeySort.h"
#include "core/BoundedFile.h"
#include "core/LenientNumber.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unistd.h>
#include <limits>

namespace {
using ArchiveProtocol::ChannelField;
using ArchiveProtocol::channelLinePlace;
namespace ChannelLine = ArchiveProtocol::ChannelLine;

constexpr int CountryField = channelLinePlace(ChannelField::Country);
// From this many channels on, the text positions are worked out on a thread
// of their own right after a load; below it a click works them out at once.
constexpr qsizetype PositionsInBackgroundMinimum = 50000;
// A field's index here is its slot in m_textPositions and m_positionsHandedOver, and also the
// order in which the worker handles the fields.
constexpr std::array<ChannelCatalogue::Text, 3> PositionedTexts {
    ChannelCatalogue::Name,
    ChannelCatalogue::Category,
    ChannelCatalogue::Comment,
};

// Most numbers in a channel file are a single digit, the counters mostly 0.
qint32 fieldNumber(QByteArrayView field)
{
    if (field.size() == 1 && field[0] >= '0' && field[0] <= '9')
        return field[0] - '0';
    return parseLenientInt(field);
}

// The result points at the same bytes as the view, so a lookup key made this way lasts only as
// long as the text behind it.
std::string_view toStd(QByteArrayView view)
{
    return std::string_view(view.data(), size_t(view.size()));
}

void appendNumber(QByteArray& out, qint32 value)
{
    // The longest qint32, "-2147483648", takes 11 characters, so the conversion cannot run out of
    // room.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}
}

// The worker reads the members through this, and destroying a std::thread that is still joinable
// would end the program.
ChannelCatalogue::~ChannelCatalogue()
{
    finishWorkingOutPositions();
}

void ChannelCatalogue::clear()
{
    changed();
    // Swapped out rather than cleared, which would keep their memory.
    ByteStore().swap(m_store);
    decltype(m_records)().swap(m_records);
    decltype(m_longTextEnds)().swap(m_longTextEnds);
    decltype(m_numericIds)().swap(m_numericIds);
    m_countryTexts.clear();
    m_countryLookup.clear();
    m_countryNames.clear();
}

// Called before a change, not after it: the worker must be done with the old records first.
// Emptying the positions and word starts is what marks them as outdated, since their getters
// compare sizes with the catalogue. The id lookup goes too, because its keys point into m_store,
// which may move when it grows.
void ChannelCatalogue::changed()
{
    finishWorkingOutPositions();
    for (Positions& positions : m_textPositions)
        Positions().swap(positions);
    WordStartList().swap(m_wordStarts);
    ++m_changeCount;
    m_idLookup.clear();
    m_idLookupValid = false;
}

// The text is copied before the old contents are cleared, so the caller's bytes are not needed
// afterwards.
void ChannelCatalogue::load(QByteArrayView plainText, bool adultEnabled)
{
    takePlainText(ByteStore(plainText.begin(), plainText.end()), adultEnabled);
}

bool ChannelCatalogue::loadFile(const QString& path, bool adultEnabled, bool* damaged)
{
    if (damaged)
        *damaged = false;
    qint64 size = 0;
    BoundedFile::Result opened = BoundedFile::Result::Unreadable;
    const int fd = BoundedFile::openRegular(path, MaximumChannelListSize, &size, &opened);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    if (size <= 0)
        return false;
    ByteStore text;
    text.resize(size_t(size));
    const qint64 read = file.read(text.data(), size);
    if (read <= 0)
        return false;
    text.resize(size_t(read));
    scrambleBytes(text.data(), read);
    if (!hasChannelLine(QByteArrayView(text.data(), qsizetype(text.size())))) {
        if (damaged)
            *damaged = true;
        return false;
    }
    takePlainText(std::move(text), adultEnabled);
    return true;
}

void ChannelCatalogue::takePlainText(ByteStore text, bool adultEnabled)
{
    clear();
    // Zero bytes never belong to a channel line; dropping them before the
    // split lets every text stay a plain slice of the store.
    // An empty store has no data pointer, which memchr must not be given.
    if (!text.empty() && std::memchr(text.data(), 0, text.size()))
        text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    // A last line without its line end is incomplete and not loaded.
    text.resize(size_t(QByteArrayView(text.data(), qsizetype(text.size())).lastIndexOf('\n') + 1));
    if (text.size() > std::numeric_limits<quint32>::max())
        return;
    m_store = std::move(text);
    const char* const begin = m_store.data();
    const char* const end = begin + m_store.size();
    const auto lines = size_t(ByteScan::countLineEnds(begin, end));
    m_records.reserve(lines);
    m_numericIds.reserve(lines);

    // The texts move down over the numbers, bars and countries that the
    // records hold otherwise; the pages past them then go back to the
    // system. (Handing them back as the lines are read would cost more
    // than a third of the load, and the store would still hold the file
    // once while it is read.)
    char* const store = m_store.data();
    char* packed = store;
    std::array<const char*, FieldCount> bars {};
    int barCount = 0;
    const char* lineStart = begin;
    ByteScan::forEachSeparator(begin, end, [&](const char* at, bool isLineEnd) {
        if (!isLineEnd) {
            if (barCount < FieldCount)
                bars[size_t(barCount++)] = at;
            return;
        }
        addLine(lineStart, at, bars, barCount, adultEnabled, packed);
        lineStart = at + 1;
        barCount = 0;
    });
    // The last line's missing texts are empty views just past its bytes;
    // a few bytes more keep them inside the store.
    m_store.resize(size_t(packed - store) + StoredTextCount * TextSeparatorBytes);
    discardPages(m_store.data(), m_store.capacity(), m_store.size(), m_store.capacity(), BlockUse::Lasting);

    m_countryNames.reserve(qsizetype(m_countryTexts.size()));
    for (const QByteArray& name : m_countryTexts)
        m_countryNames.append(name);
    // Qt folds the letter case of byte texts in ASCII only.
    std::sort(m_countryNames.begin(), m_countryNames.end(),
        [](const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    if (size() >= PositionsInBackgroundMinimum)
        startWorkingOutPositions();
}

// Maps Name, Category and Comment to 0, 1 and 2. Other fields have no slot and must not be asked
// for.
size_t ChannelCatalogue::positionSlot(Text field)
{
    const auto slot
        = size_t(std::find(PositionedTexts.begin(), PositionedTexts.end(), field) - PositionedTexts.begin());
    Q_ASSERT(slot < PositionedTextCount);
    return slot;
}

namespace {
ChannelCatalogue::Positions workOutPositions(const ChannelCatalogue& catalogue, ChannelCatalogue::Text field)
{
    const auto count = size_t(catalogue.size());
    SortKeys keys(count);
    for (size_t i = 0; i < count; ++i) {
        keys[i].length = quint32(catalogue.text(qsizetype(i), field).size());
        keys[i].item = quint32(i);
    }
    const auto textOf = [&catalogue, field](quint32 item) { return catalogue.text(item, field).data(); };
    sortTextKeys(keys, textOf);
    // Equal texts share a place, so that a sort by these places leaves them
    // in the order they had before.
    ChannelCatalogue::Positions positions(count);
    quint32 shared = 0;
    for (size_t place = 0; place < count; ++place) {
        const SortKey& key = keys[place];
        if (place > 0) {
            const SortKey& before = keys[place - 1];
            if (key.length != before.length
                || (key.length > 0 && std::memcmp(textOf(key.item), textOf(before.item), key.length) != 0))
                shared = quint32(place);
        }
        positions[key.item] = shared;
    }
    return positions;
}

ChannelCatalogue::WordStartList workOutWordStarts(const ChannelCatalogue& catalogue)
{
    ChannelCatalogue::WordStartList starts(size_t(catalogue.size()));
    for (qsizetype i = 0; i < catalogue.size(); ++i) {
        starts[size_t(i)] = wordStartsOf({ catalogue.text(i, ChannelCatalogue::Name),
            catalogue.text(i, ChannelCatalogue::Category), catalogue.text(i, ChannelCatalogue::Comment) });
    }
    return starts;
}
}

// No worker may be running here, since assigning to a joinable std::thread ends the program;
// takePlainText has joined any earlier one through clear(). That is also why the flags can be
// reset without the lock.
void ChannelCatalogue::startWorkingOutPositions()
{
    m_positionsHandedOver = {};
    m_wordStartsHandedOver = false;
    m_positionWorker = std::thread([this] {
        for (size_t slot = 0; slot < PositionedTextCount; ++slot) {
            // Worked out without the lock, which is then held only for the move, so that a waiting
            // caller is not held up by the next field's sort.
            Positions positions = workOutPositions(*this, PositionedTexts[slot]);
            const std::lock_guard<std::mutex> lock(m_handOverMutex);
            m_textPositions[slot] = std::move(positions);
            m_positionsHandedOver[slot] = true;
            m_handedOver.notify_all();
        }
        // Nobody types a filter as fast as they click a header.
        WordStartList starts = workOutWordStarts(*this);
        const std::lock_guard<std::mutex> lock(m_handOverMutex);
        m_wordStarts = std::move(starts);
        m_wordStartsHandedOver = true;
        m_handedOver.notify_all();
    });
}

// After the join the thread is no longer joinable, so further calls return at once and the getters
// stop taking the lock.
void ChannelCatalogue::finishWorkingOutPositions() const
{
    if (m_positionWorker.joinable())
        m_positionWorker.join();
}

// Waits only for the slot asked for, not for the whole worker. Once a slot is handed over the
// worker does not touch it again, so the reference can be used without the lock until the
// catalogue changes.
const ChannelCatalogue::Positions& ChannelCatalogue::textPositions(Text field) const
{
    const size_t slot = positionSlot(field);
    if (m_positionWorker.joinable()) {
        std::unique_lock<std::mutex> lock(m_handOverMutex);
        m_handedOver.wait(lock, [this, slot] { return m_positionsHandedOver[slot]; });
    }
    Positions& positions = m_textPositions[slot];
    // The sizes differ when no worker ran, as in a small catalogue, or when changed() has emptied
    // the slot; the positions are then worked out on the calling thread.
    if (positions.size() != size_t(size()))
        positions = workOutPositions(*this, field);
    return positions;
}

// The word starts are the worker's last step, so a call right after a large load waits for all the
// text positions as well.
const ChannelCatalogue::WordStartList& ChannelCatalogue::wordStarts() const
{
    if (m_positionWorker.joinable()) {
        std::unique_lock<std::mutex> lock(m_handOverMutex);
        m_handedOver.wait(lock, [this] { return m_wordStartsHandedOver; });
    }
    if (m_wordStarts.size() != size_t(size()))
        m_wordStarts = workOutWordStarts(*this);
    return m_wordStarts;
}

void ChannelCatalogue::addLine(const char* line, const char* end,
    const std::array<const char*, FieldCount>& bars, int barCount, bool adultEnabled, char*& packed)
{
    // Field k runs up to the k-th "|" or the end of the line; fields past the
    // sixteenth are ignored and missing ones are empty. (Each of the quarter
    // million lines of a large file comes here: nothing is set twice.)
    struct Field
    {
        const char* begin;
        const char* end;
        operator QByteArrayView() const { return QByteArrayView(begin, end - begin); }
    };
    Field fields[FieldCount];
    const char* start = line;
    int k = 0;
    for (; k <= barCount && k < FieldCount; ++k) {
        const char* fieldEnd = k < barCount ? bars[size_t(k)] : end;
        fields[k] = Field { start, fieldEnd };
        start = fieldEnd + 1;
    }
    for (; k < FieldCount; ++k)
        fields[k] = Field { end, end };
    if (!adultEnabled && QByteArrayView(fields[CountryField]) == adultCountryName())
        return;

    // Everything but the texts is read before the texts move, which write
    // over the line's other fields.
    const quint32 country = internCountry(fields[CountryField]);
    Record& record = m_records.emplace_back();
    const auto field = [&fields](ChannelField which) { return fields[channelLinePlace(which)]; };
    record.bitrate = fieldNumber(field(ChannelField::Bitrate));
    record.country = country;
    record.rating = fieldNumber(fields[ChannelLine::Rating]);
    record.reserved = fieldNumber(fields[ChannelLine::Reserved]);
    const Field* counters = fields + ChannelLine::FirstCounter;
    record.flagState = computeFlagState(fieldNumber(counters[0]), fieldNumber(counters[1]),
        fieldNumber(counters[2]), fieldNumber(counters[3]), fieldNumber(counters[4]));
    m_numericIds.push_back(fieldNumber(fields[ChannelLine::Id]));

    // In the order of Text, which is their order in the line, each with the
    // byte after it (a bar, or the line end): texts next to each other in
    // the line move down together, over nothing not yet read.
    const std::array<int, StoredTextCount> places { ChannelLine::Id, channelLinePlace(ChannelField::Name),
        channelLinePlace(ChannelField::StreamUrl), channelLinePlace(ChannelField::MediaType),
        channelLinePlace(ChannelField::Homepage), channelLinePlace(ChannelField::Category),
        channelLinePlace(ChannelField::Comment) };
    // A short line's missing texts take no bytes: moving a separator down
    // for each of them would write past the line, over the next one.
    const auto presentTexts = size_t(
        std::count_if(places.begin(), places.end(), [barCount](int place) { return place <= barCount; }));
    std::array<Field, StoredTextCount> texts {};
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = fields[places[i]];
    const auto textStart = quint32(packed - m_store.data());
    TextLengths lengths {};
    for (size_t first = 0; first < presentTexts;) {
        size_t last = first;
        lengths[last] = quint32(texts[last].end - texts[last].begin);
        while (last + 1 < presentTexts && texts[last + 1].begin == texts[last].end + 1) {
            ++last;
            lengths[last] = quint32(texts[last].end - texts[last].begin);
        }
        const auto bytes = size_t(texts[last].end + 1 - texts[first].begin);
        std::memmove(packed, texts[first].begin, bytes);
        packed += bytes;
        first = last + 1;
    }
    setTextEnds(record, textStart, lengths);
}

void ChannelCatalogue::setTextEnds(Record& record, quint32 textStart, const TextLengths& lengths)
{
    record.textStart = textStart;
    std::array<quint32, StoredTextCount> ends {};
    quint32 begin = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
        ends[i] = begin + lengths[i];
        begin = ends[i] + TextSeparatorBytes;
    }
    record.longTexts = ends.back() > std::numeric_limits<quint16>::max();
    if (!record.longTexts) {
        std::copy(ends.begin(), ends.end(), record.textEnds.begin());
        return;
    }
    const auto place = quint32(m_longTextEnds.size());
    m_longTextEnds.push_back(ends);
    record.textEnds[0] = quint16(place & 0xffff);
    record.textEnds[1] = quint16(place >> 16);
}

QByteArrayView ChannelCatalogue::longText(const Record& record, Text field) const
{
    const auto& ends = m_longTextEnds[record.textEnds[0] | quint32(record.textEnds[1]) << 16];
    const quint32 begin = field == Id ? 0 : ends[field - 1] + TextSeparatorBytes;
    return QByteArrayView(m_store.data() + record.textStart + begin, ends[field] - begin);
}

// Returns the index of the text in m_countryTexts, adding it when it is new. The comparison is
// exact, so spellings that differ in letter case get separate keys.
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
    // The key must view the stored copy, not the argument. It stays valid when the vector grows,
    // because moving a QByteArray leaves its bytes where they are on the heap.
    m_countryLookup.emplace(toStd(m_countryTexts.back()), key);
    return key;
}

// The result is 64 bits wide so that -1 cannot coincide with a quint32 key.
qint64 ChannelCatalogue::countryKeyOf(QByteArrayView country) const
{
    const auto found = m_countryLookup.find(toStd(country));
    return found == m_countryLookup.end() ? -1 : qint64(found->second);
}

std::vector<quint32> ChannelCatalogue::countryPositions() const
{
    std::vector<quint32> keys(m_countryTexts.size());
    for (size_t key = 0; key < keys.size(); ++key)
        keys[key] = quint32(key);
    std::sort(keys.begin(), keys.end(),
        [this](quint32 a, quint32 b) { return m_countryTexts[a] < m_countryTexts[b]; });
    std::vector<quint32> positions(keys.size());
    for (size_t place = 0; place < keys.size(); ++place)
        positions[keys[place]] = quint32(place);
    return positions;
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
    // The file's own counts are gone after loading, so a single 1 stands for the state, or five
    // zeros for New.
    channel.counters = oneHotCounters(record.flagState);
    return channel;
}

ChannelCatalogue::Record ChannelCatalogue::recordFor(const Channel& channel)
{
    Record record;
    const auto textStart = quint32(m_store.size());
    TextLengths lengths;
    size_t i = 0;
    for (const QByteArray* text : { &channel.id, &channel.name, &channel.streamUrl, &channel.mediaType,
             &channel.homepage, &channel.category, &channel.comment }) {
        m_store.insert(m_store.end(), text->begin(), text->end());
        m_store.push_back('|');
        lengths[i++] = quint32(text->size());
    }
    setTextEnds(record, textStart, lengths);
    record.bitrate = channel.bitrate;
    record.rating = channel.rating;
    record.reserved = channel.reserved;
    record.flagState = channel.flagState;
    record.country = internCountry(channel.country);
    return record;
}

void ChannelCatalogue::append(const Channel& channel)
{
    changed();
    m_records.push_back(recordFor(channel));
    m_numericIds.push_back(parseLenientInt(channel.id));
}

void ChannelCatalogue::insert(qsizetype index, const Channel& channel)
{
    Q_ASSERT(index >= 0 && index <= size());
    changed();
    m_records.insert(m_records.begin() + index, recordFor(channel));
    m_numericIds.insert(m_numericIds.begin() + index, parseLenientInt(channel.id));
}

// The replaced record's texts stay in the store, unreferenced, until the catalogue is cleared or
// loaded again.
void ChannelCatalogue::replace(qsizetype index, const Channel& channel)
{
    changed();
    m_records[size_t(index)] = recordFor(channel);
    m_numericIds[size_t(index)] = parseLenientInt(channel.id);
}

void ChannelCatalogue::rearrange(const std::vector<qsizetype>& places, const std::vector<qsizetype>& from)
{
    Q_ASSERT(places.size() == from.size());
    changed();
    // Copied out first because the two lists name the same records. With places 2, 5 and from 5,
    // 2, moving directly would overwrite record 2 before it was read, and both places would end up
    // with record 5.
    std::vector<Record> records;
    std::vector<qint32> numericIds;
    records.reserve(from.size());
    numericIds.reserve(from.size());
    for (qsizetype index : from) {
        records.push_back(m_records[size_t(index)]);
        numericIds.push_back(m_numericIds[size_t(index)]);
    }
    for (size_t i = 0; i < places.size(); ++i) {
        m_records[size_t(places[i])] = records[i];
        m_numericIds[size_t(places[i])] = numericIds[i];
    }
}

// Builds a hash table on the first call after a change and reuses it until changed() drops it. Ids
// are compared as text, so "057" does not find "57".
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

// Writes the fields in the order in which addLine expects them. Texts go out unescaped, so a
// channel given to append, insert or replace must have no "|" or line feed in them, or the line
// would be split differently when read back.
QByteArray ChannelCatalogue::serialize() const
{
    QByteArray out;
    // Only an estimate to save regrowing; the store already covers the texts, and the 16 bytes per
    // channel leave room for numbers and separators.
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
        // The last line needs its line end too, since loading drops a line without one.
        out.append('\n');
    }
    return out;
}

qsizetype ChannelCatalogue::memoryUsage() const
{
    finishWorkingOutPositions();
    // The store's pages past its texts went back to the system.
    qsizetype bytes = qsizetype(m_store.size() + m_records.capacity() * sizeof(Record)
        + m_longTextEnds.capacity() * sizeof(m_longTextEnds[0]) + m_numericIds.capacity() * sizeof(qint32));
    for (const Positions& positions : m_textPositions)
        bytes += qsizetype(positions.capacity() * sizeof(quint32));
    bytes += qsizetype(m_wordStarts.capacity() * sizeof(WordStarts));
    for (const QByteArray& country : m_countryTexts)
        bytes += country.capacity() + qsizetype(sizeof(QByteArray));
    return bytes;
}
