// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelDetailsStore.h"

#include "Channel.h"
#include "ChannelCatalogue.h"
#include "LanguageNames.h"

#include <QCryptographicHash>
#include <QFile>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace {
using Field = ChannelDetails::Field;
// Keeps the details of archive channels packed in one byte store, with a record of offsets for
// each, and beside them the details of local channels, found by stream address. read() splits and
// checks a text and hands its lines to addRecord() or setLocalDetails(); a file can also be read
// on a thread, into a second store that takeBackgroundRead() takes over. Questions about a
// catalogue row go through bind(), whose result is reused until the catalogue or the revision
// changes, and streams() groups rows on top of it. text() writes the contents in the form that
// read() takes.
constexpr int FieldCount = ChannelDetails::FieldCount;

using Details::isBlank;
using Details::trimmed;

// Tab, line feed and carriage return are among the refused bytes, so an accepted id or stream can
// be written as a column without any escaping.
bool hasControlOrBlank(QByteArrayView text)
{
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

// An id that starts with '#' would begin a remark where the file has its id
// column first, and the channel's line would not read back.
bool isAcceptedId(QByteArrayView id)
{
    return !id.isEmpty() && id.size() <= ChannelDetailsStore::MaxIdBytes && id.front() != '#'
        && !hasControlOrBlank(id) && id.isValidUtf8();
}

bool isAcceptedStream(QByteArrayView stream)
{
    return stream.contains("://") && stream.size() <= ChannelDetailsStore::MaxStreamBytes
        && !hasControlOrBlank(stream) && stream.isValidUtf8();
}

bool isAcceptedTag(QByteArrayView tag)
{
    if (tag.isEmpty() || tag.size() > ChannelDetailsStore::MaxTagBytes)
        return false;
    for (char c : tag) {
        if (c <= 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// The form listIdentity() gives: the 20 bytes of a SHA-1 as 40 hex digits in lower case. Upper
// case is refused, so two equal hashes are also equal as bytes.
bool isHexHash(QByteArrayView hash)
{
    if (hash.size() != 40)
        return false;
    for (char c : hash) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Local channels all have the id "-1", so it cannot tell one from another; their details are kept
// by stream address instead.
bool isLocalId(QByteArrayView id)
{
    return id.size() == 2 && id[0] == '-' && id[1] == '1';
}

bool isLowerLetter(char c)
{
    return c >= 'a' && c <= 'z';
}

// "http://" or "https://" in any letter case, then a host.
bool startsLikeWebAddress(QByteArrayView value)
{
    const auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    if (value.size() < 8 || lower(value[0]) != 'h' || lower(value[1]) != 't' || lower(value[2]) != 't'
        || lower(value[3]) != 'p')
        return false;
    qsizetype at = 4;
    if (lower(value[at]) == 's')
        ++at;
    // After "https" `at` is 5, so more than 8 bytes are needed before value[at + 3], the first
    // byte of the host, can be read.
    if (value.size() <= at + 3 || value[at] != ':' || value[at + 1] != '/' || value[at + 2] != '/')
        return false;
    const char host = value[at + 3];
    // The same five bytes that Details::isWebAddress() refuses. The two must agree, because a
    // value that passes here is stored without going through acceptedDetail().
    return host != '/' && host != '?' && host != '#' && host != ':' && host != '@';
}

// Codes in lower case, two or three letters each, ";"-joined, none twice,
// each one the current code of its language where the table knows it.
bool isCodeList(QByteArrayView value)
{
    std::array<QByteArrayView, Details::MaxListItems> codes;
    int count = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value[i] != ';') {
            if (!isLowerLetter(value[i]))
                return false;
            continue;
        }
        const QByteArrayView code = value.sliced(start, i - start);
        start = i + 1;
        // Checked before codes[] is written, which keeps the index inside the array. A list with a
        // 33rd code goes to acceptedList(), which drops the codes over the limit.
        if (code.size() < 2 || code.size() > 3 || count == Details::MaxListItems)
            return false;
        for (int k = 0; k < count; ++k) {
            if (codes[size_t(k)] == code)
                return false;
        }
        // An older code, or the name of a language that is no code ("gen"
        // is the Gen language, "gej"), goes the long way.
        const QByteArrayView current = Details::currentLanguageCode(code);
        // "fre" has the current code "fra", so the list is turned away here and acceptedList()
        // writes "fra". A code that is neither in the table nor a language's name passes, as
        // acceptedList() would leave it alone too.
        if (current.isEmpty() ? !languageCode(code).isEmpty() : current != code)
            return false;
        codes[size_t(count++)] = code;
    }
    return true;
}

// Whether a line holds only visible ASCII and tabs, as nearly every line of
// a catalogue does, 16 bytes a step where the processor can.
bool isPlainAscii(QByteArrayView line)
{
    const char* p = line.data();
    const char* const end = p + line.size();
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i del = _mm_set1_epi8(0x7F);
    // Stops with up to 15 bytes left, which the loop below takes one by one; without SSE2 that
    // loop does the whole line.
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed: bytes of 0x80 and above are below 0x20 as well.
        const __m128i control = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmplt_epi8(bytes, space));
        // The mask has one bit for each of the 16 bytes, set where the byte is a control byte
        // other than tab, is DEL or is not ASCII. One set bit is enough to refuse the line.
        if (_mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(bytes, del))) != 0)
            return false;
    }
