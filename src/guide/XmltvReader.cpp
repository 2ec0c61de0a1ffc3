// SPDX-License-Identifier: GPL-3.0-or-later
#include "XmltvReader.h"

#include <QIODevice>

#include <zlib.h>

#include <cstring>

namespace {
// Room for output that inflate() gives zlib per call. The text is parsed after each call, so a
// well-packed input piece is worked off in steps of at most this size.
constexpr qsizetype InflatePiece = 256 * 1024;
constexpr qint64 DevicePiece = 1024 * 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whatever is no delimiter counts, so letters outside ASCII and names with a colon pass. XML's own
// rules for names are not applied.
bool isNameChar(char c)
{
    return !isSpace(c) && c != '>' && c != '/' && c != '=' && c != '<' && c != '"' && c != '\'';
}

qsizetype find(QByteArrayView text, qsizetype from, QByteArrayView what)
{
    if (from >= text.size())
        return -1;
    return text.indexOf(what, from);
}

qsizetype findChar(QByteArrayView text, qsizetype from, char c)
{
    // The guard also keeps the length below from being negative, which the conversion to size_t
    // would turn into a huge one.
    if (from >= text.size())
        return -1;
    const void* hit = std::memchr(text.data() + from, c, size_t(text.size() - from));
    return hit ? static_cast<const char*>(hit) - text.data() : -1;
}

// The '>' that ends the tag starting at `from` ('<'), past quoted values;
// -1 while it has not arrived.
qsizetype tagEnd(QByteArrayView text, qsizetype from)
{
    for (qsizetype i = from + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '>')
            return i;
        // A '>' inside a value does not end the tag: with b="x>y" the search jumps from the first
        // quote to the matching one. The other kind of quote may stand inside a value.
        if (c == '"' || c == '\'') {
            const qsizetype close = findChar(text, i + 1, c);
            if (close < 0)
                return -1;
            i = close;
        }
    }
    return -1;
}

// Zero, surrogates and numbers past 0x10FFFF become U+FFFD. The size of the rest picks one to four
// bytes: 0xE9 gives C3 A9, 0x20AC gives E2 82 AC, 0x1F600 gives F0 9F 98 80.
void appendUtf8(QByteArray* out, char32_t code)
{
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        code = 0xFFFD;
    if (code < 0x80) {
        out->append(char(code));
    } else if (code < 0x800) {
        out->append(char(0xC0 | (code >> 6)));
        out->append(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out->append(char(0xE0 | (code >> 12)));
        out->append(char(0x80 | ((code >> 6) & 0x3F)));
        out->append(char(0x80 | (code & 0x3F)));
    } else {
        out->append(char(0xF0 | (code >> 18)));
        out->append(char(0x80 | ((code >> 12) & 0x3F)));
        out->append(char(0x80 | ((code >> 6) & 0x3F)));
        out->append(char(0x80 | (code & 0x3F)));
    }
}

// Appends text with its references replaced. A reference to an entity the
// reader does not know stays as it is written.
void appendDecoded(QByteArray* out, QByteArrayView text, bool latin1)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '&') {
            // An ISO-8859-1 byte has the same number as its Unicode character, so it can be
            // encoded directly. In a UTF-8 guide the bytes from 0x80 up are copied as they come.
            if (latin1 && quint8(c) >= 0x80)
                appendUtf8(out, char32_t(quint8(c)));
            else
                out->append(c);
            ++i;
            continue;
        }
        // The ';' has to come within 12 bytes of the '&', so a lone '&' with a ';' much later is
        // not taken for a reference. The name is then left empty, matches none of the cases below,
        // and the '&' stays as text.
        const qsizetype semicolon = findChar(text, i + 1, ';');
        const QByteArrayView name
            = semicolon < 0 || semicolon - i > 12 ? QByteArrayView() : text.sliced(i + 1, semicolon - i - 1);
        char32_t code = 0;
        bool known = true;
        if (name == "lt") {
            code = '<';
        } else if (name == "gt") {
            code = '>';
        } else if (name == "amp") {
            code = '&';
        } else if (name == "quot") {
            code = '"';
        } else if (name == "apos") {
            code = '\'';
        } else if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            bool ok = false;
            const QByteArrayView digits = name.sliced(hex ? 2 : 1);
            // Without digits ok stays false, so a reference that holds just # or #x is left as
            // written.
            const qulonglong value = digits.isEmpty() ? 0 : digits.toULongLong(&ok, hex ? 16 : 10);
            // A sign is no part of a character reference. ok is tested first, because it also
            // means that there is a first digit to look at.
            known = ok && digits[0] != '+' && digits[0] != '-';
            // The range is tested before the value is narrowed to 32 bits: 0x100000041 would
            // otherwise wrap to 0x41 and come out as the letter A.
            code = value > 0x10FFFF ? 0xFFFD : char32_t(value);
        } else {
            known = false;
        }
        if (!known) {
            // Just the '&' is consumed. The loop copies the rest of the unknown reference as
            // ordinary text, converting its bytes if the guide is ISO-8859-1.
            out->append('&');
            ++i;
            continue;
        }
        appendUtf8(out, code);
        i = semicolon + 1;
    }
}

bool needsDecoding(QByteArrayView text, bool latin1)
{
    if (findChar(text, 0, '&') >= 0)
        return true;
    if (!latin1)
        return false;
    for (const char c : text) {
        if (quint8(c) >= 0x80)
            return true;
    }
    return false;
}

