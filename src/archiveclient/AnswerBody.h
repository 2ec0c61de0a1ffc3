// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>

#include <memory>
#include <optional>

// The body of one answer as it comes off the connection (the transfer
// coding already removed, the content coding not), unpacked on the way, and
// the verdict whether all of it arrived. A connection that closes early is
// not always an error to the HTTP client, and an answer cut at a line end
// looks like a shorter list, so a body counts as whole only when something
// proves its end:
//
// - the Content-Length the answer announced arrived, to the byte;
// - a chunked answer ended with its last chunk (the client reports any
//   other end as an error);
// - a gzip body reached the end of its stream, its CRC and length checked;
// - or, for an answer that announces none of these, its SHA-256 digest in a
//   Repr-Digest (or Content-Digest) header (RFC 9530) matches what arrived.
//   The archive sends that digest with its channel list.
//
// A digest that is announced is checked whatever else proves the end.
class AnswerBody
{
public:
    // Beyond this much unpacked, a body that unpacks to more than
    // MaximumPackingRatio times its packed size is a decompression bomb.
    static constexpr qint64 PackingRatioThreshold = 10 * 1024 * 1024;
    static constexpr qint64 MaximumPackingRatio = 40;

    // The answer's headers that describe its body, as they arrived.
    struct Head
    {
        QByteArray contentLength;
        QByteArray contentEncoding;
        QByteArray transferEncoding;
        QByteArray reprDigest;
        QByteArray contentDigest;
    };

    enum class Verdict {
        Whole, // every byte arrived, and something proves it
        Unproven, // it may be whole, but nothing says so
        CutShort, // less arrived than the answer announced
        Broken, // bytes that cannot be this answer: undecodable, too long, a wrong digest
    };

    // unpackedLimit bounds what the body may unpack to.
    AnswerBody(const Head& head, qint64 unpackedLimit);
    ~AnswerBody();
    AnswerBody(const AnswerBody&) = delete;
    AnswerBody& operator=(const AnswerBody&) = delete;

    // Takes the next bytes received and appends what they unpack to to
    // *unpacked. False when the body is refused (see verdict()); nothing
    // more need be given then.
    bool take(QByteArrayView received, QByteArray* unpacked);

    // The connection has ended, cleanly when the HTTP client reported no
    // error of its own: the verdict on all that was taken.
    Verdict finish(bool endedCleanly);

    bool isRefused() const { return m_refused; }
    // Whether the body went over unpackedLimit (or is a bomb).
    bool isTooLong() const { return m_tooLong; }
    qint64 received() const { return m_received; }
    qint64 unpackedSize() const { return m_unpacked; }

    // The SHA-256 digest named in a Repr-Digest or Content-Digest value
    // ("sha-256=:<base64>:", other algorithms beside it); nullopt when the
    // value names none, an empty array when it names one that is malformed.
    static std::optional<QByteArray> sha256Of(QByteArrayView digestHeader);

private:
    class GzipStream;
    bool refuse(bool tooLong = false);

    std::optional<qint64> m_announcedLength;
    bool m_chunked = false;
    bool m_gzip = false;
    std::optional<QByteArray> m_expectedDigest;
    std::unique_ptr<GzipStream> m_gzipStream;
    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
    qint64 m_unpackedLimit = 0;
    qint64 m_received = 0;
    qint64 m_unpacked = 0;
    bool m_refused = false;
    bool m_tooLong = false;
};
