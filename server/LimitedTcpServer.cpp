// SPDX-License-Identifier: GPL-3.0-or-later
#include "LimitedTcpServer.h"

#include "RequestFraming.h"

#include <QTcpSocket>

#include <algorithm>
#include <limits>

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace {
// How long a refused client may go on sending before the connection is cut.
constexpr int LingerMilliseconds = 5000;
// How soon to try accepting again after the system had no file descriptor
// left for a new connection, unless a connection ends first.
constexpr int AcceptRetryMilliseconds = 250;
// Descriptors the process needs besides its connections: the archive
// database with its journal, standard output and error, Qt's own.
constexpr qint64 FileDescriptorReserve = 32;
constexpr int MinConnections = 8;
constexpr int MaxConnections = 1 << 20;

QHostAddress withoutIpv4Mapping(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}

// Watches one connection from its first byte to its end. Its slots are
// connected before the HTTP layer connects its own parser, so they run
// first on every arrival. The parser reads a request inside a socket
// transaction and commits it once the request is complete: no open
// transaction means that the arriving bytes start a new request.
class ConnectionGuard : public QObject
{
public:
    ConnectionGuard(QTcpSocket* socket, const LimitedTcpServer::Limits& limits, const QElapsedTimer& clock)
        : QObject(socket)
        , m_socket(socket)
        , m_limits(limits)
        , m_clock(clock)
        , m_lastActivity(clock.elapsed())
        , m_framing(limits.maxRequestBytes)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &ConnectionGuard::checkDeadline);
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::bytesArrived);
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            m_lastActivity = m_clock.elapsed();
            endIfIdle();
        });
        // When the HTTP layer cannot parse a request it stops listening to
        // the connection, by cutting every connection of the socket's
        // signals, and leaves the client waiting. This one goes with them;
        // the answer writer, which takes over reading while it sends a file,
        // leaves it alone.
        m_layerListens = connect(socket, &QIODevice::aboutToClose, this, [] {});
        m_timer.start(std::min(limits.idleTimeoutMs, limits.requestTimeoutMs));
    }

    // The server shuts down: an idle connection ends now, any other once
    // its answers are out (each says "Connection: close" then).
    void drain()
    {
        m_draining = true;
        endIfIdle();
    }

    void endIfIdle()
    {
        if (!m_draining || m_refused || m_socket->isTransactionStarted() || m_socket->bytesToWrite() > 0
            || m_socket->bytesAvailable() > 0
            || m_socket->property(LimitedTcpServer::AnswersOwedProperty).toInt() > 0)
            return;
        // A request the system has received and the socket not read yet is
        // underway too.
        int arriving = 0;
        if (::ioctl(int(m_socket->socketDescriptor()), FIONREAD, &arriving) == 0 && arriving > 0)
            return;
        m_socket->disconnectFromHost();
    }

    void refuse(const QByteArray& status, const QByteArray& body)
    {
        if (m_refused)
            return;
        m_refused = true;
        m_timer.stop();
        // Nothing more of this connection reaches the HTTP parser, and the
        // part it kept of the request is let go.
        QObject::disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        m_socket->readAll();
        m_socket->write("HTTP/1.1 " + status
            + "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Closing at once while the client still sends would reset the
        // connection, and the client could lose the answer with it. So the
        // sending side closes once the answer is out, and the rest of the
        // request is read and dropped until the client closes too.
        QTcpSocket* socket = m_socket;
        // A connection refused before the HTTP layer saw it has nobody else
        // to delete it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
            if (socket->bytesToWrite() == 0)
                ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
        });
        QTimer::singleShot(LingerMilliseconds, socket, [socket] { socket->abort(); });
    }

private:
    void bytesArrived()
    {
        const qint64 now = m_clock.elapsed();
        m_lastActivity = now;
        if (!m_socket->isTransactionStarted()) {
            m_received = 0;
            m_requestStartedAt = now;
            if (m_timer.remainingTime() > m_limits.requestTimeoutMs)
                m_timer.start(m_limits.requestTimeoutMs);
        }
        m_received += m_socket->bytesAvailable();
        if (m_received > m_limits.maxRequestBytes) {
            refuseAsTooLarge();
            return;
        }
        // The HTTP layer reads all that has arrived whenever it is told of
        // new bytes, so what is there now is what came since.
        switch (m_framing.take(m_socket->peek(m_socket->bytesAvailable()))) {
        case RequestFraming::Verdict::Fine:
            break;
        case RequestFraming::Verdict::Malformed:
            refuseAsMalformed();
            return;
        case RequestFraming::Verdict::TooLarge:
            refuseAsTooLarge();
            return;
        }
        QTimer::singleShot(0, this, [this] {
            if (!m_layerListens && !m_refused)
                refuseAsMalformed();
        });
    }

    void refuseAsTooLarge()
    {
        refuse(QByteArrayLiteral("413 Payload Too Large"), QByteArrayLiteral("The request is too large."));
    }

    void refuseAsMalformed()
    {
        refuse(QByteArrayLiteral("400 Bad Request"),
            QByteArrayLiteral("The request is not a valid HTTP request."));
    }

    // One timer serves every rule: when it fires, the connection's state
    // tells which deadline applies, and it is armed again for that one.
    void checkDeadline()
    {
        const qint64 now = m_clock.elapsed();
        if (m_socket->isTransactionStarted()) {
            const qint64 deadline = m_requestStartedAt + m_limits.requestTimeoutMs;
            if (now >= deadline) {
                refuse(QByteArrayLiteral("408 Request Timeout"),
                    QByteArrayLiteral("The request did not arrive in time."));
                return;
            }
            m_timer.start(int(deadline - now));
        } else if (m_socket->bytesToWrite() > 0) {
            const qint64 deadline = m_lastActivity + m_limits.sendStallTimeoutMs;
            if (now >= deadline) {
                m_socket->abort();
                return;
            }
            m_timer.start(int(deadline - now));
        } else {
            const qint64 deadline = m_lastActivity + m_limits.idleTimeoutMs;
            if (now >= deadline) {
                m_socket->disconnectFromHost();
                return;
            }
            m_timer.start(int(deadline - now));
        }
    }

    QTcpSocket* m_socket;
    const LimitedTcpServer::Limits& m_limits;
    const QElapsedTimer& m_clock;
    QTimer m_timer;
    qint64 m_lastActivity = 0;
    qint64 m_requestStartedAt = 0;
    qint64 m_received = 0;
    RequestFraming m_framing;
    QMetaObject::Connection m_layerListens;
    bool m_refused = false;
    bool m_draining = false;
};
}

