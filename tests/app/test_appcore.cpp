// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppCore.h"
#include "catalogue/ChannelFile.h"
#include "catalogue/PlaylistTransfer.h"
#include "core/startfiles/StartFiles.h"

#include "FailingWrites.h"
#include "ScriptedPrompt.h"
#include "TempDataDir.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

// A channel list source that does what the test asks of each download.
struct ScriptedSource : ChannelListSource
{
    // Decides both what lands on disk and what is reported. It must be set before a download is
    // asked for, as calling an empty std::function throws. `done` is called before
    // downloadChannelList returns, so the tests need no event loop.
    std::function<bool()> download;
    void downloadChannelList(std::function<void(bool)> done) override { done(download()); }
};

// Runs the program's core without a window, from start-up to shutdown, and checks the files in a
// temporary folder and the messages that the scripted prompt collected. A slot whose name ends in
// _data supplies the rows for the test of the same name, which then runs once for each row. Many
// tests count the messages exactly, so a channel file with at least one channel is often there
// just to keep the question about an empty catalogue away.
class TestAppCore : public QObject
{
    Q_OBJECT

    // Start-up as the program runs it in portable mode in `dir`, up to the
    // loaded catalogue.
    static bool startPortableRun(AppCore& core, const TempDataDir& dir)
    {
        // The three arguments are the program's parameters, its own path and the folder it starts
        // in. With /portable that last folder also holds the data.
        if (!core.startUp(
                { QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")), dir.path()))
            return false;
        core.loadFavorites();
        core.loadChannelFile();
        return true;
    }

private Q_SLOTS:
    // Either the parameter or the marker is enough for portable mode. The parameter counts only in
    // first place and in lower case, while the marker may be a file or a folder, as only its
    // presence matters.
    void dataDirectory_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("marker"); // "", "file" or "folder": portable.txt in the starting folder
        QTest::addColumn<bool>("portable");
        QTest::newRow("first parameter /portable")
            << QStringList { QStringLiteral("/portable") } << QString() << true;
        QTest::newRow("capital letters are not portable")
            << QStringList { QStringLiteral("/PORTABLE") } << QString() << false;
        QTest::newRow("portable as second parameter is ignored")
            << QStringList { QStringLiteral("x"), QStringLiteral("/portable") } << QString() << false;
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

        // The call has side effects as well: it makes the per-user folder where that is chosen,
        // and it changes the current directory to the result.
        const QString chosen
            = resolveDataDirectory(ProgramOptions::parse(arguments), start.path(), perUser.path());
        const QString perUserFolder = perUser.path() + QStringLiteral("/Tavrin's Software/Telvoran");
        // canonicalPath gives an empty text for a folder that does not exist, so it can be asked
        // only after the call above has made the folder. It also resolves links, which the path of
        // a temporary folder may contain.
        QCOMPARE(chosen, portable ? QDir(start.path()).canonicalPath() : QDir(perUserFolder).canonicalPath());
        QCOMPARE(QDir::currentPath(), chosen);
        // In portable mode nothing may appear in the per-user place, not even the outer folder.
        QCOMPARE(QFileInfo::exists(perUser.path() + QStringLiteral("/Tavrin's Software")), !portable);

        // A second start finds both folders and simply uses them.
        if (!portable)
            QCOMPARE(
                resolveDataDirectory(ProgramOptions::parse(arguments), start.path(), perUser.path()), chosen);
    }

    // A fresh account may lack ~/.local/share and more: the whole path is made.
    void dataFolderIsMadeWithItsParents()
    {
        TempDataDir start;
        QTemporaryDir home;
        // None of the three levels "new", ".local" and "share" exists yet.
        const QString perUserBase = home.filePath(QStringLiteral("new/.local/share"));
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        QVERIFY(core.startUp({}, start.filePath(QStringLiteral("telvoran")), start.path(), perUserBase));
        const QString folder = perUserBase + QStringLiteral("/Tavrin's Software/Telvoran");
        // dataDirectory() ends with a slash, so file names can be appended to it directly.
        QCOMPARE(core.dataDirectory(), QDir(folder).canonicalPath() + QLatin1Char('/'));
        // A start file in the new folder shows that start-up went on to use it, and the empty
        // starting folder below shows that nothing was written there instead.
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/start.html")));
        QVERIFY(prompt.messages.isEmpty());
        QVERIFY(QDir(start.path()).isEmpty());
    }

    // Without its folder the program writes nowhere: not into the folder it
    // was started from, not anywhere else.
    void dataFolderThatCannotBeMadeEndsStartUp()
    {
        TempDataDir start;
        TempDataDir home;
        // A plain file stands where the path needs a folder. This stops every user, even one whom
        // missing permissions would not stop.
        QVERIFY(home.writeFile(QStringLiteral("plain"), "a file where a folder should be"));
        const QString perUserBase = home.filePath(QStringLiteral("plain/share"));
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        QVERIFY(!core.startUp({}, start.filePath(QStringLiteral("telvoran")), start.path(), perUserBase));
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].icon, MessageIcon::Warning);
        QCOMPARE(prompt.messages[0].title, QByteArray("Warning!"));
        // The prompt's texts are bytes, so the path is encoded as a file name to compare with
        // them.
        QCOMPARE(prompt.messages[0].text,
            "Couldn't create the folder for Telvoran's files:\n"
                + QFile::encodeName(perUserBase + QStringLiteral("/Tavrin's Software/Telvoran")));
        QVERIFY(QDir(start.path()).isEmpty());
        // Only the file that the test put there remains, so no part of the path was made beside
        // it.
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList { QStringLiteral("plain") });
    }

    void startWritesStartFilesAndShutdownWritesExactFiles()
    {
        TempDataDir dir;
        // The channel file is kept in scrambled form on disk, so the plain lines are passed
        // through scrambled() first. Channel 9 carries a 3 in its twelfth field, which the check
        // after shutdown expects to find saved as 1.
        dir.writeFile(QStringLiteral("channels.dat"),
            scrambled("7|Seven|http://s/7|0|mp||Peru|News||0|0|0|0|0|0|0\n9|Nine|http://s/"
                      "9|0|mp||Chile|News||0|0|3|0|0|0|0\n"));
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
        // Two entries more than an empty catalogue has in emptyCatalogueAsksUntilTheUserSaysNo;
        // the two channels here come from Peru and Chile.
        QCOMPARE(core.channelList().selectorEntries().size(), 4);
        QCOMPARE(core.channelList().rowCount(), 2);

        core.favorites().add("7");
        // Index 0 is channel 7, the first line of the file. Its last field turns from 0 to 1 in
        // the saved file below.
        core.catalogue().setFlagState(0, FlagState::Spam);
        // Marks the catalogue as changed for the shutdown. unchangedRunLeavesChannelFileAlone
        // makes no such call and finds the file as it was.
        core.setCatalogueChanged();
        core.settings().LastCountry = 3;
        WindowSnapshot window;
        window.innerSize = QSize(640, 480);
        core.shutDown(window);

        // The new favourite goes after the old one, and each id is ended by a bar, the last one
        // too.
        QCOMPARE(dir.readFile(QStringLiteral("favorites.dat")), QByteArray("9|7|"));
        QByteArray plain;
        // Undoes the scrambling, so that the lines can be compared in plain text.
        QVERIFY(readChannelFile(dir.filePath(QStringLiteral("channels.dat")), &plain));
        QCOMPARE(plain,
            QByteArray("7|Seven|http://s/7|0|mp||Peru|News||0|0|0|0|0|0|1\n"
                       "9|Nine|http://s/9|0|mp||Chile|News||0|0|1|0|0|0|0\n"));
        const QByteArray config = dir.readFile(QStringLiteral("config.ini"));
        // startsWith fixes the order of the first settings and their CRLF line ends as well.
        // LastCountry is the 3 set above, and the width and height below come from the window
        // snapshot.
        QVERIFY(config.startsWith("[Misc]\r\nRememberWindowSize = 1\r\nRememberColumnWidth = "
                                  "1\r\nRememberCountry = 1\r\nLastCountry = 3\r\n"));
        QVERIFY(config.contains("[Window]\r\nMaximized = 0\r\nWidth = 640\r\nHeight = 480\r\n"));
    }

    // Nothing the user keeps is replaced by a cut-off file, and the user
    // hears of favourites and settings that could not be saved; the channel
    // file fails silently, as it always did.
    void shutdownTellsWhatCouldNotBeSaved_data() { addWriteFailureRows(); }
    void shutdownTellsWhatCouldNotBeSaved()
    {
        QFETCH(WriteFailure, failure);
        TempDataDir dir;
        // Each of the three files differs from what the run holds at its end: another flag,
        // another favourite and another country. A write that went through would therefore show in
        // the comparisons at the end.
        const QByteArray channels = scrambled("7|Seven|http://s/7|0|mp||Peru|News||0|0|0|0|0|0|0\n");
        const QByteArray favorites = "7|";
        const QByteArray config = "; kept by hand\r\n[Misc]\r\nLastCountry = 2\r\n";
        QVERIFY(dir.writeFile(QStringLiteral("channels.dat"), channels));
        QVERIFY(dir.writeFile(QStringLiteral("favorites.dat"), favorites));
        QVERIFY(dir.writeFile(QStringLiteral("config.ini"), config));
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        QVERIFY(startPortableRun(core, dir));
        QVERIFY(prompt.messages.isEmpty());
        core.favorites().add("8");
        core.catalogue().setFlagState(0, FlagState::Spam);
        core.setCatalogueChanged();
        core.settings().LastCountry = 3;
        {
            // The block makes writing fail only after the files have been loaded, and the object
            // is gone before they are read back.
            const FailingWrites failing(failure, dir.path());
            // Where this kind of failure does not stop the user who runs the tests, the row is
            // skipped and not counted as failed.
            if (!failing.isPossible())
                QSKIP("this user is not stopped this way");
            core.setSaveFileMaker(failing.maker());
            core.shutDown(WindowSnapshot());
        }

        // Three files fail but only two messages come, favourites first and settings second.
        QCOMPARE(prompt.messages.size(), 2);
        QCOMPARE(prompt.messages[0].icon, MessageIcon::Warning);
        QCOMPARE(prompt.messages[0].text, QByteArray("Couldn't save favorite list!"));
        QCOMPARE(prompt.messages[1].icon, MessageIcon::Warning);
        QCOMPARE(prompt.messages[1].title, QByteArray("Warning!"));
        QCOMPARE(prompt.messages[1].text, QByteArray("Couldn't save settings!"));
        QCOMPARE(dir.readFile(QStringLiteral("favorites.dat")), favorites);
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), channels);
        QCOMPARE(dir.readFile(QStringLiteral("config.ini")), config);
    }

    void unreadableFavoritesAreReportedOnceAndKept_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("leading empty line") << QByteArray("\n5|9|");
        QTest::newRow("no bar") << QByteArray("5 9");
        // The zero byte is built by count, since a literal that starts with it would be read as an
        // empty C string.
        QTest::newRow("zero byte first") << QByteArray(1, '\0') + "5|";
    }
    void unreadableFavoritesAreReportedOnceAndKept()
    {
        QFETCH(QByteArray, file);
        TempDataDir dir;
        QVERIFY(dir.writeFile(QStringLiteral("favorites.dat"), file));
        // One good channel keeps the question about an empty catalogue away, so the single message
        // expected below is the one about the favourites.
        QVERIFY(dir.writeFile(
            QStringLiteral("channels.dat"), scrambled("5|Five|u|0|mp||X|News||0|0|0|0|0|0|0\n")));
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        QVERIFY(startPortableRun(core, dir));
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].icon, MessageIcon::Warning);
        QCOMPARE(prompt.messages[0].text,
            QByteArray("Couldn't read favorite list! The file is kept until you change your favorites."));
        // The favourites were not changed in this run, so the shutdown neither repeats the warning
        // nor writes over the file that could not be read.
        core.shutDown(WindowSnapshot());
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(dir.readFile(QStringLiteral("favorites.dat")), file);
    }

    void unchangedRunLeavesChannelFileAlone()
    {
        TempDataDir dir;
        // The 5 stands in the field that another test sees saved with a different value, so
        // comparing the bytes can show a rewrite that plain zeros might hide.
        const QByteArray onDisk = scrambled("1|A|u|0|mp||X|News||0|0|5|0|0|0|0\n");
        dir.writeFile(QStringLiteral("channels.dat"), onDisk);
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        core.startUp({ QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")), dir.path());
        core.loadFavorites();
        core.loadChannelFile();
        core.shutDown(WindowSnapshot());
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), onDisk);
        // Without favourites at the start or added later, no empty file is left behind.
        QVERIFY(!dir.exists(QStringLiteral("favorites.dat")));
    }

    // A download that a killed program left behind is gone at the next
    // start; nothing else of the folder is touched.
    void leftoverDownloadsAreRemovedAtStart()
    {
        TempDataDir dir;
        dir.writeFile(QStringLiteral("playlist.download"), QByteArray(1024 * 1024, '#'));
        dir.writeFile(QStringLiteral("channels.dat.download"), "1|A|u|0|mp||X|News||0|0|0|0|0|0|0\n");
        // Ends like the leftovers but is none of them: the removal goes by particular names, not
        // by the ending.
        dir.writeFile(QStringLiteral("my.download"), "the user's own");
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        QVERIFY(core.startUp(
            { QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")), dir.path()));
        QVERIFY(!dir.exists(QStringLiteral("playlist.download")));
        QVERIFY(!dir.exists(QStringLiteral("channels.dat.download")));
        QCOMPARE(dir.readFile(QStringLiteral("my.download")), QByteArray("the user's own"));
    }

    // A channel file that holds no channel line is not a catalogue: it is
    // put aside, the user is told, and the start goes on as without one.
    // A file whose last line only lacks its line end is a catalogue.
    void damagedChannelFileIsPutAside()
    {
        TempDataDir dir;
        // Each line has three bars where a channel line has fifteen, so none of the fifty can be
        // read as a channel.
        const QByteArray damaged = scrambled(QByteArray("\x7f\x01garbage|with|few|bars\n").repeated(50));
        dir.writeFile(QStringLiteral("channels.dat"), damaged);
        // An older file already has the name that the damaged one is to get. It has to give way,
        // as the comparison further down shows.
        dir.writeFile(QStringLiteral("channels.dat.damaged"), "an older damaged file");
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        core.startUp({ QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")), dir.path());
        core.loadChannelFile();
        // The order matters to the user: first what happened to the file, then the question that
        // an empty catalogue brings.
        QCOMPARE(prompt.messages.size(), 2);
        QCOMPARE(prompt.messages[0].icon, MessageIcon::Warning);
        QCOMPARE(prompt.messages[0].text,
            QByteArray(
                "The channel file is damaged. It was put aside as channels.dat.damaged; download a new "
                "channel list."));
        QCOMPARE(prompt.messages[1].text,
            QByteArray("No channels found, do you want to download an updated channel list?"));
        QCOMPARE(core.catalogue().size(), 0);
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat.damaged")), damaged);
        core.shutDown(WindowSnapshot());
        // An empty catalogue is not written out at shutdown, so the next start does not find an
        // empty channel file.
        QVERIFY(!dir.exists(QStringLiteral("channels.dat")));

        // The first line is whole and the second breaks off after "News". The start goes on
        // without a message and with one channel, so the broken line is dropped and the file is
        // not put aside.
        const QByteArray lastLineCut = scrambled("1|A|u|0|mp||X|News||0|0|0|0|0|0|0\n2|B|v|0|mp||X|News");
        dir.writeFile(QStringLiteral("channels.dat"), lastLineCut);
        ScriptedPrompt again;
        AppCore next(again, ServerAddresses::builtIn());
        next.startUp({ QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")), dir.path());
        next.loadChannelFile();
        QVERIFY(again.messages.isEmpty());
        QCOMPARE(next.catalogue().size(), 1);
    }

    // The channels a playlist brought keep the headers and ids it gave
    // them in details.dat, beside channels.dat; a run without any details
    // writes no such file.
    void importedDetailsOutliveARestart()
    {
        TempDataDir dir;
        dir.writeFile(
            QStringLiteral("channels.dat"), scrambled("1|A|http://a/1|0|mp||X|News||0|0|0|0|0|0|0\n"));
        {
            // Each run has its own block, so its core is gone before the next one starts and only
            // the files carry anything over.
            ScriptedPrompt prompt;
            AppCore core(prompt, ServerAddresses::builtIn());
            QVERIFY(startPortableRun(core, dir));
            core.shutDown(WindowSnapshot());
            QVERIFY(!dir.exists(QStringLiteral("details.dat")));
        }
        {
            ScriptedPrompt prompt;
            AppCore core(prompt, ServerAddresses::builtIn());
            QVERIFY(startPortableRun(core, dir));
            // The playlist entry has its headers after the bar in the address: User-Agent and
            // Referer, parted by "&". The tvg-id comes from the line above it. After the restart
            // all three must come back from details.dat.
            PlaylistTransfer::importAsFavorites(core.channelList(),
                M3u::read("#EXTM3U\n#EXTINF:-1 tvg-id=\"Guarded.es@SD\",Guarded\n"
                          "http://g.example/live|User-Agent=Guard/2&Referer=https://g.example/\n"),
                &core.details());
            core.setCatalogueChanged();
            core.shutDown(WindowSnapshot());
        }
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        QVERIFY(startPortableRun(core, dir));
        QCOMPARE(core.catalogue().size(), 2);
        // Index 1 is the imported channel, after the one from the file. The playlist named two
        // headers, so the third stays empty.
        QCOMPARE(core.details().headers(core.catalogue(), 1),
            (StreamHeaders { "Guard/2", "https://g.example/", {} }));
        QCOMPARE(core.details().details(core.catalogue(), 1).tvgId, QByteArray("Guarded.es@SD"));
        QVERIFY(prompt.messages.isEmpty());
    }

    void emptyCatalogueAsksUntilTheUserSaysNo()
    {
        TempDataDir dir;
        ScriptedPrompt prompt;
        // Two times yes and then no: each yes leads to one download, and the no ends the loop,
        // which makes two downloads and three questions.
        prompt.answers = { true, true, false };
        AppCore core(prompt, ServerAddresses::builtIn());
        int downloads = 0;
        ScriptedSource source;
        // Reports success but writes no channel file, so the catalogue is still empty and the
        // question comes again.
        source.download = [&downloads] {
            ++downloads;
            return true;
        };
        core.setChannelListSource(&source);
        core.startUp({ QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")), dir.path());
        core.loadChannelFile();
        QCOMPARE(downloads, 2);
        QCOMPARE(prompt.messages.size(), 3);
        QCOMPARE(prompt.messages[0].icon, MessageIcon::Information);
        QCOMPARE(prompt.messages[0].title, QByteArray("Info!"));
        QCOMPARE(prompt.messages[0].text,
            QByteArray("No channels found, do you want to download an updated channel list?"));
        // Even an empty catalogue has two selector entries; other tests count theirs on top of
        // these.
        QCOMPARE(core.channelList().selectorEntries().size(), 2);
    }

    void downloadThatDeliversEndsTheQuestions()
    {
        TempDataDir dir;
        ScriptedPrompt prompt;
        prompt.answers = { true };
        AppCore core(prompt, ServerAddresses::builtIn());
        ScriptedSource source;
        // Writes the channel file as a real download would. The catalogue below holds one channel,
        // so the file is read again after the download, and the one scripted answer is enough.
        source.download = [&dir] {
            return dir.writeFile(
                QStringLiteral("channels.dat"), scrambled("1|A|u|0|mp||X|News||0|0|0|0|0|0|0\n"));
        };
        core.setChannelListSource(&source);
        core.startUp({ QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")), dir.path());
        core.loadChannelFile();
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(core.catalogue().size(), 1);
    }

    void missingLanguageFileWarnsAndFallsBack()
    {
        TempDataDir dir;
        // No language file of this name exists in the folder.
        dir.writeFile(QStringLiteral("config.ini"), "[Settings]\r\nLanguage = Klingon\r\n");
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        core.startUp({ QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")), dir.path());
        // The channel file is not loaded in this test, so no question about missing channels adds
        // to the count.
        QCOMPARE(prompt.messages.size(), 1);
        QCOMPARE(prompt.messages[0].icon, MessageIcon::Warning);
        QCOMPARE(prompt.messages[0].text,
            QByteArray("Error loading language file!\nDefault language will then be used instead."));
        // The setting itself goes back to English, not just the texts shown.
        QCOMPARE(core.settings().Language, QByteArray("English"));
        QCOMPARE(core.texts()[TextId::FileMenu], QByteArray("File"));
    }

    // With no language in the settings the program speaks the desktop's
    // language when a language file has it, and keeps that as the choice.
    void desktopLanguageOnAFirstStart_data()
    {
        QTest::addColumn<QByteArray>("config");
        // The desktop's languages, the preferred one first.
        QTest::addColumn<QStringList>("desktop");
        QTest::addColumn<QByteArray>("language");
        const QStringList german { QStringLiteral("de-DE"), QStringLiteral("de") };
        QTest::newRow("German desktop, first start") << QByteArray() << german << QByteArray("Deutsch");
        QTest::newRow("settings without a language")
            << QByteArray("[Misc]\r\nLastCountry = 2\r\n") << german << QByteArray("Deutsch");
        QTest::newRow("English chosen before")
            << QByteArray("[Settings]\r\nLanguage = English\r\n") << german << QByteArray("English");
        QTest::newRow("no file for the desktop's language")
            << QByteArray() << QStringList { QStringLiteral("ja-JP") } << QByteArray("English");
        // English comes first here and wins, although the second language has a file. It needs no
        // file of its own, as its texts are built in.
        QTest::newRow("English desktop")
            << QByteArray() << QStringList { QStringLiteral("en-GB"), QStringLiteral("de") }
            << QByteArray("English");
    }
    void desktopLanguageOnAFirstStart()
    {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, desktop);
        QFETCH(QByteArray, language);
        TempDataDir dir;
        // Without a config the file is not written at all, which makes it a true first start.
        if (!config.isEmpty())
            dir.writeFile(QStringLiteral("config.ini"), config);
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("languages")));
        // The line that starts with ";" is not a text, so "Datei" is the first one and becomes the
        // title of the file menu.
        dir.writeFile(QStringLiteral("languages/Deutsch.txt"), "; Deutsch\nDatei\n");
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        core.setDesktopLanguages(desktop);
        QVERIFY(startPortableRun(core, dir));
        QCOMPARE(core.settings().Language, language);
        QCOMPARE(core.texts()[TextId::FileMenu], QByteArray(language == "Deutsch" ? "Datei" : "File"));
        // Other messages may come, since the folder has no channel file and the question about it
        // is asked. Only the warning about the language is ruled out.
        for (const ScriptedPrompt::Message& message : std::as_const(prompt.messages))
            QVERIFY(message.text != LanguageFileWarningText);
        core.shutDown(WindowSnapshot {});
        // The language found is saved at shutdown, so the next start takes it from the settings
        // and not from the desktop.
        QVERIFY(dir.readFile(QStringLiteral("config.ini")).contains("Language = " + language + "\r\n"));
    }

    // In the second row there is no old file to delete, so the replacement fails before the new
    // program is moved.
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
        // The first parameter is "update" here, so /portable cannot be given; the marker makes
        // this folder the data folder instead.
        dir.writeFile(QStringLiteral("portable.txt"), {});
        dir.writeFile(QStringLiteral("Update.exe"), "new program");
        // An edited start file must be replaced by the new program's own one, in both rows: this
        // does not depend on whether the program file could be replaced.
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
        // A successful update moves Update.exe away, while a failed one leaves it in the data
        // folder.
        QCOMPARE(dir.exists(QStringLiteral("Update.exe")), !oldProgramExists);
        if (oldProgramExists) {
            QFile replaced(oldProgram);
            QVERIFY(replaced.open(QIODevice::ReadOnly));
            QCOMPARE(replaced.readAll(), QByteArray("new program"));
        }
    }

    // The new program runs from the data folder, which has no languages of its own here. It has to
    // look beside the program file named in its second parameter.
    void updateStartLooksForLanguagesBesideTheReplacedProgram()
    {
        TempDataDir dir;
        QTemporaryDir oldInstall;
        QDir(oldInstall.path()).mkdir(QStringLiteral("languages"));
        QFile file(oldInstall.filePath(QStringLiteral("languages/Test.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Datei\n");
        // Closed so that the text has left the buffer before start-up reads the file.
        file.close();
        dir.writeFile(QStringLiteral("portable.txt"), {});
        dir.writeFile(QStringLiteral("config.ini"), "[Settings]\r\nLanguage = Test\r\n");
        ScriptedPrompt prompt;
        AppCore core(prompt, ServerAddresses::builtIn());
        core.setUpdateWait(0);
        // No file exists at the old program's path, so the replacement fails. The languages folder
        // beside that path must be found all the same.
        core.startUp({ QStringLiteral("update"), oldInstall.filePath(QStringLiteral("telvoran")) },
            dir.filePath(QStringLiteral("Update")), dir.path());
        QCOMPARE(prompt.messages.size(), 1); // no language warning; only the failed replacement
        QCOMPARE(prompt.messages[0].text, QByteArray("Error while updating!"));
        QCOMPARE(core.texts()[TextId::FileMenu], QByteArray("Datei"));
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestAppCore)
#include "test_appcore.moc"