#endif
    for (; p < end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x80 || (byte < 0x20 && byte != '\t') || byte == 0x7F)
            return false;
    }
    return true;
}

// Most values of a catalogue are kept as they stand, which this tells
// without making a copy of each: a text of many thousand lines reads in a
// few milliseconds. plainLine: the value's line is plain ASCII.
bool isKeptAsItStands(Field field, QByteArrayView value, bool plainLine)
{
    // front() and back() need at least one byte: read() passes over empty columns before it asks.
    // True from here must mean that acceptedDetail() would give back the very same bytes, so a
    // stricter rule there needs its match here.
    if (value.size() > Details::MaxValueBytes[field] || isBlank(value.front()) || isBlank(value.back()))
        return false;
    bool ascii = true;
    // In a plain line the tab is the one control byte that can occur, and values are cut at tabs,
    // so there is nothing left to look for.
    if (!plainLine) {
        for (char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F)
                return false;
            ascii &= byte < 0x80;
        }
        if (!ascii && !value.isValidUtf8())
            return false;
    }
    switch (field) {
    case ChannelDetails::Logo:
    case ChannelDetails::Referrer:
        return startsLikeWebAddress(value) && !value.contains(' ');
    case ChannelDetails::UserAgent:
        // Control bytes have been refused by now, so ASCII here means the same as isVisibleAscii()
        // in acceptedDetail().
        return ascii;
    case ChannelDetails::Languages:
        return isCodeList(value);
    case ChannelDetails::Labels:
    case ChannelDetails::Origin:
        return false; // rare enough to go the long way
    case ChannelDetails::TvgId:
    case ChannelDetails::Quality:
    case ChannelDetails::FieldCount:
        break;
    }
    return true;
}

// A line split at its tabs; columns past the last one any text names are
// not looked at.
constexpr int MaxColumns = 24;
// The values are views into the line. at() gives an empty view for a column the line is too short
// for and also for -1, which read() keeps for a column the header does not name, so callers need
// no check of their own.
struct Columns
{
    std::array<QByteArrayView, MaxColumns> values;
    int count = 0;

    QByteArrayView at(int column) const
    {
        return column >= 0 && column < count ? values[size_t(column)] : QByteArrayView();
    }
};

Columns columnsOf(QByteArrayView line)
{
    Columns columns;
    const char* p = line.data();
    const char* const end = p + line.size();
    // A tab at the end of the line opens one more, empty column: "a\t" gives "a" and "". Once 24
    // columns are filled the rest of the line is left unread.
    while (columns.count < MaxColumns) {
        const auto* tab = static_cast<const char*>(std::memchr(p, '\t', size_t(end - p)));
        columns.values[size_t(columns.count++)] = QByteArrayView(p, (tab ? tab : end) - p);
        if (!tab)
            break;
        p = tab + 1;
    }
    return columns;
}
}

QByteArray ChannelDetailsStore::listIdentity(QByteArrayView plainList)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const char* p = plainList.data();
    const char* const end = p + plainList.size();
    while (p < end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* const lineEnd = lf ? lf : end;
        // The first field is the id, the third the stream address.
        const char* const firstBar = static_cast<const char*>(std::memchr(p, '|', size_t(lineEnd - p)));
        const char* const secondBar = firstBar
            ? static_cast<const char*>(std::memchr(firstBar + 1, '|', size_t(lineEnd - firstBar - 1)))
            : nullptr;
        const char* const thirdBar = secondBar
            ? static_cast<const char*>(std::memchr(secondBar + 1, '|', size_t(lineEnd - secondBar - 1)))
            : nullptr;
        // A line without bars counts whole as its id, and one with fewer than two bars has an
        // empty stream. The separators are added in either case, so the last line counts the same
        // with or without a line feed at its end.
        hash.addData(QByteArrayView(p, (firstBar ? firstBar : lineEnd) - p));
        hash.addData("\t");
        if (secondBar)
            hash.addData(QByteArrayView(secondBar + 1, (thirdBar ? thirdBar : lineEnd) - secondBar - 1));
        hash.addData("\n");
        p = lf ? lf + 1 : end;
    }
    return hash.result().toHex();
}

// Names the columns in the order appendLine() writes them: the id, the fields in the order of
// Field, then the stream. read() goes by the names, but the lines under this header must keep to
// its order.
QByteArray ChannelDetailsStore::headerLine(bool withStream)
{
    QByteArray line(IdColumn);
    for (const char* column : ColumnNames)
        line.append('\t').append(column);
    if (withStream)
        line.append('\t').append(StreamColumn);
    return line + '\n';
}

// Nothing is escaped, so the id, the details and the stream must have passed their checks: a tab
// or line feed in one of them would shift the columns or split the line.
void ChannelDetailsStore::appendLine(
    QByteArray* out, QByteArrayView id, const ChannelDetails& details, const QByteArrayView* stream)
{
    out->append(id);
    for (int field = 0; field < FieldCount; ++field)
        out->append('\t').append(details[Field(field)]);
    if (stream)
        out->append('\t').append(*stream);
    out->append('\n');
}

