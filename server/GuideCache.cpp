// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuideCache.h"

#include "GzipJoin.h"
#include "catalogue/Channel.h"
#include "guide/GuideFormat.h"
#include "guide/XmltvWriter.h"

#include <QCryptographicHash>
#include <QSet>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>

namespace {
// The small parts of an answer are packed as it is made.
constexpr int HeadLevel = 6;

// The first 12 bytes of the SHA-1 as 24 hex digits, in the quotes an ETag header needs;
// matchesEntityTag compares with the quotes on.
QByteArray tagOf(QCryptographicHash* hash)
{
    return '"' + hash->result().toHex().left(24) + '"';
}

// Hashes a piece by its checksum and length, 4 + 8 bytes, in place of its data, so large pieces
// need not be read again. The fixed byte order gives the same tag on every machine.
void addPiece(QCryptographicHash* hash, const DeflatedPiece& piece)
{
    char bytes[12];
    qToLittleEndian(piece.crc, bytes);
    qToLittleEndian(qint64(piece.length), bytes + 4);
    hash->addData(QByteArrayView(bytes, 12));
}
}

void GuideCache::clear()
{
    m_loaded = false;
    m_schedules.clear();
    m_answers.clear();
    m_order.clear();
}

bool GuideCache::load(GuideStore& store)
{
    // Read into a local list, so a failed read leaves the held guide and answers as they were.
    std::vector<GuideStore::PackedSchedule> schedules;
    if (!store.packedSchedules(&schedules))
        return false;
    adopt(std::move(schedules));
    return true;
}

void GuideCache::adopt(std::vector<GuideStore::PackedSchedule> schedules)
{
    clear();
    m_schedules = std::move(schedules);
    m_loaded = true;
}

// Document or XMLTV, adult or not, then the channels or the country: "d0i5,7," or "x1cuk". The
// order of the channels is kept, so the caller must sort them for equal lists to share an answer.
// The comma keeps 1, 23 apart from 12, 3.
QByteArray GuideCache::keyOf(const Choice& choice, bool xmltv) const
{
    QByteArray key = QByteArray(xmltv ? "x" : "d") + (choice.adult ? '1' : '0');
    if (choice.byChannels) {
        key += 'i';
        for (const qint64 id : choice.channels)
            key += QByteArray::number(id) + ',';
    } else {
        key += 'c' + choice.country;
    }
    return key;
}

// Follows the order of m_schedules, so the same choice gives the same pieces and tag. Selected
// holds a position in m_schedules and is good only until the next adopt or clear.
std::vector<GuideCache::Selected> GuideCache::select(const Choice& choice) const
{
    QSet<qint64> wanted;
    if (choice.byChannels)
        wanted = QSet<qint64>(choice.channels.cbegin(), choice.channels.cend());
    std::vector<Selected> selected;
    for (size_t s = 0; s < m_schedules.size(); ++s) {
        QList<qint64> channels;
        for (const GuideStore::PackedSchedule::Channel& channel : m_schedules[s].channels) {
            // A list of channels names them one by one, adult ones
            // included; every country leaves them out unless asked.
            const bool in = choice.byChannels ? wanted.contains(channel.id)
                : choice.country.isEmpty()    ? channel.country != adultCountryName() || choice.adult
                                              : channel.country == choice.country;
            if (in)
                channels.append(channel.id);
        }
        if (!channels.isEmpty())
            selected.push_back(Selected { s, channels });
    }
    return selected;
}

// Drops the oldest answer made once 64 are held; being asked for again does not keep one longer.
// Callers come here only after missing the key, so a key is in m_order once.
const GuideCache::Answer& GuideCache::remember(const QByteArray& key, Answer answer)
{
    if (m_order.size() >= MaxAnswers)
        m_answers.remove(m_order.takeFirst());
    m_order.append(key);
    return *m_answers.insert(key, std::move(answer));
}

