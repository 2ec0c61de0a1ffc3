// SPDX-License-Identifier: GPL-3.0-or-later
#include "M3uPlaylist.h"

#include "LanguageNames.h"
#include "core/EightBitText.h"
#include "core/LenientNumber.h"
#include "core/Settings.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace M3u {
namespace {
    // Turns M3U playlist bytes into entries and channels, and channels back into playlist text.
    // read splits the bytes into lines and feeds them to a Reader, which gathers what precedes an
    // address and makes one entry when the address arrives, or counts a skip with its reason.
    // channelFromEntry and applyEntry then carry an entry into a channel. In the other direction
    // appendChannel builds the attributes and appendEntry writes the lines. Both directions share
    // the tag and key names here, so changing one alters what is written as well as what is
    // understood.
    constexpr char HeaderTag[] = "#EXTM3U";
    constexpr char EntryTag[] = "#EXTINF:";
    constexpr char GroupTag[] = "#EXTGRP:";
    constexpr char OptionTag[] = "#EXTVLCOPT:";
    constexpr char HttpTag[] = "#EXTHTTP:";

    constexpr char IdKey[] = "tvg-id";
    constexpr char NameKey[] = "tvg-name";
    constexpr char GroupKey[] = "group-title";
    constexpr char CountryKey[] = "tvg-country";
    constexpr char LogoKey[] = "tvg-logo";
    constexpr char LanguageKey[] = "tvg-language";
    constexpr char QualityKey[] = "telvoran-quality";
    constexpr char LabelsKey[] = "telvoran-labels";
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

    constexpr std::array<const char*, 10> StreamSchemes {
        "http",
        "https",
        "rtsp",
        "rtmp",
        "rtmps",
        "mms",
        "mmsh",
        "udp",
        "rtp",
        "srt",
    };

    // VLC's option names for the headers, also as #EXTINF attributes.
    constexpr char UserAgentOption[] = "http-user-agent";
    constexpr char ReferrerOption[] = "http-referrer";
    constexpr char OriginOption[] = "http-origin";
    // The names other players use, letter case ignored: header names in
    // Kodi's "|" suffix and TiviMate's #EXTHTTP, and the misspelling of
    // the header itself, which VLC accepts as well.
    constexpr std::array<std::pair<const char*, ChannelDetails::Field>, 8> HeaderNames { {
        { "user-agent", ChannelDetails::UserAgent },
        { "http-user-agent", ChannelDetails::UserAgent },
        { "referer", ChannelDetails::Referrer },
        { "referrer", ChannelDetails::Referrer },
        { "http-referrer", ChannelDetails::Referrer },
        { "http-referer", ChannelDetails::Referrer },
        { "origin", ChannelDetails::Origin },
        { "http-origin", ChannelDetails::Origin },
    } };

    // The header a name stands for, or FieldCount.
    ChannelDetails::Field headerNamed(QByteArrayView name)
    {
        // The length is measured at run time because the table holds plain C strings; the
        // comparison needs the whole name to match, not just a prefix.
        for (const auto& [known, field] : HeaderNames) {
            if (name.compare(QByteArrayView(known, qsizetype(std::strlen(known))), Qt::CaseInsensitive) == 0)
                return field;
        }
        return ChannelDetails::FieldCount;
    }

    // Headers found for an entry, the first source to give one winning.
    struct FoundHeaders
    {
        std::array<QByteArray, 3> values; // user agent, referrer, origin

        // The index into values, which works only while UserAgent, Referrer and Origin follow one
        // another in the Field enumeration.
        static int slotOf(ChannelDetails::Field field) { return int(field) - int(ChannelDetails::UserAgent); }
        void offer(ChannelDetails::Field field, QByteArrayView value)
        {
            // An unknown name arrives as FieldCount and is dropped here, so callers can pass on
            // the answer of headerNamed without testing it.
            if (field < ChannelDetails::UserAgent || field > ChannelDetails::Origin)
                return;
            QByteArray& slot = values[size_t(slotOf(field))];
            // A value that acceptedDetail turns into an empty text leaves the slot open, so a
            // later source can still fill it.
            if (slot.isEmpty())
                slot = Details::acceptedDetail(field, value);
        }
    };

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

