// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveProcess.h"
#include "X11Window.h"

#include "catalogue/ChannelFile.h"
#include "core/ProgramVersion.h"

#include "TempDataDir.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

namespace {
constexpr char MainTitle[] = "Tavrin's Telvoran v" TELVORAN_VERSION;

// The real program as its user works it: keys go to whichever window has
// the focus, and the focus moves as a window manager moves it.
class ProgramAtDisplay
{
    static constexpr int WindowTimeoutMs = 15000;
    static constexpr int PopupTimeoutMs = 5000;

public:
    explicit ProgramAtDisplay(QProcess& program)
        : m_program(program)
    {
    }

    unsigned long waitForWindow(const QString& title)
    {
        unsigned long window = 0;
        const bool settled = QTest::qWaitFor(
            [&] {
                return m_program.state() != QProcess::Running
                    || (window = X11Window::find(title, m_program.processId())) != 0;
            },
            WindowTimeoutMs);
        return settled ? window : 0;
    }

    bool waitUntilGone(unsigned long window, const QString& title)
    {
        return QTest::qWaitFor(
            [&] { return X11Window::find(title, m_program.processId()) != window; }, WindowTimeoutMs);
    }

    bool waitForPopups(int count)
    {
        return QTest::qWaitFor(
            [&] { return X11Window::popupCount(m_program.processId()) == count; }, PopupTimeoutMs);
    }

    // Focuses the window titled `title` once it shows; without a window
    // manager nobody else gives it the keyboard back after a dialog closes.
    bool use(const QString& title)
    {
        const unsigned long window = waitForWindow(title);
        return window && X11Window::focus(window, WindowTimeoutMs);
    }

    // Answers the dialog titled `title` with `key` and waits until it is
    // gone.
    bool answer(const QString& title, const char* key)
    {
        const unsigned long window = waitForWindow(title);
        return window && use(title) && X11Window::pressKey(key) && waitUntilGone(window, title);
    }

    // The X server hands the keys to the focused window in the order they
    // are pressed, so they need no pause between them.
    static bool keys(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            if (!X11Window::pressKey(name))
                return false;
        }
        return true;
    }

private:
    QProcess& m_program;
};

// The catalogue line of the channel named `name`, without its end of line.
QByteArray lineNamed(const QByteArray& channels, QByteArrayView name)
{
    for (const QByteArray& line : channels.split('\n')) {
        if (line.split('|').value(1) == name)
            return line;
    }
    return {};
}

QByteArray withField(const QByteArray& line, int field, const QByteArray& value)
{
    QList<QByteArray> fields = line.split('|');
    fields[field] = value;
    return fields.join('|');
}
}

// The real program and the real archive server, with the real catalogue:
// a new user downloads the list, reports a channel and submits one, and the
// archive keeps both.
class TestProgramWithArchive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newUserDownloadsReportsAndSubmits()
    {
        QTemporaryDir archiveDir;
        const QString archive = archiveDir.filePath(QStringLiteral("archive.db"));
        const ArchiveRun imported = runArchive({ QStringLiteral("import"), QStringLiteral("--db"), archive,
            QStringLiteral(TELVORAN_CATALOGUE) });
        QCOMPARE(imported.exitCode, 0);
        const QString before = archiveDir.filePath(QStringLiteral("before.txt"));
        QCOMPARE(
            runArchive({ QStringLiteral("export"), QStringLiteral("--db"), archive, before }).exitCode, 0);
        ServeProcess server;
        QVERIFY(server.start(archive));

        TempDataDir data;
        QProcess program;
        runProgram(program, data, server.port());
        if (QTest::currentTestFailed())
            return;
        ProgramAtDisplay user(program);

        // "No channels found, do you want to download ...?" Yes; then "Newest channel list downloaded!"
        QVERIFY(user.answer(QStringLiteral("Info!"), "Return"));
        QVERIFY(user.answer(QStringLiteral("Done!"), "Return"));

        reportNotWorking(user, "Bahar TV");
        if (QTest::currentTestFailed())
            return;
        submitChannel(user);
        if (QTest::currentTestFailed())
            return;

        // "Test channel" played the new channel's address: the title names it.
        const QString playingTitle = QStringLiteral("Custom channel - ") + QLatin1String(MainTitle);
        QVERIFY(user.use(playingTitle));
        QVERIFY(X11Window::requestClose(user.waitForWindow(playingTitle)));
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);

        // The archive counted the report against that channel and nothing else.
        const QByteArray original = readWholeFile(before);
        const QByteArray exported
            = runArchive({ QStringLiteral("export"), QStringLiteral("--db"), archive, QStringLiteral("-") })
                  .out;
        const QByteArray reported = lineNamed(original, "Bahar TV");
        QVERIFY(!reported.isEmpty());
        QByteArray expected = original;
        expected.replace(reported, withField(reported, 12, "1"));
        QCOMPARE(exported, expected);

        // The new channel waits for a moderator, as typed.
        const ArchiveRun pending = runArchive({ QStringLiteral("pending"), QStringLiteral("--db"), archive });
        QCOMPARE(pending.exitCode, 0);
        const QList<QByteArray> waiting = pending.out.trimmed().split('\n');
        QCOMPARE(waiting.size(), 2);
        QCOMPARE(waiting[1],
            QByteArray(
                "1\tnew\t-\t0\tPier TV\thttp://127.0.0.1:9/pier\t800\tmp\t\tPeru\tUnknown\t\t127.0.0.1"));

        // The program kept the downloaded catalogue, its own report and the
        // channel it submitted.
        const QByteArray kept = scrambled(data.readFile(QStringLiteral("channels.dat")));
        QVERIFY(!lineNamed(kept, "Eslah TV").isEmpty());
        QCOMPARE(lineNamed(kept, "Bahar TV").split('|').value(0), reported.split('|').value(0));
        QVERIFY2(
            lineNamed(kept, "Pier TV").startsWith("-1|Pier TV|http://127.0.0.1:9/pier|800|mp||Peru|Unknown|"),
            lineNamed(kept, "Pier TV").constData());
    }

