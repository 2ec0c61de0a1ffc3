#include "app/AppCore.h"
#include "catalogue/ChannelFile.h"
#include "core/startfiles/StartFiles.h"

#include "ScriptedPrompt.h"
#include "TempDataDir.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

class TestAppCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dataDirectory_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("marker"); // "", "file" or "folder": portable.txt in the starting folder
        QTest::addColumn<bool>("portable");
        QTest::newRow("first parameter /portable") << QStringList { QStringLiteral("/portable") } << QString() << true;
        QTest::newRow("capital letters are not portable") << QStringList { QStringLiteral("/PORTABLE") } << QString() << false;
        QTest::newRow("portable as second parameter is ignored") << QStringList { QStringLiteral("x"), QStringLiteral("/portable") } << QString() << false;
        QTest::newRow("empty portable.txt") << QStringList {} << QStringLiteral("file") << true;
        QTest::newRow("folder named portable.txt") << QStringList {} << QStringLiteral("folder") << true;
        QTest::newRow("per-user folder") << QStringList {} << QString() << false;
    }
    void dataDirectory()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, marker);
        QFETCH(bool, portable);
        TempDataDir start;
        QTemporaryDir perUser;
        if (marker == QLatin1String("file"))
            start.writeFile(QStringLiteral("portable.txt"), {});
        else if (marker == QLatin1String("folder"))
            QDir(start.path()).mkdir(QStringLiteral("portable.txt"));

        const QString chosen
            = resolveDataDirectory(CommandLine::parse(arguments), start.path(), perUser.path());
        const QString perUserFolder = perUser.path() + QStringLiteral("/Tavrin's Software/Telvoran");
        QCOMPARE(chosen, portable ? QDir(start.path()).canonicalPath() : QDir(perUserFolder).canonicalPath());
        QCOMPARE(QDir::currentPath(), chosen);
        QCOMPARE(QFileInfo::exists(perUser.path() + QStringLiteral("/Tavrin's Software")), !portable);

        // A second start finds both folders and simply uses them.
        if (!portable)
            QCOMPARE(
                resolveDataDirectory(CommandLine::parse(arguments), start.path(), perUser.path()), chosen);
    }

    void commandLine()
    {
        const CommandLine update = CommandLine::parse({ QStringLiteral("update"), QStringLiteral("/opt/t/telvoran") });
        QVERIFY(update.update && !update.portable);
        QCOMPARE(update.replacedProgram, QStringLiteral("/opt/t/telvoran"));
        QVERIFY(!CommandLine::parse({ QStringLiteral("Update"), QStringLiteral("/x") }).update);
        QVERIFY(!CommandLine::parse({}).portable);
    }

    void startWritesStartFilesAndShutdownWritesExactFiles()
    {
        TempDataDir dir;
        dir.writeFile(QStringLiteral("channels.dat"),
            scrambled("7|Seven|http://s/7|0|mp||Peru|News||0|0|0|0|0|0|0\n9|Nine|http://s/9|0|mp||Chile|News||0|0|3|0|0|0|0\n"));
        dir.writeFile(QStringLiteral("favorites.dat"), "9|");
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        core.startUp({ QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")), dir.path());
        QCOMPARE(core.dataDirectory(), QDir(dir.path()).canonicalPath() + QLatin1Char('/'));
        for (const QString& name : startFileNames())
            QVERIFY2(dir.exists(name), qPrintable(name));

        core.loadFavorites();
        core.loadChannelFile();
        QVERIFY(prompt.messages.isEmpty());
        QCOMPARE(core.channelList().selectorEntries().size(), 4);
        QCOMPARE(core.channelList().rowCount(), 2);

        core.favorites().add("7");
        core.catalogue().setFlagState(0, FlagState::Spam);
        core.setCatalogueChanged();
        core.settings().LastCountry = 3;
        WindowSnapshot window;
        window.innerSize = QSize(640, 480);
        core.shutDown(window);

        QCOMPARE(dir.readFile(QStringLiteral("favorites.dat")), QByteArray("9|7|"));
        QByteArray plain;
        QVERIFY(readChannelFile(dir.filePath(QStringLiteral("channels.dat")), &plain));
        QCOMPARE(plain, QByteArray("7|Seven|http://s/7|0|mp||Peru|News||0|0|0|0|0|0|1\n"
                                   "9|Nine|http://s/9|0|mp||Chile|News||0|0|1|0|0|0|0\n"));
        const QByteArray config = dir.readFile(QStringLiteral("config.ini"));
        QVERIFY(config.startsWith("[Misc]\r\nRememberWindowSize = 1\r\nRememberColumnWidth = 1\r\nRememberCountry = 1\r\nLastCountry = 3\r\n"));
        QVERIFY(config.contains("[Window]\r\nMaximized = 0\r\nWidth = 640\r\nHeight = 480\r\n"));
    }

    void unchangedRunLeavesChannelFileAlone()
    {
        TempDataDir dir;
        const QByteArray onDisk = scrambled("1|A|u|0|mp||X|News||0|0|5|0|0|0|0\n");
        dir.writeFile(QStringLiteral("channels.dat"), onDisk);
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        core.startUp({ QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")), dir.path());
        core.loadFavorites();
        core.loadChannelFile();
        core.shutDown(WindowSnapshot());
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), onDisk);
        QVERIFY(!dir.exists(QStringLiteral("favorites.dat")));
    }

    void emptyCatalogueAsksUntilTheUserSaysNo()
    {
        TempDataDir dir;
        ScriptedPrompt prompt;
        prompt.answers = { true, true, false };
        AppCore core(prompt, ServerAddresses::builtIn());
        int downloads = 0;
        core.downloadChannelList = [&downloads] { return ++downloads > 0; };
        core.startUp({ QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")), dir.path());
        core.loadChannelFile();
        QCOMPARE(downloads, 2);
        QCOMPARE(prompt.messages.size(), 3);
        QCOMPARE(prompt.messages[0].icon, MessageIcon::Information);
        QCOMPARE(prompt.messages[0].title, QByteArray("Info!"));
        QCOMPARE(prompt.messages[0].text, QByteArray("No channels found, do you want to download an updated channel list?"));
        QCOMPARE(core.channelList().selectorEntries().size(), 2);
    }

    void downloadThatDeliversEndsTheQuestions()
    {
        TempDataDir dir;
        ScriptedPrompt prompt;
        prompt.answers = { true };
        AppCore core(prompt, ServerAddresses::builtIn());
        core.downloadChannelList = [&dir] {
            return dir.writeFile(QStringLiteral("channels.dat"), scrambled("1|A|u|0|mp||X|News||0|0|0|0|0|0|0\n"));
        };
        core.startUp({ QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")), dir.path());
        core.loadChannelFile();
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(core.catalogue().size(), 1);
    }

    void missingLanguageFileWarnsAndFallsBack()
    {
        TempDataDir dir;
        dir.writeFile(QStringLiteral("config.ini"), "[Settings]\r\nLanguage = Klingon\r\n");
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        core.startUp({ QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")), dir.path());
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].icon, MessageIcon::Warning);
        QCOMPARE(prompt.messages[0].text, QByteArray("Error loading language file!\nDefault language will then be used instead."));
        QCOMPARE(core.settings().Language, QByteArray("English"));
        QCOMPARE(core.texts()[0], QByteArray("File"));
    }

    void updateStartReplacesTheOldProgram_data()
    {
        QTest::addColumn<bool>("oldProgramExists");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("replaced") << true << QByteArray("Program was updated successfully!");
        QTest::newRow("old program missing") << false << QByteArray("Error while updating!");
    }
    void updateStartReplacesTheOldProgram()
    {
        QFETCH(bool, oldProgramExists);
        QFETCH(QByteArray, message);
        TempDataDir dir;
        QTemporaryDir install;
        const QString oldProgram = install.filePath(QStringLiteral("telvoran"));
        if (oldProgramExists) {
            QFile file(oldProgram);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old program");
        }
        dir.writeFile(QStringLiteral("portable.txt"), {});
        dir.writeFile(QStringLiteral("Update.exe"), "new program");
        dir.writeFile(QStringLiteral("start.html"), "edited");
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        core.setUpdateWait(0);
        core.startUp(
            { QStringLiteral("update"), oldProgram }, dir.filePath(QStringLiteral("Update.exe")), dir.path());
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].text, message);
        QCOMPARE(dir.readFile(QStringLiteral("start.html")),
            startFileBytes(QStringLiteral("start.html"), ServerAddresses::builtIn().makerSiteUrl()));
        QCOMPARE(dir.exists(QStringLiteral("Update.exe")), !oldProgramExists);
        if (oldProgramExists) {
            QFile replaced(oldProgram);
            QVERIFY(replaced.open(QIODevice::ReadOnly));
            QCOMPARE(replaced.readAll(), QByteArray("new program"));
        }
    }

    void updateStartLooksForLanguagesBesideTheReplacedProgram()
    {
        TempDataDir dir;
        QTemporaryDir oldInstall;
        QDir(oldInstall.path()).mkdir(QStringLiteral("languages"));
        QFile file(oldInstall.filePath(QStringLiteral("languages/Test.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Datei\n");
        file.close();
        dir.writeFile(QStringLiteral("portable.txt"), {});
        dir.writeFile(QStringLiteral("config.ini"), "[Settings]\r\nLanguage = Test\r\n");
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        core.setUpdateWait(0);
        core.startUp({ QStringLiteral("update"), oldInstall.filePath(QStringLiteral("telvoran")) },
            dir.filePath(QStringLiteral("Update")), dir.path());
        QCOMPARE(prompt.messages.size(), 1); // no language warning; only the failed replacement
        QCOMPARE(prompt.messages[0].text, QByteArray("Error while updating!"));
        QCOMPARE(core.texts()[0], QByteArray("Datei"));
    }
};

QTEST_GUILESS_MAIN(TestAppCore)
#include "test_appcore.moc"