LimitedTcpServer::LimitedTcpServer(Limits limits, QObject* parent)
    : QTcpServer(parent)
    , m_limits(std::move(limits))
{
    m_clock.start();
    m_maxConnections = m_limits.maxConnections;
    if (m_maxConnections <= 0) {
        rlimit openFiles = {};
        const bool known = ::getrlimit(RLIMIT_NOFILE, &openFiles) == 0 && openFiles.rlim_cur != RLIM_INFINITY;
        m_maxConnections = known ? connectionsForFileLimit(qint64(openFiles.rlim_cur)) : MaxConnections;
    }
    for (QHostAddress& address : m_limits.unlimitedAddresses)
        address = withoutIpv4Mapping(address);
    m_pendingLimit = maxPendingConnections();
    m_acceptRetry.setSingleShot(true);
    m_acceptRetry.setInterval(AcceptRetryMilliseconds);
    connect(&m_acceptRetry, &QTimer::timeout, this, &LimitedTcpServer::resumeIfRoom);
    connect(this, &QTcpServer::acceptError, this, &LimitedTcpServer::acceptFailed);
}

int LimitedTcpServer::connectionsForFileLimit(qint64 openFiles)
{
    return int(std::clamp<qint64>((openFiles - FileDescriptorReserve) / 2, MinConnections, MaxConnections));
}

void LimitedTcpServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // An answer goes out in two writes, its head and its body; with Nagle's
    // rule the last piece of a body could wait for the client's delayed
    // acknowledgement of the head, some 20 ms.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QHostAddress address = withoutIpv4Mapping(socket->peerAddress());
    ++m_connections;
    const int fromAddress = ++m_perAddress[address];
    if (m_connections >= m_maxConnections)
        pause();
    auto* guard = new ConnectionGuard(socket, m_limits, m_clock);
    // The guard ends with its socket. (A connection to the socket's own
    // signal would not do: the HTTP layer may cut those.)
    m_guards.insert(guard);
    connect(guard, &QObject::destroyed, this, [this, address, guard] {
        m_guards.remove(guard);
        connectionEnded(address);
    });
    if (m_draining)
        guard->drain();
    if (fromAddress > m_limits.maxConnectionsPerAddress && !isUnlimited(address)) {
        guard->refuse(QByteArrayLiteral("503 Service Unavailable"),
            QByteArrayLiteral("Too many connections from your address. Please try again later."));
        return; // the HTTP layer never sees it
    }
    addPendingConnection(socket);
}

void LimitedTcpServer::connectionEnded(const QHostAddress& address)
{
    --m_connections;
    const auto count = m_perAddress.find(address);
    if (count != m_perAddress.end() && --*count <= 0)
        m_perAddress.erase(count);
    if (m_draining && m_connections == 0)
        Q_EMIT drained();
    else
        resumeIfRoom();
}

void LimitedTcpServer::drain()
{
    if (m_draining)
        return;
    m_draining = true;
    m_acceptRetry.stop();
    close();
    for (QObject* guard : std::as_const(m_guards))
        static_cast<ConnectionGuard*>(guard)->drain();
    if (m_connections == 0)
        QTimer::singleShot(0, this, &LimitedTcpServer::drained);
}

QTcpSocket* LimitedTcpServer::nextPendingConnection()
{
    // Taking a connection makes QTcpServer accept again.
    QTcpSocket* socket = QTcpServer::nextPendingConnection();
    if (m_paused)
        pauseAccepting();
    return socket;
}

void LimitedTcpServer::pause()
{
    if (m_paused)
        return;
    m_paused = true;
    // QTcpServer accepts all it can in one go, whatever pauseAccepting
    // says, until its queue of pending connections is full: an empty queue
    // is full at once.
    setMaxPendingConnections(0);
    pauseAccepting();
}

void LimitedTcpServer::acceptFailed()
{
    // QTcpServer stops accepting on such an error; it would never start
    // again by itself.
    if (!m_paused)
        qWarning(
            "telvoran-archive: cannot accept a connection (%s); new clients wait", qPrintable(errorString()));
    pause();
    m_acceptRetry.start();
}

void LimitedTcpServer::resumeIfRoom()
{
    if (!m_paused || m_connections >= m_maxConnections)
        return;
    m_acceptRetry.stop();
    m_paused = false;
    setMaxPendingConnections(m_pendingLimit);
    resumeAccepting();
}

bool LimitedTcpServer::isUnlimited(const QHostAddress& address) const
{
    return m_limits.unlimitedAddresses.contains(address);
}
