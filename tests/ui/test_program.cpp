// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11Window.h"

#include "catalogue/ChannelFile.h"
#include "core/ProgramVersion.h"
#include "core/ServerAddresses.h"
#include "core/startfiles/StartFiles.h"

#include "TempDataDir.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

Q_DECLARE_METATYPE(TestHttpServer::Reply)

// The real program, started as a user starts it and closed with the
// window's close request.
class TestProgram : public QObject
{
    Q_OBJECT

    static constexpr char Title[] = "Tavrin's Telvoran v" TELVORAN_VERSION;

public:
    enum class OpenBox {
        FavoritesWarning,
        EmptyCatalogueQuestion,
        ListDownloaded,
        UpdateOffered,
        UpdatesViewer
    };
    Q_ENUM(OpenBox)
    enum class Ending { Signal, CloseButton };
    Q_ENUM(Ending)

private:
    // Closes the window titled `title` of the program, retrying while the
    // window is still being made; true once the program has ended when
    // `untilFinished`, else once a close was sent.
    static bool closeWindow(QProcess& program, const QString& title, bool untilFinished)
    {
        for (int attempt = 0; attempt < 120 && program.state() != QProcess::NotRunning; ++attempt) {
            if (const unsigned long window = X11Window::find(title, program.processId())) {
                X11Window::requestClose(window);
                if (!untilFinished)
                    return true;
            }
            program.waitForFinished(500);
        }
        return program.state() == QProcess::NotRunning;
    }

    // The program must not outlive a test that is killed: it would keep the
    // test runner's output open and the run would never end.
    static void startProgram(QProcess& program, const QString& path, const QStringList& arguments)
    {
        program.setChildProcessModifier([] {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // A file size limit set on the running program (a full disk
            // without a mount) must fail its writes, not end it.
            std::signal(SIGXFSZ, SIG_IGN);
        });
        program.start(path, arguments);
    }

    static bool waitForMainWindow(QProcess& program)
    {
        return program.waitForStarted()
            && QTest::qWaitFor(
                [&program] {
                    return program.state() != QProcess::Running
                        || X11Window::find(QLatin1String(Title), program.processId()) != 0;
                },
                60000)
            && program.state() == QProcess::Running;
    }

    // Gives the keyboard to the program's window titled `title` once it
    // shows; without a window manager nobody else does.
    static bool focusWindow(QProcess& program, const QString& title)
    {
        unsigned long window = 0;
        if (!QTest::qWaitFor(
                [&] { return (window = X11Window::find(title, program.processId())) != 0; }, 30000))
            return false;
        return X11Window::focus(window, 30000);
    }

    // The files of a run that ends with every write at exit: a hand-written
    // config.ini that the exit rewrites in full, one favourite.
    static void writeRunFiles(const TempDataDir& dir)
    {
        QVERIFY(dir.writeFile(QStringLiteral("channels.dat"),
            scrambled("1|Alpha|http://127.0.0.1:9/a|0|mp||Peru|News||0|0|0|0|0|0|0\n")));
        QVERIFY(dir.writeFile(QStringLiteral("favorites.dat"), "1|"));
        QVERIFY(dir.writeFile(QStringLiteral("config.ini"), "; by hand\r\n[Misc]\r\nLastCountry = 2\r\n"));
    }

    // The window titled `title` of the program once it is on screen, or 0.
    static unsigned long waitForWindow(QProcess& program, const QString& title)
    {
        unsigned long window = 0;
        const bool ended = QTest::qWaitFor(
            [&] {
                window = X11Window::find(title, program.processId());
                return window != 0 || program.state() == QProcess::NotRunning;
            },
            30000);
        return ended ? window : 0;
    }