// Copies, in the order of the records. Local channels are not among them, and an id that was read
// twice appears twice.
QList<std::pair<QByteArray, ChannelDetails>> ChannelDetailsStore::archiveDetails() const
{
    settle();
    QList<std::pair<QByteArray, ChannelDetails>> all;
    all.reserve(qsizetype(m_records.size()));
    for (const Record& record : m_records)
        all.append({ recordId(record).toByteArray(), recordDetails(record) });
    return all;
}

ChannelDetailsStore::BackgroundRead::BackgroundRead(BackgroundRead&& other) noexcept
    : thread(std::move(other.thread))
    , result(std::move(other.result))
    , finished(std::move(other.finished))
{
}

ChannelDetailsStore::BackgroundRead& ChannelDetailsStore::BackgroundRead::operator=(
    BackgroundRead&& other) noexcept
{
    if (this != &other) {
        // Assigning to a std::thread that is still joinable ends the program, so the read under
        // way is waited for first. The destructor waits for the same reason.
        wait();
        thread = std::move(other.thread);
        result = std::move(other.result);
        finished = std::move(other.finished);
    }
    return *this;
}

ChannelDetailsStore::BackgroundRead::~BackgroundRead()
{
    wait();
}

void ChannelDetailsStore::BackgroundRead::wait()
{
    // Not joinable before a thread was started and after it was joined, so calling wait() again
    // does no harm.
    if (thread.joinable())
        thread.join();
}

void ChannelDetailsStore::readFileInBackground(const QString& path, std::function<void()> done)
{
    settle();
    // The thread has a store of its own; this one takes it over once asked.
    auto result = std::make_shared<ChannelDetailsStore>();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // From here until wait() has returned, `result` belongs to the thread. The thread holds its
    // own shares of both objects and does not touch this store.
    m_background.result = result;
    m_background.finished = finished;
    m_background.thread = std::thread([path, result, finished, done = std::move(done)] {
        result->readFile(path);
        // Set after the file has been read and before done() runs, so isReading() is already false
        // when done() tells others to look. done() runs on the reading thread: a call from there
        // that reaches takeBackgroundRead() would have the thread join itself.
        finished->store(true);
        if (done)
            done();
    });
}

// Asks without waiting. It is false as well when the read has finished but has not been taken over
// yet.
bool ChannelDetailsStore::isReading() const
{
    return m_background.thread.joinable() && m_background.finished && !m_background.finished->load();
}

void ChannelDetailsStore::takeBackgroundRead() const
{
    // The order matters. The thread writes to the result until it is joined, and the result is
    // moved out before adoptRead() runs, so that the settle() calls further down find nothing left
    // to take over.
    m_background.wait();
    const std::shared_ptr<ChannelDetailsStore> read = std::move(m_background.result);
    m_background.finished.reset();
    // The store is one the program changes, handed out as const only to
    // those that read it: taking the read in is no change they could see.
    if (read)
        const_cast<ChannelDetailsStore*>(this)->adoptRead(std::move(*read));
}

void ChannelDetailsStore::adoptRead(ChannelDetailsStore&& read)
{
    std::vector<LocalEntry> fromFile = std::move(read.m_locals);
    read.m_locals.clear();
    read.m_localIndex.clear();
    replaceArchiveDetails(std::move(read));
    // Details this store already has for a stream win over those in the file. The others go
    // through setLocalDetails(), which gives them facet numbers of this store, since the numbers
    // they had belong to the store that read them.
    for (const LocalEntry& local : fromFile) {
        if (!m_localIndex.contains(local.stream))
            setLocalDetails(local.stream, local.details);
    }
}

void ChannelDetailsStore::clear()
{
    // The revision goes on: what was worked out for the old contents must
    // never pass for the new.
    const quint64 revision = m_revision;
    *this = ChannelDetailsStore();
    // One more than before, not back to the start. A Binding or Streams kept for revision 7 would
    // otherwise match again as soon as the new contents reached 7.
    m_revision = revision + 1;
}

