// SPDX-License-Identifier: GPL-3.0-or-later
#include "M3uPlaylist.h"

#include "core/EightBitText.h"
#include "core/LenientNumber.h"
#include "core/Settings.h"

#include <cstring>

namespace M3u {
namespace {
    constexpr char HeaderTag[] = "#EXTM3U";
    constexpr char EntryTag[] = "#EXTINF:";
    constexpr char GroupTag[] = "#EXTGRP:";

    constexpr char IdKey[] = "tvg-id";
    constexpr char NameKey[] = "tvg-name";
    constexpr char GroupKey[] = "group-title";
    constexpr char CountryKey[] = "tvg-country";
    constexpr char MediaTypeKey[] = "telvoran-type";
    constexpr char BitrateKey[] = "telvoran-bitrate";
    constexpr char HomepageKey[] = "telvoran-homepage";
    constexpr char CommentKey[] = "telvoran-comment";
    constexpr char RatingKey[] = "telvoran-rating";
    // In the order of a channel's five counters.
    constexpr std::array<const char*, 5> CounterKeys {
        "telvoran-works-fine",
        "telvoran-not-working",
        "telvoran-wrong-info",
        "telvoran-duplicate",
        "telvoran-spam",
    };

    constexpr char DefaultMediaType[] = "mp";
    constexpr char UnknownCategory[] = "Unknown";

    constexpr std::array<const char*, 6> StreamSchemes { "http", "https", "rtsp", "rtmp", "mms", "udp" };

    // Names other playlists give to the program's categories.
    constexpr std::array<std::pair<const char*, const char*>, 8> GroupSynonyms { {
        { "Kids", "Children" },
        { "Animation", "Children" },
        { "Education", "Educational" },
        { "Shop", "Shopping" },
        { "Legislative", "Government" },
        { "Undefined", "Unknown" },
        { "Other", "Unknown" },
        { "Web", "Web TV" },
    } };

    bool isBlank(char c)
    {
        return c == ' ' || c == '\t';
    }

    QByteArrayView trimmed(QByteArrayView text)
    {
        qsizetype begin = 0;
        qsizetype end = text.size();
        while (begin < end && isBlank(text[begin]))
            ++begin;
        while (end > begin && isBlank(text[end - 1]))
            --end;
        return text.sliced(begin, end - begin);
    }

    bool startsWithTag(QByteArrayView line, const char* tag)
    {
        const QByteArrayView wanted(tag, qsizetype(std::strlen(tag)));
        return line.size() >= wanted.size()
            && line.first(wanted.size()).compare(wanted, Qt::CaseInsensitive) == 0;
    }

    // Texts end up in a channel line, which cannot hold "|" or a line end; a
    // tab or another control byte would show as a box.
    QByteArray cleanText(QByteArrayView text)
    {
        QByteArray cleaned;
        cleaned.reserve(text.size());
        for (char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '\t')
                cleaned.append(' ');
            else if (byte >= 0x20 && byte != 0x7F && c != '|')
                cleaned.append(c);
        }
        return trimmed(cleaned).toByteArray();
    }

    // Attributes of an #EXTINF line: key="value", key='value' or key=value,
    // separated by blanks, up to the comma before the title. A comma inside
    // quotes belongs to the value.
    struct InfoLine
    {
        Attributes attributes;
        QByteArray title;
    };

