// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (at logout, from a service manager) and SIGINT (Ctrl+C in a
// terminal) end the program as a close of its main window does, shutdown
// writes included. The signal handler only writes one byte into a socket
// pair, which is all it may safely do; the event loop reads it and emits
// received(). One object at a time; it restores the default handling when
// it goes.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool isActive() const { return m_notifier != nullptr; }
    // Whether a signal arrived already, for a receiver that came late.
    bool hasReceived() const { return m_received; }

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPendingSignals();

    QSocketNotifier* m_notifier = nullptr;
    bool m_received = false;
};