ChannelDetailsStore::ReadReport ChannelDetailsStore::read(QByteArrayView text, Source source)
{
    clear();
    ReadReport report;
    if (text.size() > MaxTextBytes) {
        report.error = ReadReport::Error::NotDetails;
        return report;
    }
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    m_bytes.reserve(size_t(text.size()));
    // A guess of one record for 16 bytes of text, at most 1,048,576: a text of 1,600,000 bytes
    // makes room for 100,000. More records than that still fit, as the vector grows.
    m_records.reserve(size_t(qMin<qsizetype>(text.size() / 16, 1 << 20)));

    int idColumn = -1;
    int streamColumn = -1;
    std::array<int, FieldCount> fieldColumns;
    fieldColumns.fill(-1);
    bool headerRead = false;
    QByteArray listHash;
    QByteArray tag;
    std::array<QByteArrayView, FieldCount> lastPassed;
    // Counts the skipped lines and keeps the number of the first. Numbers start at 1 and take in
    // empty lines and remarks, so they match those an editor shows.
    const auto skip = [&report](qsizetype number) {
        if (report.skippedLines++ == 0)
            report.firstSkippedLine = number;
    };

    qsizetype number = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* lineEnd = lf ? lf : end;
        QByteArrayView line(p, lineEnd - p);
        p = lf ? lf + 1 : end;
        ++number;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() > MaxLineBytes) {
            if (!headerRead)
                break; // a text of details starts with short lines
            skip(number);
            continue;
        }
        if (line.isEmpty())
            continue;
        // The marks count only above the header, and the last valid one of each kind holds. Below
        // the header a line with '#' is a remark and is passed over.
        if (line.front() == '#') {
            if (headerRead)
                continue;
            const Columns mark = columnsOf(line);
            if (mark.at(0) == ListMark && isHexHash(mark.at(1)))
                listHash = mark.at(1).toByteArray();
            else if (mark.at(0) == TagMark && isAcceptedTag(mark.at(1)))
                tag = mark.at(1).toByteArray();
            continue;
        }
        const Columns columns = columnsOf(line);
        if (!headerRead) {
            // Columns are found by name, so their order is free and unknown ones are ignored. When
            // a name comes twice the first column holds. Fields without a column stay at -1 and
            // read as empty.
            for (int column = 0; column < columns.count; ++column) {
                const QByteArrayView name = trimmed(columns.at(column));
                if (name == IdColumn && idColumn < 0)
                    idColumn = column;
                else if (name == StreamColumn && streamColumn < 0)
                    streamColumn = column;
                for (int field = 0; field < FieldCount; ++field) {
                    if (name == ColumnNames[size_t(field)] && fieldColumns[size_t(field)] < 0)
                        fieldColumns[size_t(field)] = column;
                }
            }
            // Without an id column no line could be tied to a channel. Leaving the loop with
            // headerRead still false makes the whole text fail below.
            if (idColumn < 0)
                break;
            headerRead = true;
            continue;
        }
        const QByteArrayView id = trimmed(columns.at(idColumn));
        if (!isAcceptedId(id)) {
            skip(number);
            continue;
        }
        const bool plainLine = isPlainAscii(line);
        std::array<QByteArrayView, FieldCount> values;
        // Owns the texts that had to be changed, while `values` merely points at them or into the
        // line. Both must live until addRecord() or setLocalDetails() has made its copy.
        std::array<QByteArray, FieldCount> cleaned;
        bool any = false;
        for (int field = 0; field < FieldCount; ++field) {
            const QByteArrayView value = columns.at(fieldColumns[size_t(field)]);
            if (value.isEmpty())
                continue;
            const auto which = Field(field);
            // Neighbouring channels often speak the same languages: a list
            // that passed just before passes again.
            QByteArrayView& passed = lastPassed[size_t(field)];
            // lastPassed takes just values that were kept as they stand, so an equal list needs no
            // second check. Its views point into `text`, which outlives the loop.
            if ((which == ChannelDetails::Languages && value == passed)
                || isKeptAsItStands(which, value, plainLine)) {
                values[size_t(field)] = value;
                passed = value;
            } else {
                cleaned[size_t(field)] = Details::acceptedDetail(which, value);
                values[size_t(field)] = cleaned[size_t(field)];
                // Counts a value that had something in it and came to nothing. A list that lost
                // some of its items is not counted, nor is a column of blanks.
                if (cleaned[size_t(field)].isEmpty() && !trimmed(value).isEmpty())
                    ++report.refusedValues;
            }
            any |= !values[size_t(field)].isEmpty();
        }
        if (isLocalId(id)) {
            const QByteArrayView stream = trimmed(columns.at(streamColumn));
            // Details of local channels are taken from the program's own file alone; in a text
            // from another source such a line is skipped and counted, as is one without a usable
            // stream address.
            if (source != Source::OwnFile || !isAcceptedStream(stream)) {
                skip(number);
                continue;
            }
            if (any) {
                ChannelDetails details;
                for (int field = 0; field < FieldCount; ++field)
                    details[Field(field)] = values[size_t(field)].toByteArray();
                setLocalDetails(stream, details);
            }
            ++report.channels;
            continue;
        }
        // A channel without any details gets no record but still counts as read. bind() expects
        // such gaps.
        if (any)
            addRecord(id, values);
        ++report.channels;
    }
    // Also the way out for a text that is empty or holds nothing but remarks. The report is made
    // anew, so that lines counted so far do not show beside the error.
    if (!headerRead) {
        clear();
        report = {};
        report.error = ReadReport::Error::NotDetails;
        return report;
    }
    m_listHash = listHash;
    m_tag = tag;
    // m_lastFacetTexts points into m_bytes, which shrink_to_fit() may move.
    m_lastFacetKnown = false;
    m_bytes.shrink_to_fit();
    m_records.shrink_to_fit();
    changed();
    return report;
}

bool ChannelDetailsStore::readFile(const QString& path)
{
    clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || file.size() > MaxTextBytes)
        return false;
    std::vector<char, ScratchAllocator<char>> text(size_t(file.size()));
    // An empty file is not read at all: it goes on to read() as an empty text and fails there for
    // want of a header. Should fewer bytes arrive than the size promised, just those are parsed.
    const qint64 got = text.empty() ? 0 : file.read(text.data(), qint64(text.size()));
    if (got < 0 || file.error() != QFileDevice::NoError)
        return false;
    return read(QByteArrayView(text.data(), got), Source::OwnFile).error == ReadReport::Error::None;
}

