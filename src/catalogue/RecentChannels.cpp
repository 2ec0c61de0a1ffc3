// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecentChannels.h"

#include "Channel.h"
#include "ChannelCatalogue.h"
#include "core/BoundedFile.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {
constexpr char FieldSeparator = '|';
constexpr int FieldCount = 4;

// The characters that would split a field or a line, and the escape itself.
QByteArray encodeField(const QByteArray& field)
{
    QByteArray encoded;
    encoded.reserve(field.size());
    for (const char c : field) {
        // "a|b" becomes "a%7Cb", and a line feed "%0A", padded to two digits because decodeField
        // accepts nothing shorter. The escape sign is encoded too, or a name that really contains
        // "%7C" would come back as "|".
        if (c == '%' || c == FieldSeparator || c == '\r' || c == '\n' || c == '\0')
            encoded += '%' + QByteArray::number(quint8(c), 16).rightJustified(2, '0').toUpper();
        else
            encoded += c;
    }
    return encoded;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A "%" that starts no escape stands for itself, as in a file edited by hand.
QByteArray decodeField(QByteArrayView field)
{
    QByteArray decoded;
    decoded.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Both digits must lie within the field, so "100%" stays as it is. They are checked here
        // because fromHex skips characters that are no hex digits instead of failing. A decoded
        // "%" is not looked at again: "%257C" gives "%7C", not "|".
        if (field[i] == '%' && i + 2 < field.size() && isHexDigit(field[i + 1]) && isHexDigit(field[i + 2])) {
            decoded += QByteArray::fromHex(field.sliced(i + 1, 2).toByteArray());
            i += 2;
        } else {
            decoded += field[i];
        }
    }
    return decoded;
}

// Local channels share an id that names none of them; only the archive's
// own ids (numbers from 0 up) find one channel.
bool namesOneChannel(const QByteArray& id)
{
    return !id.isEmpty() && !id.startsWith('-');
}

// Different ids do not settle the matter: two channels with the same non-empty address still count
// as one. Entries with neither a usable id nor an address match nothing, not even themselves.
bool isSameChannel(const RecentChannel& a, const RecentChannel& b)
{
    if (namesOneChannel(a.id) && a.id == b.id)
        return true;
    return !a.streamUrl.isEmpty() && a.streamUrl == b.streamUrl;
}
}

RecentChannel RecentChannel::of(const Channel& channel)
{
    return { channel.id, channel.name, channel.mediaType, channel.streamUrl };
}

QList<RecentChannel> RecentChannels::parse(QByteArrayView bytes)
{
    QList<RecentChannel> lines;
    qsizetype start = 0;
    // Only accepted lines count towards the capacity, so damaged ones do not displace good ones
    // further down.
    while (start < bytes.size() && lines.size() < Capacity) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        // Split before decoding, so that an encoded "|" inside a field separates nothing. Either
        // line end finishes a line; the empty piece between CR and LF has one field and is dropped
        // below.
        const QList<QByteArray> fields = bytes.sliced(start, end - start).toByteArray().split(FieldSeparator);
        start = end + 1;
        if (fields.size() != FieldCount)
            continue;
        // The file has the name last, the struct has it second, hence the order 0, 3, 1, 2. It
        // must match what serialize() writes.
        RecentChannel channel { decodeField(fields[0]), decodeField(fields[3]), decodeField(fields[1]),
            decodeField(fields[2]) };
        if (channel.id.isEmpty() && channel.streamUrl.isEmpty())
            continue;
        // The file is newest first, so of two lines for one channel the newer one stays.
        const bool seen = std::any_of(lines.cbegin(), lines.cend(),
            [&channel](const RecentChannel& line) { return isSameChannel(line, channel); });
        if (!seen)
            lines.append(channel);
    }
    return lines;
}

QByteArray RecentChannels::serialize(const QList<RecentChannel>& channels)
{
    QByteArray bytes;
    for (const RecentChannel& channel : channels) {
        bytes += encodeField(channel.id) + FieldSeparator + encodeField(channel.mediaType) + FieldSeparator
            + encodeField(channel.streamUrl) + FieldSeparator + encodeField(channel.name) + '\n';
    }
    return bytes;
}

void RecentChannels::load(const QString& path)
{
    // Emptied before reading, so a failed read leaves an empty, unchanged list and not the entries
    // of an earlier file.
    m_entries.clear();
    m_changed = false;
    QByteArray bytes;
    if (BoundedFile::read(path, MaxFileBytes, &bytes) == BoundedFile::Result::Read)
        m_entries = parse(bytes);
}

bool RecentChannels::save(const QString& path, const SaveFileMaker& makeFile)
{
    // After a failure the list still counts as changed, so a later save is known to be needed.
    if (!writeFileAtomically(path, serialize(m_entries), makeFile))
        return false;
    m_changed = false;
    return true;
}

void RecentChannels::add(const RecentChannel& channel)
{
    // This can remove more than one entry: one may match by id and another by address. It has to
    // come before the prepend, or the new entry would remove itself.
    m_entries.removeIf([&channel](const RecentChannel& entry) { return isSameChannel(entry, channel); });
    m_entries.prepend(channel);
    if (m_entries.size() > Capacity)
        m_entries.resize(Capacity);
    m_changed = true;
}

QList<qsizetype> RecentChannels::locate(
    const ChannelCatalogue& catalogue, const QList<RecentChannel>& channels)
{
    QList<qsizetype> found(channels.size(), -1);
    QHash<QByteArray, qsizetype> byAddress; // entry by stream address, for those the id did not find
    QSet<qsizetype> addressLengths; // most of the catalogue's addresses need no copy
    for (qsizetype entry = 0; entry < channels.size(); ++entry) {
        const RecentChannel& channel = channels[entry];
        if (namesOneChannel(channel.id))
            found[entry] = catalogue.indexOfId(channel.id);
        // Only entries the id did not find are searched by address. The first entry with an
        // address claims it; lists from add() and parse() hold each address once anyway.
        if (found[entry] < 0 && !channel.streamUrl.isEmpty() && !byAddress.contains(channel.streamUrl)) {
            byAddress.insert(channel.streamUrl, entry);
            addressLengths.insert(channel.streamUrl.size());
        }
    }
    // Stops as soon as every wanted address is found, and does not start when the ids found
    // everything.
    for (qsizetype index = 0; index < catalogue.size() && !byAddress.isEmpty(); ++index) {
        const QByteArrayView address = catalogue.text(index, ChannelCatalogue::StreamUrl);
        if (!addressLengths.contains(address.size()))
            continue;
        const auto match = byAddress.constFind(address.toByteArray());
        if (match == byAddress.cend())
            continue;
        // The entry number is read before erase() invalidates the iterator. Erasing makes the
        // first catalogue channel with that address win and lets the loop end early.
        found[*match] = index;
        byAddress.erase(match);
    }
    return found;
}
