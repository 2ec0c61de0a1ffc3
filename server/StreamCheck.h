// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/ArchiveProtocol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

#include <deque>

class QNetworkAccessManager;
class QNetworkReply;

// The archive's own look at its streams, for operators: each stream is
// asked for its first bytes (an HLS stream for its playlist and then the
// first bytes of one segment) and the answer becomes a play outcome, as a
// program would report it. It is polite: a bounded number of probes at a
// time, never two at once on one host, a few kilobytes of each stream, and
// a user agent that says who asks.
class StreamCheck : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        int parallel = 4;
        int timeoutMs = 10000;
        // What a probe reads of a stream or a segment before it stops.
        qint64 sampleBytes = 16 * 1024;
        QByteArray userAgent;
    };
    struct Target
    {
        qint64 channelId = 0;
        QByteArray address;
    };
    struct Result
    {
        qint64 channelId = 0;
        ArchiveProtocol::PlayOutcome outcome = ArchiveProtocol::PlayOutcome::Played;
        int milliseconds = 0; // until the stream's first bytes
    };

    // Only http and https streams are probed; the archive cannot ask the
    // others the way a player does.
    static bool canProbe(const QByteArray& address);

    StreamCheck(QNetworkAccessManager& network, Options options, QObject* parent = nullptr);
    ~StreamCheck() override;

    // Probes every target; finished() comes once the last result did.
    void run(const QList<Target>& targets);

Q_SIGNALS:
    void probed(const StreamCheck::Result& result);
    void finished();

private:
    struct Probe;
    void startNext();
    void request(Probe* probe, const QUrl& url);
    void readSome(Probe* probe);
    void answered(Probe* probe);
    void end(Probe* probe, ArchiveProtocol::PlayOutcome outcome);

    QNetworkAccessManager& m_network;
    const Options m_options;
    std::deque<Target> m_waiting;
    QList<Probe*> m_running;
    QHash<QString, int> m_busyHosts;
};