void ChannelDetailsStore::addRecord(QByteArrayView id, const std::array<QByteArrayView, FieldCount>& fields)
{
    Record record;
    qsizetype needed = id.size();
    for (const QByteArrayView value : fields)
        needed += value.size();
    if (m_bytes.size() + size_t(needed) > m_bytes.capacity())
        m_lastFacetKnown = false; // its texts move with the store
    record.begin = quint32(m_bytes.size());
    // Made without a value, the new bytes are not written before they are copied.
    m_bytes.resize(m_bytes.size() + size_t(needed));
    char* out = m_bytes.data() + record.begin;
    std::memcpy(out, id.data(), size_t(id.size()));
    quint32 length = quint32(id.size());
    // ends[0] is where the id ends and ends[f + 1] where field f ends, counted from begin. Id "7",
    // tvg id "A.uk" and no logo give 1, 5, 5: the logo runs from 5 to 5 and is empty. The fields
    // come to little more than 6,300 bytes under MaxValueBytes, which 16 bits hold; higher limits
    // must keep the id and all fields within 65,535.
    record.ends[0] = quint16(length);
    for (int field = 0; field < FieldCount; ++field) {
        const QByteArrayView value = fields[size_t(field)];
        // An empty view may have no address, and memcpy must not be given a null pointer even for
        // 0 bytes.
        if (!value.isEmpty())
            std::memcpy(out + length, value.data(), size_t(value.size()));
        length += quint32(value.size());
        record.ends[size_t(field) + 1] = quint16(length);
    }
    // Neighbours share their facet more often than not.
    const QByteArrayView languages = fields[ChannelDetails::Languages];
    const QByteArrayView quality = fields[ChannelDetails::Quality];
    const QByteArrayView labels = fields[ChannelDetails::Labels];
    if (!m_lastFacetKnown || languages != m_lastFacetTexts[0] || quality != m_lastFacetTexts[1]
        || labels != m_lastFacetTexts[2]) {
        m_lastFacet = facetOf(languages, quality, labels);
        // The copies just stored: read() reserves the whole text's size, so
        // they stay where they are while it reads.
        m_lastFacetTexts = { recordField(record, ChannelDetails::Languages),
            recordField(record, ChannelDetails::Quality), recordField(record, ChannelDetails::Labels) };
        m_lastFacetKnown = true;
    }
    record.facet = m_lastFacet;
    m_records.push_back(record);
    // The keys of m_idLookup are views into m_bytes, which may just have moved, and the new record
    // is not among them.
    m_idLookupBuilt = false;
}

// The view points into m_bytes, as that of recordField() does, and goes stale when the store's
// contents change.
QByteArrayView ChannelDetailsStore::recordId(const Record& record) const
{
    return QByteArrayView(m_bytes.data() + record.begin, record.ends[0]);
}

QByteArrayView ChannelDetailsStore::recordField(const Record& record, Field field) const
{
    const quint16 start = record.ends[size_t(field)];
    return QByteArrayView(m_bytes.data() + record.begin + start, record.ends[size_t(field) + 1] - start);
}

ChannelDetails ChannelDetailsStore::recordDetails(const Record& record) const
{
    ChannelDetails details;
    for (int field = 0; field < FieldCount; ++field)
        details[Field(field)] = recordField(record, Field(field)).toByteArray();
    return details;
}

quint32 ChannelDetailsStore::facetOf(const ChannelDetails& details)
{
    return facetOf(details.languages, details.quality, details.labels);
}

// Gives each different set of languages, quality and labels one number, its facet, so that
// channels alike in these share one list of filter words. 0 stands for a channel with none of the
// three.
quint32 ChannelDetailsStore::facetOf(QByteArrayView languages, QByteArrayView quality, QByteArrayView labels)
{
    if (languages.isEmpty() && quality.isEmpty() && labels.isEmpty())
        return 0;
    // One buffer for every key: looking a facet up makes no copy.
    QByteArray& key = m_facetKey;
    key.resize(0);
    // No accepted value holds a tab, so different sets cannot make the same key: quality "HD"
    // without labels gives "\tHD\t", the label "HD" without a quality gives "\t\tHD".
    key.append(languages).append('\t').append(quality).append('\t').append(labels);
    const auto found = m_facetLookup.constFind(key);
    if (found != m_facetLookup.constEnd())
        return *found;
    ChannelDetails words;
    words.languages = languages.toByteArray();
    words.quality = quality.toByteArray();
    words.labels = labels.toByteArray();
    // The number is the place the words take in m_facetWords on the next line, so the two steps
    // must stay together and words must not be removed singly.
    const auto facet = quint32(m_facetWords.size());
    m_facetWords.push_back(Details::filterWords(words));
    m_facetLookup.insert(key, facet);
    return facet;
}

