// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuideFormat.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

using namespace GuideFormat;

namespace {
// Writes and reads the binary guide: a document header, the keys that name schedules, then one
// block per schedule with its entries and a pool of texts. ScheduleBuilder collects programmes in
// any order and finish() turns them into a block; GuideDocumentWriter puts blocks and keys behind
// a header. GuideDocument::load() checks the whole layout before keeping it, and GuideSchedule
// then reads the blocks in place without bounds checks, so it depends on load() having accepted
// them. Entries point to texts by offset within their own block's pool, and start and stop are
// offsets from the block's base time.
constexpr quint32 MaxTextBytes = 1u << 28;

// Numbers are stored little-endian whatever the host is, so the same bytes read back alike on
// every machine.
void putU32(QByteArray* out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out->append(bytes, 4);
}

void putI64(QByteArray* out, qint64 value)
{
    char bytes[8];
    qToLittleEndian(value, bytes);
    out->append(bytes, 8);
}

// Seven bits to a byte, lowest first, with the top bit set while more follow. 300 becomes 0xAC
// 0x02: its low seven bits are 44, marked with 0x80, and 2 remains.
void putLength(QByteArray* out, quint32 length)
{
    while (length >= 0x80) {
        out->append(char(0x80 | (length & 0x7F)));
        length >>= 7;
    }
    out->append(char(length));
}

void putText(QByteArray* out, QByteArrayView text)
{
    putLength(out, quint32(text.size()));
    out->append(text.data(), text.size());
}

// load() refuses a block whose size is no multiple of 8 and rounds up the end of the keys in the
// same way, so both writers must pad.
void padTo8(QByteArray* out)
{
    out->append(padded(out->size()) - out->size(), '\0');
}

quint32 readU32(const char* at)
{
    return qFromLittleEndian<quint32>(at);
}

qint64 readI64(const char* at)
{
    return qFromLittleEndian<qint64>(at);
}

// A length at `place` of texts that are `size` bytes long, with the place
// after it; false when it does not fit.
bool readLength(const char* texts, quint32 size, quint32* place, quint32* length)
{
    quint32 value = 0;
    // Five bytes at most, with shifts 0 to 28; a fifth byte that still announces another one
    // fails.
    for (int shift = 0; shift < 32; shift += 7) {
        if (*place >= size)
            return false;
        const auto byte = quint8(texts[(*place)++]);
        value |= quint32(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            // *place is at most size here, so the subtraction cannot wrap. *length is set only on
            // success, while *place moves on even when the read fails.
            if (value > size - *place)
                return false;
            *length = value;
            return true;
        }
    }
    return false;
}

bool checkText(const char* texts, quint32 size, quint32 place)
{
    quint32 length = 0;
    return readLength(texts, size, &place, &length);
}

// Details are one byte of flags, then a text for each flag set, from the lowest bit up. An unknown
// flag is refused, as details() would not read the text belonging to it.
bool checkDetails(const char* texts, quint32 size, quint32 place)
{
    if (place >= size)
        return false;
    const auto fields = quint8(texts[place++]);
    if (fields & ~quint8(Description | Category | Episode | Rating))
        return false;
    for (quint8 field = 1; field <= Rating; field <<= 1) {
        if (!(fields & field))
            continue;
        quint32 length = 0;
        if (!readLength(texts, size, &place, &length))
            return false;
        // Stays within size, because readLength() accepted the length against the bytes left.
        place += length;
    }
    return true;
}
}

