// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <deque>
#include <utility>

class QTcpSocket;

// `data` repeated `repetitions` times, packed with gzip.
QByteArray gzipped(const QByteArray& data, int repetitions = 1);
// `text` packed with gzip, as the archive packs it (one go, zlib's default
// level); with flushPoints, flushed at every line end instead, the way a
// server that streams its list packs it, and each flushed position noted in
// *flushPoints (after line 1, line 2, ...): a stream cut at one of them
// unpacks to whole lines.
QByteArray gzippedAsServed(const QByteArray& text, QList<qsizetype>* flushPoints = nullptr);

// A small HTTP/1.1 server on 127.0.0.1 for tests. It records every request
// and answers from a script of canned replies, in order; once the script is
// used up it answers "200" with an empty body. Replies meant for one path go
// to that path alone, whatever else the program asks for meanwhile (the start
// page, say, loads its message frame from the same server). It runs on the test's own
// thread: the program's blocking calls keep the event loop turning, so the
// server answers while they wait. Sent a request with an absolute URL, it
// acts as the proxy the request was meant for and records the URL.
class TestHttpServer : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // as sent: a path with query, or an absolute URL through a proxy
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The value of the first header of that name (any letter case), empty when absent.
        QByteArray header(const QByteArray& name) const;
        int headerCount(const QByteArray& name) const;
    };

    struct Reply
    {
        enum class Kind {
            Complete, // the whole answer at once
            NoAnswer, // reads the request and never answers
            StallInBody, // the headers and the first `sent` bytes, then silence with the connection open
            BreakOff, // the headers and the first `sent` bytes, then the connection closes
            Slow, // the body in pieces of `pieceSize` bytes, `pieceDelay` ms apart
            Raw, // `body` is the whole answer, head included, sent as it stands
        };
        Kind kind = Kind::Complete;
        int status = 200;
        QByteArray body;
        qsizetype sent = 0;
        qsizetype pieceSize = 0;
        int pieceDelay = 0;
        // Without a Content-Length the body ends where the connection closes.
        bool announceLength = true;
        // Header lines of its own, each ended by CR LF.
        QByteArray extraHeaders;
    };

    static Reply make(Reply::Kind kind, int status, const QByteArray& body, qsizetype sent = 0,
        qsizetype pieceSize = 0, int pieceDelay = 0)
    {
        Reply reply;
        reply.kind = kind;
        reply.status = status;
        reply.body = body;
        reply.sent = sent;
        reply.pieceSize = pieceSize;
        reply.pieceDelay = pieceDelay;
        return reply;
    }
    static Reply ok(const QByteArray& body) { return make(Reply::Kind::Complete, 200, body); }
    static Reply status(int code, const QByteArray& body) { return make(Reply::Kind::Complete, code, body); }
    static Reply noAnswer() { return make(Reply::Kind::NoAnswer, 200, {}); }
    static Reply stallInBody(const QByteArray& body, qsizetype sent)
    {
        return make(Reply::Kind::StallInBody, 200, body, sent);
    }
    static Reply breakOff(const QByteArray& body, qsizetype sent)
    {
        return make(Reply::Kind::BreakOff, 200, body, sent);
    }
    static Reply slow(const QByteArray& body, qsizetype pieceSize, int pieceDelay)
    {
        return make(Reply::Kind::Slow, 200, body, 0, pieceSize, pieceDelay);
    }
    static Reply raw(const QByteArray& answer) { return make(Reply::Kind::Raw, 0, answer); }
    // An answer whose head alone is `bytes` long: one endless header line.
    static Reply hugeHead(qsizetype bytes)
    {
        return raw(
            "HTTP/1.1 200 OK\r\nX-Filler: " + QByteArray(bytes, 'a') + "\r\nContent-Length: 0\r\n\r\n");
    }
    // A 200 answer whose body is packed with gzip, as the header says.
    static Reply gzipAnswer(const QByteArray& packedBody);
    // The same answer without its Content-Length header.
    static Reply unannounced(Reply reply)
    {
        reply.announceLength = false;
        return reply;
    }
    // The same answer with the Repr-Digest of its whole body, as the archive
    // sends its channel list: the proof of a whole answer without a length.
    static Reply withDigest(Reply reply);

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    // "127.0.0.1:<port>", the form the program takes as a host.
    QByteArray hostAndPort() const;

    void enqueue(const Reply& reply) { m_script.push_back(reply); }
    // `reply` answers the next request for `path` (the target without its query).
    void enqueueFor(const QByteArray& path, const Reply& reply) { m_pathScripts.push_back({ path, reply }); }
    // A request target without its query: the path that enqueueFor takes.
    static QByteArray pathOf(const QByteArray& target);
    const QList<Request>& requests() const { return m_requests; }
    bool hasRequest(const QByteArray& target) const;
    Request lastRequest() const { return m_requests.isEmpty() ? Request() : m_requests.last(); }
    void clearRequests() { m_requests.clear(); }

    // A port on 127.0.0.1 where nothing listens.
    static quint16 closedPort();

Q_SIGNALS:
    void requestReceived();

private:
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    Reply nextReplyFor(const Request& request);
    void sendPieces(QPointer<QTcpSocket> socket, QByteArray rest, qsizetype pieceSize, int delay);

    QTcpServer m_server;
    std::deque<Reply> m_script;
    std::deque<std::pair<QByteArray, Reply>> m_pathScripts;
    QList<Request> m_requests;
    QList<QPointer<QTcpSocket>> m_sockets;
};
