// SPDX-License-Identifier: GPL-3.0-or-later
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr std::array<int, 2> HandledSignals { SIGTERM, SIGINT };

// The handler's end and the event loop's end of the socket pair.
int signalWriteEnd = -1;
int signalReadEnd = -1;

extern "C" void writeSignalByte(int signalNumber)
{
    // The handler can interrupt code that is about to look at errno after a failed call, and
    // write() may change it.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full socket means a signal is waiting already; one is enough.
    [[maybe_unused]] const ssize_t written = ::write(signalWriteEnd, &byte, 1);
    errno = savedErrno;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are resumed where the system allows it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : HandledSignals)
        sigaction(signalNumber, &action, nullptr);
}
}

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    int ends[2];
    // A second object finds the write end taken and stays inactive. Without a notifier, its
    // destructor leaves the first one's handlers and sockets alone.
    if (signalWriteEnd >= 0
        || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return;
    signalWriteEnd = ends[0];
    signalReadEnd = ends[1];
    m_notifier = new QSocketNotifier(signalReadEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPendingSignals);
    // Comes last, as the handler needs signalWriteEnd to be set.
    setHandler(writeSignalByte);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    // The handlers go before the sockets are closed, so that a late signal is not written to a
    // closed descriptor.
    setHandler(SIG_DFL);
    ::close(signalWriteEnd);
    ::close(signalReadEnd);
    signalWriteEnd = signalReadEnd = -1;
}

void TerminationSignals::readPendingSignals()
{
    unsigned char byte = 0;
    // The socket does not block, so the loop ends once it is empty.
    while (::read(signalReadEnd, &byte, 1) == 1) {
        m_received = true;
        Q_EMIT received(byte);
    }
}
