// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Where each request on a connection begins and ends, read from the bytes
// as they arrive and before the HTTP layer parses them. A balancer in front
// of the archive and the archive itself must agree on that, or a client can
// hide a second request in the body of its first (request smuggling), so a
// request whose length its head does not give in exactly one way is
// refused (RFC 9112 6.1 and 6.3): Content-Length together with
// Transfer-Encoding, Content-Length given twice or not as a plain number, a
// transfer coding other than chunked. So is a head that breaks the syntax
// (a space before a colon, a folded header line, control bytes), which the
// HTTP layer would otherwise stop reading without an answer.
class RequestFraming
{
public:
    enum class Verdict {
        Fine,
        Malformed, // "400 Bad Request"
        TooLarge, // announces a body over the limit: "413 Payload Too Large"
    };

    explicit RequestFraming(qint64 maxBodyBytes)
        : m_maxBodyBytes(maxBodyBytes)
    {
    }

    // Takes the next bytes of the connection. Once a verdict is not Fine it
    // stays so: nothing more of the connection may be read as a request.
    Verdict take(QByteArrayView bytes);
    Verdict verdict() const { return m_verdict; }

    // Between requests: the last one ended with its last byte.
    bool isBetweenRequests() const { return m_state == State::Head && m_line.isEmpty() && m_headLines == 0; }

private:
    enum class State { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailer };

    void takeLine(QByteArrayView line);
    void headLine(QByteArrayView line);
    void headEnded();
    void chunkSizeLine(QByteArrayView line);
    void fail(Verdict verdict) { m_verdict = verdict; }

    qint64 m_maxBodyBytes;
    Verdict m_verdict = Verdict::Fine;
    State m_state = State::Head;
    QByteArray m_line; // the part of a line received so far
    int m_headLines = 0; // lines of the current head so far, the request line included
    int m_contentLengths = 0;
    qint64 m_contentLength = 0;
    int m_transferEncodings = 0;
    bool m_chunked = false;
    qint64 m_left = 0; // bytes of the body or chunk still to come
};