    InfoLine parseInfoLine(QByteArrayView info)
    {
        InfoLine parsed;
        qsizetype i = 0;
        const qsizetype size = info.size();
        // The duration comes first, up to a blank or the comma.
        while (i < size && !isBlank(info[i]) && info[i] != ',')
            ++i;
        while (i < size) {
            while (i < size && isBlank(info[i]))
                ++i;
            if (i >= size)
                break;
            if (info[i] == ',') {
                parsed.title = cleanText(info.sliced(i + 1));
                return parsed;
            }
            const qsizetype keyStart = i;
            while (i < size && info[i] != '=' && info[i] != ',' && !isBlank(info[i]))
                ++i;
            const QByteArrayView key = info.sliced(keyStart, i - keyStart);
            if (i >= size || info[i] != '=')
                continue; // a word without a value carries nothing
            ++i;
            QByteArrayView value;
            if (i < size && (info[i] == '"' || info[i] == '\'')) {
                const char quote = info[i++];
                const qsizetype valueStart = i;
                while (i < size && info[i] != quote)
                    ++i;
                value = info.sliced(valueStart, i - valueStart);
                if (i < size)
                    ++i;
            } else {
                const qsizetype valueStart = i;
                while (i < size && info[i] != ',' && !isBlank(info[i]))
                    ++i;
                value = info.sliced(valueStart, i - valueStart);
            }
            if (!key.isEmpty())
                parsed.attributes.append({ key.toByteArray().toLower(), cleanText(value) });
        }
        return parsed; // no comma: no title
    }

    // The address without the player options some lists append after "|"
    // (a user agent, a referrer): the channel file cannot hold them.
    QByteArrayView withoutPlayerOptions(QByteArrayView address)
    {
        const qsizetype bar = address.indexOf('|');
        return trimmed(bar < 0 ? address : address.first(bar));
    }

    bool looksLikeAddress(QByteArrayView line)
    {
        const qsizetype separator = line.indexOf("://");
        if (separator <= 0)
            return false;
        for (char c : line.first(separator)) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+'
                    || c == '-' || c == '.'))
                return false;
        }
        return true;
    }

    class Reader
    {
    public:
        explicit Reader(ReadResult& result)
            : m_result(result)
        {
        }

        // A line over the limit is not read; only its start tells whether it
        // was an entry (which takes its address with it) or an address.
        void line(QByteArrayView text, qsizetype number, bool tooLong)
        {
            if (tooLong) {
                tooLongLine(text, number);
                return;
            }
            if (text.startsWith('#')) {
                infoOrComment(text, number);
                return;
            }
            address(text, number);
        }

        void finish()
        {
            if (m_pendingInfo)
                skip(Skip::NoAddress, m_infoLine);
            m_pendingInfo = false;
        }

    private:
        void tooLongLine(QByteArrayView text, qsizetype number)
        {
            if (startsWithTag(text, EntryTag)) {
                finish();
                skip(Skip::LineTooLong, number);
                m_swallowAddress = true;
            } else if (text.startsWith('#')) {
                skip(Skip::LineTooLong, number);
            } else {
                skip(Skip::LineTooLong, m_pendingInfo ? m_infoLine : number);
                m_pendingInfo = false;
                m_swallowAddress = false;
                m_info = {};
                m_group.clear();
            }
        }

        void infoOrComment(QByteArrayView text, qsizetype number)
        {
            if (startsWithTag(text, GroupTag)) {
                m_group = cleanText(text.sliced(qsizetype(std::strlen(GroupTag))));
                return;
            }
            if (!startsWithTag(text, EntryTag))
                return; // the header, player options and comments
            finish();
            m_swallowAddress = false;
            m_infoLine = number;
            if (!text.isValidUtf8()) {
                skip(Skip::NotUtf8, number);
                m_swallowAddress = true;
                return;
            }
            InfoLine info = parseInfoLine(text.sliced(qsizetype(std::strlen(EntryTag))));
            m_pendingInfo = true;
            m_info = std::move(info);
        }

        void address(QByteArrayView text, qsizetype number)
        {
            const bool hadInfo = m_pendingInfo;
            m_pendingInfo = false;
            if (std::exchange(m_swallowAddress, false))
                return;
            const qsizetype reportLine = hadInfo ? m_infoLine : number;
            InfoLine info = hadInfo ? std::move(m_info) : InfoLine();
            m_info = {};
            QByteArray group = std::exchange(m_group, QByteArray());
            if (!text.isValidUtf8()) {
                skip(Skip::NotUtf8, number);
                return;
            }
            const QByteArrayView address = withoutPlayerOptions(text);
            if (!isAcceptedStreamAddress(address)) {
                skip(Skip::UnsupportedAddress, number);
                return;
            }
            Entry entry;
            entry.name = info.title;
            entry.attributes = std::move(info.attributes);
            if (entry.name.isEmpty())
                entry.name = entry.attribute(NameKey);
            if (entry.name.isEmpty()) {
                skip(Skip::NoName, reportLine);
                return;
            }
            if (m_result.entries.size() >= MaxEntries) {
                skip(Skip::TooManyChannels, reportLine);
                return;
            }
            if (entry.attribute(GroupKey).isEmpty() && !group.isEmpty())
                entry.attributes.append({ QByteArray(GroupKey), group });
            entry.address = address.toByteArray();
            entry.line = number;
            m_result.entries.append(std::move(entry));
        }

        void skip(Skip reason, qsizetype line)
        {
            SkippedEntries& skipped = m_result.skipped[size_t(reason)];
            if (skipped.count++ == 0)
                skipped.firstLine = line;
        }

        ReadResult& m_result;
        InfoLine m_info;
        QByteArray m_group;
        qsizetype m_infoLine = 0;
        bool m_pendingInfo = false;
        bool m_swallowAddress = false;
    };

    bool isPlaylistStart(QByteArrayView firstLine)
    {
        return startsWithTag(firstLine, HeaderTag) || startsWithTag(firstLine, EntryTag)
            || looksLikeAddress(firstLine);
    }

    QByteArray quoteless(QByteArrayView value)
    {
        return cleanText(value).replace('"', '\'');
    }

    bool isArchiveId(QByteArrayView id)
    {
        if (id.isEmpty() || id == "0")
            return false;
        for (char c : id) {
            if (c < '0' || c > '9')
                return false;
        }
        return true;
    }
}

