// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archiveclient/ArchiveRequests.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>

class AppCore;
class HttpTransport;
class QTimer;

// Tells the channel archive how play attempts ended, when the user allowed
// it: the channel's id, the outcome and the time to the first picture,
// nothing else. The first time a channel plays the user is asked (without
// a box over the picture: the window shows the question until it is
// answered); until the answer is yes nothing is sent. Reports go out together, at most
// one request a minute, and a request that fails is not tried again: the
// archive learns enough from everyone else, and playing never waits for it.
class PlayReporter : public QObject
{
    Q_OBJECT

public:
    static constexpr int MinimumIntervalMs = 60 * 1000;

    PlayReporter(AppCore& core, HttpTransport& transport, QObject* parent = nullptr);

    // Tests wait less than a minute.
    void setMinimumInterval(int milliseconds) { m_minimumIntervalMs = milliseconds; }
    // Reports waiting for their request.
    const QList<ArchiveRequests::PlayReport>& waiting() const { return m_waiting; }

public Q_SLOTS:
    void settled(const QByteArray& channelId, ArchiveProtocol::PlayOutcome outcome, int firstPictureMs);
    // The user's answer to the question; the question is not asked again.
    void answer(bool allowed);

Q_SIGNALS:
    // The question is to be asked now, and it no longer is (answered in
    // the settings meanwhile).
    void questionWanted();
    void questionWithdrawn();
    // A request with these reports went out (for tests and logs).
    void sent(const QList<ArchiveRequests::PlayReport>& reports);

private:
    bool allowed() const;
    void keep(const ArchiveRequests::PlayReport& report);
    void sendWhenDue();
    void send();

    AppCore& m_core;
    HttpTransport& m_transport;
    int m_minimumIntervalMs = MinimumIntervalMs;
    QList<ArchiveRequests::PlayReport> m_waiting;
    // What settled since the question was put, kept for a yes.
    QList<ArchiveRequests::PlayReport> m_beforeTheAnswer;
    bool m_asking = false;
    QElapsedTimer m_lastRequest;
    QTimer* m_due = nullptr;
};