// Takes programmes in any order, as finish() sorts them; a negative stop means that the end is not
// known. The texts are stored before the times are checked, so a programme that is turned away
// still leaves its texts in the pool.
void ScheduleBuilder::add(qint64 start, qint64 stop, QByteArrayView title, const ProgrammeDetails& details)
{
    m_scratch.clear();
    putText(&m_scratch, title);
    const quint32 titlePlace = intern(m_scratch);
    quint32 detailsPlace = NoText;
    // Only fields with text get a flag and a place in the encoding, and a programme with none of
    // them gets NoText instead of an empty record.
    const quint8 fields = (details.description.isEmpty() ? 0 : Description)
        | (details.category.isEmpty() ? 0 : Category) | (details.episode.isEmpty() ? 0 : Episode)
        | (details.rating.isEmpty() ? 0 : Rating);
    if (fields) {
        m_scratch.clear();
        m_scratch.append(char(fields));
        for (const QByteArrayView text :
            { details.description, details.category, details.episode, details.rating }) {
            if (!text.isEmpty())
                putText(&m_scratch, text);
        }
        detailsPlace = intern(m_scratch);
    }
    // The first programme kept sets the base. If the first is turned away for its stop, the list
    // is still empty and the next one sets the base anew.
    if (m_programmes.empty())
        m_base = start;
    // A programme more than 68 years from the first is no programme of one
    // guide; the caller keeps a window of days.
    const qint64 relativeStart = start - m_base;
    const qint64 relativeStop = stop < 0 ? OpenStop : stop - m_base;
    // A start or a given stop at or below OpenStop is turned away too, so that no real time can be
    // taken for the mark of an open end.
    if (relativeStart <= OpenStop || relativeStart > std::numeric_limits<qint32>::max()
        || (stop >= 0 && (relativeStop <= OpenStop || relativeStop > std::numeric_limits<qint32>::max())))
        return;
    m_programmes.push_back(Pending { qint32(relativeStart), qint32(relativeStop), titlePlace, detailsPlace });
}

// Returns the offset of the encoded text in m_texts, appending it only when the same bytes are not
// there yet, so repeated titles and details are stored once. The table is open-addressed and holds
// offsets, which stay right when m_texts reallocates.
quint32 ScheduleBuilder::intern(QByteArrayView encoded)
{
    if (m_table.empty())
        m_table.assign(64, Slot {});
    // Growing at half full keeps free slots in the table, without which the probing loops below
    // would not end. With 64 slots and 32 texts stored, the next call doubles it to 128. The size
    // stays a power of two, as the mask in the slot computation needs.
    if (m_used * 2 >= qsizetype(m_table.size())) {
        std::vector<Slot> bigger(m_table.size() * 2, Slot {});
        for (const Slot& entry : m_table) {
            if (!entry.place)
                continue;
            const QByteArrayView stored(m_texts.constData() + entry.place - 1, entry.length);
            size_t slot = qHash(stored) & (bigger.size() - 1);
            while (bigger[slot].place)
                slot = (slot + 1) & (bigger.size() - 1);
            // Entries must be placed anew, since the wider mask gives many of them another slot.
            // They are known to differ, so no bytes are compared.
            bigger[slot] = entry;
        }
        m_table.swap(bigger);
    }
    size_t slot = qHash(encoded) & (m_table.size() - 1);
    while (m_table[slot].place) {
        const Slot& entry = m_table[slot];
        if (entry.length == quint32(encoded.size())
            && std::memcmp(m_texts.constData() + entry.place - 1, encoded.data(), size_t(encoded.size()))
                == 0)
            return entry.place - 1;
        slot = (slot + 1) & (m_table.size() - 1);
    }
    const auto place = quint32(m_texts.size());
    m_texts.append(encoded.data(), encoded.size());
    // The place is stored one higher, so that 0 marks a free slot even though the first text lies
    // at offset 0.
    m_table[slot] = Slot { place + 1, quint32(encoded.size()) };
    ++m_used;
    return place;
}

// Counts capacity rather than size, so room reserved but not yet used is included.
qsizetype ScheduleBuilder::memoryBytes() const
{
    return qsizetype(m_programmes.capacity() * sizeof(Pending)) + m_texts.capacity()
        + qsizetype(m_table.capacity() * sizeof(Slot));
}

