// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11Window.h"

#include "catalogue/ChannelFile.h"
#include "catalogue/RecentChannels.h"
#include "core/ProgramVersion.h"
#include "protocol/ArchiveProtocol.h"

#include "ScreenPixels.h"
#include "StaticHttpServer.h"
#include "TempDataDir.h"
#include "TestClip.h"
#include "TestHttpServer.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace {
constexpr int StartTimeoutMs = 30000;
constexpr int StreamTimeoutMs = 40000;
// A report that is allowed leaves within milliseconds of the first
// picture; one that is not must not come in this long either.
constexpr int ReportWaitMs = 3000;
// Must match the colour given to makeTestClip below, 0xC03080, or the picture is never recognised.
const QColor ClipColour(0xC0, 0x30, 0x80);
constexpr int ColourTolerance = 39;
}

// The real program as a new user starts it, its first channel playing:
// what it tells the archive depends on what the user allowed, and asking
// never covers the picture.
class TestProgramReports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row's text goes into the config file as it stands. The first adds no line, so neither
    // key exists; the second records that the question was put, without consent; the third has
    // both.
    void reportsOnlyWhenAllowed_data()
    {
        QTest::addColumn<QByteArray>("player");
        QTest::addColumn<bool>("reports");
        QTest::newRow("never asked") << QByteArray() << false;
        QTest::newRow("said no") << QByteArray("ReportPlaybackAsked = 1\r\n") << false;
        QTest::newRow("said yes") << QByteArray("ReportPlayback = 1\r\nReportPlaybackAsked = 1\r\n") << true;
    }

    // Runs once per row. A local server supplies the stream and a second one stands in for the
    // archive, so the test sees both the picture and what the program sends.
    void reportsOnlyWhenAllowed()
    {
        QFETCH(QByteArray, player);
        QFETCH(bool, reports);

        TempDataDir data;
        const QString clipPath = makeTestClip(data.path(), 60, QStringLiteral("color=c=0xC03080"));
        QVERIFY2(!clipPath.isEmpty(), "ffmpeg could not make the test clip");
        QFile clip(clipPath);
        QVERIFY(clip.open(QIODevice::ReadOnly));
        StaticHttpServer streams;
        QVERIFY(streams.start());
        streams.setContents("/colour.ts", clip.readAll(), "video/mp2t");
        const QByteArray address = streams.url("/colour.ts").toEncoded();
        // The id 41 comes back in the report's body, where the pattern below expects it.
        QVERIFY(data.writeFile(QStringLiteral("channels.dat"),
            scrambled("41|Colour|" + address + "|0|mp||Peru|News||0|0|0|0|0|0|0\n")));
        // Names the same id and address as the channel list, so that ResumeLastChannel starts the
        // clip without any key or click.
        QVERIFY(data.writeFile(
            QStringLiteral("recent.dat"), RecentChannels::serialize({ { "41", "Colour", "mp", address } })));
        // The row's lines come last so that they fall under [Player].
        QVERIFY(
            data.writeFile(QStringLiteral("config.ini"), "[Player]\r\nResumeLastChannel = 1\r\n" + player));
        // The archive: it records what it is told.
        TestHttpServer archive;
        QVERIFY(archive.listen());

        // Declared after the servers and the data folder, so it is destroyed first: when a check
        // fails and the method returns early, QProcess kills the program before they go.
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QStringLiteral("TELVORAN_ARCHIVE_HOST"), QString::fromLatin1(archive.hostAndPort()));
        environment.insert(QStringLiteral("TELVORAN_MAKER_SITE"), QStringLiteral("http://127.0.0.1:9"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(data.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs in the child before the program is loaded: the kernel then kills the program if the
        // test itself dies.
        program.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        program.start(QStringLiteral(TELVORAN_PROGRAM), { QStringLiteral("/portable") });
        QVERIFY(program.waitForStarted());
        const QString title = QStringLiteral("Colour - Tavrin's Telvoran v" TELVORAN_VERSION);
        unsigned long window = 0;
        // The assignment inside the condition keeps the handle for later; it stays 0 until a
        // window of this process bears the channel's name in its title.
        QTRY_VERIFY_WITH_TIMEOUT((window = X11Window::find(title, program.processId())) != 0, StartTimeoutMs);

        // The first picture is in the pane, with nothing over it.
        const auto showsClip = [&window] {
            // Read anew at each poll, so a window that moves is followed. With the inside at (100,
            // 50), the sampled area starts at (140, 160).
            const QRect inside = X11Window::geometry(window);
            const QRect pane(inside.x() + 40, inside.y() + 110, 260, 140);
            return sharePercent(screenArea(pane), [](const QColor& pixel) {
                return isNear(pixel, ClipColour, ColourTolerance);
            }) > 90;
        };
        QTRY_VERIFY_WITH_TIMEOUT(showsClip(), StreamTimeoutMs);

        const auto reported = [&archive] { return archive.hasRequest(ArchiveProtocol::ReportPath); };
        // The wait ends at the first report, or returns false after the full 3000 ms, so one
        // comparison serves both outcomes.
        QCOMPARE(QTest::qWaitFor(reported, ReportWaitMs), reports);
        if (reports) {
            // Stays null if no request has the report path; with several, the last one is checked.
            const TestHttpServer::Request* report = nullptr;
            for (const TestHttpServer::Request& request : archive.requests()) {
                if (request.target == ArchiveProtocol::ReportPath)
                    report = &request;
            }
            QVERIFY(report);
            QCOMPARE(report->method, QByteArray("POST"));
            // The channel, how it went and how long it took: nothing else.
            QVERIFY2(QRegularExpression(QStringLiteral("^41\\|played\\|\\d+\\n$"))
                         .match(QString::fromLatin1(report->body))
                         .hasMatch(),
                report->body.constData());
        }
        QVERIFY(X11Window::requestClose(window));
        QVERIFY(program.waitForFinished(StartTimeoutMs));
        QCOMPARE(program.exitCode(), 0);
        // Asked again after the exit, so a report sent while closing also counts.
        QCOMPARE(reported(), reports);
        const QByteArray config = data.readFile(QStringLiteral("config.ini"));
        // "ReportPlaybackAsked = 1" does not match this text, so the "said no" row still yields
        // false.
        QCOMPARE(config.contains("ReportPlayback = 1"), reports);
    }
};

QTEST_MAIN(TestProgramReports)
#include "test_programreports.moc"