void ChannelDetailsStore::replaceArchiveDetails(ChannelDetailsStore&& downloaded)
{
    settle();
    std::vector<LocalEntry> locals = std::move(m_locals);
    m_bytes = std::move(downloaded.m_bytes);
    m_records = std::move(downloaded.m_records);
    // Its keys point into the bytes that were just replaced.
    m_idLookup.clear();
    m_idLookupBuilt = false;
    m_facetWords = std::move(downloaded.m_facetWords);
    m_facetLookup = std::move(downloaded.m_facetLookup);
    m_listHash = std::move(downloaded.m_listHash);
    m_tag = std::move(downloaded.m_tag);
    // The old numbers belong to the facet table that has gone. The entries keep their order, so
    // m_localIndex stays right without being built again.
    for (LocalEntry& local : locals)
        local.facet = facetOf(local.details);
    m_locals = std::move(locals);
    downloaded.clear();
    changed();
}

void ChannelDetailsStore::setTag(const QByteArray& tag)
{
    settle();
    // A tag that read() would not accept back from the file is not kept; giving one clears the
    // tag.
    m_tag = isAcceptedTag(tag) ? tag : QByteArray();
    changed();
}

qint64 ChannelDetailsStore::recordOfId(QByteArrayView id) const
{
    if (!m_idLookupBuilt) {
        m_idLookup.clear();
        m_idLookup.reserve(m_records.size());
        for (size_t i = 0; i < m_records.size(); ++i) {
            const QByteArrayView recordKey = recordId(m_records[i]);
            // emplace() leaves a key that is already there alone, so of two records with the same
            // id the first is found.
            m_idLookup.emplace(std::string_view(recordKey.data(), size_t(recordKey.size())), quint32(i));
        }
        m_idLookupBuilt = true;
    }
    const auto found = m_idLookup.find(std::string_view(id.data(), size_t(id.size())));
    return found == m_idLookup.end() ? -1 : qint64(found->second);
}

ChannelDetails ChannelDetailsStore::detailsOfId(QByteArrayView channelId) const
{
    settle();
    const qint64 record = recordOfId(channelId);
    return record < 0 ? ChannelDetails() : recordDetails(m_records[size_t(record)]);
}

ChannelDetails ChannelDetailsStore::localDetails(QByteArrayView streamUrl) const
{
    settle();
    const qsizetype index = m_localIndex.value(streamUrl.toByteArray(), -1);
    return index < 0 ? ChannelDetails() : m_locals[size_t(index)].details;
}

void ChannelDetailsStore::setLocalDetails(QByteArrayView streamUrl, const ChannelDetails& given)
{
    settle();
    const ChannelDetails details = Details::acceptedDetails(given);
    const QByteArray stream = streamUrl.toByteArray();
    const qsizetype index = m_localIndex.value(stream, -1);
    // Giving empty details, or ones of which nothing is accepted, removes the stream's entry.
    if (details.isEmpty()) {
        if (index < 0)
            return;
        // The last entry takes the place of the one that goes.
        m_localIndex.remove(stream);
        // Removing entry 1 of 4 moves entry 3 into its place and notes the new place in
        // m_localIndex. When the last entry itself goes there is nothing to move.
        if (size_t(index) + 1 != m_locals.size()) {
            m_locals[size_t(index)] = std::move(m_locals.back());
            m_localIndex.insert(m_locals[size_t(index)].stream, index);
        }
        m_locals.pop_back();
    } else if (index >= 0) {
        // Returning before changed() keeps the Binding and Streams already worked out in use.
        if (m_locals[size_t(index)].details == details)
            return;
        m_locals[size_t(index)].details = details;
        m_locals[size_t(index)].facet = facetOf(details);
    } else {
        m_localIndex.insert(stream, qsizetype(m_locals.size()));
        m_locals.push_back({ stream, details, facetOf(details) });
    }
    changed();
}

// More than a question: on false it has already noted the new catalogue and revision and will say
// true next time. The caller must therefore fill in its result at once, before anything else asks.
bool ChannelDetailsStore::WorkedOut::holdsFor(const ChannelCatalogue& forCatalogue, quint64 forRevision)
{
    if (valid && catalogue == &forCatalogue && catalogueChange == forCatalogue.changeCount()
        && revision == forRevision)
        return true;
    catalogue = &forCatalogue;
    catalogueChange = forCatalogue.changeCount();
    revision = forRevision;
    valid = true;
    return false;
}