    // Strips spaces and tabs only. The result is a view into the caller's bytes and is valid only
    // as long as they are.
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
            // The tab is tested first because it lies below 0x20 and would otherwise be dropped,
            // joining the words on either side. Bytes from 0x80 up pass, which keeps UTF-8
            // sequences whole.
            if (c == '\t')
                cleaned.append(' ');
            else if (byte >= 0x20 && byte != 0x7F && c != '|')
                cleaned.append(c);
        }
        // The copy is needed: the trimmed view points into a local buffer that goes when the
        // function returns.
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

    // Takes the text after the tag. From `-1 tvg-id="a,b" group-title=News,My TV` it skips the
    // duration -1, stores tvg-id as `a,b` and group-title as `News`, and takes `My TV` as the
    // title. Everything after the deciding comma is title, further commas included.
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
            // The scan stopped at a blank, a comma or the end, and i still stands there, so the
            // outer loop handles that character next.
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
                // Steps over the closing quote. Without one the value has run to the end of the
                // line, and the entry is left with no title.
                if (i < size)
                    ++i;
            } else {
                const qsizetype valueStart = i;
                while (i < size && info[i] != ',' && !isBlank(info[i]))
                    ++i;
                value = info.sliced(valueStart, i - valueStart);
            }
            // Keys are stored in lower case because Entry::attribute compares exactly, with the
            // lower-case key constants. A value with no key before its equals sign is dropped.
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

    // Kodi's "|User-Agent=...&Referer=..." after an address, values
    // percent-encoded.
    void readPlayerOptions(QByteArrayView address, FoundHeaders* headers)
    {
        const qsizetype bar = address.indexOf('|');
        if (bar < 0)
            return;
        const QByteArrayView options = address.sliced(bar + 1);
        qsizetype start = 0;
        // Runs one step past the last character so that the final option, which no "&" follows, is
        // handled by the same code.
        for (qsizetype i = 0; i <= options.size(); ++i) {
            if (i < options.size() && options[i] != '&')
                continue;
            const QByteArrayView option = options.sliced(start, i - start);
            start = i + 1;
            const qsizetype equals = option.indexOf('=');
            // Zero means an empty name and -1 no equals sign; neither can name a header.
            if (equals <= 0)
                continue;
            // Decoding comes after the split, so an encoded "&" or "=" inside a value does not cut
            // it short.
            headers->offer(headerNamed(trimmed(option.first(equals))),
                QByteArray::fromPercentEncoding(option.sliced(equals + 1).toByteArray()));
        }
    }

    // "#EXTVLCOPT:http-user-agent=..."; other options are the player's business.
    void readVlcOption(QByteArrayView option, FoundHeaders* headers)
    {
        const qsizetype equals = option.indexOf('=');
        if (equals <= 0)
            return;
        const QByteArrayView name = trimmed(option.first(equals));
        // The prefix test is narrower than headerNamed, which also knows names without "http-";
        // those are not taken from an option line.
        if (name.startsWith("http-") || name.startsWith("HTTP-"))
            headers->offer(headerNamed(name), option.sliced(equals + 1));
    }

    // "#EXTHTTP:{"User-Agent":"...","Referer":"..."}".
    void readHttpHeaders(QByteArrayView json, FoundHeaders* headers)
    {
        // Text that is not valid JSON, or not an object at the top, gives an empty object, so the
        // loop finds nothing and the line has no effect.
        const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray());
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isString())
                headers->offer(headerNamed(it.key().toUtf8()), it.value().toString().toUtf8());
        }
    }

    // Tests only the form of the scheme, not whether it is in StreamSchemes. A list that opens
    // with an unsupported address is therefore still read, and that line is reported as skipped
    // instead of the whole text being refused.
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

    // Digits only, and not the single "0", which counts as having no id.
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

    // Holds the state between lines: m_pendingInfo marks an entry still waiting for its address,
    // and m_group and the two header sets collect what belongs to the next address. Lines must
    // come in file order, followed by one call of finish. Results go straight into the ReadResult
    // given by reference, which must outlive the reader.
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

        // Reports an entry whose address never came. Besides the end of the text, the start of
        // another entry calls this, since that too proves the waiting one has none.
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
                // The address that follows belongs to the entry just counted. Read on its own it
                // would be without a name and be counted a second time.
                m_swallowAddress = true;
            } else if (text.startsWith('#')) {
                skip(Skip::LineTooLong, number);
            } else {
                // An address that is too long uses up the waiting entry, so the pair counts as one
                // skip, reported at the entry's line when there is one.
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
                // Kept until an address takes it, so the group line may stand before or after the
                // #EXTINF line.
                m_group = cleanText(asText(text.sliced(qsizetype(std::strlen(GroupTag)))));
                return;
            }
            // Options stand before or after the entry's line, always before
            // its address.
            if (startsWithTag(text, OptionTag)) {
                readVlcOption(text.sliced(qsizetype(std::strlen(OptionTag))), &m_options);
                return;
            }
            if (startsWithTag(text, HttpTag)) {
                readHttpHeaders(text.sliced(qsizetype(std::strlen(HttpTag))), &m_httpHeaders);
                return;
            }
            if (!startsWithTag(text, EntryTag))
                return; // the header and comments
            // Has to come before m_infoLine is overwritten, because it reports the previous entry
            // under that line.
            finish();
            m_swallowAddress = false;
            m_infoLine = number;
            const QByteArray entryLine = asText(text);
            // The parser returns copies, so nothing in m_info points into entryLine after this
            // block.
            InfoLine info = parseInfoLine(QByteArrayView(entryLine).sliced(qsizetype(std::strlen(EntryTag))));
            m_pendingInfo = true;
            m_info = std::move(info);
        }

        void address(QByteArrayView text, qsizetype number)
        {
            const bool hadInfo = m_pendingInfo;
            m_pendingInfo = false;
            // Both header sets are emptied before the first return, so the headers of a swallowed
            // or refused address do not pass to the next one.
            const FoundHeaders options = std::exchange(m_options, {});
            const FoundHeaders httpHeaders = std::exchange(m_httpHeaders, {});
            if (std::exchange(m_swallowAddress, false))
                return;
            // Faults of the entry are reported at its #EXTINF line, faults of the address at the
            // address's own line. Without an #EXTINF line both are the same.
            const qsizetype reportLine = hadInfo ? m_infoLine : number;
            InfoLine info = hadInfo ? std::move(m_info) : InfoLine();
            m_info = {};
            QByteArray group = std::exchange(m_group, QByteArray());
            // offer keeps the first accepted value, so the order of the calls is the priority: the
            // "|" suffix of the address, then #EXTVLCOPT, then #EXTHTTP, and last the #EXTINF
            // attributes further down.
            FoundHeaders headers;
            readPlayerOptions(text, &headers);
            for (const FoundHeaders* found : { &options, &httpHeaders }) {
                for (int field = ChannelDetails::UserAgent; field <= ChannelDetails::Origin; ++field) {
                    const auto which = ChannelDetails::Field(field);
                    headers.offer(which, found->values[size_t(FoundHeaders::slotOf(which))]);
                }
            }
            // Names and groups that are not UTF-8 are decoded as eight-bit text, but an address is
            // refused, because re-encoding would change the bytes it consists of.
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
            // The title after the comma comes first and tvg-name is the fallback. A bare address
            // has neither and ends as NoName.
            if (entry.name.isEmpty())
                entry.name = entry.attribute(NameKey);
            if (entry.name.isEmpty()) {
                skip(Skip::NoName, reportLine);
                return;
            }
            // Tested after the other reasons, so only entries that would have been taken count as
            // too many. Reading goes on, which keeps the skip counts complete for the whole text.
            if (m_result.entries.size() >= MaxEntries) {
                skip(Skip::TooManyChannels, reportLine);
                return;
            }
            // The group-title of the entry itself wins; the #EXTGRP text comes in only without
            // one.
            if (entry.attribute(GroupKey).isEmpty() && !group.isEmpty())
                entry.attributes.append({ QByteArray(GroupKey), group });
            // Needs the attributes already moved into entry, and runs before detailsOf, which
            // copies the finished headers.
            for (const char* option : { UserAgentOption, ReferrerOption, OriginOption })
                headers.offer(headerNamed(option), entry.attribute(option));
            entry.details = detailsOf(entry, headers);
            entry.address = address.toByteArray();
            entry.line = number;
            m_result.entries.append(std::move(entry));
        }

        void skip(Skip reason, qsizetype line)
        {
            SkippedEntries& skipped = m_result.skipped[size_t(reason)];
            // The count is still zero only for the first skip of a reason, so firstLine keeps that
            // one while later ones just add to the count.
            if (skipped.count++ == 0)
                skipped.firstLine = line;
        }

        // Text as the reader takes it: UTF-8, or Windows-1252 made UTF-8.
        static QByteArray asText(QByteArrayView text)
        {
            return text.isValidUtf8() ? text.toByteArray() : decodeEightBitText(text).toUtf8();
        }

        static ChannelDetails detailsOf(const Entry& entry, const FoundHeaders& headers)
        {
            ChannelDetails details;
            // The program's own lists name a channel without a guide id by
            // its number in the archive, which is no guide's id.
            const QByteArray id = entry.attribute(IdKey);
            // appendChannel writes the archive number as tvg-id and also writes the media type, so
            // both together mark such a list. A numeric tvg-id without a media type is kept as a
            // guide id.
            if (!(isArchiveId(id) && !entry.attribute(MediaTypeKey).isEmpty()))
                details.tvgId = Details::acceptedDetail(ChannelDetails::TvgId, id);
            details.logo = Details::acceptedDetail(ChannelDetails::Logo, entry.attribute(LogoKey));
            details.languages
                = Details::acceptedDetail(ChannelDetails::Languages, entry.attribute(LanguageKey));
            details.quality = Details::acceptedDetail(ChannelDetails::Quality, entry.attribute(QualityKey));
            details.labels = Details::acceptedDetail(ChannelDetails::Labels, entry.attribute(LabelsKey));
            details.userAgent = headers.values[0];
            details.referrer = headers.values[1];
            details.origin = headers.values[2];
            return details;
        }

        ReadResult& m_result;
        InfoLine m_info;
        QByteArray m_group;
        FoundHeaders m_options; // #EXTVLCOPT since the last address
        FoundHeaders m_httpHeaders; // #EXTHTTP since the last address
        qsizetype m_infoLine = 0;
        bool m_pendingInfo = false;
        bool m_swallowAddress = false;
    };

    // The header line is not required: a text that starts directly with an entry or an address is
    // also taken as a playlist.
    bool isPlaylistStart(QByteArrayView firstLine)
    {
        return startsWithTag(firstLine, HeaderTag) || startsWithTag(firstLine, EntryTag)
            || looksLikeAddress(firstLine);
    }

    // x-tvg-url="http://a/guide.xml.gz,http://b/guide.xml" in the header.
    QByteArray headerGuideAddress(QByteArrayView header)
    {
        for (const QByteArrayView key : { QByteArrayView("x-tvg-url=\""), QByteArrayView("url-tvg=\"") }) {
            const qsizetype at = header.indexOf(key);
            if (at < 0)
                continue;
            const qsizetype from = at + key.size();
            const qsizetype close = header.indexOf('"', from);
            if (close < 0)
                continue;
            // Only the first address of a comma-separated list is used; value(0) gives an empty
            // text for an empty attribute, which then fails the scheme test.
            const QByteArray address
                = header.sliced(from, close - from).toByteArray().split(',').value(0).trimmed();
            const QByteArray scheme = address.left(8).toLower();
            // Comparing with the cleaned text refuses an address holding control bytes or "|"
            // instead of silently altering it.
            if ((scheme.startsWith("http://") || scheme.startsWith("https://")) && address.size() <= 2048
                && cleanText(address) == address && !address.contains(' '))
                return address;
        }
        return {};
    }

    QByteArray quoteless(QByteArrayView value)
    {
        // Values are written between double quotes with no way to escape one, so `The "Big" Show`
        // becomes `The 'Big' Show`; otherwise the value would end at the inner quote.
        return cleanText(value).replace('"', '\'');
    }

}