private:
    static void runProgram(QProcess& program, const TempDataDir& data, quint16 archivePort)
    {
        const QString host = QStringLiteral("127.0.0.1:%1").arg(archivePort);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TELVORAN_ARCHIVE_HOST"), host);
        environment.insert(QStringLiteral("TELVORAN_MAKER_SITE"), QStringLiteral("http://") + host);
        environment.remove(QStringLiteral("http_proxy"));
        environment.remove(QStringLiteral("HTTP_PROXY"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(data.path());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The program must not outlive a test that is killed.
        program.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        program.start(QStringLiteral(TELVORAN_PROGRAM), { QStringLiteral("/portable") });
        QVERIFY(program.waitForStarted());
    }

    // Finds the channel with the search and flags it through the context
    // menu of the list.
    static void reportNotWorking(ProgramAtDisplay& user, const char* name)
    {
        QVERIFY(user.use(QLatin1String(MainTitle)));
        QVERIFY(X11Window::pressKey("F2"));
        QVERIFY(user.use(QStringLiteral("Channel search")));
        QVERIFY(X11Window::typeText(name));
        QVERIFY(user.answer(QStringLiteral("Channel search"), "Return"));

        QVERIFY(user.use(QLatin1String(MainTitle)));
        QVERIFY(X11Window::pressKey("Menu"));
        QVERIFY(user.waitForPopups(1));
        // Watch, Visit homepage, Add to favorites, Rate, Flag; its first entry is "Works fine".
        QVERIFY(ProgramAtDisplay::keys({ "Down", "Down", "Down", "Down", "Down", "Right" }));
        QVERIFY(user.waitForPopups(2));
        QVERIFY(ProgramAtDisplay::keys({ "Down", "Return" }));
        QVERIFY(user.answer(QStringLiteral("Message from server"), "Return"));
    }

    // The Submit button, the rules, then the form filled in from the keyboard.
    static void submitChannel(ProgramAtDisplay& user)
    {
        QVERIFY(user.use(QLatin1String(MainTitle)));
        QVERIFY(ProgramAtDisplay::keys({ "Tab", "space" })); // from the channel list to Submit
        QVERIFY(user.answer(QStringLiteral("Submitting rules"), "Return"));

        const QString title = QStringLiteral(" Submit channel");
        const unsigned long window = user.waitForWindow(title);
        QVERIFY(user.use(title));
        QVERIFY(X11Window::typeText("Pier TV"));
        QVERIFY(ProgramAtDisplay::keys({ "Tab", "Tab", "Tab" }));
        QVERIFY(X11Window::typeText("http://127.0.0.1:9/pier"));
        QVERIFY(ProgramAtDisplay::keys({ "Tab" }));
        QVERIFY(X11Window::typeText("Peru")); // chooses the country in the closed list
        QVERIFY(ProgramAtDisplay::keys({ "Tab", "Tab", "Tab" }));
        QVERIFY(X11Window::typeText("800"));
        // "Request country", then "Test channel", which unlocks the rules box.
        QVERIFY(ProgramAtDisplay::keys({ "Tab", "Tab", "space" }));
        QVERIFY(user.use(title));
        QVERIFY(ProgramAtDisplay::keys({ "Tab", "space", "Tab", "space" }));
        QVERIFY(user.answer(QStringLiteral("Message from server"), "Return"));
        // The word that the channel waits for a moderator's approval.
        QVERIFY(user.answer(QStringLiteral("Info!"), "Return"));
        QVERIFY(user.waitUntilGone(window, title));
    }
};

QTEST_GUILESS_MAIN(TestProgramWithArchive)
#include "test_programwitharchive.moc"