const ChannelDetailsStore::Binding& ChannelDetailsStore::bind(const ChannelCatalogue& catalogue) const
{
    Binding& binding = m_binding;
    if (binding.holdsFor(catalogue, m_revision))
        return binding;
    const auto count = size_t(catalogue.size());
    // What an entry holds: 0 for no details, a record's index plus one, or LocalMark with the
    // index of a local entry. detail() and details() take it apart again, so a change here must be
    // made there too.
    binding.entries.assign(count, 0);
    binding.facets.assign(count, 0);
    // The archive sends the details in the order of its channel list, the
    // channels without any left out: walking both together finds nearly
    // every channel's record without a lookup. A record whose channel the
    // catalogue lacks (an adult one it leaves out) is stepped over, as long
    // as the walk finds its way again within a few records.
    constexpr size_t LookAhead = 4;
    size_t next = 0;
    const size_t records = m_records.size();
    std::vector<size_t> steppedOver;
    for (size_t i = 0; i < count; ++i) {
        const QByteArrayView id = catalogue.text(qsizetype(i), ChannelCatalogue::Id);
        if (isLocalId(id)) {
            if (m_locals.empty())
                continue;
            const qsizetype local = m_localIndex.value(
                catalogue.text(qsizetype(i), ChannelCatalogue::StreamUrl).toByteArray(), -1);
            if (local >= 0) {
                binding.entries[i] = LocalMark | quint32(local);
                binding.facets[i] = m_locals[size_t(local)].facet;
            }
            continue;
        }
        // With records A, B, C and channels A, C, the second channel finds C one ahead: B goes to
        // steppedOver and the walk goes on after C. A channel with no match among these five
        // records gets none for now, and the walk stays where it is.
        for (size_t ahead = 0; ahead <= LookAhead && next + ahead < records; ++ahead) {
            if (recordId(m_records[next + ahead]) != id)
                continue;
            // Unless the channel just after this one is the record's own:
            // then this channel has none, and no record is stepped over.
            if (ahead > 0 && i + 1 < count
                && catalogue.text(qsizetype(i + 1), ChannelCatalogue::Id) == recordId(m_records[next]))
                break;
            for (size_t skipped = next; skipped < next + ahead; ++skipped)
                steppedOver.push_back(skipped);
            next += ahead;
            binding.entries[i] = quint32(next + 1);
            binding.facets[i] = m_records[next].facet;
            ++next;
            break;
        }
    }
    // Records left when the channels run out were not matched either. If none is left over here,
    // each record has its channel and the work is done.
    for (; next < records; ++next)
        steppedOver.push_back(next);
    if (steppedOver.empty())
        return binding;
    const auto bindRecord = [&](size_t channel, size_t record) {
        binding.entries[channel] = quint32(record + 1);
        binding.facets[channel] = m_records[record].facet;
    };
    // For 100,000 records the limit is 1562 + 4: from 1567 stepped over, an index of all ids is
    // built; below that the short search further down does without one.
    if (steppedOver.size() > records / 64 + LookAhead) {
        // Details in another order than the catalogue (a list that changed
        // since): the rest is looked up by id.
        for (size_t i = 0; i < count; ++i) {
            if (binding.entries[i] != 0)
                continue;
            const QByteArrayView id = catalogue.text(qsizetype(i), ChannelCatalogue::Id);
            if (isLocalId(id))
                continue;
            if (const qint64 record = recordOfId(id); record >= 0)
                bindRecord(i, size_t(record));
        }
        return binding;
    }
    // A few stepped over: their channels, if the catalogue has them, are
    // found by a glance at each channel without a record (the length and
    // the ends of its id) before its id is compared.
    const auto signature = [](QByteArrayView id) {
        // "12345" gives 0x00053135: length 5, then '1' and '5'. The id must not be empty, which
        // isAcceptedId() ensures for records and the check in the loop below for channels.
        return (quint32(id.size()) << 16) | (quint32(quint8(id.front())) << 8) | quint8(id.back());
    };
    std::vector<std::pair<quint32, size_t>> wanted;
    for (const size_t record : steppedOver)
        wanted.push_back({ signature(recordId(m_records[record])), record });
    std::sort(wanted.begin(), wanted.end());
    for (size_t i = 0; i < count; ++i) {
        if (binding.entries[i] != 0)
            continue;
        const QByteArrayView id = catalogue.text(qsizetype(i), ChannelCatalogue::Id);
        if (id.isEmpty())
            continue;
        const quint32 key = signature(id);
        // Sorted by signature and then by record, so the pair with record 0 comes before every
        // entry of this signature and the search starts at its first one. The signature merely
        // narrows the choice; the whole id decides.
        auto it = std::lower_bound(wanted.begin(), wanted.end(), std::pair<quint32, size_t>(key, 0));
        for (; it != wanted.end() && it->first == key; ++it) {
            if (recordId(m_records[it->second]) == id && !isLocalId(id)) {
                bindRecord(i, it->second);
                break;
            }
        }
    }
    return binding;
}

// Gives a view into the store without a copy, empty for a row that does not exist or has no
// details. It holds until the contents change; details() gives copies for longer use.
QByteArrayView ChannelDetailsStore::detail(
    const ChannelCatalogue& catalogue, qsizetype index, Field field) const
{
    settle();
    if (index < 0 || index >= catalogue.size() || isEmpty())
        return {};
    const quint32 entry = bind(catalogue).entries[size_t(index)];
    if (entry == 0)
        return {};
    if (entry & LocalMark)
        return m_locals[entry & ~LocalMark].details[field];
    return recordField(m_records[entry - 1], field);
}

ChannelDetails ChannelDetailsStore::details(const ChannelCatalogue& catalogue, qsizetype index) const
{
    settle();
    if (index < 0 || index >= catalogue.size() || isEmpty())
        return {};
    const quint32 entry = bind(catalogue).entries[size_t(index)];
    if (entry == 0)
        return {};
    if (entry & LocalMark)
        return m_locals[entry & ~LocalMark].details;
    return recordDetails(m_records[entry - 1]);
}

StreamHeaders ChannelDetailsStore::headers(const ChannelCatalogue& catalogue, qsizetype index) const
{
    settle();
    return headersOf(details(catalogue, index));
}

