// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <atomic>

// Votes as many clients send them at once, on plain sockets so that a
// burst may run on a thread of its own while the test breaks things.
struct VoteBurst
{
    QList<quint16> ports; // the connections are spread over them
    int connections = 8;
    QList<int> channels; // voted for in turn
    int durationMs = 1000;
    // Each vote comes from an address of its own (through the server's
    // trusted proxy, X-Forwarded-For), from this number on.
    quint32 firstClient = 1;
    // Set to end the burst early.
    const std::atomic<bool>* stop = nullptr;
    // Counts the answers as they come, for whoever watches the burst.
    std::atomic<qint64>* answered = nullptr;
    std::atomic<qint64>* thanked = nullptr; // answers that counted the vote
};

struct VoteOutcome
{
    QByteArray address;
    int channel = 0;
    int status = 0; // 0: no answer (the connection broke)
    QByteArray body;
    qint64 answeredAtMs = 0; // since the burst began
};

// Sends the burst; every vote's outcome in the order answered. A
// connection that breaks is opened again, as a client tries again.
QList<VoteOutcome> sendVotes(const VoteBurst& burst);

// The address of client number n, 10.a.b.c.
QByteArray clientAddress(quint32 n);
