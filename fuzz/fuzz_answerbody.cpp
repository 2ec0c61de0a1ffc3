// SPDX-License-Identifier: GPL-3.0-or-later
// The program's handling of a download's answer (AnswerBody): the headers
// that describe the body, the body in pieces as the connection delivers
// them, packed or not, and an end that comes early or not. Whatever comes,
// a body judged whole holds every byte its framing promised, unpacks to no
// more than the limit, and a packed one unpacks to what was packed.
//
// Input: one byte of choices, one of cut, two of piece sizes, then the
// bytes of the body (packed by the target itself where the choices say so,
// so that mutations reach the inside of real gzip streams).

#include "FuzzSupport.h"

#include "archiveclient/AnswerBody.h"

#include <QCryptographicHash>

#include <zlib.h>

namespace {
constexpr qint64 UnpackedLimit = 64 * 1024;

enum Choice : quint8 {
    Pack = 1, // the body is gzip-packed by the target
    SayGzip = 2, // Content-Encoding: gzip
    Chunked = 4, // Transfer-Encoding: chunked
    AnnounceLength = 8, // Content-Length: the length sent, or the odd byte's value
    ExactLength = 16,
    Digest = 32, // Repr-Digest of the bytes sent
    WrongDigest = 64,
    EndsCleanly = 128,
};

QByteArray gzip(const QByteArray& data)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const bool ended = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return ended ? out : QByteArray();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const quint8 choices = data[0];
    const quint8 cutByte = data[1];
    const qsizetype firstPiece = data[2] + 1;
    const qsizetype laterPieces = data[3] + 1;
    const QByteArray original = fuzzBytes(data + 4, size - 4);
    QByteArray sent = (choices & Pack) ? gzip(original) : original;
    const qsizetype fullSize = sent.size();
    // A cut keeps the head of the body: an early end.
    const bool cut = cutByte < 64 && !sent.isEmpty();
    if (cut)
        sent.truncate(sent.size() * cutByte / 64);

    AnswerBody::Head head;
    if (choices & AnnounceLength)
        head.contentLength = QByteArray::number((choices & ExactLength) ? fullSize : cutByte);
    if (choices & SayGzip)
        head.contentEncoding = "gzip";
    if (choices & Chunked)
        head.transferEncoding = "chunked";
    if (choices & Digest) {
        const QByteArray digested = (choices & WrongDigest) ? original + 'x' : sent;
        head.reprDigest
            = "sha-256=:" + QCryptographicHash::hash(digested, QCryptographicHash::Sha256).toBase64() + ':';
    }

    AnswerBody body(head, UnpackedLimit);
    QByteArray unpacked;
    bool refused = false;
    for (qsizetype at = 0; at < sent.size() && !refused;) {
        const qsizetype piece = std::min(at == 0 ? firstPiece : laterPieces, sent.size() - at);
        refused = !body.take(QByteArrayView(sent).sliced(at, piece), &unpacked);
        at += piece;
    }
    FUZZ_CHECK(refused == body.isRefused());
    FUZZ_CHECK(unpacked.size() <= UnpackedLimit);
    FUZZ_CHECK(body.unpackedSize() == unpacked.size() || refused);
    const AnswerBody::Verdict verdict = body.finish((choices & EndsCleanly) != 0);
    if (verdict != AnswerBody::Verdict::Whole)
        return 0;
    FUZZ_CHECK(!refused && (choices & EndsCleanly));
    FUZZ_CHECK(body.received() == sent.size());
    if (head.contentLength.size() && !(choices & Chunked))
        FUZZ_CHECK(head.contentLength.toLongLong() == sent.size());
    if (choices & Digest)
        FUZZ_CHECK(!(choices & WrongDigest) || original + 'x' == sent);
    if (choices & SayGzip) {
        // A whole gzip body is a whole gzip stream: what was packed, all of it.
        if (choices & Pack)
            FUZZ_CHECK(unpacked == original && !cut);
    } else {
        FUZZ_CHECK(unpacked == sent);
        // Without a length, chunks or a digest nothing proves the end.
        FUZZ_CHECK(head.contentLength.size() || (choices & (Chunked | Digest)));
    }
    return 0;
}
