// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TerminationSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

class TestTerminationSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signalArrivesInTheEventLoop_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void signalArrivesInTheEventLoop()
    {
        QFETCH(int, signalNumber);
        TerminationSignals termination;
        QVERIFY(termination.isActive());
        QSignalSpy received(&termination, &TerminationSignals::received);
        QVERIFY(!termination.hasReceived());

        // Without the handler the signal would end this test program.
        QCOMPARE(::raise(signalNumber), 0);
        QVERIFY(received.wait());
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0][0].toInt(), signalNumber);
        QVERIFY(termination.hasReceived());
    }

    // Two signals before the loop runs are two closes; the second finds the
    // window closed already.
    void everySignalIsDelivered()
    {
        TerminationSignals termination;
        QSignalSpy received(&termination, &TerminationSignals::received);
        ::raise(SIGTERM);
        ::raise(SIGINT);
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received[0][0].toInt(), SIGTERM);
        QCOMPARE(received[1][0].toInt(), SIGINT);
    }

    // Only one object can own the handlers; a second stays inactive rather
    // than taking the signals from the first.
    void oneOwnerAtATime()
    {
        TerminationSignals first;
        TerminationSignals second;
        QVERIFY(first.isActive());
        QVERIFY(!second.isActive());
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "test_terminationsignals.moc"
