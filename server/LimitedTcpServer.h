// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QList>
#include <QTcpServer>
#include <QTimer>

// The listening socket of the archive server, and the guard of every
// connection it accepts. The HTTP layer keeps each connection for as long as
// the client wishes and holds a whole request in memory before the server
// sees it, so the limits have to act here, while the bytes arrive:
// - a request larger than the limit gets "413 Payload Too Large";
// - a request that is not complete in time gets "408 Request Timeout", so a
//   client that sends its head a byte at a time cannot hold a connection;
// - a connection idle between requests is closed, and so is one whose client
//   stops reading an answer;
// - one address may hold only so many connections ("503"), unless it is one
//   of the server's own load balancers;
// - the server never accepts more connections than it has file descriptors
//   for: the clients beyond wait in the kernel's queue until a connection
//   ends. (Qt takes running out of descriptors for a passing error and would
//   try again at once, for ever.) After any other failure to accept, it
//   waits a moment before it tries again.
class LimitedTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    struct Limits
    {
        qint64 maxRequestBytes = 64 * 1024;
        // From the first byte of a request to its last. The program sends a
        // request in one piece.
        int requestTimeoutMs = 20 * 1000;
        // Between two requests on a kept-alive connection.
        int idleTimeoutMs = 30 * 1000;
        // How long a client may leave an answer unread. A player reading a
        // stream file takes something every few seconds.
        int sendStallTimeoutMs = 60 * 1000;
        // Browsers and the program open at most six at a time; more leaves
        // room for several users behind one router.
        int maxConnectionsPerAddress = 32;
        // Addresses the limit per address does not apply to: load balancers
        // bring every client's requests over their own connections.
        QList<QHostAddress> unlimitedAddresses;
        // 0: derived from the process's limit of open files.
        int maxConnections = 0;
    };

    explicit LimitedTcpServer(Limits limits, QObject* parent = nullptr);

    int connectionCount() const { return m_connections; }

    // The dynamic property of a connection that tells how many answers it
    // is owed: a connection that waits for one is not idle.
    static constexpr const char* AnswersOwedProperty = "telvoran_answers_owed";

    // Takes no new connection and closes each one it has once it is idle:
    // at once when it is, else once its request is answered. drained() once
    // the last one has ended.
    void drain();

Q_SIGNALS:
    void drained();

public:
    int maxConnections() const { return m_maxConnections; }

    // The connections the process's limit of open files allows: each one
    // may also read a stream file, and the archive and the program's own
    // needs keep a reserve.
    static int connectionsForFileLimit(qint64 openFiles);

    QTcpSocket* nextPendingConnection() override;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void pause();
    void connectionEnded(const QHostAddress& address);
    void acceptFailed();
    void resumeIfRoom();
    bool isUnlimited(const QHostAddress& address) const;

    Limits m_limits;
    int m_maxConnections = 0;
    int m_connections = 0;
    QHash<QHostAddress, int> m_perAddress;
    bool m_paused = false;
    bool m_draining = false;
    QSet<QObject*> m_guards; // of the open connections
    int m_pendingLimit = 0;
    // After the system ran out of file descriptors: when to try again.
    QTimer m_acceptRetry;
    QElapsedTimer m_clock;
};