// One attribute or piece of text, decoded only when it has to be.
QByteArrayView decoded(QByteArrayView raw, QByteArray* scratch, bool latin1)
{
    // With nothing to replace, the view of the input comes back without a copy. Otherwise the
    // result lies in scratch and lasts until scratch is changed, so values needed at the same time
    // need a scratch each.
    if (!needsDecoding(raw, latin1))
        return raw;
    scratch->clear();
    appendDecoded(scratch, raw, latin1);
    return *scratch;
}

struct Attribute
{
    QByteArrayView name;
    QByteArrayView value; // as written
};

// A start tag from '<' to '>': its name, whether it closes itself, and
// each attribute in turn through visit(). False when it is no tag.
template <typename Visit>
bool readTag(QByteArrayView tag, QByteArrayView* name, bool* selfClosing, Visit visit)
{
    // Position 0 is the '<'. An end tag has '/' at position 1, so its name comes out empty and it
    // is refused.
    qsizetype i = 1;
    while (i < tag.size() && isNameChar(tag[i]))
        ++i;
    *name = tag.sliced(1, i - 1);
    if (name->isEmpty())
        return false;
    // The tag has to end with its '>'. For <tv/> end is first 4 and, because position 3 is the
    // slash, then 3, where the name has already stopped; the attribute loop does not run.
    qsizetype end = tag.size() - 1; // the '>'
    *selfClosing = end > 1 && tag[end - 1] == '/';
    if (*selfClosing)
        --end;
    while (i < end) {
        if (isSpace(tag[i])) {
            ++i;
            continue;
        }
        const qsizetype nameStart = i;
        while (i < end && isNameChar(tag[i]))
            ++i;
        const QByteArrayView attribute = tag.sliced(nameStart, i - nameStart);
        while (i < end && isSpace(tag[i]))
            ++i;
        // An attribute without a value and a stray '/' both fail here. Attributes before the bad
        // one have already gone to visit(), so callers use what they collected just when the
        // result is true.
        if (attribute.isEmpty() || i >= end || tag[i] != '=')
            return false;
        ++i;
        while (i < end && isSpace(tag[i]))
            ++i;
        if (i >= end || (tag[i] != '"' && tag[i] != '\''))
            return false;
        const char quote = tag[i];
        const qsizetype close = findChar(tag, i + 1, quote);
        if (close < 0 || close >= end)
            return false;
        visit(Attribute { attribute, tag.sliced(i + 1, close - i - 1) });
        i = close + 1;
    }
    return true;
}

// The pieces of an element between its own start and end tags: start tags
// (with their whole text), end tags and text, comments and processing
// instructions dropped. CDATA arrives as text that needs no decoding.
class ElementWalker
{
public:
    // Start also stands for a self-closing tag, after which no End comes; readTag() tells the two
    // apart. Over means the bytes are used up, Broken that a construct has no end or is a
    // declaration. RawText is separate from Text so that an '&' in CDATA stays an '&'.
    enum Kind { Start, End, Text, RawText, Over, Broken };

    ElementWalker(QByteArrayView element, qsizetype from)
        : m_text(element)
        , m_pos(from)
    {
    }

    // The piece is a view into the element, without a copy, and m_pos moves past it before the
    // return. Comments and instructions are skipped inside the loop, so the text around one
    // arrives as two pieces.
    Kind next(QByteArrayView* piece)
    {
        while (m_pos < m_text.size()) {
            if (m_text[m_pos] != '<') {
                qsizetype lt = findChar(m_text, m_pos, '<');
                if (lt < 0)
                    lt = m_text.size();
                *piece = m_text.sliced(m_pos, lt - m_pos);
                m_pos = lt;
                return Text;
            }
            const QByteArrayView rest = m_text.sliced(m_pos);
            if (rest.startsWith("<!--")) {
                const qsizetype close = find(m_text, m_pos + 4, "-->");
                if (close < 0)
                    return Broken;
                m_pos = close + 3;
                continue;
            }
            if (rest.startsWith("<![CDATA[")) {
                const qsizetype close = find(m_text, m_pos + 9, "]]>");
                if (close < 0)
                    return Broken;
                *piece = m_text.sliced(m_pos + 9, close - m_pos - 9);
                m_pos = close + 3;
                return RawText;
            }
            if (rest.startsWith("<?")) {
                const qsizetype close = find(m_text, m_pos + 2, "?>");
                if (close < 0)
                    return Broken;
                m_pos = close + 2;
                continue;
            }
            if (rest.startsWith("<!"))
                return Broken;
            const qsizetype close = tagEnd(m_text, m_pos);
            if (close < 0)
                return Broken;
            *piece = m_text.sliced(m_pos, close - m_pos + 1);
            m_pos = close + 1;
            return rest.startsWith("</") ? End : Start;
        }
        return Over;
    }

private:
    QByteArrayView m_text;
    qsizetype m_pos;
};

// Takes away the two bytes before the name and the '>' after it; white space before the '>' is
// allowed. The tag must have at least three bytes, which one ended by tagEnd() has.
QByteArrayView endTagName(QByteArrayView tag)
{
    return tag.sliced(2, tag.size() - 3).trimmed();
}

