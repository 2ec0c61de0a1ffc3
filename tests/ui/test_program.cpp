#include "X11Window.h"

#include "catalogue/ChannelFile.h"
#include "core/startfiles/StartFiles.h"

#include "TempDataDir.h"

#include <QProcess>
#include <QTest>

// The real program, started as a user starts it and closed with the
// window's close request.
class TestProgram : public QObject
{
    Q_OBJECT

    static constexpr char Title[] = "Tavrin's Telvoran v1.1.0";

private Q_SLOTS:
    void portableRunWritesItsFilesAtExit()
    {
        TempDataDir dir;
        const QByteArray channels = scrambled("1|Alpha|http://127.0.0.1:9/a|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                                              "2|Beta|http://127.0.0.1:9/b|0|mp||Chile|News||0|0|0|0|0|0|0\n");
        QVERIFY(dir.writeFile(QStringLiteral("channels.dat"), channels));
        QVERIFY(dir.writeFile(QStringLiteral("favorites.dat"), "2|"));
        QVERIFY(dir.writeFile(QStringLiteral("config.ini"), "[Misc]\r\nLastCountry = 3\r\n[Window]\r\nWidth = 700\r\n"));

        QProcess program;
        program.setWorkingDirectory(dir.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(TELVORAN_PROGRAM), { QStringLiteral("/portable") });
        QVERIFY(program.waitForStarted());

        // The first native window is replaced once the browser pane joins it,
        // so keep asking whichever window carries the title until the program ends.
        for (int attempt = 0; attempt < 120 && program.state() != QProcess::NotRunning; ++attempt) {
            if (const unsigned long window = X11Window::find(QLatin1String(Title), program.processId()))
                X11Window::requestClose(window);
            program.waitForFinished(500);
        }
        QCOMPARE(program.state(), QProcess::NotRunning);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        for (const QString& name : startFileNames())
            QCOMPARE(dir.readFile(name), startFileBytes(name));
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), channels); // nothing changed it
        QCOMPARE(dir.readFile(QStringLiteral("favorites.dat")), QByteArray("2|"));
        const QByteArray config = dir.readFile(QStringLiteral("config.ini"));
        QVERIFY2(config.startsWith("[Misc]\r\nRememberWindowSize = 1\r\nRememberColumnWidth = 1\r\n"
                                   "RememberCountry = 1\r\nLastCountry = 3\r\nLastDownload = 0\r\n"),
            config.constData());
        QVERIFY2(config.contains("[Window]\r\nMaximized = 0\r\nWidth = 700\r\nHeight = 400\r\n"), config.constData());
        QVERIFY(config.endsWith("Weather = 1\r\nWeb TV = 1\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
