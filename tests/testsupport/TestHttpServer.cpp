// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestHttpServer.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <zlib.h>

#include <algorithm>

namespace {
// Answers HTTP requests on the loopback address with scripted replies and keeps a record of what
// was asked. readFrom() collects a socket's bytes until the request is whole, records it and calls
// answer(), which takes a reply from nextReplyFor() and sends it in the manner of its kind. A
// connection carries one request, since reading stops once it has been taken. Signals and timers
// drive the work, so the event loop must run. The gzip functions prepare packed bodies for such
// replies.
const char* reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

QByteArray headOf(const TestHttpServer::Reply& reply)
{
    // This is the length of the full body even when StallInBody or BreakOff sends less, which is
    // how a client can tell that bytes are missing.
    const QByteArray length
        = reply.announceLength ? "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n" : "";
    return "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status)
        + "\r\nContent-Type: text/plain\r\n" + length + reply.extraHeaders + "Connection: close\r\n\r\n";
}
}

QByteArray gzipped(const QByteArray& data, int repetitions)
{
    z_stream stream {};
    constexpr int GzipWindowBits = 15 + 16; // a gzip wrapper around deflate
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, GzipWindowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray packed;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    // One round more than there are repetitions: with 3, three rounds feed the data and a fourth,
    // without input, finishes the stream. The state carries over between rounds, so the result is
    // a single gzip stream.
    for (int i = 0; i <= repetitions; ++i) {
        const bool last = i == repetitions;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        stream.avail_in = last ? 0 : uInt(data.size());
        // A completely filled buffer may mean that more output is waiting, so deflate runs again
        // until it leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            packed.append(buffer.constData(), buffer.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return packed;
}

QByteArray gzippedAsServed(const QByteArray& text, QList<qsizetype>* flushPoints)
{
    z_stream stream {};
    constexpr int GzipWindowBits = 15 + 16;
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GzipWindowBits, 8, Z_DEFAULT_STRATEGY)
        != Z_OK)
        return {};
    QByteArray out;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    // Appends the whole output of one piece before returning, so that out.size() is then the true
    // position of the flush.
    const auto pack = [&](QByteArrayView piece, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = uInt(piece.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = uInt(buffer.size());
            deflate(&stream, flush);
            out.append(buffer.constData(), buffer.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    };
    if (flushPoints) {
        for (qsizetype begin = 0; begin < text.size();) {
            const qsizetype lineEnd = text.indexOf('\n', begin);
            // The piece includes its LF; a last line without one runs to the end of the text.
            // "a\nbc" is packed as "a\n" and "bc".
            const qsizetype end = lineEnd < 0 ? text.size() : lineEnd + 1;
            // A sync flush puts out the pending data up to a byte boundary, so the bytes so far
            // unpack to the end of this line.
            pack(QByteArrayView(text).sliced(begin, end - begin), Z_SYNC_FLUSH);
            flushPoints->append(out.size());
            begin = end;
        }
        // Ends the stream after the last noted position, so a cut at any of them lacks the gzip
        // trailer.
        pack({}, Z_FINISH);
    } else {
        pack(text, Z_FINISH);
    }
    deflateEnd(&stream);
    return out;
}

TestHttpServer::Reply TestHttpServer::withDigest(Reply reply)
{
    // Computed from the body as it is now, so the body must be final before this call. Header
    // lines already there are kept.
    reply.extraHeaders += "Repr-Digest: sha-256=:"
        + QCryptographicHash::hash(reply.body, QCryptographicHash::Sha256).toBase64() + ":\r\n";
    return reply;
}

TestHttpServer::Reply TestHttpServer::gzipAnswer(const QByteArray& packedBody)
{
    // A raw reply bypasses headOf(), so unannounced() and withDigest() change nothing in what is
    // sent for it.
    return raw("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\nContent-Length: "
        + QByteArray::number(packedBody.size()) + "\r\nConnection: close\r\n\r\n" + packedBody);
}

QByteArray TestHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

int TestHttpServer::Request::headerCount(const QByteArray& name) const
{
    int count = 0;
    // Counts repeats, which header() hides by returning the first match.
    for (const auto& header : headers)
        count += header.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return count;
}

TestHttpServer::TestHttpServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            m_sockets.append(socket);
            socket->setProperty("buffer", QByteArray());
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        }
    });
}

