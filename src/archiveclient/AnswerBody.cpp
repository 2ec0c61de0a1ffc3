// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnswerBody.h"

#include <QList>

#include <zlib.h>

#include <algorithm>

namespace {
constexpr qsizetype UnpackPiece = 64 * 1024;
constexpr qsizetype Sha256Bytes = 32;
constexpr int MaximumLengthDigits = 18; // far beyond any answer, and no overflow

QByteArrayView trimmed(QByteArrayView text)
{
    return text.trimmed();
}

// A Content-Length value: decimal digits. A header sent twice arrives
// joined by commas; the same value twice is one length, two values are none.
std::optional<qint64> parseLength(QByteArrayView value, bool* valid)
{
    *valid = true;
    // A missing header is valid and simply gives no length; a malformed one also gives none but
    // clears *valid, which makes the constructor refuse the body.
    if (trimmed(value).isEmpty())
        return std::nullopt;
    std::optional<qint64> length;
    // "120, 120" gives 120, while "120, 121" is invalid. So is "120,", because its second item is
    // empty.
    for (const QByteArray& item : value.toByteArray().split(',')) {
        const QByteArrayView digits = trimmed(item);
        if (digits.isEmpty() || digits.size() > MaximumLengthDigits
            || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            *valid = false;
            return std::nullopt;
        }
        const qint64 number = digits.toLongLong();
        if (length && *length != number) {
            *valid = false;
            return std::nullopt;
        }
        length = number;
    }
    return length;
}

bool isLastCodingChunked(QByteArrayView transferEncoding)
{
    const QList<QByteArray> codings = transferEncoding.toByteArray().split(',');
    // The last coding listed is the outermost one, so "gzip, chunked" counts as chunked and
    // "chunked, gzip" does not. split() returns at least one item, so last() has something to
    // return.
    return trimmed(codings.last()).compare("chunked", Qt::CaseInsensitive) == 0;
}
}

// A gzip body, one member after another (RFC 1952 allows several), checked
// by zlib against the CRC and length each member ends with.
class AnswerBody::GzipStream
{
public:
    GzipStream()
    {
        constexpr int GzipWindowBits = 15 + 16; // the gzip wrapper, nothing else
        m_ready = inflateInit2(&m_stream, GzipWindowBits) == Z_OK;
    }
    ~GzipStream()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    // zlib's internal state keeps a pointer back to its z_stream, so a copied stream would not
    // work and would be freed twice.
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // False when the bytes are no gzip stream or unpack past `limit` bytes
    // in all (then *overLimit is set).
    bool take(QByteArrayView packed, QByteArray* unpacked, qint64 limit, qint64* total, bool* overLimit)
    {
        // A failed inflateInit2 shows up here, as a body refused at its first bytes.
        if (!m_ready)
            return false;
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        m_stream.avail_in = uInt(packed.size());
        while (m_stream.avail_in > 0) {
            // The reset waits until more input is there. Done as soon as a member ends, it would
            // clear m_ended after the last one too, and isComplete() would report a whole body as
            // cut short.
            if (m_ended) {
                // Another member follows the one that ended.
                if (inflateReset(&m_stream) != Z_OK)
                    return false;
                m_ended = false;
            }
            const qsizetype before = unpacked->size();
            // The buffer grows by a full piece and is cut back below to what inflate produced. The
            // output pointer must be taken after this resize, which may move the data.
            unpacked->resize(before + UnpackPiece);
            m_stream.next_out = reinterpret_cast<Bytef*>(unpacked->data() + before);
            m_stream.avail_out = uInt(UnpackPiece);
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            const qsizetype produced = UnpackPiece - qsizetype(m_stream.avail_out);
            unpacked->resize(before + produced);
            *total += produced;
            // Tested after every piece, so a small input that unpacks to a huge body is stopped at
            // most one UnpackPiece past the limit.
            if (*total > limit) {
                *overLimit = true;
                return false;
            }
            // Z_BUF_ERROR means that inflate could make no progress. With the input used up it is
            // only waiting for the next call; with input left it is a failure, and going on could
            // loop forever.
            if (result == Z_STREAM_END)
                m_ended = true;
            else if (result != Z_OK && !(result == Z_BUF_ERROR && m_stream.avail_in == 0))
                return false;
        }
        return true;
    }

    // The last member ended with its checked trailer.
    bool isComplete() const { return m_ended; }

private:
    // Zeroed because inflateInit2 reads the allocator fields, where null selects zlib's own
    // allocator.
    z_stream m_stream {};
    bool m_ready = false;
    bool m_ended = false;
};