// Where the text of an element's child goes.
struct TextTarget
{
    // Null while the text belongs to no wanted field; addText() then drops it.
    QByteArrayView* value = nullptr;
    QByteArray* scratch = nullptr;
    bool multiple = false; // the text came in more than one piece and lives in scratch
};

void addText(TextTarget* target, QByteArrayView piece, bool raw, bool latin1)
{
    if (!target->value)
        return;
    // The first piece stays a view where it can. A piece that came out empty counts as none, so
    // the next one is again treated as the first.
    if (target->value->isEmpty() && !target->multiple) {
        *target->value = raw ? piece : decoded(piece, target->scratch, latin1);
        // decoded() would replace references, which CDATA does not have. Here an '&' is kept and
        // just the bytes from 0x80 up change their form.
        if (raw && latin1 && needsDecoding(piece, true)) {
            target->scratch->clear();
            for (const char c : piece)
                appendUtf8(target->scratch, char32_t(quint8(c)));
            *target->value = *target->scratch;
        }
        return;
    }
    // A second piece: a comment or CDATA split the text.
    if (!target->multiple) {
        // The value may be a view of scratch itself, so the first piece is copied before scratch
        // is overwritten with it.
        const QByteArray first = target->value->toByteArray();
        *target->scratch = first;
        // From now on the text lives in scratch, and the view is taken again after each append,
        // since a growing scratch can move its bytes.
        target->multiple = true;
    }
    if (raw)
        target->scratch->append(piece);
    else
        appendDecoded(target->scratch, piece, latin1);
    *target->value = *target->scratch;
}
}

struct XmltvReader::Inflater
{
    z_stream stream = {};
    bool ended = false; // a member ended; another may follow
    QByteArray memberHead; // the first byte of a next member
    // The stream starts zeroed, so after a failed inflateInit2() this call finds no state and
    // merely returns an error code.
    ~Inflater() { inflateEnd(&stream); }
};

XmltvReader::XmltvReader(Handler* handler)
    : XmltvReader(handler, Limits())
{
}

XmltvReader::XmltvReader(Handler* handler, const Limits& limits)
    : m_handler(handler)
    , m_limits(limits)
{
}

// Defined here, where Inflater is a complete type, which its unique_ptr needs in order to delete
// it.
XmltvReader::~XmltvReader() = default;

// Keeps the first error, so a later one that follows from it does not hide the cause. It clears
// m_buffer, after which nothing may be read through a view of it. The result is false so that
// callers can return it directly.
bool XmltvReader::fail(Error error, qint64 at, const char* detail)
{
    if (m_error == Error::None) {
        m_error = error;
        m_errorAt = at;
        // detail may point into m_errorDetail itself, as when handleProlog() fails; the new
        // QByteArray copies the bytes before the old ones go.
        m_errorDetail = detail ? QByteArray(detail) : QByteArray();
    }
    m_buffer.clear();
    m_pos = 0;
    return false;
}

// The byte reported for BadCompression counts in the compressed input; in the other messages that
// name a byte it counts in the unpacked XML.
QString XmltvReader::errorString() const
{
    const QString at = QString::number(m_errorAt);
    const QString detail = QString::fromUtf8(m_errorDetail);
    switch (m_error) {
    case Error::None:
        return QString();
    case Error::NotXmltv:
        return QStringLiteral("not an XMLTV guide: %1").arg(detail);
    case Error::DeclaresEntities:
        return QStringLiteral("the guide declares entities of its own (byte %1), which are not read").arg(at);
    case Error::UnsupportedEncoding:
        return QStringLiteral("the guide is in the encoding %1; only UTF-8 and ISO-8859-1 are read")
            .arg(detail);
    case Error::ElementTooLarge:
        return QStringLiteral("an element at byte %1 is longer than %2 MB")
            .arg(at)
            .arg(m_limits.maxElementBytes / (1024 * 1024));
    case Error::Malformed:
        return QStringLiteral("the guide is not well-formed at byte %1: %2").arg(at, detail);
    case Error::TooLarge:
        return QStringLiteral("the guide is larger than %1 MB").arg(m_limits.maxXmlBytes / (1024 * 1024));
    case Error::Expands:
        return QStringLiteral("the guide unpacks to more than %1 times its compressed size: a gzip bomb")
            .arg(m_limits.maxExpansion);
    case Error::BadCompression:
        return QStringLiteral("the compressed guide is damaged at byte %1 of its gzip data").arg(at);
    case Error::Unfinished:
        return QStringLiteral("the guide ends at byte %1 before its </tv>: it was cut off").arg(at);
    }
    return QString();
}

// An empty read ends the loop, whether the device is at its end, has failed or has no data at the
// moment. finish() then tells a whole guide from one that was cut off.
bool XmltvReader::readAll(QIODevice* device)
{
    while (true) {
        const QByteArray piece = device->read(DevicePiece);
        if (piece.isEmpty())
            break;
        if (!read(piece))
            return false;
    }
    return finish();
}

