// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayReporter.h"

#include "AppCore.h"
#include "archiveclient/HttpTransport.h"

#include <QTimer>

using ArchiveProtocol::PlayOutcome;

// The timer fires once for each batch: keep() queues a report, sendWhenDue() starts the timer and
// send() empties the queue into one request.
PlayReporter::PlayReporter(AppCore& core, HttpTransport& transport, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_transport(transport)
    , m_due(new QTimer(this))
{
    m_due->setSingleShot(true);
    connect(m_due, &QTimer::timeout, this, &PlayReporter::send);
}

bool PlayReporter::allowed() const
{
    return m_core.settings().ReportPlayback != 0;
}

void PlayReporter::settled(const QByteArray& channelId, PlayOutcome outcome, int firstPictureMs)
{
    const ArchiveRequests::PlayReport report { channelId, outcome, firstPictureMs };
    // A channel of this machine is none of the archive's.
    if (ArchiveRequests::reportBody({ report }).isEmpty())
        return;
    // An answer given in the settings is noticed here, when the next attempt settles. The reports
    // held back are then queued or dropped, and the current one goes on to the checks below.
    if (m_asking && m_core.settings().ReportPlaybackAsked != 0) {
        // The settings answered the question: theirs is the answer.
        m_asking = false;
        Q_EMIT questionWithdrawn();
        const QList<ArchiveRequests::PlayReport> earlier = std::exchange(m_beforeTheAnswer, {});
        if (allowed()) {
            for (const ArchiveRequests::PlayReport& before : earlier)
                keep(before);
        }
    }
    if (m_core.settings().ReportPlaybackAsked == 0) {
        // Only a channel that played raises the question. Failures before it are dropped, while
        // those after it are held with the rest, up to the size of one request.
        if (m_asking) {
            if (m_beforeTheAnswer.size() < ArchiveProtocol::MaxReportsPerRequest)
                m_beforeTheAnswer.append(report);
        } else if (outcome == PlayOutcome::Played) {
            m_asking = true;
            m_beforeTheAnswer = { report };
            Q_EMIT questionWanted();
        }
        return;
    }
    if (allowed())
        keep(report);
}

void PlayReporter::answer(bool allowed)
{
    Settings& settings = m_core.settings();
    // Set before the held reports are queued, so that settled() no longer holds back later ones.
    settings.ReportPlaybackAsked = 1;
    settings.ReportPlayback = allowed ? 1 : 0;
    m_asking = false;
    const QList<ArchiveRequests::PlayReport> reports = std::exchange(m_beforeTheAnswer, {});
    if (!allowed)
        return;
    for (const ArchiveRequests::PlayReport& report : reports)
        keep(report);
}

void PlayReporter::keep(const ArchiveRequests::PlayReport& report)
{
    // Beyond what one request carries, the newest give way: a minute of
    // zapping says no more than its first sixty-four channels.
    if (m_waiting.size() < ArchiveProtocol::MaxReportsPerRequest)
        m_waiting.append(report);
    sendWhenDue();
}

void PlayReporter::sendWhenDue()
{
    // A running timer is left alone: its request will carry reports added meanwhile, and
    // restarting it could gain nothing.
    if (m_due->isActive() || m_waiting.isEmpty())
        return;
    const qint64 since = m_lastRequest.isValid() ? m_lastRequest.elapsed() : m_minimumIntervalMs;
    // With the usual minute, a report 20 seconds after the last request waits 40000 ms. The first
    // request, or one after a longer pause, waits 0 ms and still goes out from the event loop, so
    // reports queued in one go travel together.
    m_due->start(int(std::max<qint64>(0, m_minimumIntervalMs - since)));
}

void PlayReporter::send()
{
    // The user may have said no in the settings meanwhile.
    if (!allowed()) {
        m_waiting.clear();
        return;
    }
    // The queue is emptied before the request goes out, so a failed request leaves nothing behind
    // to send again.
    const QList<ArchiveRequests::PlayReport> reports = std::exchange(m_waiting, {});
    if (reports.isEmpty())
        return;
    // The interval counts from the sending, whatever becomes of the request.
    m_lastRequest.start();
    m_transport.postQuietly(ArchiveRequests::reportUrl(m_core.addresses().archiveHost()),
        ArchiveRequests::reportBody(reports), QByteArrayLiteral("text/plain; charset=us-ascii"), this);
    Q_EMIT sent(reports);
}