// Everything the headers alone can rule out is settled here, so that a body with a bad length, an
// unknown encoding or a malformed digest is refused before take() accepts a byte.
AnswerBody::AnswerBody(const Head& head, qint64 unpackedLimit)
    : m_unpackedLimit(unpackedLimit)
{
    m_chunked = !trimmed(head.transferEncoding).isEmpty() && isLastCodingChunked(head.transferEncoding);
    bool lengthValid = true;
    m_announcedLength = parseLength(head.contentLength, &lengthValid);
    if (m_chunked)
        m_announcedLength.reset(); // the chunks frame the body, not the length (RFC 9112 §6.3)
    const QByteArrayView encoding = trimmed(head.contentEncoding);
    if (encoding.compare("gzip", Qt::CaseInsensitive) == 0
        || encoding.compare("x-gzip", Qt::CaseInsensitive) == 0) {
        m_gzip = true;
        m_gzipStream = std::make_unique<GzipStream>();
    }
    // Only gzip is asked for; any other packing cannot be read.
    const bool encodingKnown
        = m_gzip || encoding.isEmpty() || encoding.compare("identity", Qt::CaseInsensitive) == 0;
    // Content-Digest is consulted only when Repr-Digest names no SHA-256. A malformed one there
    // yields an empty array, which still counts as a value: it blocks the second lookup and leads
    // to the refusal below.
    m_expectedDigest = sha256Of(head.reprDigest);
    if (!m_expectedDigest)
        m_expectedDigest = sha256Of(head.contentDigest);
    if (!lengthValid || !encodingKnown || (m_expectedDigest && m_expectedDigest->isEmpty()))
        m_refused = true;
}

AnswerBody::~AnswerBody() = default;

// Refusal is final: m_refused is never cleared, and m_tooLong stays set once set. The result is
// false so that take() can return it directly.
bool AnswerBody::refuse(bool tooLong)
{
    m_refused = true;
    m_tooLong = m_tooLong || tooLong;
    return false;
}

bool AnswerBody::take(QByteArrayView received, QByteArray* unpacked)
{
    if (m_refused)
        return false;
    // Counts the bytes before unpacking, which is what Content-Length measures.
    m_received += received.size();
    if (m_announcedLength && m_received > *m_announcedLength)
        return refuse();
    // The digest covers the bytes as received, so a gzip body is hashed while still packed.
    if (m_expectedDigest)
        m_hash.addData(received);
    if (!m_gzip) {
        m_unpacked += received.size();
        // Tested before appending, so nothing of the piece that crosses the limit reaches the
        // caller.
        if (m_unpacked > m_unpackedLimit)
            return refuse(true);
        unpacked->append(received);
        return true;
    }
    bool overLimit = false;
    if (!m_gzipStream->take(received, unpacked, m_unpackedLimit, &m_unpacked, &overLimit))
        return refuse(overLimit);
    // Both conditions must hold. 100 KiB that unpack to 9 MiB pass despite a ratio of about 92,
    // being under the threshold; 300 KiB that unpack to 12 MiB are refused, since 12288 KiB is
    // more than 40 times 300.
    if (m_unpacked > PackingRatioThreshold && m_unpacked > MaximumPackingRatio * m_received)
        return refuse(true);
    return true;
}

// The order of the tests decides the verdict. Refusal comes first because a caller that aborts
// after a false take() also reports an unclean end, and that must read as Broken, not CutShort.
AnswerBody::Verdict AnswerBody::finish(bool endedCleanly)
{
    if (m_refused)
        return Verdict::Broken;
    if (!endedCleanly)
        return Verdict::CutShort;
    if (m_announcedLength && m_received < *m_announcedLength)
        return Verdict::CutShort;
    // A gzip stream is never zero bytes long, so an empty body cannot be one; a started stream
    // without its end was cut.
    if (m_gzip && !m_gzipStream->isComplete())
        return m_received == 0 ? Verdict::Broken : Verdict::CutShort;
    const bool digestMatches = m_expectedDigest && m_hash.result() == *m_expectedDigest;
    if (m_expectedDigest && !digestMatches)
        return Verdict::Broken;
    const bool proven = m_announcedLength || m_chunked || m_gzip || digestMatches;
    return proven ? Verdict::Whole : Verdict::Unproven;
}

std::optional<QByteArray> AnswerBody::sha256Of(QByteArrayView digestHeader)
{
    // A dictionary of structured fields (RFC 8941): key=:base64:, ...
    // Headers sent more than once arrive joined by commas.
    for (const QByteArray& member : digestHeader.toByteArray().split(',')) {
        // The first '=' separates key from value; later ones are base64 padding and stay in the
        // value. Splitting at commas cannot cut a digest, as base64 has no comma.
        const qsizetype equals = member.indexOf('=');
        if (equals < 0)
            continue;
        if (trimmed(QByteArrayView(member).first(equals)).compare("sha-256", Qt::CaseInsensitive) != 0)
            continue;
        const QByteArrayView value = trimmed(QByteArrayView(member).sliced(equals + 1));
        // The size test catches a lone ":", which both starts and ends with a colon and would make
        // the length below negative.
        if (value.size() < 2 || !value.startsWith(':') || !value.endsWith(':'))
            return QByteArray();
        const auto decoded = QByteArray::fromBase64Encoding(
            value.sliced(1, value.size() - 2).toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != Sha256Bytes)
            return QByteArray();
        return decoded.decoded;
    }
    return std::nullopt;
}
