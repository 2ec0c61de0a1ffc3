// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/vlc/VlcEngine.h"

#include <QTest>

// libVLC names why a stream failed only in its error messages; these are
// the ones libVLC 3 writes for each cause.
class TestVlcFailures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs one message with the failure it must be sorted under. None means that the
    // message gives no cause.
    void causeOfAMessage_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<MediaEngine::Failure>("failure");
        using Failure = MediaEngine::Failure;
        // This message and the two connection rows below start alike, so the text after the colon
        // has to decide between Refused and CannotReach.
        QTest::newRow("nothing listens")
            << QByteArray("connection failed: Connection refused") << Failure::Refused;
        QTest::newRow("unknown host")
            << QByteArray("cannot resolve no.such.host port 80 : Name or service not known")
            << Failure::CannotReach;
        // Unlike the row above, there is no space between the port and the colon, so a match must
        // not depend on it.
        QTest::newRow("unknown host under TLS")
            << QByteArray("cannot resolve no.such.host port 443: Name or service not known")
            << Failure::CannotReach;
        QTest::newRow("no way there")
            << QByteArray("connection failed: No route to host") << Failure::CannotReach;
        QTest::newRow("connect timed out")
            << QByteArray("connection failed: Connection timed out") << Failure::CannotReach;
        QTest::newRow("forbidden") << QByteArray("HTTP 403 error") << Failure::Forbidden;
        QTest::newRow("unavailable for legal reasons") << QByteArray("HTTP 451 error") << Failure::Forbidden;
        QTest::newRow("not found") << QByteArray("HTTP 404 error") << Failure::NotFound;
        QTest::newRow("gone") << QByteArray("HTTP 410 error") << Failure::NotFound;
        // 401 and 503 share the result of a refused connection, while 403 and 404 have failures of
        // their own.
        QTest::newRow("unauthorised") << QByteArray("HTTP 401 error") << Failure::Refused;
        QTest::newRow("server busy") << QByteArray("HTTP 503 error") << Failure::Refused;
        QTest::newRow("a redirect is no refusal") << QByteArray("HTTP 302 error") << Failure::None;
        QTest::newRow("no status") << QByteArray("HTTP connection failure") << Failure::None;
        // Two digits are no status: 40 must not pass as the beginning of 403 or 404.
        QTest::newRow("a short status") << QByteArray("HTTP 40 error") << Failure::None;
        QTest::newRow("says nothing") << QByteArray("VLC is unable to open the MRL") << Failure::None;
    }
    void causeOfAMessage()
    {
        QFETCH(QByteArray, message);
        QFETCH(MediaEngine::Failure, failure);
        // The function is static, so no engine and no running libVLC player has to be set up for
        // it.
        QCOMPARE(VlcEngine::failureInMessage(message), failure);
    }
};

QTEST_GUILESS_MAIN(TestVlcFailures)
#include "test_vlcfailures.moc"
