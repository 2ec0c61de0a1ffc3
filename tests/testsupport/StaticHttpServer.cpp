// SPDX-License-Identifier: GPL-3.0-or-later
#include "StaticHttpServer.h"

#include <QRegularExpression>
#include <QTcpSocket>

// Serves fixed bodies over HTTP on the loopback address, one answer to a connection. Each accepted
// socket feeds serve(), which gathers the request head over as many reads as it takes and hands it
// to answer() once. There the path is checked against the stalled set, the header requirements,
// the fixed statuses and the contents, in that order, so an earlier table wins over a later one.
// The setters fill these tables, and a change counts from the next request on. Signals drive the
// work, so the event loop must run for an answer to go out.
StaticHttpServer::StaticHttpServer(QObject* parent)
    : QTcpServer(parent)
{
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            // The server owns its sockets; without this, finished connections would pile up until
            // the server itself is destroyed.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool StaticHttpServer::start()
{
    // Port 0 lets the system choose; url() reads the chosen port back, so it needs a successful
    // start() first.
    return listen(QHostAddress::LocalHost, 0);
}

void StaticHttpServer::setContents(
    const QByteArray& path, const QByteArray& body, const QByteArray& contentType)
{
    m_contents.insert(path, { body, contentType });
}

void StaticHttpServer::requireHeader(
    const QByteArray& pathPrefix, const QByteArray& name, const QByteArray& value)
{
    m_requirements.append({ pathPrefix, name, value });
}

void StaticHttpServer::cutOff(const QByteArray& path, qsizetype bytes, int times)
{
    m_cutOffs.insert(path, { bytes, times });
}

namespace {
// The value of the first header of that name in a request head (any letter
// case), empty when absent.
QByteArray headerIn(const QByteArray& head, const QByteArray& name)
{
    // Split at LF, a line still ends in CR, which trimmed() removes: "Range: bytes=0-9\r" gives
    // "bytes=0-9".
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}
}

QByteArray StaticHttpServer::lastHeader(const QByteArray& path, const QByteArray& name) const
{
    return headerIn(m_lastHeads.value(path), name);
}

QUrl StaticHttpServer::url(const QByteArray& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort()) + QString::fromLatin1(path));
}

void StaticHttpServer::serve(QTcpSocket* socket)
{
    // Waits for the whole head; the bodies of requests are not needed.
    if (socket->property("answered").toBool())
        return;
    // A head may come in several reads, so what has arrived so far is kept on the socket itself.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n"))
        return;
    // Set before answering, so that later data on this connection is not taken for another
    // request.
    socket->setProperty("answered", true);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    if (requestLine.size() < 2) {
        socket->disconnectFromHost();
        return;
    }
    answer(socket, requestLine[0], requestLine[1], head);
}

void StaticHttpServer::answer(
    QTcpSocket* socket, const QByteArray& method, const QByteArray& path, const QByteArray& head)
{
    // Noted before any refusal, so requestCount() and lastHeader() cover stalled and refused
    // requests too. The key is the target as sent, query included.
    m_requests[path] += 1;
    m_lastHeads.insert(path, head);
    if (m_stalled.contains(path))
        return;
    const auto refuse = [socket](int status, const char* reason) {
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
            + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    };
    for (const Requirement& requirement : std::as_const(m_requirements)) {
        // A missing header reads as empty and so fails against a non-empty value. Where several
        // requirements match the path, each must hold.
        if (path.startsWith(requirement.prefix) && headerIn(head, requirement.name) != requirement.value) {
            refuse(403, "Forbidden");
            return;
        }
    }
    if (const auto status = m_statuses.constFind(path); status != m_statuses.constEnd()) {
        refuse(*status, "Refused");
        return;
    }
    const auto found = m_contents.constFind(path);
    if (found == m_contents.constEnd()) {
        refuse(404, "Not Found");
        return;
    }
    const QByteArray& body = found->body;
    qsizetype from = 0;
    // Both ends are inclusive, as in a Range header: a body of 10 bytes runs from 0 to 9.
    qsizetype to = body.size() - 1;
    // Matches "bytes=2-5" and the open "bytes=2-". The suffix form "bytes=-5" does not match and
    // gets the whole body with 200.
    const QRegularExpression range(
        QStringLiteral("\r\nRange: *bytes=(\\d+)-(\\d*)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = range.match(QString::fromLatin1(head));
    if (match.hasMatch()) {
        from = match.captured(1).toLongLong();
        if (!match.captured(2).isEmpty())
            to = qMin(to, qsizetype(match.captured(2).toLongLong()));
    }
    // A start past the end, such as 10 in a body of 10 bytes, gets 416. An empty body is exempt,
    // because its 0 to -1 would refuse even a plain GET.
    if (from > to && !body.isEmpty()) {
        socket->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // The + 1 is for the inclusive end: 2 to 5 is 4 bytes.
    const QByteArray part = body.mid(from, to - from + 1);
    QByteArray response = match.hasMatch() ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    response += "Content-Type: " + found->type + "\r\n";
    response += "Content-Length: " + QByteArray::number(part.size()) + "\r\n";
    if (match.hasMatch()) {
        response += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
            + QByteArray::number(body.size()) + "\r\n";
    }
    response += "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n";
    socket->write(response);
    // HEAD gets the same headers without the body, and does not use up a cut-off.
    if (method != "HEAD") {
        const auto cut = m_cutOffs.find(path);
        // Fewer bytes than announced, then the end: the server dropped the stream.
        const bool dropped = cut != m_cutOffs.end() && cut->times > 0;
        if (dropped)
            --cut->times;
        // The cut counts from the start of the part sent, not of the whole body.
        socket->write(dropped ? part.left(cut->bytes) : part);
    }
    // Closes after the written bytes have gone out, so the answer is not lost.
    socket->disconnectFromHost();
}