QByteArray ScheduleBuilder::finish(ScheduleCleanup* cleanup, qint64 keepAfter)
{
    ScheduleCleanup counts;
    // Stable, so that of several programmes with the same start the one added first comes first
    // and is preferred below.
    std::stable_sort(m_programmes.begin(), m_programmes.end(),
        [](const Pending& a, const Pending& b) { return a.start < b.start; });
    std::vector<Pending> kept;
    kept.reserve(m_programmes.size());
    for (size_t i = 0; i < m_programmes.size(); ++i) {
        Pending programme = m_programmes[i];
        if (programme.stop == OpenStop) {
            // Ends where the next one starts, if one starts later.
            size_t next = i + 1;
            // Skips programmes with the same start, which would give an empty span. Open at 100,
            // followed by starts 100 and 160, it ends at 160.
            while (next < m_programmes.size() && m_programmes[next].start == programme.start)
                ++next;
            if (next == m_programmes.size()) {
                ++counts.openEnded;
                continue;
            }
            programme.stop = m_programmes[next].start;
        }
        if (!kept.empty()) {
            Pending& last = kept.back();
            // After 100 to 200, one from 120 to 180 lies wholly inside and is dropped, as is any
            // other that starts at 100.
            if (programme.start == last.start || programme.stop <= last.stop) {
                ++counts.repeated;
                continue;
            }
            // The later programme wins an overlap: 100 to 200 followed by 150 to 260 becomes 100
            // to 150 and 150 to 260. Thus starts and stops both rise in the result, which the
            // binary searches rely on.
            if (programme.start < last.stop) {
                last.stop = programme.start;
                ++counts.shortened;
            }
        }
        kept.push_back(programme);
    }
    // Done after the overlaps are settled, so a programme is judged by its shortened stop. One
    // that stops exactly at keepAfter is over.
    const auto over = std::remove_if(kept.begin(), kept.end(),
        [this, keepAfter](const Pending& programme) { return m_base + programme.stop <= keepAfter; });
    counts.overBefore = qsizetype(kept.end() - over);
    kept.erase(over, kept.end());
    // Moves the base to the first programme kept, as stored offsets are unsigned. With m_base 1000
    // and relative starts -40 and 20, the base becomes 960 and the stored starts 0 and 60.
    const qint64 base = kept.empty() ? 0 : m_base + kept.front().start;
    QByteArray block;
    block.reserve(padded(ScheduleHeaderBytes + qsizetype(kept.size()) * EntryBytes + m_texts.size()));
    putU32(&block, 0); // the size, once known
    putU32(&block, quint32(kept.size()));
    putI64(&block, base);
    putU32(&block, quint32(m_texts.size()));
    putU32(&block, 0);
    for (const Pending& programme : kept) {
        putU32(&block, quint32(m_base + programme.start - base));
        putU32(&block, quint32(m_base + programme.stop - base));
        putU32(&block, programme.title);
        putU32(&block, programme.details);
    }
    // The pool goes in whole, because the places in the entries are offsets into it; texts of
    // dropped programmes go along.
    block.append(m_texts);
    padTo8(&block);
    // Written after the padding, so the size covers it and load() can step from block to block by
    // this number alone.
    qToLittleEndian(quint32(block.size()), block.data());
    if (cleanup)
        *cleanup = counts;
    // A builder is finished once; what it held goes at once.
    std::vector<Pending>().swap(m_programmes);
    m_texts = QByteArray();
    std::vector<Slot>().swap(m_table);
    m_used = 0;
    return block;
}

// Appends a block as ScheduleBuilder::finish() returned it. The number returned is its position in
// the document, which addKey() expects.
int GuideDocumentWriter::addSchedule(QByteArrayView schedule)
{
    m_schedules.append(schedule.data(), schedule.size());
    return m_scheduleCount++;
}

// Writes six bytes, then the text: schedule number, kind and length. The number is not checked
// here, but load() refuses a document with a key for a schedule it does not have.
void GuideDocumentWriter::addKey(int schedule, KeyKind kind, QByteArrayView key)
{
    // A key is at most 255 bytes; longer ones are no id or name of a channel.
    if (key.isEmpty() || key.size() > 255)
        return;
    putU32(&m_keys, quint32(schedule));
    m_keys.append(char(kind));
    m_keys.append(char(key.size()));
    m_keys.append(key.data(), key.size());
    ++m_keyCount;
}

QByteArray GuideDocumentWriter::finish(qint64 createdAt) const
{
    return head(createdAt) + m_schedules;
}

QByteArray GuideDocumentWriter::head(qint64 createdAt) const
{
    QByteArray out;
    out.reserve(DocumentHeaderBytes + padded(m_keys.size()));
    out.append(Magic, MagicBytes);
    putU32(&out, quint32(m_scheduleCount));
    putU32(&out, m_keyCount);
    putI64(&out, createdAt);
    // The length without padding; load() wants the keys to end exactly there and rounds up
    // afterwards.
    putU32(&out, quint32(m_keys.size()));
    putU32(&out, 0);
    out.append(m_keys);
    padTo8(&out);
    return out;
}

// Only points into the block and copies nothing, so the document's bytes must outlive it. The
// texts begin right after the last entry.
GuideSchedule::GuideSchedule(const char* block)
    : m_entries(block + ScheduleHeaderBytes)
    , m_count(qsizetype(readU32(block + 4)))
    , m_base(readI64(block + 8))
{
    m_texts = m_entries + m_count * EntryBytes;
}