// Takes the next piece, cut at any byte. The bytes reach m_buffer and parse() directly or through
// inflate(), and the handler is called from in there. After an error further pieces are refused;
// after the last piece finish() has to be called.
bool XmltvReader::read(QByteArrayView bytes)
{
    if (m_error != Error::None)
        return false;
    m_inputBytes += bytes.size();
    QByteArray head;
    // Two bytes tell gzip from plain XML, so a first piece of one byte waits in m_head. The local
    // head is declared outside this block because bytes becomes a view of it and is used further
    // down.
    if (!m_detected) {
        m_head.append(bytes.data(), bytes.size());
        if (m_head.size() < 2)
            return true;
        m_detected = true;
        if (quint8(m_head[0]) == 0x1F && quint8(m_head[1]) == 0x8B) {
            m_inflate = std::make_unique<Inflater>();
            // 32 on top of the window bits: gzip or zlib, told by the header.
            if (inflateInit2(&m_inflate->stream, 15 + 32) != Z_OK)
                return fail(Error::BadCompression, 0);
        }
        head = std::exchange(m_head, QByteArray());
        bytes = head;
    }
    if (m_inflate)
        return inflate(bytes);
    // Counted before the bytes are stored, so a piece that goes over the limit does not reach the
    // buffer.
    m_xmlBytes += bytes.size();
    if (m_xmlBytes > m_limits.maxXmlBytes)
        return fail(Error::TooLarge, m_xmlBytes);
    m_buffer.append(bytes.data(), bytes.size());
    return parse();
}