QByteArray Entry::attribute(QByteArrayView key) const
{
    for (const auto& [name, value] : attributes) {
        if (name == key)
            return value;
    }
    return QByteArray();
}

qsizetype ReadResult::skippedTotal() const
{
    qsizetype total = 0;
    for (const SkippedEntries& entries : skipped)
        total += entries.count;
    return total;
}

ReadResult read(QByteArrayView bytes)
{
    ReadResult result;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    Reader reader(result);
    bool started = false;
    qsizetype number = 0;
    qsizetype begin = 0;
    while (begin < bytes.size()) {
        // Lines end at LF, CR or CR LF. memchr keeps a line of many
        // megabytes a single pass.
        const char* data = bytes.data() + begin;
        const qsizetype rest = bytes.size() - begin;
        const auto* lf = static_cast<const char*>(std::memchr(data, '\n', size_t(rest)));
        const auto* cr = static_cast<const char*>(std::memchr(data, '\r', size_t(lf ? lf - data : rest)));
        const char* end = cr ? cr : (lf ? lf : data + rest);
        qsizetype next = begin + (end - data) + 1;
        if (cr && next < bytes.size() && bytes[next] == '\n')
            ++next;
        ++number;
        const qsizetype length = end - data;
        const bool tooLong = length > MaxLineBytes;
        const QByteArrayView line = trimmed(QByteArrayView(data, length));
        begin = next;
        if (line.isEmpty())
            continue;
        if (!started) {
            if (!tooLong && !isPlaylistStart(line)) {
                result.error = ReadResult::Error::NotAPlaylist;
                return result;
            }
            started = true;
        }
        reader.line(line, number, tooLong);
    }
    reader.finish();
    if (!started)
        result.error = ReadResult::Error::Empty;
    return result;
}

bool isAcceptedStreamAddress(QByteArrayView address)
{
    const qsizetype separator = address.indexOf("://");
    if (separator <= 0 || separator + 3 >= address.size() || address[separator + 3] == '/')
        return false;
    for (char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return false;
    }
    const QByteArrayView scheme = address.first(separator);
    for (const char* accepted : StreamSchemes) {
        if (scheme.compare(QByteArrayView(accepted, qsizetype(std::strlen(accepted))), Qt::CaseInsensitive)
            == 0)
            return true;
    }
    return false;
}

QByteArray header()
{
    return QByteArray(HeaderTag) + '\n';
}

