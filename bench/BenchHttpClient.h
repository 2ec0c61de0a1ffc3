// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A small HTTP/1.1 load client for the archive benchmarks: keep-alive
// connections to 127.0.0.1, each sending its next request as soon as the
// answer to the last one is in (or, for a paced group, when it is due).

#include <QByteArray>
#include <QElapsedTimer>

#include <functional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace BenchHttp {

struct Connection
{
    int fd = -1;
    QByteArray received;
    qsizetype bodyLeft = -1; // bytes of the current body still to come; -1 while reading the head
    int status = 0;
    QByteArray body;
    int group = 0;
    bool waiting = false; // an answer is on its way
    qint64 sentAtNs = 0;
};

struct PhaseResult
{
    qint64 answers = 0;
    qint64 unexpected = 0;
    qint64 bytes = 0;
    double seconds = 0;
    double rate() const { return seconds > 0 ? double(answers) / seconds : 0; }
};

inline int connectTo(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

inline bool sendAll(int fd, const QByteArray& request)
{
    qsizetype sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Takes what arrived; true when a whole answer is complete. Bodies are only
// kept when they are short (the answers to votes), lists are counted.
inline bool consume(Connection& c, const char* data, qsizetype size, qint64* bytes)
{
    *bytes += size;
    if (c.bodyLeft < 0) {
        c.received.append(data, size);
        const qsizetype headEnd = c.received.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        const QByteArray head = c.received.left(headEnd).toLower();
        c.status = head.mid(9, 3).toInt();
        const qsizetype at = head.indexOf("content-length: ");
        c.bodyLeft = at < 0 ? 0 : head.mid(at + 16, head.indexOf('\r', at) - at - 16).toLongLong();
        const QByteArray rest = c.received.mid(headEnd + 4);
        c.received.clear();
        c.body.clear();
        if (c.bodyLeft <= 256)
            c.body = rest;
        c.bodyLeft -= rest.size();
    } else {
        if (c.body.size() + size <= 256)
            c.body.append(data, size);
        c.bodyLeft -= size;
    }
    return c.bodyLeft <= 0;
}

// A group of connections that all send the same kind of request.
struct Group
{
    int connections = 0;
    std::function<QByteArray()> nextRequest;
    std::function<bool(const Connection&)> expected;
    // Requests per second of the whole group; 0 for as fast as answers come.
    double pacedRate = 0;
    // Where the time from each request to its whole answer goes, when set.
    std::vector<double>* latenciesMs = nullptr;
    // Another server than the one runGroups is given, when set.
    quint16 port = 0;
};

// Runs the groups side by side for the given time; one result per group.
inline std::vector<PhaseResult> runGroups(quint16 port, double seconds, const std::vector<Group>& groups)
{
    std::vector<Connection> pool;
    std::vector<PhaseResult> results(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        for (int i = 0; i < groups[g].connections; ++i) {
            Connection c;
            c.fd = connectTo(groups[g].port != 0 ? groups[g].port : port);
            c.group = int(g);
            if (c.fd < 0)
                return results;
            pool.push_back(c);
        }
    }
    std::vector<pollfd> polls(pool.size());
    for (size_t i = 0; i < pool.size(); ++i)
        polls[i] = { pool[i].fd, POLLIN, 0 };
    std::vector<qint64> sentByGroup(groups.size(), 0);
    std::vector<char> buffer(1 << 20);
    QElapsedTimer clock;
    clock.start();
    const qint64 end = qint64(seconds * 1000);
    const auto due = [&](size_t g) {
        return groups[g].pacedRate <= 0
            || double(sentByGroup[g]) < groups[g].pacedRate * double(clock.nsecsElapsed()) / 1e9;
    };
    const auto sendNext = [&](Connection& c) {
        const auto g = size_t(c.group);
        if (c.waiting || clock.elapsed() >= end || !due(g))
            return true;
        c.waiting = true;
        ++sentByGroup[g];
        c.sentAtNs = clock.nsecsElapsed();
        return sendAll(c.fd, groups[g].nextRequest());
    };
    for (Connection& c : pool) {
        if (!sendNext(c))
            return results;
    }
    while (clock.elapsed() < end) {
        if (::poll(polls.data(), polls.size(), 1) < 0)
            continue;
        for (size_t i = 0; i < pool.size(); ++i) {
            Connection& c = pool[i];
            if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    return results; // the server closed a keep-alive connection: a failure
                if (consume(c, buffer.data(), n, &results[size_t(c.group)].bytes)) {
                    PhaseResult& result = results[size_t(c.group)];
                    ++result.answers;
                    if (std::vector<double>* latencies = groups[size_t(c.group)].latenciesMs)
                        latencies->push_back(double(clock.nsecsElapsed() - c.sentAtNs) / 1e6);
                    if (!groups[size_t(c.group)].expected(c))
                        ++result.unexpected;
                    c.bodyLeft = -1;
                    c.waiting = false;
                }
            }
            if (!sendNext(c))
                return results;
        }
    }
    for (PhaseResult& result : results)
        result.seconds = double(clock.elapsed()) / 1000.0;
    for (const Connection& c : pool)
        ::close(c.fd);
    return results;
}

// One group as fast as the server answers.
inline PhaseResult runPhase(quint16 port, int connections, double seconds,
    const std::function<QByteArray()>& nextRequest, const std::function<bool(const Connection&)>& expected)
{
    return runGroups(port, seconds, { Group { connections, nextRequest, expected, 0 } }).front();
}

inline QByteArray listRequest(bool gzip)
{
    return QByteArrayLiteral(
               "GET /scripts/tv/get3.php?adult=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: TELVORAN\r\n")
        + (gzip ? QByteArrayLiteral("Accept-Encoding: gzip, deflate\r\n") : QByteArray()) + "\r\n";
}

// The client address a request counts for, through the server's trusted
// proxy address, so that each can come from an address of its own.
inline QByteArray clientAddress(quint32 client)
{
    return "10." + QByteArray::number((client >> 16) & 255) + '.' + QByteArray::number((client >> 8) & 255)
        + '.' + QByteArray::number(client & 255);
}

inline QByteArray postRequest(
    const char* path, const QByteArray& contentType, const QByteArray& body, quint32 client)
{
    return "POST " + QByteArray(path)
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: TELVORAN\r\nContent-Type: " + contentType
        + "\r\nX-Forwarded-For: " + clientAddress(client)
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A vote as the program posts it.
inline QByteArray voteRequest(quint32 client, int channel)
{
    return postRequest("/scripts/tv/rate.php", "application/x-www-form-urlencoded",
        "id=" + QByteArray::number(channel) + "&rating=" + QByteArray::number(int(client % 5) * 2 - 4),
        client);
}

}