// Fields 0 to 3 are start, stop, title and details, each four bytes wide.
quint32 GuideSchedule::word(qsizetype entry, int field) const
{
    return readU32(m_entries + entry * EntryBytes + field * 4);
}

QByteArrayView GuideSchedule::text(quint32 place) const
{
    // The document was checked when it was loaded.
    quint32 length = 0;
    readLength(m_texts, std::numeric_limits<quint32>::max(), &place, &length);
    return QByteArrayView(m_texts + place, length);
}

// A title left empty in the builder is stored as a text of length 0; NoText is a separate case
// that load() also accepts.
QByteArrayView GuideSchedule::title(qsizetype i) const
{
    const quint32 place = word(i, 2);
    return place == NoText ? QByteArrayView() : text(place);
}

ProgrammeDetails GuideSchedule::details(qsizetype i) const
{
    ProgrammeDetails details;
    quint32 place = word(i, 3);
    if (place == NoText)
        return details;
    const auto fields = quint8(m_texts[place++]);
    // The order must match the one in which ScheduleBuilder::add() writes the texts. Flags 5, bits
    // 0 and 2, mean a description followed by an episode.
    QByteArrayView* targets[]
        = { &details.description, &details.category, &details.episode, &details.rating };
    for (int f = 0; f < 4; ++f) {
        if (!(fields & (1 << f)))
            continue;
        quint32 length = 0;
        readLength(m_texts, std::numeric_limits<quint32>::max(), &place, &length);
        *targets[f] = QByteArrayView(m_texts + place, length);
        place += length;
    }
    return details;
}