// Players read playlists as UTF-8; a catalogue text from an older
// Windows-1252 file is written in UTF-8 instead of being taken for
// broken text, which readers skip.
static QByteArray asUtf8(QByteArrayView text)
{
    return text.isValidUtf8() ? text.toByteArray() : decodeEightBitText(text).toUtf8();
}

void appendEntry(QByteArray* out, QByteArrayView name, QByteArrayView address, const Attributes& attributes)
{
    out->append(EntryTag);
    out->append("-1");
    for (const auto& [key, value] : attributes) {
        out->append(' ');
        out->append(key);
        out->append("=\"");
        out->append(quoteless(asUtf8(value)));
        out->append('"');
    }
    out->append(',');
    out->append(cleanText(asUtf8(name)));
    out->append('\n');
    out->append(address);
    out->append('\n');
}

bool appendChannel(QByteArray* out, const Channel& channel, bool withCounts)
{
    if (!isAcceptedStreamAddress(channel.streamUrl))
        return false;
    Attributes attributes;
    if (isArchiveId(channel.id))
        attributes.append({ IdKey, channel.id });
    attributes.append({ GroupKey, channel.category });
    attributes.append({ CountryKey, channel.country });
    attributes.append({ MediaTypeKey, channel.mediaType });
    if (channel.bitrate != 0)
        attributes.append({ BitrateKey, QByteArray::number(channel.bitrate) });
    if (!channel.homepage.isEmpty())
        attributes.append({ HomepageKey, channel.homepage });
    if (!channel.comment.isEmpty())
        attributes.append({ CommentKey, channel.comment });
    if (withCounts) {
        attributes.append({ RatingKey, QByteArray::number(channel.rating) });
        for (size_t i = 0; i < CounterKeys.size(); ++i)
            attributes.append({ CounterKeys[i], QByteArray::number(channel.counters[i]) });
    }
    appendEntry(out, channel.name, channel.streamUrl, attributes);
    return true;
}

void applyEntry(Channel* channel, const Entry& entry, QByteArrayView defaultCountry)
{
    const auto given = [&entry](const char* key, QByteArray* field) {
        const QByteArray value = entry.attribute(key);
        if (!value.isEmpty())
            *field = value;
    };
    channel->name = entry.name;
    channel->streamUrl = entry.address;
    const QByteArray group = entry.attribute(GroupKey);
    if (!group.isEmpty())
        channel->category = categoryForGroup(group);
    given(CountryKey, &channel->country);
    if (entry.attribute(CountryKey).isEmpty() && !defaultCountry.isEmpty())
        channel->country = cleanText(defaultCountry);
    given(MediaTypeKey, &channel->mediaType);
    given(HomepageKey, &channel->homepage);
    given(CommentKey, &channel->comment);
    const QByteArray bitrate = entry.attribute(BitrateKey);
    if (!bitrate.isEmpty())
        channel->bitrate = parseLenientInt(bitrate);
}

Channel channelFromEntry(const Entry& entry, QByteArrayView defaultCountry)
{
    Channel channel;
    channel.category = UnknownCategory;
    channel.mediaType = DefaultMediaType;
    applyEntry(&channel, entry, defaultCountry);
    return channel;
}

QByteArray categoryForGroup(QByteArrayView group)
{
    // Some lists give several groups, "Animation;Kids": the first decides.
    const qsizetype semicolon = group.indexOf(';');
    const QByteArrayView first = trimmed(semicolon < 0 ? group : group.first(semicolon));
    if (first.isEmpty())
        return UnknownCategory;
    for (const char* category : CategoryNames) {
        if (first.compare(QByteArrayView(category, qsizetype(std::strlen(category))), Qt::CaseInsensitive)
            == 0)
            return category;
    }
    for (const auto& [synonym, category] : GroupSynonyms) {
        if (first.compare(QByteArrayView(synonym, qsizetype(std::strlen(synonym))), Qt::CaseInsensitive) == 0)
            return category;
    }
    return first.toByteArray();
}

}
