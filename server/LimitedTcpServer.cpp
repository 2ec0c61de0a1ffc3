#include "LimitedTcpServer.h"

#include <QTcpSocket>

#include <memory>

namespace {
void refuseTooLarge(QTcpSocket* socket)
{
    // Nothing more of this connection reaches the HTTP parser.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    const QByteArray body = QByteArrayLiteral("The request is too large.");
    socket->write(QByteArrayLiteral("HTTP/1.1 413 Payload Too Large\r\n"
                                    "Content-Type: text/plain\r\n"
                                    "Connection: close\r\n"
                                    "Content-Length: ")
        + QByteArray::number(body.size()) + QByteArrayLiteral("\r\n\r\n") + body);
    socket->disconnectFromHost();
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