const ChannelDetailsStore::Streams& ChannelDetailsStore::streams(const ChannelCatalogue& catalogue) const
{
    Streams& streams = m_streams;
    if (streams.holdsFor(catalogue, m_revision))
        return streams;
    streams.groups.assign(size_t(catalogue.size()), 0);
    // Group 0 is for rows without a tvg id and its size stays 0, so real groups start at 1. Rows
    // with the tvg ids X, none, X get the groups 1, 0, 1 and the sizes 0, 2.
    streams.sizes.assign(1, 0);
    if (isEmpty())
        return streams;
    std::unordered_map<std::string_view, quint32> groupOf;
    for (qsizetype i = 0; i < catalogue.size(); ++i) {
        const QByteArrayView tvgId = detail(catalogue, i, ChannelDetails::TvgId);
        if (tvgId.isEmpty())
            continue;
        // emplace() adds the tvg id if it is new, with the next free number; otherwise it gives
        // the group already there. The keys are views into the store, which does not change during
        // this loop.
        const auto [found, added] = groupOf.emplace(
            std::string_view(tvgId.data(), size_t(tvgId.size())), quint32(streams.sizes.size()));
        if (added)
            streams.sizes.push_back(0);
        streams.groups[size_t(i)] = found->second;
        ++streams.sizes[found->second];
    }
    return streams;
}

std::vector<qsizetype> ChannelDetailsStore::alternatives(
    const ChannelCatalogue& catalogue, qsizetype index) const
{
    settle();
    std::vector<qsizetype> others;
    if (index < 0 || index >= catalogue.size())
        return others;
    const Streams& all = streams(catalogue);
    const quint32 group = all.groups[size_t(index)];
    // Also keeps the subtraction below from going under zero. The rows found are in catalogue
    // order, without the one asked about.
    if (group == 0 || all.sizes[group] < 2)
        return others;
    others.reserve(all.sizes[group] - 1);
    for (size_t i = 0; i < all.groups.size(); ++i) {
        if (all.groups[i] == group && qsizetype(i) != index)
            others.push_back(qsizetype(i));
    }
    return others;
}

qsizetype ChannelDetailsStore::streamCount(const ChannelCatalogue& catalogue, qsizetype index) const
{
    settle();
    if (index < 0 || index >= catalogue.size())
        return 0;
    const Streams& all = streams(catalogue);
    const quint32 group = all.groups[size_t(index)];
    // A channel without a tvg id belongs to no group and counts as its own single stream. 0 is
    // left for a row that does not exist.
    return group == 0 ? 1 : qsizetype(all.sizes[group]);
}

// One facet for each catalogue row, 0 where there is nothing to filter by. The reference is to the
// shared Binding, whose numbers are written anew when the catalogue or the store has changed.
const std::vector<quint32>& ChannelDetailsStore::channelFacets(const ChannelCatalogue& catalogue) const
{
    settle();
    return bind(catalogue).facets;
}

QByteArray ChannelDetailsStore::text(const ChannelCatalogue* catalogue) const
{
    settle();
    QByteArray out;
    out.reserve(qsizetype(m_bytes.size() + m_records.size() * (FieldCount + 1)) + 256);
    // Both marks go above the header, the one place where read() takes them.
    if (!m_listHash.isEmpty())
        out.append(ListMark).append('\t').append(m_listHash).append('\n');
    if (!m_tag.isEmpty())
        out.append(TagMark).append('\t').append(m_tag).append('\n');
    out.append(headerLine(true));
    const QByteArrayView noStream;
    for (const Record& record : m_records) {
        out.append(recordId(record));
        for (int field = 0; field < FieldCount; ++field)
            out.append('\t').append(recordField(record, Field(field)));
        // An archive channel is known by its id, so its stream column stays empty; it is written
        // all the same, so that each line has as many columns as the header.
        out.append('\t').append(noStream).append('\n');
    }
    // Without a catalogue each local entry is written. With one, just those whose stream a local
    // channel in it still has: the others are left out of the text but stay in m_locals.
    std::vector<bool> kept(m_locals.size(), catalogue == nullptr);
    if (catalogue) {
        for (qsizetype i = 0; i < catalogue->size(); ++i) {
            if (!isLocalId(catalogue->text(i, ChannelCatalogue::Id)))
                continue;
            const qsizetype local
                = m_localIndex.value(catalogue->text(i, ChannelCatalogue::StreamUrl).toByteArray(), -1);
            if (local >= 0)
                kept[size_t(local)] = true;
        }
    }
    for (size_t i = 0; i < m_locals.size(); ++i) {
        if (!kept[i])
            continue;
        const LocalEntry& local = m_locals[i];
        const QByteArrayView stream(local.stream);
        appendLine(&out, LocalChannelId, local.details, &stream);
    }
    return out;
}

// The catalogue goes on to text(), so details of local channels that are no longer in it do not
// reach the file.
bool ChannelDetailsStore::writeFile(
    const QString& path, const ChannelCatalogue& catalogue, const SaveFileMaker& makeFile) const
{
    settle();
    return writeFileAtomically(path, text(&catalogue), makeFile);
}