// The first of several equal keys decides. An empty result means either that the key is absent or
// that its value is empty, and callers treat both alike. Pass the key in lower case, as the parser
// stored it.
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

// The first line that is not blank decides whether this is a playlist at all; after that, bad
// lines only add to the skip counts. A text with nothing but blank lines ends with Error::Empty.
ReadResult read(QByteArrayView bytes)
{
    ReadResult result;
    // The UTF-8 byte order mark would otherwise stand in front of the first tag and make the start
    // unrecognisable.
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
        // CR is searched only up to the LF found. In "a\r\nb" LF is at 2 and CR at 1, so the line
        // is "a"; next becomes 2, then 3 because an LF follows.
        const auto* cr = static_cast<const char*>(std::memchr(data, '\r', size_t(lf ? lf - data : rest)));
        const char* end = cr ? cr : (lf ? lf : data + rest);
        qsizetype next = begin + (end - data) + 1;
        if (cr && next < bytes.size() && bytes[next] == '\n')
            ++next;
        ++number;
        const qsizetype length = end - data;
        // Measured before trimming, so blanks at either end count towards the limit.
        const bool tooLong = length > MaxLineBytes;
        const QByteArrayView line = trimmed(QByteArrayView(data, length));
        // Must be set before the continue below, or a blank line would be read forever.
        begin = next;
        if (line.isEmpty())
            continue;
        if (!started) {
            // An over-long first line is not judged but accepted as a start, and the reader then
            // counts it as skipped.
            if (!tooLong && !isPlaylistStart(line)) {
                result.error = ReadResult::Error::NotAPlaylist;
                return result;
            }
            started = true;
            if (!tooLong && startsWithTag(line, HeaderTag))
                result.guideAddress = headerGuideAddress(line);
        }
        reader.line(line, number, tooLong);
    }
    reader.finish();
    if (!started)
        result.error = ReadResult::Error::Empty;
    return result;
}