    static bool copyProgram(const QString& to)
    {
        return QFile::copy(QStringLiteral(TELVORAN_PROGRAM), to)
            && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private Q_SLOTS:
    // Whatever a server does, closing the window ends the program at once,
    // after it wrote the user's files; a download it interrupts leaves the
    // channel file as it was, or none where there was none.
    void closingWhileTheServerNeverAnswers_data()
    {
        QTest::addColumn<bool>("hasChannelFile");
        QTest::addColumn<QByteArray>("channelFile"); // an empty one makes the start ask to download a list
        QTest::addColumn<QByteArray>("request"); // what is on its way when the window closes
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::addColumn<int>("endsWithinMs");
        const TestHttpServer::Reply stall = TestHttpServer::noAnswer();
        // The HTTP client reads a head of any length a byte at a time, and
        // its thread is busy with it long after the request was ended.
        const TestHttpServer::Reply hugeHead = TestHttpServer::hugeHead(64 * 1024 * 1024);
        QTest::newRow("silent update check")
            << true << scrambled("1|A|u|0|mp||X|News||0|0|0|0|0|0|0\n")
            << QByteArray("/updates/telvoran_beta/version.txt") << stall << 10000;
        QTest::newRow("channel list download at the first start")
            << false << QByteArray() << QByteArray("/scripts/tv/get3.php?adult=0") << stall << 10000;
        QTest::newRow("channel list download over an empty list")
            << true << QByteArray() << QByteArray("/scripts/tv/get3.php?adult=0") << stall << 10000;
        QTest::newRow("silent update check answered by a 64 MB head")
            << true << scrambled("1|A|u|0|mp||X|News||0|0|0|0|0|0|0\n")
            << QByteArray("/updates/telvoran_beta/version.txt") << hugeHead << 1000;
        QTest::newRow("channel list download answered by a 64 MB head")
            << false << QByteArray() << QByteArray("/scripts/tv/get3.php?adult=0") << hugeHead << 1000;
    }
    void closingWhileTheServerNeverAnswers()
    {
        QFETCH(bool, hasChannelFile);
        QFETCH(QByteArray, channelFile);
        QFETCH(QByteArray, request);
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(int, endsWithinMs);
        TestHttpServer server;
        QVERIFY(server.listen());
        // The start page's message frame comes from the same server and may
        // ask first, so the stall is kept for the request under test.
        server.enqueueFor(TestHttpServer::pathOf(request), reply);
        TempDataDir dir;
        if (hasChannelFile)
            QVERIFY(dir.writeFile(QStringLiteral("channels.dat"), channelFile));

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QStringLiteral("TELVORAN_ARCHIVE_HOST"), QString::fromLatin1(server.hostAndPort()));
        environment.insert(
            QStringLiteral("TELVORAN_MAKER_SITE"), QString::fromLatin1("http://" + server.hostAndPort()));
        environment.remove(QStringLiteral("http_proxy"));
        environment.remove(QStringLiteral("HTTP_PROXY"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(dir.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startProgram(program, QStringLiteral(TELVORAN_PROGRAM), { QStringLiteral("/portable") });
        QVERIFY(program.waitForStarted());
        if (channelFile.isEmpty()) {
            // "No channels found, do you want to download ...?" Yes.
            const unsigned long question = waitForWindow(program, QStringLiteral("Info!"));
            QVERIFY(question);
            QVERIFY(X11Window::focus(question, 30000));
            QVERIFY(X11Window::pressKey("Return"));
            QVERIFY(waitForWindow(program, QStringLiteral(" Downloading")));
        }
        QTRY_VERIFY_WITH_TIMEOUT(server.hasRequest(request), 30000);

        // The first native window is replaced once the browser pane joins it,
        // so ask whichever window carries the title.
        const unsigned long window = waitForWindow(program, QLatin1String(Title));
        QVERIFY(window);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(X11Window::requestClose(window));
        // The old design waited about 31 seconds for the stalled request,
        // and more than 5 for the HTTP client's thread to finish a long head.
        QVERIFY(program.waitForFinished(endsWithinMs));
        qInfo("The program ended %lld ms after its window was closed", qint64(clock.elapsed()));
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(dir.exists(QStringLiteral("config.ini")));
        const QStringList channelFiles
            = QDir(dir.path()).entryList({ QStringLiteral("channels.dat*") }, QDir::Files);
        QCOMPARE(
            channelFiles, hasChannelFile ? QStringList { QStringLiteral("channels.dat") } : QStringList());
        if (hasChannelFile)
            QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), channelFile);
    }

    void portableRunWritesItsFilesAtExit()
    {
        TempDataDir dir;
        const QByteArray channels
            = scrambled("1|Alpha|http://127.0.0.1:9/a|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                        "2|Beta|http://127.0.0.1:9/b|0|mp||Chile|News||0|0|0|0|0|0|0\n");
        QVERIFY(dir.writeFile(QStringLiteral("channels.dat"), channels));
        QVERIFY(dir.writeFile(QStringLiteral("favorites.dat"), "2|"));
        QVERIFY(dir.writeFile(
            QStringLiteral("config.ini"), "[Misc]\r\nLastCountry = 3\r\n[Window]\r\nWidth = 700\r\n"));

        QProcess program;
        program.setWorkingDirectory(dir.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startProgram(program, QStringLiteral(TELVORAN_PROGRAM), { QStringLiteral("/portable") });
        QVERIFY(program.waitForStarted());

        // The first native window is replaced once the browser pane joins it,
        // so keep asking whichever window carries the title until the program ends.
        QVERIFY(closeWindow(program, QLatin1String(Title), true));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        for (const QString& name : startFileNames())
            QCOMPARE(dir.readFile(name), startFileBytes(name, ServerAddresses::builtIn().makerSiteUrl()));
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), channels); // nothing changed it
        QCOMPARE(dir.readFile(QStringLiteral("favorites.dat")), QByteArray("2|"));
        const QByteArray config = dir.readFile(QStringLiteral("config.ini"));
        QVERIFY2(config.startsWith("[Misc]\r\nRememberWindowSize = 1\r\nRememberColumnWidth = 1\r\n"
                                   "RememberCountry = 1\r\nLastCountry = 3\r\nLastDownload = 0\r\n"),
            config.constData());
        QVERIFY2(config.contains("[Window]\r\nMaximized = 0\r\nWidth = 700\r\nHeight = 400\r\n"),
            config.constData());
        QVERIFY(config.endsWith("Weather = 1\r\nWeb TV = 1\r\n"));
    }

    // A first start on a German desktop speaks German, and keeps it.
    void firstStartTakesTheDesktopsLanguage()
    {
        TempDataDir dir;
        QVERIFY(dir.writeFile(QStringLiteral("channels.dat"),
            scrambled("1|Alpha|http://127.0.0.1:9/a|0|mp||Peru|News||0|0|0|0|0|0|0\n")));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LC_ALL"));
        environment.remove(QStringLiteral("LC_MESSAGES"));
        environment.remove(QStringLiteral("LANGUAGE"));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(dir.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startProgram(program, QStringLiteral(TELVORAN_PROGRAM), { QStringLiteral("/portable") });
        QVERIFY(program.waitForStarted());
        QVERIFY(closeWindow(program, QLatin1String(Title), true));
        QCOMPARE(program.exitCode(), 0);
        const QByteArray config = dir.readFile(QStringLiteral("config.ini"));
        QVERIFY2(config.contains("[Settings]\r\nLanguage = Deutsch\r\n"), config.constData());
    }

    // At logout or from a service manager the program ends as if its window
    // were closed: the files are written, the exit is a normal one.
    void terminationSignalClosesLikeTheWindow_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void terminationSignalClosesLikeTheWindow()
    {
        QFETCH(int, signalNumber);
        TempDataDir dir;
        writeRunFiles(dir);
        QProcess program;
        program.setWorkingDirectory(dir.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startProgram(program, QStringLiteral(TELVORAN_PROGRAM), { QStringLiteral("/portable") });
        QVERIFY(waitForMainWindow(program));

        QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QByteArray config = dir.readFile(QStringLiteral("config.ini"));
        QVERIFY2(config.startsWith("[Misc]\r\nRememberWindowSize = 1\r\nRememberColumnWidth = 1\r\n"
                                   "RememberCountry = 1\r\nLastCountry = 2\r\n"),
            config.constData());
        QVERIFY(config.endsWith("Weather = 1\r\nWeb TV = 1\r\n"));
    }

    // SIGTERM (a logout) and the window's close button end the program in
    // every state, whatever box or dialog waits for an answer, with the
    // settings written as at any end.
    void endsWhateverBoxIsOpen_data()
    {
        QTest::addColumn<OpenBox>("openBox");
        QTest::addColumn<Ending>("ending");
        QTest::newRow("\"Couldn't read favorite list!\" at start, SIGTERM")
            << OpenBox::FavoritesWarning << Ending::Signal;
        QTest::newRow("\"No channels found...\" at start, SIGTERM")
            << OpenBox::EmptyCatalogueQuestion << Ending::Signal;
        QTest::newRow("\"No channels found...\" at start, close button")
            << OpenBox::EmptyCatalogueQuestion << Ending::CloseButton;
        QTest::newRow("\"Done!\", SIGTERM") << OpenBox::ListDownloaded << Ending::Signal;
        QTest::newRow("\"Done!\", close button") << OpenBox::ListDownloaded << Ending::CloseButton;
        QTest::newRow("\"Update check\", SIGTERM") << OpenBox::UpdateOffered << Ending::Signal;
        QTest::newRow("\"Update check\", close button") << OpenBox::UpdateOffered << Ending::CloseButton;
        QTest::newRow("updates viewer, close button") << OpenBox::UpdatesViewer << Ending::CloseButton;
    }
    void endsWhateverBoxIsOpen()
    {
        QFETCH(OpenBox, openBox);
        QFETCH(Ending, ending);
        TestHttpServer server;
        QVERIFY(server.listen());
        const QByteArray list = "1|Alpha|http://127.0.0.1:9/a|0|mp||Peru|News||0|0|0|0|0|0|0\n";
        server.enqueueFor("/scripts/tv/get3.php", TestHttpServer::ok(list));
        server.enqueueFor("/updates/telvoran_beta/version.txt",
            TestHttpServer::ok(
                openBox == OpenBox::UpdateOffered ? "99.0|0123|1" : TELVORAN_VERSION "|0123|1"));
        TempDataDir dir;
        if (openBox != OpenBox::EmptyCatalogueQuestion && openBox != OpenBox::ListDownloaded)
            QVERIFY(dir.writeFile(QStringLiteral("channels.dat"), scrambled(list)));
        if (openBox == OpenBox::FavoritesWarning)
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("favorites.dat")));

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QStringLiteral("TELVORAN_ARCHIVE_HOST"), QString::fromLatin1(server.hostAndPort()));
        environment.insert(
            QStringLiteral("TELVORAN_MAKER_SITE"), QString::fromLatin1("http://" + server.hostAndPort()));
        environment.remove(QStringLiteral("http_proxy"));
        environment.remove(QStringLiteral("HTTP_PROXY"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(dir.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startProgram(program, QStringLiteral(TELVORAN_PROGRAM), { QStringLiteral("/portable") });
        QVERIFY(program.waitForStarted());
        const qint64 pid = program.processId();

        QString boxTitle;
        switch (openBox) {
        case OpenBox::FavoritesWarning:
            boxTitle = QStringLiteral("Warning!");
            break;
        case OpenBox::EmptyCatalogueQuestion:
            boxTitle = QStringLiteral("Info!");
            break;
        case OpenBox::ListDownloaded: {
            // "No channels found, do you want to download ...?" Yes.
            const unsigned long question = waitForWindow(program, QStringLiteral("Info!"));
            QVERIFY(question);
            QVERIFY(X11Window::focus(question, 30000));
            QVERIFY(X11Window::pressKey("Return"));
            boxTitle = QStringLiteral("Done!");
            break;
        }
        case OpenBox::UpdateOffered:
            boxTitle = QStringLiteral("Update check");
            break;
        case OpenBox::UpdatesViewer:
            // The search selects the channel's row; the list's menu opens
            // the viewer (its last entry).
            QVERIFY(waitForMainWindow(program));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return focusWindow(program, QLatin1String(Title)) && X11Window::pressKey("F2")
                        && QTest::qWaitFor(
                            [&] { return X11Window::find(QStringLiteral("Channel search"), pid) != 0; },
                            2000);
                },
                60000));
            QVERIFY(focusWindow(program, QStringLiteral("Channel search")));
            QVERIFY(X11Window::typeText("Alpha"));
            QVERIFY(X11Window::pressKey("Return"));
            QTRY_COMPARE_WITH_TIMEOUT(X11Window::find(QStringLiteral("Channel search"), pid), 0ul, 30000);
            QVERIFY(focusWindow(program, QLatin1String(Title)));
            QVERIFY(X11Window::pressKey("Menu"));
            QTRY_COMPARE_WITH_TIMEOUT(X11Window::popupCount(pid), 1, 30000);
            QVERIFY(X11Window::pressKey("Up"));
            QVERIFY(X11Window::pressKey("Return"));
            boxTitle = QStringLiteral("Submitted updates for this channel");
            break;
        }
        QVERIFY2(waitForWindow(program, boxTitle), qPrintable(boxTitle));
        const unsigned long window = waitForWindow(program, QLatin1String(Title));
        QVERIFY(window);

        QElapsedTimer clock;
        clock.start();
        if (ending == Ending::Signal)
            QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        else
            QVERIFY(X11Window::requestClose(window));
        // The old design waited for the box for ever.
        QVERIFY(program.waitForFinished(10000));
        qInfo("The program ended %lld ms after it was asked to", qint64(clock.elapsed()));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(
            dir.readFile(QStringLiteral("config.ini")).startsWith("[Misc]\r\nRememberWindowSize = 1\r\n"));
        if (openBox == OpenBox::ListDownloaded)
            QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), scrambled(list));
    }

    // A file the program keeps that is a device, a FIFO or random bytes is
    // read like a file that cannot be read: the program starts, tells what
    // it must, and takes no memory for it. A channel file of random bytes is
    // put aside under another name, never written over.
    void oddLocalFilesAreReadAsUnreadable_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("oddity"); // a path to link to, "fifo" or "random"
        QTest::addColumn<QString>("firstBox"); // the title of what shows first
        QTest::newRow("config.ini linked to /dev/urandom")
            << QStringLiteral("config.ini") << QStringLiteral("/dev/urandom") << QString::fromLatin1(Title);
        QTest::newRow("config.ini as a FIFO")
            << QStringLiteral("config.ini") << QStringLiteral("fifo") << QString::fromLatin1(Title);
        QTest::newRow("recent.dat linked to /dev/urandom")
            << QStringLiteral("recent.dat") << QStringLiteral("/dev/urandom") << QString::fromLatin1(Title);
        QTest::newRow("favorites.dat linked to /dev/zero")
            << QStringLiteral("favorites.dat") << QStringLiteral("/dev/zero") << QStringLiteral("Warning!");
        QTest::newRow("channels.dat as a FIFO")
            << QStringLiteral("channels.dat") << QStringLiteral("fifo") << QStringLiteral("Info!");
        QTest::newRow("channels.dat of random bytes")
            << QStringLiteral("channels.dat") << QStringLiteral("random") << QStringLiteral("Warning!");
    }
    void oddLocalFilesAreReadAsUnreadable()
    {
        QFETCH(QString, file);
        QFETCH(QString, oddity);
        QFETCH(QString, firstBox);
        TempDataDir dir;
        writeRunFiles(dir);
        QFile::remove(dir.filePath(file)); // the odd file takes its place
        QByteArray randomBytes(4096, Qt::Uninitialized);
        for (qsizetype i = 0; i < randomBytes.size(); ++i)
            randomBytes[i] = char((i * 7919 + (i >> 3) * 104729) % 251);
        if (oddity == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(file)).constData(), 0600), 0);
        else if (oddity == QLatin1String("random"))
            QVERIFY(dir.writeFile(file, randomBytes));
        else
            QVERIFY(QFile::link(oddity, dir.filePath(file)));

        QProcess program;
        program.setWorkingDirectory(dir.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A reader that takes a device for a file fails here at once
        // instead of filling the machine's memory.
        program.setChildProcessModifier([] {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            constexpr rlim_t DataLimit = rlim_t(3) * 1024 * 1024 * 1024;
            const rlimit limit { DataLimit, DataLimit };
            setrlimit(RLIMIT_DATA, &limit);
        });
        program.start(QStringLiteral(TELVORAN_PROGRAM), { QStringLiteral("/portable") });
        QVERIFY(program.waitForStarted());
        QVERIFY2(waitForWindow(program, firstBox), qPrintable(firstBox));
        // The most memory the program ever held: far below what reading a
        // device till the end of memory takes.
        QFile status(QStringLiteral("/proc/%1/status").arg(program.processId()));
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray statusText = status.readAll();
        const qsizetype peak = statusText.indexOf("VmHWM:");
        QVERIFY(peak >= 0);
        const qint64 peakKiB = statusText.mid(peak + 6, statusText.indexOf('\n', peak) - peak - 6)
                                   .trimmed()
                                   .split(' ')
                                   .value(0)
                                   .toLongLong();
        QVERIFY2(peakKiB > 0 && peakKiB < 1024 * 1024, QByteArray::number(peakKiB).constData());
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
        if (oddity == QLatin1String("random")) {
            QCOMPARE(dir.readFile(QStringLiteral("channels.dat.damaged")), randomBytes);
            QVERIFY(!dir.exists(QStringLiteral("channels.dat")));
        }
        if (file == QLatin1String("favorites.dat"))
            QCOMPARE(QFileInfo(dir.filePath(file)).symLinkTarget(), QStringLiteral("/dev/zero"));
    }

    // The disk is full when the program ends (here: the kernel refuses every
    // byte past the limit, as it does on a full disk). The settings keep
    // their old file byte for byte, and the user is told.
    void fullDiskAtExitKeepsTheSettings()
    {
        TempDataDir dir;
        writeRunFiles(dir);
        const QByteArray config = dir.readFile(QStringLiteral("config.ini"));
        QProcess program;
        program.setWorkingDirectory(dir.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startProgram(program, QStringLiteral(TELVORAN_PROGRAM), { QStringLiteral("/portable") });
        QVERIFY(waitForMainWindow(program));
        rlimit limit {};
        QCOMPARE(prlimit(pid_t(program.processId()), RLIMIT_FSIZE, nullptr, &limit), 0);
        limit.rlim_cur = 16; // less than any file the program keeps
        QCOMPARE(prlimit(pid_t(program.processId()), RLIMIT_FSIZE, &limit, nullptr), 0);

        QVERIFY(closeWindow(program, QLatin1String(Title), false));
        QVERIFY(closeWindow(program, QStringLiteral("Warning!"), true)); // "Couldn't save settings!"
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(dir.readFile(QStringLiteral("config.ini")), config);
        QCOMPARE(dir.readFile(QStringLiteral("favorites.dat")), QByteArray("1|"));
        const QStringList left = QDir(dir.path()).entryList({ QStringLiteral("config.ini*") }, QDir::Files);
        QCOMPARE(left, QStringList { QStringLiteral("config.ini") });
    }

    // The program is killed (SIGKILL) at varied moments after it was asked
    // to end, while it writes the user's files. Each file is then the old one
    // or the one a complete run writes, byte for byte, never a part of one.
    void killedDuringShutdownLeavesOldOrNewFiles()
    {
        const QStringList kept { QStringLiteral("config.ini"), QStringLiteral("favorites.dat"),
            QStringLiteral("channels.dat") };
        TempDataDir before;
        writeRunFiles(before);
        // A long list makes the favourites a write that takes a while.
        QByteArray favorites;
        for (int id = 100000; id < 300000; ++id)
            favorites += QByteArray::number(id) + '|';
        QVERIFY(before.writeFile(QStringLiteral("favorites.dat"), favorites));
        QMap<QString, QByteArray> oldFiles;
        for (const QString& name : kept)
            oldFiles[name] = before.readFile(name);

        // A complete run: the user adds a favourite, the program is asked to end.
        const auto run = [&oldFiles](TempDataDir& dir, QProcess& program) {
            for (auto file = oldFiles.cbegin(); file != oldFiles.cend(); ++file)
                QVERIFY(dir.writeFile(file.key(), file.value()));
            program.setWorkingDirectory(dir.path());
            program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            startProgram(program, QStringLiteral(TELVORAN_PROGRAM), { QStringLiteral("/portable") });
            QVERIFY(waitForMainWindow(program));
            const qint64 pid = program.processId();
            // The search selects the channel's row and gives the list the
            // keyboard. The main window's first native window is replaced
            // while the program starts, so F2 is pressed until it is heard.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return focusWindow(program, QLatin1String(Title)) && X11Window::pressKey("F2")
                        && QTest::qWaitFor(
                            [&] { return X11Window::find(QStringLiteral("Channel search"), pid) != 0; },
                            2000);
                },
                60000));
            QVERIFY(focusWindow(program, QStringLiteral("Channel search")));
            QVERIFY(X11Window::typeText("Alpha"));
            QVERIFY(X11Window::pressKey("Return"));
            QTRY_COMPARE_WITH_TIMEOUT(X11Window::find(QStringLiteral("Channel search"), pid), 0ul, 30000);
            QVERIFY(focusWindow(program, QLatin1String(Title)));
            QVERIFY(X11Window::pressKey("Menu"));
            QTRY_COMPARE_WITH_TIMEOUT(X11Window::popupCount(pid), 1, 30000);
            for (int entry = 0; entry < 3; ++entry) // "Watch", "Visit homepage", "Add to favorites"
                QVERIFY(X11Window::pressKey("Down"));
            QVERIFY(X11Window::pressKey("Return"));
            QTRY_COMPARE_WITH_TIMEOUT(X11Window::popupCount(pid), 0, 30000);
        };

        TempDataDir complete;
        QProcess finished;
        run(complete, finished);
        if (QTest::currentTestFailed())
            return;
        // How long after the request the first and the last file are in
        // place, to spread the kills over the writes.
        const auto replaced = [&](const QString& name) { return complete.readFile(name) != oldFiles[name]; };
        QElapsedTimer sinceRequest;
        QCOMPARE(::kill(pid_t(finished.processId()), SIGTERM), 0);
        sinceRequest.start();
        QVERIFY(QTest::qWaitFor([&] { return replaced(QStringLiteral("favorites.dat")); }, 30000));
        const qint64 firstWrittenMs = sinceRequest.elapsed();
        QVERIFY(QTest::qWaitFor([&] { return replaced(QStringLiteral("config.ini")); }, 30000));
        const qint64 lastWrittenMs = sinceRequest.elapsed();
        QVERIFY(finished.waitForFinished(30000));
        QMap<QString, QByteArray> newFiles;
        for (const QString& name : kept)
            newFiles[name] = complete.readFile(name);
        QVERIFY(newFiles[QStringLiteral("favorites.dat")] != oldFiles[QStringLiteral("favorites.dat")]);
        QVERIFY(newFiles[QStringLiteral("config.ini")] != oldFiles[QStringLiteral("config.ini")]);

        int endedOld = 0;
        int endedNew = 0;
        const qint64 span = lastWrittenMs - firstWrittenMs;
        const QList<qint64> delays { firstWrittenMs / 2, firstWrittenMs * 9 / 10, firstWrittenMs,
            firstWrittenMs + span / 2, lastWrittenMs, lastWrittenMs * 3 / 2 };
        for (const qint64 delayMs : delays) {
            TempDataDir dir;
            QProcess program;
            run(dir, program);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
            QThread::usleep(ulong(delayMs) * 1000); // the moment of the kill, not a wait for something
            ::kill(pid_t(program.processId()), SIGKILL);
            QVERIFY(program.waitForFinished(30000));
            for (const QString& name : kept) {
                const QByteArray now = dir.readFile(name);
                const bool old = now == oldFiles[name];
                QVERIFY2(old || now == newFiles[name],
                    qPrintable(
                        QStringLiteral("%1 is neither old nor new after %2 ms").arg(name).arg(delayMs)));
                ++(old ? endedOld : endedNew);
            }
        }
        qInfo("writes %lld to %lld ms after the request; files left old: %d, new: %d", firstWrittenMs,
            lastWrittenMs, endedOld, endedNew);
    }

    // A fresh account: even the folders above the data folder are missing.
    // They are made; when they cannot be, the program says so and ends
    // without writing anything anywhere.
    void dataFolderOfAFreshAccount_data()
    {
        QTest::addColumn<bool>("canBeMade");
        QTest::newRow("parents missing") << true;
        QTest::newRow("a file in the way") << false;
    }
    void dataFolderOfAFreshAccount()
    {
        QFETCH(bool, canBeMade);
        TempDataDir start;
        TempDataDir home;
        QVERIFY(home.writeFile(QStringLiteral("plain"), "a file"));
        const QString dataHome
            = home.filePath(canBeMade ? QStringLiteral("fresh/.local/share") : QStringLiteral("plain/share"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        environment.insert(QStringLiteral("HOME"), home.path());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(start.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        startProgram(program, QStringLiteral(TELVORAN_PROGRAM), {});
        QVERIFY(program.waitForStarted());

        if (canBeMade) {
            // No channel file yet: the program first offers to download one.
            QVERIFY(closeWindow(program, QStringLiteral("Info!"), false));
            QVERIFY(closeWindow(program, QLatin1String(Title), true));
            const QDir data(dataHome + QStringLiteral("/Tavrin's Software/Telvoran"));
            QVERIFY(data.exists(QStringLiteral("config.ini")));
            QVERIFY(data.exists(QStringLiteral("start.html")));
        } else {
            QVERIFY(closeWindow(program, QStringLiteral("Warning!"), true));
            QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                QStringList { QStringLiteral("plain") });
        }
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QDir(start.path()).isEmpty());
    }

    void updateReplacesTheOldProgramFile()
    {
        TempDataDir dir;
        QTemporaryDir install;
        const QString oldProgram = install.filePath(QStringLiteral("telvoran"));
        QFile old(oldProgram);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the old program");
        old.close();
        QFile::setPermissions(
            oldProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther);
        QVERIFY(copyProgram(dir.filePath(QStringLiteral("Update.exe"))));
        QVERIFY(dir.writeFile(QStringLiteral("portable.txt"), {}));
        QVERIFY(dir.writeFile(QStringLiteral("start.html"), "the page of the old version"));
        QVERIFY(
            dir.writeFile(QStringLiteral("channels.dat"), scrambled("1|A|u|0|mp||X|News||0|0|0|0|0|0|0\n")));

        QProcess program;
        program.setWorkingDirectory(dir.path());
        startProgram(
            program, dir.filePath(QStringLiteral("Update.exe")), { QStringLiteral("update"), oldProgram });
        QVERIFY(program.waitForStarted());
        QVERIFY(closeWindow(program, QStringLiteral("Info!"), false)); // "Program was updated successfully!"
        QVERIFY(closeWindow(program, QLatin1String(Title), true));
        QCOMPARE(program.exitCode(), 0);

        QVERIFY(!dir.exists(QStringLiteral("Update.exe")));
        QFile replaced(oldProgram);
        QVERIFY(replaced.open(QIODevice::ReadOnly));
        QFile built(QStringLiteral(TELVORAN_PROGRAM));
        QVERIFY(built.open(QIODevice::ReadOnly));
        QVERIFY(replaced.readAll() == built.readAll());
        QVERIFY(QFileInfo(oldProgram).isExecutable());
        QVERIFY(QFile::permissions(oldProgram) & QFile::ExeOther); // the old file's mode carries over
        QCOMPARE(dir.readFile(QStringLiteral("start.html")),
            startFileBytes(QStringLiteral("start.html"), ServerAddresses::builtIn().makerSiteUrl()));
    }

    void updateInAnotherLetterCaseStartsNormally()
    {
        TempDataDir dir;
        QVERIFY(dir.writeFile(QStringLiteral("portable.txt"), {}));
        QVERIFY(dir.writeFile(QStringLiteral("Update.exe"), "left alone"));
        QVERIFY(
            dir.writeFile(QStringLiteral("channels.dat"), scrambled("1|A|u|0|mp||X|News||0|0|0|0|0|0|0\n")));
        QProcess program;
        program.setWorkingDirectory(dir.path());
        startProgram(program, QStringLiteral(TELVORAN_PROGRAM),
            { QStringLiteral("Update"), dir.filePath(QStringLiteral("x")) });
        QVERIFY(program.waitForStarted());
        QVERIFY(closeWindow(program, QLatin1String(Title), true));
        QCOMPARE(dir.readFile(QStringLiteral("Update.exe")), QByteArray("left alone"));
        QVERIFY(dir.exists(QStringLiteral("config.ini")));
    }

    // An option the program does not know is named on the standard error
    // output and otherwise ignored, like any other extra parameter.
    void unknownOptionIsReportedAndTheProgramStarts()
    {
        TempDataDir dir;
        QVERIFY(
            dir.writeFile(QStringLiteral("channels.dat"), scrambled("1|A|u|0|mp||X|News||0|0|0|0|0|0|0\n")));
        QProcess program;
        program.setWorkingDirectory(dir.path());
        startProgram(program, QStringLiteral(TELVORAN_PROGRAM),
            { QStringLiteral("/portable"), QStringLiteral("--frobnicate") });
        QVERIFY(program.waitForStarted());
        QVERIFY(closeWindow(program, QLatin1String(Title), true));
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(program.readAllStandardError().contains("unknown option --frobnicate"),
            "no word about the option");
        QVERIFY(dir.exists(QStringLiteral("config.ini"))); // still portable: the first parameter counts
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
