#include "LimitedTcpServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

#include <sys/socket.h>

namespace {
// How long a refused client may go on sending before the connection is cut.
constexpr int LingerMilliseconds = 5000;

void refuseTooLarge(QTcpSocket* socket)
{
    // Nothing more of this connection reaches the HTTP parser, and the
    // part it kept of the request is let go.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted())
        socket->commitTransaction();
    socket->readAll();
    const QByteArray body = QByteArrayLiteral("The request is too large.");
    socket->write(QByteArrayLiteral("HTTP/1.1 413 Payload Too Large\r\n"
                                    "Content-Type: text/plain\r\n"
                                    "Connection: close\r\n"
                                    "Content-Length: ")
        + QByteArray::number(body.size()) + QByteArrayLiteral("\r\n\r\n") + body);
    // Closing at once while the client still sends would reset the
    // connection, and the client could lose the answer with it. So the
    // sending side closes once the answer is out, and the rest of the
    // request is read and dropped until the client closes too.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    });
    QTimer::singleShot(LingerMilliseconds, socket, [socket] { socket->abort(); });
}
}

LimitedTcpServer::LimitedTcpServer(qint64 maxRequestBytes, QObject* parent)
    : QTcpServer(parent)
    , m_maxRequestBytes(maxRequestBytes)
{
}

void LimitedTcpServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Connected before the HTTP layer connects its own parser, so this runs
    // first on every arrival. The parser reads a request inside a socket
    // transaction and commits it once the request is complete: no open
    // transaction means the arriving bytes start a new request.
    auto received = std::make_shared<qint64>(0);
    const qint64 limit = m_maxRequestBytes;
    connect(socket, &QTcpSocket::readyRead, socket, [socket, received, limit] {
        if (!socket->isTransactionStarted())
            *received = 0;
        *received += socket->bytesAvailable();
        if (*received > limit)
            refuseTooLarge(socket);
    });
    addPendingConnection(socket);
}