// Used for reading and writing alike, so an address this accepts can be written and read back.
// Letter case of the scheme does not matter.
bool isAcceptedStreamAddress(QByteArrayView address)
{
    const qsizetype separator = address.indexOf("://");
    if (separator <= 0 || separator + 3 >= address.size() || address[separator + 3] == '/')
        return false;
    for (char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        // Blanks and control bytes would break the line format. Bytes from 0x80 up pass, so
        // addresses with unencoded UTF-8 are accepted.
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

// Writes the #EXTINF line, then the header options, then the address, the order in which Reader
// collects them. Texts are cleaned here but the address is written as it stands, so the caller has
// to check it first, as appendChannel does.
void appendEntry(QByteArray* out, QByteArrayView name, QByteArrayView address, const Attributes& attributes,
    const StreamHeaders& headers)
{
    out->append(EntryTag);
    // -1 is the customary duration for a stream without a known length.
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
    // VLC reads these, and Kodi's IPTV Simple turns them into its own
    // "|" headers; a "|" after the address would break VLC.
    const std::array<std::pair<const char*, const QByteArray*>, 3> options { {
        { UserAgentOption, &headers.userAgent },
        { ReferrerOption, &headers.referrer },
        { OriginOption, &headers.origin },
    } };
    for (const auto& [option, value] : options) {
        // Checked once more at the point of writing, so a value that is empty or not accepted
        // produces no option line at all.
        const QByteArray accepted = Details::acceptedDetail(headerNamed(option), *value);
        if (!accepted.isEmpty())
            out->append(OptionTag).append(option).append('=').append(accepted).append('\n');
    }
    out->append(address);
    out->append('\n');
}

// Returns false before touching out when the address is not acceptable, so a refused channel
// leaves no partial entry behind.
bool appendChannel(QByteArray* out, const Channel& channel, bool withCounts, const ChannelDetails& details)
{
    if (!isAcceptedStreamAddress(channel.streamUrl))
        return false;
    Attributes attributes;
    // A real guide id wins over the archive number. On reading, detailsOf recognises the number by
    // the media type written below and does not take it for a guide id.
    if (!details.tvgId.isEmpty())
        attributes.append({ IdKey, details.tvgId });
    else if (isArchiveId(channel.id))
        attributes.append({ IdKey, channel.id });
    if (!details.logo.isEmpty())
        attributes.append({ LogoKey, details.logo });
    if (!details.languages.isEmpty()) {
        // Players show the attribute as it stands, so it carries names.
        QList<QByteArray> names;
        for (QByteArrayView code : Details::listItems(details.languages)) {
            const QByteArrayView name = languageName(code);
            // A code that languageName does not know is written as the code itself, so it is not
            // lost.
            names.append((name.isEmpty() ? code : name).toByteArray());
        }
        attributes.append({ LanguageKey, names.join(';') });
    }
    attributes.append({ GroupKey, channel.category });
    attributes.append({ CountryKey, channel.country });
    attributes.append({ MediaTypeKey, channel.mediaType });
    // Zero is left out, so on reading applyEntry finds no bitrate and leaves the channel's own
    // value alone.
    if (channel.bitrate != 0)
        attributes.append({ BitrateKey, QByteArray::number(channel.bitrate) });
    if (!channel.homepage.isEmpty())
        attributes.append({ HomepageKey, channel.homepage });
    if (!channel.comment.isEmpty())
        attributes.append({ CommentKey, channel.comment });
    if (!details.quality.isEmpty())
        attributes.append({ QualityKey, details.quality });
    if (!details.labels.isEmpty())
        attributes.append({ LabelsKey, details.labels });
    if (withCounts) {
        attributes.append({ RatingKey, QByteArray::number(channel.rating) });
        // Relies on CounterKeys and channel.counters having the same order.
        for (size_t i = 0; i < CounterKeys.size(); ++i)
            attributes.append({ CounterKeys[i], QByteArray::number(channel.counters[i]) });
    }
    appendEntry(out, channel.name, channel.streamUrl, attributes, headersOf(details));
    return true;
}

// Overwrites name and address always, other fields only where the entry gives a value. A channel
// that already has data therefore keeps its category or homepage when the entry is silent about
// them.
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
    // The default fills in for the missing attribute even when the channel already has a country;
    // with an empty default that country stays.
    if (entry.attribute(CountryKey).isEmpty() && !defaultCountry.isEmpty())
        channel->country = cleanText(defaultCountry);
    given(MediaTypeKey, &channel->mediaType);
    given(HomepageKey, &channel->homepage);
    given(CommentKey, &channel->comment);
    const QByteArray bitrate = entry.attribute(BitrateKey);
    if (!bitrate.isEmpty())
        channel->bitrate = parseLenientInt(bitrate);
}

// The defaults are set before applyEntry, which replaces them only with values the entry really
// gives.
Channel channelFromEntry(const Entry& entry, QByteArrayView defaultCountry)
{
    Channel channel;
    channel.category = UnknownCategory;
    channel.mediaType = DefaultMediaType;
    applyEntry(&channel, entry, defaultCountry);
    return channel;
}

// `Kids;Movies` is cut to `Kids`, looked up in CategoryNames first and then among the synonyms,
// where it gives `Children`. A text that starts with a semicolon has an empty first group and
// gives the unknown category.
QByteArray categoryForGroup(QByteArrayView group)
{
    // Some lists give several groups, "Animation;Kids": the first decides.
    const qsizetype semicolon = group.indexOf(';');
    const QByteArrayView first = trimmed(semicolon < 0 ? group : group.first(semicolon));
    if (first.isEmpty())
        return UnknownCategory;
    // Returns the table's spelling, not the playlist's, so differences in letter case do not
    // create separate categories.
    for (const char* category : CategoryNames) {
        if (first.compare(QByteArrayView(category, qsizetype(std::strlen(category))), Qt::CaseInsensitive)
            == 0)
            return category;
    }
    for (const auto& [synonym, category] : GroupSynonyms) {
        if (first.compare(QByteArrayView(synonym, qsizetype(std::strlen(synonym))), Qt::CaseInsensitive) == 0)
            return category;
    }
    // A group that matches nothing is kept as a category of its own, trimmed but otherwise as
    // written.
    return first.toByteArray();
}

}
