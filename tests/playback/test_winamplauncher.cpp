// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/WinampLauncher.h"

#include "TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {
// As Wine writes it: keys relative to the user's hive, escaped backslashes.
const QByteArray UserReg = "WINE REGISTRY Version 2\n"
                           ";; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n"
                           "\n"
                           "#arch=win32\n"
                           "\n"
                           "[Software\\\\Wine] 1700000000\n"
                           "#time=1da0000000000000\n"
                           "@=\"C:\\\\wrong\"\n"
                           "\n"
                           "[Software\\\\Winamp] 1700000001\n"
                           "#time=1da0000000000001\n"
                           "\"Other\"=\"C:\\\\other\"\n"
                           "@=\"C:\\\\Program Files\\\\Winamp\"\n"
                           "\n"
                           "[Software\\\\Winamp\\\\Sub] 1700000002\n"
                           "@=\"C:\\\\sub\"\n";
}

// Covers the way from a Wine registry file to a started program: reading a value, finding the
// right file, and handing over the address. Registry files and fake programs are written to a
// temporary folder made anew in each slot, and a shell script takes the place of wine.
class TestWinampLauncher : public QObject
{
    Q_OBJECT

    static QProcessEnvironment environment(const QString& winePrefix, const QString& home)
    {
        // Starts from the real environment so that PATH stays and the scripts find mv and touch.
        // WINEPREFIX is then removed, or a prefix set on the developer's machine would be read in
        // place of the test's.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("WINEPREFIX"));
        if (!winePrefix.isEmpty())
            env.insert(QStringLiteral("WINEPREFIX"), winePrefix);
        // Without a prefix the registry is looked for under HOME, so this too must point into the
        // test folder.
        env.insert(QStringLiteral("HOME"), home);
        return env;
    }

private Q_SLOTS:
    void registryValues_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");