GuideCache::Answer GuideCache::document(const Choice& choice)
{
    const QByteArray key = keyOf(choice, false);
    const auto kept = m_answers.constFind(key);
    if (kept != m_answers.constEnd())
        return *kept;
    const std::vector<Selected> selected = select(choice);
    GuideDocumentWriter writer;
    // The newest import time, not the present time, goes into the head, so an unchanged guide
    // keeps its tag. It is 0 when nothing was selected.
    qint64 newest = 0;
    for (const Selected& s : selected) {
        const GuideStore::PackedSchedule& schedule = m_schedules[s.schedule];
        const int number = writer.countSchedule();
        for (const qint64 channel : s.channels)
            writer.addKey(number, GuideFormat::KeyKind::ChannelId, QByteArray::number(channel));
        writer.addKey(number, GuideFormat::KeyKind::GuideId, schedule.guideId);
        newest = std::max(newest, schedule.importedAt);
    }
    const QByteArray head = writer.head(newest);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(head);
    GzipJoiner joiner;
    joiner.appendPlain(head, HeadLevel);
    // The head has to be complete before the first piece, so the schedules are gone through twice,
    // in the order in which the head counted them.
    for (const Selected& s : selected) {
        joiner.append(m_schedules[s.schedule].packed);
        addPiece(&hash, m_schedules[s.schedule].packed);
    }
    return remember(key, Answer { joiner.finish(), tagOf(&hash) });
}

GuideCache::Answer GuideCache::xmltv(const Choice& choice)
{
    const QByteArray key = keyOf(choice, true);
    const auto kept = m_answers.constFind(key);
    if (kept != m_answers.constEnd())
        return *kept;
    QByteArray head = XmltvWriter::head();
    QSet<QByteArray> written;
    // Programmes wait here because XMLTV puts the channels before the first programme. The
    // pointers lead into m_schedules, which stays unchanged until the answer is joined.
    std::vector<const DeflatedPiece*> programmes;
    for (const Selected& s : select(choice)) {
        const GuideStore::PackedSchedule& schedule = m_schedules[s.schedule];
        // Players match a guide by the channel's guide id; of two schedules
        // with one id (from guides read at different times) the first counts.
        if (schedule.guideId.isEmpty() || written.contains(schedule.guideId))
            continue;
        written.insert(schedule.guideId);
        XmltvWriter::appendChannel(&head, schedule.guideId, schedule.displayName, schedule.icon);
        programmes.push_back(&schedule.xmltv);
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(head);
    GzipJoiner joiner;
    joiner.appendPlain(head, HeadLevel);
    for (const DeflatedPiece* piece : programmes) {
        joiner.append(*piece);
        addPiece(&hash, *piece);
    }
    joiner.appendPlain(XmltvWriter::tail(), HeadLevel);
    return remember(key, Answer { joiner.finish(), tagOf(&hash) });
}

QByteArray GuideCache::unpacked(const QByteArray& gzip)
{
    QByteArray out;
    z_stream stream = {};
    // 15 is zlib's largest window; adding 16 makes it expect a gzip header and trailer.
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.constData()));
    stream.avail_in = uInt(gzip.size());
    // The trailer tells the unpacked length (modulo 4 GB).
    const quint32 length
        = gzip.size() >= 4 ? qFromLittleEndian<quint32>(gzip.constData() + gzip.size() - 4) : 0;
    // One byte more than announced gives inflate room even for an empty text and exposes data
    // longer than the trailer says. With 1000 announced the buffer holds 1001, and only a finished
    // stream of exactly 1000 bytes is accepted; anything else gives an empty result.
    out.resize(qsizetype(length) + 1);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const qsizetype produced = qsizetype(stream.total_out);
    inflateEnd(&stream);
    if (result != Z_STREAM_END || produced != qsizetype(length))
        return {};
    out.truncate(produced);
    return out;
}

// If-None-Match compares weakly, so "W/" is cut off. Splitting at commas is enough because the
// tags made by tagOf hold only hex digits and quotes.
bool GuideCache::matchesEntityTag(QByteArrayView ifNoneMatch, QByteArrayView entityTag)
{
    const QList<QByteArray> tags = ifNoneMatch.toByteArray().split(',');
    for (const QByteArray& listed : tags) {
        QByteArrayView tag = QByteArrayView(listed).trimmed();
        if (tag == "*")
            return true;
        if (tag.startsWith("W/"))
            tag = tag.sliced(2);
        if (tag == entityTag)
            return true;
    }
    return false;
}