// Unpacks one piece of input and parses the XML after each call of zlib. The stream's state stays
// in m_inflate between pieces, so a piece may end in the middle of a compressed block.
bool XmltvReader::inflate(QByteArrayView bytes)
{
    z_stream& stream = m_inflate->stream;
    QByteArray joined;
    if (!m_inflate->memberHead.isEmpty()) {
        // The byte held back was counted in m_inputBytes when it arrived and is now part of
        // avail_in again, so m_inputBytes less avail_in still is the number of compressed bytes
        // used.
        joined = std::exchange(m_inflate->memberHead, QByteArray()) + bytes.toByteArray();
        bytes = joined;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    while (stream.avail_in > 0) {
        if (m_inflate->ended) {
            // Concatenated gzip files are one guide, and some servers pad
            // the end with zeros; anything else after the end is not gzip
            // data.
            if (stream.next_in[0] == 0) {
                ++stream.next_in;
                --stream.avail_in;
                continue;
            }
            // The two marker bytes of a next member can be split between pieces. The first is kept
            // and put before the bytes of the next call.
            if (stream.avail_in < 2) {
                m_inflate->memberHead = QByteArray(reinterpret_cast<const char*>(stream.next_in), 1);
                break;
            }
            if (stream.next_in[0] != 0x1F || stream.next_in[1] != 0x8B)
                return fail(Error::BadCompression, m_inputBytes - stream.avail_in);
            // Makes the stream ready for a new header. m_inputBytes and m_xmlBytes run on, so the
            // limits hold for the members taken together.
            inflateReset(&stream);
            m_inflate->ended = false;
        }
        const qsizetype before = m_buffer.size();
        // The room is added behind XML that is not yet parsed and cut back to what zlib wrote.
        // next_out is set after the resize, which can move the buffer; parse() removes bytes from
        // it as well, so the pointer is taken anew on each turn.
        m_buffer.resize(before + InflatePiece);
        stream.next_out = reinterpret_cast<Bytef*>(m_buffer.data() + before);
        stream.avail_out = uInt(InflatePiece);
        const int result = ::inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = InflatePiece - qsizetype(stream.avail_out);
        m_buffer.resize(before + produced);
        // Z_BUF_ERROR says that zlib could not get further in this call, which more input can
        // change, so it does not count as damage.
        if (result == Z_STREAM_END)
            m_inflate->ended = true;
        else if (result != Z_OK && result != Z_BUF_ERROR)
            return fail(Error::BadCompression, m_inputBytes - stream.avail_in);
        m_xmlBytes += produced;
        if (m_xmlBytes > m_limits.maxXmlBytes)
            return fail(Error::TooLarge, m_xmlBytes);
        // Compares with the compressed bytes used so far, not with the whole piece. Below the
        // grace the ratio is ignored: with a grace of 1000 bytes and a factor of 100, 900 bytes
        // out of 5 pass, but 1100 out of 10 fail.
        const qint64 compressed = m_inputBytes - qint64(stream.avail_in);
        if (m_xmlBytes > m_limits.expansionGrace && m_xmlBytes > compressed * m_limits.maxExpansion)
            return fail(Error::Expands, m_xmlBytes);
        if (!parse())
            return false;
        if (produced == 0 && result == Z_BUF_ERROR)
            break;
    }
    // Whatever bytes are left over belong to a member header that a
    // later piece completes; zlib keeps them.
    return true;
}

// Works through m_buffer until it is used up or a construct is incomplete, then drops what has
// been read. m_place, m_inElement and m_inComment carry the state over to the next call. What
// stands around the children of tv is handled here; the children are measured by scanElement() and
// go to handleElement() whole.
bool XmltvReader::parse()
{
    // The views in the loop point into m_buffer, so the bytes already read are removed after the
    // loop and not during it.
    const QByteArrayView text(m_buffer);
    bool needMore = false;
    while (!needMore && m_error == Error::None) {
        if (m_inElement) {
            qsizetype end = 0;
            if (!scanElement(&end)) {
                if (text.size() - m_elementStart > m_limits.maxElementBytes)
                    return fail(Error::ElementTooLarge, m_dropped + m_elementStart);
                needMore = true;
                break;
            }
            // However the pieces came: an element that ended within one
            // is held to the same limit as one still coming.
            if (end - m_elementStart > m_limits.maxElementBytes)
                return fail(Error::ElementTooLarge, m_dropped + m_elementStart);
            m_inElement = false;
            m_pos = end;
            if (!handleElement(text.sliced(m_elementStart, end - m_elementStart), m_dropped + m_elementStart))
                return false;
            continue;
        }
        if (m_inComment) {
            const qsizetype close = find(text, m_pos, "-->");
            if (close < 0) {
                // Comments may be any length: only their last bytes stay.
                m_pos = std::max(m_pos, text.size() - 2);
                needMore = true;
                break;
            }
            m_inComment = false;
            m_pos = close + 3;
            continue;
        }
        const qsizetype lt = findChar(text, m_pos, '<');
        if (lt < 0) {
            m_pos = text.size();
            needMore = true;
            break;
        }
        m_pos = lt;
        const QByteArrayView rest = text.sliced(lt);
        const auto couldBe = [&rest](QByteArrayView start) { return start.startsWith(rest); };
        // Nine bytes is the length of the longer openings. A shorter rest such as '<' or '<!' can
        // still become one of them and waits; '<p' fits none and goes on at once. The tests below
        // rely on this to tell the constructs apart.
        if (rest.size() < 9 && (couldBe("<!DOCTYPE") || couldBe("<![CDATA[") || couldBe("<!--"))) {
            needMore = true;
            break;
        }
        if (rest.startsWith("<!--")) {
            m_inComment = true;
            m_pos = lt + 4;
            continue;
        }
        if (rest.startsWith("<?")) {
            const qsizetype close = find(text, lt + 2, "?>");
            if (close < 0) {
                if (rest.size() > m_limits.maxElementBytes)
                    return fail(Error::ElementTooLarge, m_dropped + lt);
                needMore = true;
                break;
            }
            if (close + 2 - lt > m_limits.maxElementBytes)
                return fail(Error::ElementTooLarge, m_dropped + lt);
            if (!handleProlog(text.sliced(lt, close + 2 - lt), m_dropped + lt))
                return false;
            m_pos = close + 2;
            continue;
        }
        if (rest.startsWith("<!DOCTYPE")) {
            qsizetype next = 0;
            // False has two meanings, told apart by m_error: the DOCTYPE was refused, or it is not
            // complete. In the second case m_pos stays on its '<', and it is examined from there
            // again when more has arrived.
            if (!handleDoctype(&next)) {
                if (m_error != Error::None)
                    return false;
                needMore = true;
                break;
            }
            m_pos = next;
            continue;
        }
        if (rest.startsWith("<!"))
            return fail(Error::Malformed, m_dropped + lt, "a declaration outside the DTD");
        // The end tags of the children are consumed with their elements, so '</' at this level has
        // to be the end of tv and is left to the code below. The scan starts on the '<' itself, so
        // that the start tag raises the depth to 1.
        if (m_place == Place::InTv && !rest.startsWith("</")) {
            m_inElement = true;
            m_elementStart = lt;
            m_scanPos = lt;
            m_depth = 0;
            m_retryAt = 0;
            continue;
        }
        const qsizetype close = tagEnd(text, lt);
        if (close < 0) {
            if (rest.size() > m_limits.maxElementBytes)
                return fail(Error::ElementTooLarge, m_dropped + lt);
            needMore = true;
            break;
        }
        if (close + 1 - lt > m_limits.maxElementBytes)
            return fail(Error::ElementTooLarge, m_dropped + lt);
        const QByteArrayView tag = text.sliced(lt, close + 1 - lt);
        m_pos = close + 1;
        if (m_place == Place::InTv) { // an end tag
            if (endTagName(tag) != "tv")
                return fail(Error::Malformed, m_dropped + lt, "an end tag without its start");
            m_place = Place::AfterTv;
            continue;
        }
        // Comments and processing instructions have been taken above, so they may follow the root,
        // while a further tag fails. Text between tags is passed over by the search for '<'
        // without a check.
        if (m_place == Place::AfterTv)
            return fail(Error::Malformed, m_dropped + lt, "more after </tv>");
        QByteArrayView name;
        bool selfClosing = false;
        // The attributes of tv are not used, hence the empty visitor. A web page sent instead of a
        // guide, with html as its first element, is refused by the name below.
        if (!readTag(tag, &name, &selfClosing, [](const Attribute&) {}))
            return fail(Error::NotXmltv, m_dropped + lt, "it does not start with a tag");
        if (name != "tv") {
            m_errorDetail = "its first element is <" + name.toByteArray() + "> instead of <tv>";
            return fail(Error::NotXmltv, m_dropped + lt, m_errorDetail.constData());
        }
        // A tv that closes itself is a complete guide without channels or programmes.
        m_place = selfClosing ? Place::AfterTv : Place::InTv;
    }
    // What has been read goes, unless an element that has not ended needs it.
    const qsizetype keep = m_inElement ? m_elementStart : m_pos;
    // Positions shrink by the bytes removed and m_dropped grows by as many, so m_dropped plus a
    // position stays the place in the whole XML that errors report. With 500 bytes removed,
    // position 620 becomes 120.
    if (keep > 0) {
        m_buffer.remove(0, keep);
        m_dropped += keep;
        m_pos -= keep;
        if (m_inElement) {
            m_scanPos -= keep;
            // It is 0 when no wait is set, so it is kept from falling below that.
            m_retryAt = std::max<qsizetype>(0, m_retryAt - keep);
            m_elementStart = 0;
        }
    }
    return true;
}

// Looks for the end of the current element from m_scanPos on, with the nesting in m_depth; both
// last between calls. A programme with one title takes the depth through 1, 2, 1 and 0, and end is
// then the place after the last '>'. Names of start and end tags are not compared.
bool XmltvReader::scanElement(qsizetype* end)
{
    const QByteArrayView text(m_buffer);
    // Before an element is refused as too long its bytes are scanned: the
    // end may have come, with more of the guide after it.
    if (text.size() < m_retryAt && text.size() - m_elementStart <= m_limits.maxElementBytes)
        return false;
    while (true) {
        const qsizetype lt = findChar(text, m_scanPos, '<');
        if (lt < 0) {
            // Text without a '<' needs no second look, so the next call begins behind it.
            m_scanPos = text.size();
            return false;
        }
        m_scanPos = lt;
        const QByteArrayView rest = text.sliced(lt);
        if (rest.size() < 9) {
            // Long enough to tell a comment or CDATA from a tag.
            if (QByteArrayView("<![CDATA[").startsWith(rest) || QByteArrayView("<!--").startsWith(rest)) {
                // A single further byte can settle which construct this is, so the wait is as
                // short as possible.
                m_retryAt = text.size() + 1;
                return false;
            }
        }
        // Comments, CDATA and instructions are stepped over as units, because a tag written inside
        // them must not change the depth. In each branch close ends up on the final '>', which the
        // step to close + 1 relies on.
        qsizetype close = -1;
        int depthChange = 0;
        if (rest.startsWith("<!--")) {
            close = find(text, lt + 4, "-->");
            if (close >= 0)
                close += 2;
        } else if (rest.startsWith("<![CDATA[")) {
            close = find(text, lt + 9, "]]>");
            if (close >= 0)
                close += 2;
        } else if (rest.startsWith("<?")) {
            close = find(text, lt + 2, "?>");
            if (close >= 0)
                close += 1;
        } else if (rest.startsWith("<!")) {
            return fail(Error::Malformed, m_dropped + lt, "a declaration inside an element");
        } else {
            close = tagEnd(text, lt);
            if (close >= 0)
                depthChange = rest.startsWith("</") ? -1 : (text[close - 1] == '/' ? 0 : 1);
        }
        // For an element at the start of the buffer with 10000 bytes present, the next look comes
        // at 20000; with 1000 present it comes at 5096, as the wait is at least 4096 bytes.
        // m_scanPos stays on this '<', so what lies before it is not scanned again.
        if (close < 0) {
            // Looked at again once twice as much has arrived, so that a
            // long element is not scanned over and over.
            m_retryAt = text.size() + std::max<qsizetype>(text.size() - m_elementStart, 4096);
            return false;
        }
        m_scanPos = close + 1;
        m_depth += depthChange;
        if (m_depth < 0)
            return fail(Error::Malformed, m_dropped + lt, "an end tag without its start");
        // The depth comes back to 0 with the element's end tag. If its own start tag closes
        // itself, the depth has stayed at 0 and depthChange is 0 too, so the slash is what shows
        // the end.
        if (m_depth == 0 && (depthChange != 0 || text[close - 1] == '/')) {
            *end = close + 1;
            return true;
        }
    }
}

// Acts just on the XML declaration, which has white space after <?xml; <?xml-stylesheet is passed
// over. Without a declaration, or with one that names no encoding, the guide is read as UTF-8.
// ASCII needs no conversion, being a part of UTF-8.
bool XmltvReader::handleProlog(QByteArrayView declaration, qint64 at)
{
    if (!declaration.startsWith("<?xml") || declaration.size() < 6 || !isSpace(declaration[5]))
        return true; // some other processing instruction
    if (m_place != Place::Prolog || m_sawDeclaration)
        return fail(Error::Malformed, at, "an XML declaration in the middle");
    m_sawDeclaration = true;
    QByteArrayView encoding;
    const qsizetype key = declaration.indexOf("encoding");
    if (key >= 0) {
        // Steps over the eight letters of the word, then over '=' and spaces to the quote. If no
        // quoted value follows, encoding stays empty.
        qsizetype i = key + 8;
        while (i < declaration.size() && (isSpace(declaration[i]) || declaration[i] == '='))
            ++i;
        if (i < declaration.size() && (declaration[i] == '"' || declaration[i] == '\'')) {
            const qsizetype close = findChar(declaration, i + 1, declaration[i]);
            if (close > i)
                encoding = declaration.sliced(i + 1, close - i - 1);
        }
    }
    const QByteArray name = encoding.toByteArray().toLower();
    if (name.isEmpty() || name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii")
        return true;
    if (name == "iso-8859-1" || name == "latin1" || name == "latin-1" || name == "iso8859-1") {
        m_latin1 = true;
        return true;
    }
    // fail() needs text with a zero at its end, which a view does not promise, so the name is
    // copied first.
    m_errorDetail = encoding.toByteArray();
    return fail(Error::UnsupportedEncoding, at, m_errorDetail.constData());
}

// On true, next is the position after the DOCTYPE. On false without an error more bytes are
// needed; no progress is stored, so the next call starts again at m_pos.
bool XmltvReader::handleDoctype(qsizetype* next)
{
    const QByteArrayView text(m_buffer);
    const qsizetype start = m_pos;
    if (m_place != Place::Prolog)
        return fail(Error::Malformed, m_dropped + start, "a DOCTYPE after the root element");
    // Up to the '>' that ends it, past an internal subset in brackets.
    qsizetype subsetStart = -1;
    qsizetype end = -1;
    // Starts after the nine characters of <!DOCTYPE. Quoted text and the bracketed subset are
    // jumped over, so a '>' inside them is not taken for the end. If a quote or bracket has no
    // partner yet, end stays -1.
    for (qsizetype i = start + 9; i < text.size() && end < 0; ++i) {
        const char c = text[i];
        qsizetype close = i;
        if (c == '"' || c == '\'') {
            close = findChar(text, i + 1, c);
        } else if (c == '[') {
            subsetStart = i;
            close = findChar(text, i + 1, ']');
        } else if (c == '>') {
            end = i;
        }
        if (close < 0)
            break;
        i = close;
    }
    if (subsetStart >= 0) {
        // The search runs on to the end of the buffer, so a hit counts just before the DOCTYPE's
        // end, or while that end is still to come, which refuses the guide without waiting for it.
        // References to such entities could not be replaced: appendDecoded() knows five names and
        // the numeric forms.
        const qsizetype entity = find(text, subsetStart, "<!ENTITY");
        if (entity >= 0 && (end < 0 || entity < end))
            return fail(Error::DeclaresEntities, m_dropped + entity);
    }
    if (end < 0) {
        if (text.size() - start > m_limits.maxElementBytes)
            return fail(Error::ElementTooLarge, m_dropped + start);
        return false;
    }
    if (end + 1 - start > m_limits.maxElementBytes)
        return fail(Error::ElementTooLarge, m_dropped + start);
    *next = end + 1;
    return true;
}

// The byte after the name is tested as well, so that an element called programmes is not read as a
// programme. The size test comes first because that byte has to exist.
bool XmltvReader::handleElement(QByteArrayView element, qint64 at)
{
    if (element.startsWith("<programme") && element.size() > 10 && !isNameChar(element[10]))
        return readProgramme(element, at);
    if (element.startsWith("<channel") && element.size() > 8 && !isNameChar(element[8]))
        return readChannel(element, at);
    // Any other element of the guide is not for us; it only has to be
    // well-formed enough to have been found whole.
    return true;
}

bool XmltvReader::readChannel(QByteArrayView element, qint64 at)
{
    // scanElement() has already found the element whole, so its start tag has an end and close is
    // not -1.
    const qsizetype close = tagEnd(element, 0);
    QByteArrayView name;
    bool selfClosing = false;
    QByteArrayView id;
    if (!readTag(element.first(close + 1), &name, &selfClosing, [&](const Attribute& a) {
            if (a.name == "id")
                id = a.value;
        }))
        return fail(Error::Malformed, at, "a broken <channel> tag");
    // The id is copied, since it may be a view of a scratch or of m_buffer. m_channel is reused
    // from one channel to the next, so its names and icon have to be emptied here.
    m_channel.id = decoded(id, &m_scratch[0], m_latin1).trimmed().toByteArray();
    m_channel.displayNames.clear();
    m_channel.icon.clear();
    if (!selfClosing) {
        ElementWalker walker(element, close + 1);
        int depth = 0;
        bool inName = false;
        QByteArray nameText;
        QByteArrayView piece;
        while (true) {
            const ElementWalker::Kind kind = walker.next(&piece);
            if (kind == ElementWalker::Broken)
                return fail(Error::Malformed, at, "a broken <channel>");
            if (kind == ElementWalker::Over)
                break;
            if (kind == ElementWalker::Start) {
                QByteArrayView child;
                bool childClosed = false;
                QByteArrayView src;
                if (!readTag(piece, &child, &childClosed, [&](const Attribute& a) {
                        if (a.name == "src")
                            src = a.value;
                    }))
                    return fail(Error::Malformed, at, "a broken tag in a <channel>");
                // Depth 0 means a direct child of the channel. The first icon that gives an
                // address is kept.
                if (depth == 0 && child == "icon" && m_channel.icon.isEmpty())
                    m_channel.icon = decoded(src, &m_scratch[1], m_latin1).trimmed().toByteArray();
                // A self-closing child has no end tag to lower the depth again. If it were
                // counted, the channel's own end would be taken for the end of a child.
                if (!childClosed) {
                    ++depth;
                    inName = depth == 1 && child == "display-name";
                    nameText.clear();
                }
            } else if (kind == ElementWalker::End) {
                if (depth == 0)
                    break; // the channel's own end
                // A name is gathered from its pieces and trimmed when complete, since a comment or
                // CDATA can split it. One that is empty or all white space is left out.
                if (depth == 1 && inName && !nameText.trimmed().isEmpty())
                    m_channel.displayNames.append(nameText.trimmed());
                inName = false;
                --depth;
            } else if (inName) {
                if (kind == ElementWalker::RawText)
                    nameText.append(piece);
                else
                    appendDecoded(&nameText, piece, m_latin1);
            }
        }
    }
    // Programmes name their channel by its id, so a channel without one is not reported.
    if (!m_channel.id.isEmpty())
        m_handler->channel(m_channel);
    return true;
}

// Fills the programme with views into the element and m_scratch and hands it to the handler at the
// end. Both are reused later, so a handler has to copy what it keeps. No field is required here: a
// programme without a title or start is still passed on, and the handler decides.
bool XmltvReader::readProgramme(QByteArrayView element, qint64 at)
{
    const qsizetype close = tagEnd(element, 0);
    QByteArrayView name;
    bool selfClosing = false;
    XmltvProgramme programme;
    QByteArrayView channel;
    QByteArrayView start;
    QByteArrayView stop;
    if (!readTag(element.first(close + 1), &name, &selfClosing, [&](const Attribute& a) {
            if (a.name == "channel")
                channel = a.value;
            else if (a.name == "start")
                start = a.value;
            else if (a.name == "stop")
                stop = a.value;
        }))
        return fail(Error::Malformed, at, "a broken <programme> tag");
    // The fields decoded here have an entry of m_scratch each, because their views have to hold at
    // the same time until the handler has returned.
    programme.channel = decoded(channel, &m_scratch[0], m_latin1).trimmed();
    // The times are passed on as written, with neither references replaced nor spaces trimmed.
    programme.start = start;
    programme.stop = stop;
    if (!selfClosing) {
        ElementWalker walker(element, close + 1);
        int depth = 0;
        TextTarget target;
        QByteArrayView piece;
        bool inRating = false;
        while (true) {
            const ElementWalker::Kind kind = walker.next(&piece);
            if (kind == ElementWalker::Broken)
                return fail(Error::Malformed, at, "a broken <programme>");
            if (kind == ElementWalker::Over)
                break;
            if (kind == ElementWalker::Start) {
                QByteArrayView child;
                bool childClosed = false;
                QByteArrayView src;
                if (!readTag(piece, &child, &childClosed, [&](const Attribute& a) {
                        if (a.name == "src")
                            src = a.value;
                    }))
                    return fail(Error::Malformed, at, "a broken tag in a <programme>");
                target = TextTarget();
                if (depth == 0) {
                    // The text of a rating lies one level deeper, in a value element. This
                    // remembers at depth 1 which direct child is open.
                    inRating = child == "rating";
                    if (child == "icon" && programme.icon.isEmpty())
                        programme.icon = decoded(src, &m_scratch[7], m_latin1).trimmed();
                    // The first child of a kind that has text wins: a second title finds the field
                    // filled and gets no target, so its text is dropped. A blank one leaves the
                    // field empty for the next.
                    const auto aim = [&](QByteArrayView* field, int scratch) {
                        if (field->isEmpty())
                            target = TextTarget { field, &m_scratch[size_t(scratch)] };
                    };
                    if (child == "title")
                        aim(&programme.title, 1);
                    else if (child == "desc")
                        aim(&programme.description, 2);
                    else if (child == "category")
                        aim(&programme.category, 3);
                    else if (child == "episode-num")
                        aim(&programme.episode, 4);
                } else if (depth == 1 && inRating && child == "value" && programme.rating.isEmpty()) {
                    target = TextTarget { &programme.rating, &m_scratch[5] };
                }
                // No text and no end tag follow a self-closing child, so the target is withdrawn
                // and the depth stays.
                if (childClosed)
                    target = TextTarget();
                else
                    ++depth;
            } else if (kind == ElementWalker::End) {
                if (depth == 0)
                    break; // the programme's own end
                // Trimmed at the end tag and not piece by piece, as a space at the edge of a piece
                // can lie inside the text: "News " followed by CDATA "at ten" keeps its space.
                if (target.value)
                    *target.value = target.value->trimmed();
                target = TextTarget();
                --depth;
            } else {
                addText(&target, piece, kind == ElementWalker::RawText, m_latin1);
            }
        }
    }
    m_handler->programme(programme);
    return true;
}

// Has to follow the last piece: it looks at what is still waiting and turns a guide that stops
// early into an error. True means that the root element was closed and, for gzip input, that the
// compressed data reached its end.
bool XmltvReader::finish()
{
    if (m_error != Error::None)
        return false;
    // read() waits for two bytes, so an input of a single byte is still in m_head and is parsed
    // here as plain XML.
    if (!m_detected && !m_head.isEmpty()) {
        const QByteArray head = std::exchange(m_head, QByteArray());
        m_detected = true;
        m_xmlBytes += head.size();
        m_buffer.append(head);
        if (!parse())
            return false;
    }
    // An element that ended in the last small pieces has not been looked
    // at again yet.
    m_retryAt = 0;
    // With m_retryAt at 0 scanElement() no longer waits for more bytes. Once it finds the end of
    // the element, the loop in parse() goes on to the </tv> behind it.
    if (m_inElement && !parse())
        return false;
    // Required even if </tv> has been read, because gzip keeps its checksum at the very end and
    // zlib reports the end of the stream after comparing it.
    if (m_inflate && !m_inflate->ended)
        return fail(Error::Unfinished, m_dropped + m_buffer.size());
    // An empty input ends here as well, since no tag has moved m_place on.
    if (m_place == Place::Prolog)
        return fail(Error::NotXmltv, m_dropped + m_buffer.size(), "it holds no <tv> element");
    if (m_place != Place::AfterTv || m_inElement)
        return fail(Error::Unfinished, m_dropped + m_buffer.size());
    return true;
}