TestHttpServer::~TestHttpServer()
{
    // Some replies leave their connection open; abort() drops it at once. The pointer is null
    // where the socket is already gone.
    for (const QPointer<QTcpSocket>& socket : m_sockets) {
        if (socket)
            socket->abort();
    }
}

bool TestHttpServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QByteArray TestHttpServer::hostAndPort() const
{
    return "127.0.0.1:" + QByteArray::number(port());
}

quint16 TestHttpServer::closedPort()
{
    // The system picks a free port, and closing the server leaves it without a listener.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

void TestHttpServer::readFrom(QTcpSocket* socket)
{
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    Request request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // value() gives empty text for missing parts, so a malformed request line is recorded with
    // empty fields instead of reading out of range.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    // Without the header this is 0, and the request is whole at the blank line.
    const qsizetype length = request.header("Content-Length").toLongLong();
    // The 4 is the blank line's CR LF CR LF: with headEnd 100 and length 20, 124 bytes are needed.
    // Until then the head is parsed afresh on each read.
    if (buffer.size() < headEnd + 4 + length) {
        socket->setProperty("buffer", buffer);
        return;
    }
    request.body = buffer.mid(headEnd + 4, length);
    socket->setProperty("buffer", QByteArray());
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // Recorded before answering and signalled last, so a slot finds the request in requests() and
    // its reply already taken from the script.
    m_requests.append(request);
    answer(socket, request);
    Q_EMIT requestReceived();
}

bool TestHttpServer::hasRequest(const QByteArray& target) const
{
    return std::any_of(m_requests.cbegin(), m_requests.cend(),
        [&](const Request& request) { return request.target == target; });
}

QByteArray TestHttpServer::pathOf(const QByteArray& target)
{
    // A target without a query is all path (left(-1) would give nothing).
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

TestHttpServer::Reply TestHttpServer::nextReplyFor(const Request& request)
{
    const QByteArray path = pathOf(request.target);
    // Replies for a path come first, oldest first, and leave the general script untouched.
    const auto routed = std::find_if(m_pathScripts.begin(), m_pathScripts.end(),
        [&](const std::pair<QByteArray, Reply>& entry) { return entry.first == path; });
    if (routed != m_pathScripts.end()) {
        // Copied before the erase, which destroys the entry.
        const Reply reply = routed->second;
        m_pathScripts.erase(routed);
        return reply;
    }
    if (m_script.empty())
        return {};
    const Reply reply = m_script.front();
    m_script.pop_front();
    return reply;
}

void TestHttpServer::answer(QTcpSocket* socket, const Request& request)
{
    const Reply reply = nextReplyFor(request);
    switch (reply.kind) {
    case Reply::Kind::NoAnswer:
        return;
    case Reply::Kind::Complete:
        socket->write(headOf(reply) + reply.body);
        socket->disconnectFromHost();
        return;
    case Reply::Kind::StallInBody:
        socket->write(headOf(reply) + reply.body.left(reply.sent));
        return;
    case Reply::Kind::BreakOff:
        socket->write(headOf(reply) + reply.body.left(reply.sent));
        // Closes after the partial body has been sent, unlike abort(), so the client does get
        // those bytes.
        socket->disconnectFromHost();
        return;
    case Reply::Kind::Raw:
        socket->write(reply.body);
        socket->disconnectFromHost();
        return;
    case Reply::Kind::Slow:
        socket->write(headOf(reply));
        sendPieces(socket, reply.body, reply.pieceSize, reply.pieceDelay);
        return;
    }
}

void TestHttpServer::sendPieces(QPointer<QTcpSocket> socket, QByteArray rest, qsizetype pieceSize, int delay)
{
    // The socket may be deleted between two pieces; the chain then ends here.
    if (!socket)
        return;
    if (rest.isEmpty()) {
        socket->disconnectFromHost();
        return;
    }
    // pieceSize must be above 0, or the rest never shrinks. A body of 10 with pieces of 4 goes out
    // as 4, 4 and 2, and the connection closes one delay after the last.
    socket->write(rest.left(pieceSize));
    // With this object as the timer's context, a pending piece is dropped when the server is
    // destroyed.
    QTimer::singleShot(delay, this, [this, socket, rest = rest.mid(pieceSize), pieceSize, delay] {
        sendPieces(socket, rest, pieceSize, delay);
    });
}