// A stop equal to `time` counts as over: with stops 20 and 40, time 20 gives index 1. When
// everything is over the result is the count, not -1.
qsizetype GuideSchedule::firstEndingAfter(qint64 time) const
{
    // Stops rise with the starts, so they can be searched as well.
    qsizetype low = 0;
    qsizetype high = m_count;
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (stop(middle) <= time)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

qsizetype GuideSchedule::firstStartingFrom(qint64 time) const
{
    qsizetype low = 0;
    qsizetype high = m_count;
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (start(middle) < time)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The first programme not yet over is on only if it has started; in a gap it lies ahead and the
// result is -1.
qsizetype GuideSchedule::programmeAt(qint64 time) const
{
    const qsizetype i = firstEndingAfter(time);
    return i < m_count && start(i) <= time ? i : -1;
}

QByteArrayView GuideDocument::scheduleBytes(qsizetype i) const
{
    const char* block = m_bytes.constData() + m_schedules[size_t(i)];
    return QByteArrayView(block, qsizetype(readU32(block)));
}

// The kind goes in front of the text, as in the table load() builds, so an id and a name with the
// same letters stay apart. Gives -1 for an unknown key.
int GuideDocument::scheduleFor(KeyKind kind, QByteArrayView key) const
{
    QByteArray lookup;
    lookup.reserve(key.size() + 1);
    lookup.append(char(kind));
    lookup.append(key.data(), key.size());
    return m_lookup.value(lookup, -1);
}

// An estimate: each lookup entry is counted as a flat 64 bytes.
qsizetype GuideDocument::memoryBytes() const
{
    return m_bytes.capacity() + qsizetype(m_schedules.capacity() * sizeof(qsizetype))
        + qsizetype(m_keys.capacity() * sizeof(Key)) + m_lookup.size() * 64;
}

// Collects keys and schedules in local variables and fills the members only after every check has
// passed. A refusal leaves an empty document, so the one loaded before is gone either way.
bool GuideDocument::load(QByteArray bytes, QString* error)
{
    const auto refuse = [error, this](const QString& reason) {
        if (error)
            *error = reason;
        *this = GuideDocument();
        return false;
    };
    *this = GuideDocument();
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    if (size < DocumentHeaderBytes || std::memcmp(data, Magic, MagicBytes) != 0)
        return refuse(QStringLiteral("not a guide file"));
    const quint32 scheduleCount = readU32(data + 8);
    const quint32 keyCount = readU32(data + 12);
    const qint64 createdAt = readI64(data + 16);
    const quint32 keyBytes = readU32(data + 24);
    if (keyBytes > size - DocumentHeaderBytes)
        return refuse(QStringLiteral("the guide file's keys run past its end"));
    std::vector<Key> keys;
    // The count comes from the file, so the reservation is capped by what the bytes can hold: 60
    // bytes of keys have room for 10 at most, at six bytes or more each.
    keys.reserve(std::min<size_t>(keyCount, keyBytes / 6));
    qsizetype at = DocumentHeaderBytes;
    const qsizetype keysEnd = DocumentHeaderBytes + keyBytes;
    for (quint32 k = 0; k < keyCount; ++k) {
        if (keysEnd - at < 6)
            return refuse(QStringLiteral("the guide file's keys are cut off"));
        const quint32 schedule = readU32(data + at);
        const auto kind = quint8(data[at + 4]);
        const auto length = quint8(data[at + 5]);
        if (keysEnd - at - 6 < length)
            return refuse(QStringLiteral("the guide file's keys are cut off"));
        if (schedule >= scheduleCount || kind < 1 || kind > 3)
            return refuse(QStringLiteral("the guide file holds a broken key"));
        keys.push_back(Key { KeyKind(kind), QByteArrayView(data + at + 6, length), int(schedule) });
        at += 6 + length;
    }
    if (at != keysEnd)
        return refuse(QStringLiteral("the guide file's keys are broken"));
    at = padded(at);
    std::vector<qsizetype> schedules;
    schedules.reserve(std::min<size_t>(scheduleCount, size_t(size / ScheduleHeaderBytes)));
    qsizetype programmes = 0;
    for (quint32 s = 0; s < scheduleCount; ++s) {
        if (size - at < ScheduleHeaderBytes)
            return refuse(QStringLiteral("the guide file is cut off"));
        const char* block = data + at;
        const quint32 blockBytes = readU32(block);
        const quint32 count = readU32(block + 4);
        const quint32 textBytes = readU32(block + 16);
        const qint64 base = readI64(block + 8);
        // The order matters: the block must be at least as long as its header before the header is
        // subtracted from the unsigned size, where it would otherwise wrap. The sum of header,
        // entries and texts is taken in 64 bits.
        if (blockBytes % 8 != 0 || blockBytes > size - at || blockBytes < ScheduleHeaderBytes
            || count > (blockBytes - ScheduleHeaderBytes) / EntryBytes || textBytes > MaxTextBytes
            || qint64(ScheduleHeaderBytes) + qint64(count) * EntryBytes + textBytes > blockBytes || base < 0
            || base > (qint64(1) << 40))
            return refuse(QStringLiteral("the guide file holds a broken schedule"));
        const char* entries = block + ScheduleHeaderBytes;
        const char* texts = entries + qsizetype(count) * EntryBytes;
        quint32 lastStart = 0;
        quint32 lastStop = 0;
        for (quint32 p = 0; p < count; ++p) {
            const char* entry = entries + qsizetype(p) * EntryBytes;
            const quint32 start = readU32(entry);
            const quint32 stop = readU32(entry + 4);
            const quint32 title = readU32(entry + 8);
            const quint32 details = readU32(entry + 12);
            // After 0 to 60, a start at 60 is accepted and one at 50 refused. This order is what
            // firstEndingAfter() and firstStartingFrom() need, and the text checks let
            // GuideSchedule read without limits.
            if (stop < start || (p > 0 && (start <= lastStart || start < lastStop))
                || (title != NoText && !checkText(texts, textBytes, title))
                || (details != NoText && !checkDetails(texts, textBytes, details)))
                return refuse(QStringLiteral("the guide file holds a broken programme"));
            lastStart = start;
            lastStop = stop;
        }
        schedules.push_back(at);
        programmes += count;
        at += blockBytes;
    }
    if (at != size)
        return refuse(QStringLiteral("the guide file has bytes after its last schedule"));
    m_bytes = std::move(bytes);
    m_createdAt = createdAt;
    m_schedules = std::move(schedules);
    m_programmes = programmes;
    // The views point into the bytes, which moved without being copied.
    const qsizetype shift = m_bytes.constData() - data;
    m_keys = std::move(keys);
    m_lookup.reserve(qsizetype(m_keys.size()));
    for (Key& key : m_keys) {
        key.text = QByteArrayView(key.text.data() + shift, key.text.size());
        QByteArray lookup;
        lookup.reserve(key.text.size() + 1);
        lookup.append(char(key.kind));
        lookup.append(key.text.data(), key.text.size());
        // When two keys have the same kind and text, a lookup finds the later one in the file.
        m_lookup.insert(lookup, key.schedule);
    }
    return true;
}