        // An empty value name asks for the default value, written as @. The sections before and
        // after have a default of their own, so a reader that loses track of its section would
        // return C:\wrong or C:\sub.
        QTest::newRow("default value") << UserReg << QStringLiteral("Software\\Winamp") << QString()
                                       << QStringLiteral("C:\\Program Files\\Winamp");
        QTest::newRow("key case ignored") << UserReg << QStringLiteral("SOFTWARE\\winamp") << QString()
                                          << QStringLiteral("C:\\Program Files\\Winamp");
        QTest::newRow("named value") << UserReg << QStringLiteral("Software\\Winamp")
                                     << QStringLiteral("other") << QStringLiteral("C:\\other");
        QTest::newRow("missing key") << UserReg << QStringLiteral("Software\\Nothing") << QString()
                                     << QString();
        QTest::newRow("missing value") << QByteArray("[Software\\\\Winamp] 1\n\"A\"=\"b\"\n")
                                       << QStringLiteral("Software\\Winamp") << QString() << QString();
        // A dword gives the same empty text as a missing value.
        QTest::newRow("number is no text") << QByteArray("[Software\\\\Winamp]\n@=dword:00000001\n")
                                           << QStringLiteral("Software\\Winamp") << QString() << QString();
        // The str(2) mark is skipped and the text is read like a plain one. %ProgramFiles% comes
        // back as written, not expanded.
        QTest::newRow("expandable text")
            << QByteArray("[Software\\\\Winamp]\n@=str(2):\"%ProgramFiles%\\\\W\"\n")
            << QStringLiteral("Software\\Winamp") << QString() << QStringLiteral("%ProgramFiles%\\W");
        // The escapes for a backslash, a four-digit hex character, a quote and a tab in one text.
        // The escaped quotes must not end it.
        QTest::newRow("escapes") << QByteArray("[Software\\\\Winamp]\n@=\"C:\\\\Pro\\x00e9 \\\"q\\\"\\tx\"\n")
                                 << QStringLiteral("Software\\Winamp") << QString()
                                 << QStringLiteral("C:\\Pro\u00e9 \"q\"\tx");
        // The file holds a backslash and a zero, not a NUL byte. The text ends there and junk is
        // dropped.
        QTest::newRow("ends at NUL") << QByteArray("[Software\\\\Winamp]\n@=\"C:\\\\W\\0junk\"\n")
                                     << QStringLiteral("Software\\Winamp") << QString()
                                     << QStringLiteral("C:\\W");
        // Without a closing quote the result is empty, not the part read so far.
        QTest::newRow("unterminated text") << QByteArray("[Software\\\\Winamp]\n@=\"C:\\\\W\n")
                                           << QStringLiteral("Software\\Winamp") << QString() << QString();
        QTest::newRow("CR LF lines") << QByteArray("[Software\\\\Winamp]\r\n@=\"C:\\\\W\"\r\n")
                                     << QStringLiteral("Software\\Winamp") << QString()
                                     << QStringLiteral("C:\\W");
    }
    void registryValues()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, text);
        TempDataDir dir;
        QVERIFY(dir.writeFile(QStringLiteral("user.reg"), file));
        QCOMPARE(readWineRegistryText(dir.filePath(QStringLiteral("user.reg")), key, value), text);
    }

    // Both registries exist and name different folders, so the result tells which one was read:
    // WINEPREFIX wins, and .wine under HOME serves when it is not set.
    void registryOfPrefixElseHome()
    {
        TempDataDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("home/.wine")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("prefix")));
        QVERIFY(
            dir.writeFile(QStringLiteral("home/.wine/user.reg"), "[Software\\\\Winamp]\n@=\"C:\\\\Home\"\n"));
        QVERIFY(
            dir.writeFile(QStringLiteral("prefix/user.reg"), "[Software\\\\Winamp]\n@=\"C:\\\\Prefix\"\n"));
        const QString home = dir.filePath(QStringLiteral("home"));

        const WinampLauncher fromHome(environment({}, home));
        QCOMPARE(fromHome.userRegistryPath(), dir.filePath(QStringLiteral("home/.wine/user.reg")));
        QCOMPARE(fromHome.winampFolder(), QStringLiteral("C:\\Home"));
        const WinampLauncher fromPrefix(environment(dir.filePath(QStringLiteral("prefix")), home));
        QCOMPARE(fromPrefix.winampFolder(), QStringLiteral("C:\\Prefix"));
    }

    // A stand-in for wine that records its arguments, one per line, and its folder.
    void startsWineWithTheAddressAsOneArgument()
    {
        TempDataDir dir;
        QVERIFY(dir.writeFile(QStringLiteral("user.reg"), UserReg));
        const QString record = dir.filePath(QStringLiteral("args.txt"));
        // The space in the name shows that the program's path is not split into words.
        const QString fakeWine = dir.filePath(QStringLiteral("fake wine"));
        // The script writes beside itself and renames the result at the end. The record therefore
        // appears complete, and the wait below cannot read half of it. The first line is the
        // working folder.
        QVERIFY(dir.writeFile(QStringLiteral("fake wine"),
            "#!/bin/sh\npwd > \"$0.tmp\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.tmp\"; done\n"
            "mv \"$0.tmp\" '"
                + QFile::encodeName(record) + "'\n"));
        // Without the execute permission the system would refuse to start the script.
        QVERIFY(QFile::setPermissions(fakeWine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        const WinampLauncher launcher(environment(dir.path(), dir.path()), fakeWine);
        // A shell would split this address at the space, end the command at the semicolon and run
        // touch. Passed as one argument, it arrives unchanged.
        const QByteArray address = "http://h/a b;$(touch hacked)'\"&x=1.nsv";
        QVERIFY(launcher.start(address, dir.path()));
        // The script is a process of its own and may still be running when start() returns, so the
        // test polls for its record.
        QTRY_VERIFY(QFile::exists(record));
        // The folder from the registry gets \winamp.exe appended and comes first, then the address
        // as a single line.
        QCOMPARE(dir.readFile(QStringLiteral("args.txt")),
            QFile::encodeName(dir.path()) + "\nC:\\Program Files\\Winamp\\winamp.exe\n" + address + "\n");
        // The script's working folder is this one, so a file made by touch would turn up here.
        QVERIFY(!dir.exists(QStringLiteral("hacked")));
    }

    void nothingStartsWithoutTheKeyOrWine()
    {
        TempDataDir dir;
        const QString marker = dir.filePath(QStringLiteral("started"));
        QVERIFY(
            dir.writeFile(QStringLiteral("fake"), "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n"));
        QVERIFY(
            QFile::setPermissions(dir.filePath(QStringLiteral("fake")), QFile::ReadOwner | QFile::ExeOwner));
        // The fake program could run, but no user.reg exists yet, so the missing key alone must
        // make start() return false.
        QVERIFY(!WinampLauncher(environment(dir.path(), dir.path()), dir.filePath(QStringLiteral("fake")))
                     .start("http://h/a.nsv", dir.path()));

        QVERIFY(dir.writeFile(QStringLiteral("user.reg"), UserReg));
        // Now the registry names a folder and the program is what is missing.
        QVERIFY(!WinampLauncher(environment(dir.path(), dir.path()), dir.filePath(QStringLiteral("no wine")))
                     .start("http://h/a.nsv", dir.path()));
        QVERIFY(!QFile::exists(marker));
    }
};

QTEST_GUILESS_MAIN(TestWinampLauncher)
#include "test_winamplauncher.moc"
