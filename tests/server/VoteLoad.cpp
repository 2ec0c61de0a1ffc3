// SPDX-License-Identifier: GPL-3.0-or-later
#include "VoteLoad.h"

#include <QElapsedTimer>

#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
struct Connection
{
    int fd = -1;
    quint16 port = 0;
    QByteArray received;
    VoteOutcome pending; // the vote sent and not answered yet
    bool waiting = false;
};

int connectTo(quint16 port)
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

QByteArray voteRequest(const QByteArray& address, int channel)
{
    const QByteArray body = "id=" + QByteArray::number(channel) + "&rating=2";
    return "POST /scripts/tv/rate.php HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: TELVORAN\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nX-Forwarded-For: "
        + address + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// A whole answer at the start of received: its status and body, and how
// many bytes it took; 0 while it is not whole.
qsizetype takeAnswer(const QByteArray& received, int* status, QByteArray* body)
{
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return 0;
    const QByteArray head = received.left(headEnd).toLower();
    const qsizetype at = head.indexOf("content-length: ");
    const qsizetype length = at < 0 ? 0 : head.mid(at + 16, head.indexOf('\r', at) - at - 16).toLongLong();
    if (received.size() < headEnd + 4 + length)
        return 0;
    *status = head.mid(9, 3).toInt();
    *body = received.mid(headEnd + 4, length);
    return headEnd + 4 + length;
}
}

QByteArray clientAddress(quint32 n)
{
    return "10." + QByteArray::number((n >> 16) & 255) + '.' + QByteArray::number((n >> 8) & 255) + '.'
        + QByteArray::number(n & 255);
}

QList<VoteOutcome> sendVotes(const VoteBurst& burst)
{
    QList<VoteOutcome> outcomes;
    std::vector<Connection> pool(size_t(std::max(1, burst.connections)));
    quint32 client = burst.firstClient;
    qsizetype nextChannel = 0;
    QElapsedTimer clock;
    clock.start();
    const auto sendNext = [&](Connection& c) {
        if (c.fd < 0)
            c.fd = connectTo(c.port);
        if (c.fd < 0)
            return;
        c.pending = VoteOutcome();
        c.pending.address = clientAddress(client++);
        c.pending.channel
            = burst.channels.value(nextChannel++ % std::max<qsizetype>(1, burst.channels.size()));
        c.received.clear();
        c.waiting = sendAll(c.fd, voteRequest(c.pending.address, c.pending.channel));
        if (!c.waiting) {
            // Never arrived: told as a vote without an answer.
            c.pending.answeredAtMs = clock.elapsed();
            outcomes.append(c.pending);
            ::close(c.fd);
            c.fd = -1;
        }
    };
    for (size_t i = 0; i < pool.size(); ++i) {
        pool[i].port = burst.ports.value(qsizetype(i) % burst.ports.size());
        sendNext(pool[i]);
    }
    std::vector<char> buffer(64 * 1024);
    const auto stopped
        = [&] { return clock.elapsed() >= burst.durationMs || (burst.stop && burst.stop->load()); };
    while (!stopped()) {
        std::vector<pollfd> polls;
        std::vector<Connection*> polled;
        for (Connection& c : pool) {
            if (c.fd >= 0 && c.waiting) {
                polls.push_back({ c.fd, POLLIN, 0 });
                polled.push_back(&c);
            } else if (c.fd < 0 || !c.waiting) {
                sendNext(c); // a broken connection, opened again
            }
        }
        if (polls.empty()) {
            ::usleep(10000);
            continue;
        }
        if (::poll(polls.data(), polls.size(), 100) <= 0)
            continue;
        for (size_t i = 0; i < polls.size(); ++i) {
            if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Connection& c = *polled[i];
            const ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                c.pending.answeredAtMs = clock.elapsed();
                outcomes.append(c.pending);
                ::close(c.fd);
                c.fd = -1;
                c.waiting = false;
                continue;
            }
            c.received.append(buffer.data(), n);
            if (takeAnswer(c.received, &c.pending.status, &c.pending.body) == 0)
                continue;
            c.pending.answeredAtMs = clock.elapsed();
            outcomes.append(c.pending);
            if (burst.answered)
                ++*burst.answered;
            if (burst.thanked && c.pending.status == 200 && c.pending.body.startsWith("Thank you"))
                ++*burst.thanked;
            c.waiting = false;
            const bool closing = c.received.toLower().contains("connection: close");
            if (closing) {
                ::close(c.fd);
                c.fd = -1;
            }
            if (!stopped())
                sendNext(c);
        }
    }
    // The votes on their way get their answers, so that every vote the
    // burst tells of is either answered or known to have none.
    constexpr int AnswerWaitMs = 5000;
    const qint64 answersBy = clock.elapsed() + AnswerWaitMs;
    for (;;) {
        std::vector<pollfd> polls;
        std::vector<Connection*> polled;
        for (Connection& c : pool) {
            if (c.fd >= 0 && c.waiting) {
                polls.push_back({ c.fd, POLLIN, 0 });
                polled.push_back(&c);
            }
        }
        if (polls.empty() || clock.elapsed() >= answersBy)
            break;
        if (::poll(polls.data(), polls.size(), 100) <= 0)
            continue;
        for (size_t i = 0; i < polls.size(); ++i) {
            if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Connection& c = *polled[i];
            const ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), 0);
            if (n > 0)
                c.received.append(buffer.data(), n);
            if (n > 0 && takeAnswer(c.received, &c.pending.status, &c.pending.body) == 0)
                continue;
            c.pending.answeredAtMs = clock.elapsed();
            outcomes.append(c.pending);
            c.waiting = false;
        }
    }
    for (Connection& c : pool) {
        if (c.fd >= 0 && c.waiting) {
            c.pending.answeredAtMs = clock.elapsed();
            outcomes.append(c.pending); // no answer came
        }
        if (c.fd >= 0)
            ::close(c.fd);
    }
    return outcomes;
}
