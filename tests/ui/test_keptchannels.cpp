// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppCore.h"
#include "catalogue/ChannelDetailsStore.h"
#include "catalogue/ChannelFile.h"
#include "core/ProgramVersion.h"
#include "playback/PlaybackController.h"
#include "ui/PlayerPane.h"
#include "ui/IconStrip.h"
#include "ui/MainMenus.h"
#include "ui/MainWindow.h"
#include "ui/Mnemonics.h"
#include "ui/PlaybackWiring.h"
#include "ui/PlayerControlBar.h"
#include "ui/SettingsDialog.h"
#include "ui/VideoScreen.h"

#include "ScriptedEngine.h"
#include "ScriptedPrompt.h"
#include "TempDataDir.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QTreeView>

#include <algorithm>

namespace {
// Tests what the program keeps from one run to the next: the recent channels, the last channel to
// resume, the volume and mute; and also the caption of a failed picture and the menu of a
// channel's other streams. Run builds the program on a data folder with an engine that records
// what it is asked to play, and its destructor performs the exit. The folder belongs to the test
// class and outlives each Run, so a restart is one Run closed in an inner block and a second one
// opened after it. The channel file must be written first, since Run loads it while being
// constructed.
const QString RecentFile = QString::fromLatin1(AppCore::RecentFileName);

// Lines differ only in id, name and stream address; the remaining fields are the same for each
// channel.
QByteArray channelLine(int id, const QByteArray& name, const QByteArray& address)
{
    return QByteArray::number(id) + '|' + name + '|' + address + "|0|mp||Peru|News||0|0|0|0|0|0|0\n";
}

QByteArray numberedChannels(int count)
{
    QByteArray lines;
    for (int number = 1; number <= count; ++number)
        lines += channelLine(number, "Channel " + QByteArray::number(number),
            "http://tv.example/" + QByteArray::number(number));
    return lines;
}

// One run of the program on a data folder that outlives it: start-up as the
// program does it, with an engine that only records, and the exit's writes.
struct Run
{
    // Declared before the core, which is given a reference to it, so that it is destroyed after
    // the core.
    ScriptedPrompt prompt;
    std::unique_ptr<AppCore> core;
    IconStrip icons;
    // Handed to the window's constructor; Run itself never deletes it.
    PlayerPane* pane = nullptr;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<PlaybackController> playback;
    // Set by the callback below, once the channel file has been loaded.
    bool resumed = false;

    explicit Run(const TempDataDir& dir)
    {
        core = std::make_unique<AppCore>(prompt, ServerAddresses::builtIn());
        core->startUp({ QStringLiteral("/portable") },
            QCoreApplication::applicationDirPath() + QStringLiteral("/telvoran"), dir.path());
        pane = new PlayerPane(std::make_unique<ScriptedEngine>());
        window = std::make_unique<MainWindow>(*core, icons, pane);
        playback = std::make_unique<PlaybackController>(
            core->settings(), core->texts(), core->channelList(), *pane, core->dataDirectory());
        // Connected before anything is loaded, so that a channel resumed by the load already
        // reaches the window and the pane.
        connectPlayback(*core, *window, *pane, *playback);
        window->showAtStart();
        core->loadFavorites();
        // Resuming has to wait for the catalogue, because the last channel is looked up there. The
        // callback keeps a pointer to this Run.
        core->loadChannelFile([this] { resumed = resumeLastChannel(*core, *playback); });
    }
    ~Run()
    {
        // The snapshot is taken from the window, so the exit's writes must come before the window
        // goes.
        if (window)
            core->shutDown(window->snapshot());
        // Taken down by hand in this order; left to the members' destructors, the playback
        // controller would go before the window. The core follows later, as it is declared before
        // both.
        window.reset();
        playback.reset();
    }

    // The cast is unchecked and holds because the constructor gave the pane a ScriptedEngine.
    ScriptedEngine& engine() const { return static_cast<ScriptedEngine&>(pane->engine()); }
    // Plays the first row with this name through the controller, as a choice in the list would.
    // False means that the name is not in the current view or that the controller refused.
    bool playRow(const QByteArray& name)
    {
        const ChannelList& list = core->channelList();
        for (qsizetype row = 0; row < list.rowCount(); ++row) {
            if (list.catalogue().text(list.catalogueIndex(row), ChannelCatalogue::Name) == name)
                return playback->watchRow(row);
        }
        return false;
    }

    // The Recent menu's entries as the user finds them on opening it; the
    // next opening makes them anew.
    QList<QAction*> recentEntries() const
    {
        QMenu* menu = window->menus()->recentMenu();
        // popup returns at once, where exec would wait for a choice. Opening the menu is what
        // fills it.
        menu->popup(window->mapToGlobal(QPoint(20, 20)));
        const QList<QAction*> entries = menu->actions();
        menu->hide();
        return entries;
    }
    static QStringList textsOf(const QList<QAction*>& entries)
    {
        QStringList texts;
        // Menu texts carry a mark for the shortcut key: "&3 Channel 21" becomes "3 Channel 21" for
        // the comparison.
        for (const QAction* entry : entries)
            texts.append(withoutMnemonic(entry->text()));
        return texts;
    }
    QStringList recentTexts() const { return textsOf(recentEntries()); }
};
}

class TestKeptChannels : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDataDir> m_dir;

    void writeChannels(const QByteArray& lines) const
    {
        // The program expects the channel file in scrambled form, so plain lines are converted
        // first.
        QVERIFY(m_dir->writeFile(QString::fromLatin1(AppCore::ChannelFileName), scrambled(lines)));
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<TempDataDir>();
        // An empty configuration, so that a test starts from the defaults unless it writes its
        // own.
        QVERIFY(m_dir->writeFile(QStringLiteral("config.ini"), {}));
    }
    // The Runs are local to the tests and therefore gone by now, their exit writes included.
    void cleanup() { m_dir.reset(); }

    // Under the failed picture the pane says why, as the status bar does;
    // the next channel starts without it.
    void failedPictureSaysWhy()
    {
        writeChannels(numberedChannels(2));
        Run run(*m_dir);
        QVERIFY(run.playRow("Channel 1"));
        // The scripted engine reports the failure on request, so no network is involved.
        run.engine().reportFailure(MediaEngine::Failure::Forbidden);
        VideoScreen* screen = run.pane->videoScreen();
        QVERIFY(screen->shownPicture().endsWith(QLatin1String("connecting_failed.gif")));
        QCOMPARE(screen->caption(), QStringLiteral("forbidden (often: not available in your country)"));
        QCOMPARE(run.window->statusText(),
            QStringLiteral(
                " Connection failed: Channel 1 — forbidden (often: not available in your country)"));
        QVERIFY(run.playRow("Channel 2"));
        // The reason belonged to Channel 1 and must not stay under the next one.
        QVERIFY(screen->caption().isEmpty());
    }

    // The channel menu lists the streams of the selected channel (those of
    // its tvg_id), and one of them plays when chosen; the row stays selected
    // and the watched mark goes to the stream.
    void otherStreamsOfTheChannel()
    {
        // The ids are 1 to 3 but the catalogue indexes are 0 to 2. The checks below use the
        // indexes: 0 and 2 are the two News streams, 1 is Films.
        writeChannels(channelLine(1, "News", "http://tv.example/news-hd")
            + channelLine(2, "Films", "http://tv.example/films")
            + channelLine(3, "News", "http://tv.example/news-sd"));
        Run run(*m_dir);
        // Columns are separated by tabs. Both News channels get the same tvg_id, which makes them
        // streams of one channel; Films has no line here, so two channels are counted.
        QCOMPARE(run.core->details()
                     .read("id\ttvg_id\tquality\n1\tNews.pe@HD\t1080p\n3\tNews.pe@HD\t480p\n",
                         ChannelDetailsStore::Source::Archive)
                     .channels,
            2);
        QTreeView* view = run.window->channelView();
        // The list may show channels in another order than the catalogue, so the row is searched
        // for.
        const auto rowOf = [&](qsizetype catalogueIndex) {
            const ChannelList& list = run.core->channelList();
            for (qsizetype row = 0; row < list.rowCount(); ++row) {
                if (list.catalogueIndex(row) == catalogueIndex)
                    return int(row);
            }
            return -1;
        };
        // Opens the channel menu for the selected row and notes whether the submenu is part of it,
        // along with its entries. Both are read while the menu is open.
        const auto streamsOfSelected = [&] {
            QMenu* menu = run.window->menus()->channelMenu();
            menu->popup(run.window->mapToGlobal(QPoint(20, 20)));
            QMenu* streams = MainMenus::otherStreamsMenu(menu);
            const QList<QAction*> entries = streams->actions();
            const bool offered = menu->actions().contains(streams->menuAction());
            menu->hide();
            return std::make_pair(offered, entries);
        };
        view->setCurrentIndex(view->model()->index(rowOf(1), 0));
        QVERIFY(!streamsOfSelected().first); // Films has no other stream: no entry

        view->setCurrentIndex(view->model()->index(rowOf(0), 0));
        const auto [offered, entries] = streamsOfSelected();
        QVERIFY(offered);
        QCOMPARE(Run::textsOf(entries),
            (QStringList { QStringLiteral("1 News (1080p)"), QStringLiteral("2 News (480p)") }));
        // The second entry is the 480p stream, catalogue index 2, although the selected row is
        // index 0.
        entries[1]->trigger();
        QCOMPARE(run.engine().played, QList<QByteArray> { "http://tv.example/news-sd" });
        QCOMPARE(view->currentIndex().row(), rowOf(0));
        QVERIFY(run.core->channelList().isWatched(2));
        QVERIFY(!run.core->channelList().isWatched(0));
        // Opening the menu again makes the entries anew, and the tick is now on the stream being
        // watched.
        QVERIFY(streamsOfSelected().second[1]->isChecked());
    }

    // The last twenty channels played, newest first, are in the menu after
    // a restart; choosing one plays it and puts it first again.
    void recentChannelsOutliveTheRun()
    {
        // More channels than the list holds, so that the oldest ones have to drop out.
        writeChannels(numberedChannels(25));
        {
            Run run(*m_dir);
            const QList<QAction*> entries = run.recentEntries();
            // An empty list still shows one entry, disabled, so that the menu is not blank.
            QCOMPARE(Run::textsOf(entries), QStringList { QStringLiteral("No channels watched yet") });
            QVERIFY(!entries.first()->isEnabled());
            for (int number = 1; number <= 22; ++number)
                QVERIFY(run.playRow("Channel " + QByteArray::number(number)));
            // Playing a channel again moves its entry to the front instead of adding a second one.
            QVERIFY(run.playRow("Channel 5")); // again: first, once
        }
        Run run(*m_dir);
        QVERIFY(!run.resumed); // off unless the user asks for it
        QVERIFY(run.engine().played.isEmpty());
        QStringList expected { QStringLiteral("1 Channel 5") };
        // After Channel 5 come 22 down to 6, then 4 and 3: twenty entries in all. Channels 1 and
        // 2, played first, have dropped out.
        for (int number = 22; expected.size() < RecentChannels::Capacity; --number) {
            if (number != 5)
                expected.append(QString::number(expected.size() + 1) + QStringLiteral(" Channel ")
                    + QString::number(number));
        }
        const QList<QAction*> entries = run.recentEntries();
        QCOMPARE(Run::textsOf(entries), expected);
        QVERIFY(std::all_of(
            entries.cbegin(), entries.cend(), [](const QAction* entry) { return entry->isEnabled(); }));
        // The keys 1 to 9 choose the first nine.
        QCOMPARE(entries[2]->text(), QStringLiteral("&3 Channel 21"));

        // The third entry is Channel 21, after 5 and 22. Playing it moves it in front of Channel
        // 5.
        entries[2]->trigger();
        QCOMPARE(run.engine().played, QList<QByteArray> { "http://tv.example/21" });
        QCOMPARE(
            run.window->windowTitle(), QStringLiteral("Channel 21 - Tavrin's Telvoran v" TELVORAN_VERSION));
        QCOMPARE(run.core->channelList().watchedChannelId(), 21);
        QCOMPARE(run.recentTexts().mid(0, 2),
            (QStringList { QStringLiteral("1 Channel 21"), QStringLiteral("2 Channel 5") }));
        // Written at once: a crash now would lose nothing.
        QCOMPARE(RecentChannels::parse(m_dir->readFile(RecentFile)).first().name, QByteArray("Channel 21"));
    }

    // A channel that left the catalogue stays in the list, greyed; when it
    // comes back, under its id or under a new one with the same stream, it
    // plays again.
    void channelThatLeftTheCatalogueIsGreyed()
    {
        writeChannels(channelLine(1, "Alpha", "http://a/1") + channelLine(2, "Beta", "http://a/2"));
        {
            Run run(*m_dir);
            QVERIFY(run.playRow("Alpha"));
            QVERIFY(run.playRow("Beta"));
        }
        // Alpha leaves the catalogue between the two runs, while the saved recent list still names
        // it.
        writeChannels(channelLine(2, "Beta", "http://a/2"));
        {
            Run run(*m_dir);
            const QList<QAction*> entries = run.recentEntries();
            QCOMPARE(
                Run::textsOf(entries), (QStringList { QStringLiteral("1 Beta"), QStringLiteral("2 Alpha") }));
            QVERIFY(entries[0]->isEnabled());
            QVERIFY(!entries[1]->isEnabled());
            // Triggering the greyed entry must not start anything.
            entries[1]->trigger();
            QVERIFY(run.engine().played.isEmpty());
        }
        // Alpha returns under id 7 and another name, so only its stream address can still match
        // the saved entry.
        writeChannels(channelLine(2, "Beta", "http://a/2") + channelLine(7, "Alpha renamed", "http://a/1"));
        Run run(*m_dir);
        const QList<QAction*> entries = run.recentEntries();
        // The entry keeps the saved name until the channel is played; then the catalogue's new
        // name replaces it, as the last check shows.
        QCOMPARE(
            Run::textsOf(entries), (QStringList { QStringLiteral("1 Beta"), QStringLiteral("2 Alpha") }));
        QVERIFY(entries[1]->isEnabled());
        entries[1]->trigger();
        QCOMPARE(run.engine().played, QList<QByteArray> { "http://a/1" });
        QCOMPARE(run.window->windowTitle(),
            QStringLiteral("Alpha renamed - Tavrin's Telvoran v" TELVORAN_VERSION));
        QCOMPARE(run.recentTexts().first(), QStringLiteral("1 Alpha renamed"));
    }

    void resumeAtStart_data()
    {
        QTest::addColumn<bool>("resume");
        QTest::addColumn<QByteArray>("nextCatalogue");
        QTest::addColumn<QList<QByteArray>>("played");
        const QByteArray both = channelLine(1, "Alpha", "http://a/1") + channelLine(2, "Beta", "http://a/2");
        // Beta is played last in the first run, so Beta alone is expected to start in the second.
        QTest::newRow("on") << true << both << QList<QByteArray> { "http://a/2" };
        QTest::newRow("off") << false << both << QList<QByteArray> {};
        // Here the setting is on but Beta is missing. Nothing plays, not even Alpha, which was
        // played before it.
        QTest::newRow("on, the channel left")
            << true << channelLine(1, "Alpha", "http://a/1") << QList<QByteArray> {};
    }
    void resumeAtStart()
    {
        QFETCH(bool, resume);
        QFETCH(QByteArray, nextCatalogue);
        QFETCH(QList<QByteArray>, played);
        writeChannels(channelLine(1, "Alpha", "http://a/1") + channelLine(2, "Beta", "http://a/2"));
        {
            Run run(*m_dir);
            // As the user sets it: the settings' check box, then Apply.
            SettingsDialog dialog(*run.core, *run.window, [](const QUrl&) {});
            // Found by its object name, so renaming the check box breaks this test and the check
            // at its end.
            auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("resumeLastChannelBox"));
            QVERIFY(box);
            QVERIFY(!box->isChecked());
            QCOMPARE(box->text(), QStringLiteral("Play the last channel at start"));
            box->setChecked(resume);
            dialog.apply();
            // Apply changes the settings in memory at once; the second Run shows that they were
            // also saved.
            QCOMPARE(run.core->settings().ResumeLastChannel, qint8(resume ? 1 : 0));
            QVERIFY(run.playRow("Alpha"));
            QVERIFY(run.playRow("Beta"));
        }
        writeChannels(nextCatalogue);
        Run run(*m_dir);
        QCOMPARE(run.engine().played, played);
        // Resuming reports success only if a channel really started.
        QCOMPARE(run.resumed, !played.isEmpty());
        if (!played.isEmpty()) {
            QCOMPARE(
                run.window->windowTitle(), QStringLiteral("Beta - Tavrin's Telvoran v" TELVORAN_VERSION));
            QCOMPARE(run.core->channelList().watchedChannelId(), 2);
        }
        SettingsDialog dialog(*run.core, *run.window, [](const QUrl&) {});
        // The setting survives even when the channel to resume was gone.
        QCOMPARE(dialog.findChild<QCheckBox*>(QStringLiteral("resumeLastChannelBox"))->isChecked(), resume);
    }

    // The volume and mute hold for every channel from its start, and for
    // the next run.
    void soundOutlivesTheRun()
    {
        writeChannels(channelLine(1, "Alpha", "http://a/1") + channelLine(2, "Beta", "http://a/2"));
        {
            Run run(*m_dir);
            QVERIFY(run.playRow("Alpha"));
            PlayerControlBar* bar = run.pane->controlBar();
            QVERIFY(bar->pressKey(PlayerKey::VolumeDown));
            QVERIFY(bar->pressKey(PlayerKey::VolumeDown));
            QVERIFY(bar->pressKey(PlayerKey::Mute));
            QVERIFY(run.playRow("Beta"));
            // The engine notes volume and mute at the moment each channel starts. Alpha began at
            // the default 100 with sound, Beta after two steps down and muted, so the values were
            // there from its first moment.
            QCOMPARE(run.engine().soundAtPlay,
                (QList<std::pair<int, bool>> {
                    { 100, false }, { 100 - 2 * PlayerControlBar::VolumeStep, true } }));
        }
        Run run(*m_dir);
        // The saved sound is already in the control bar before any channel plays.
        QCOMPARE(run.pane->controlBar()->volume(), 100 - 2 * PlayerControlBar::VolumeStep);
        QVERIFY(run.pane->controlBar()->isMuted());
        QVERIFY(run.playRow("Alpha"));
        // A new Run has a new engine, so its record holds this one start only.
        QCOMPARE(run.engine().soundAtPlay,
            (QList<std::pair<int, bool>> { { 100 - 2 * PlayerControlBar::VolumeStep, true } }));
    }

    // The list is a convenience: a damaged file costs none of the user's
    // other data, and a file that cannot be written stops no channel.
    void damagedOrUnwritableListHarmsNothingElse()
    {
        writeChannels(channelLine(1, "Alpha", "http://a/1") + channelLine(2, "Beta", "http://a/2"));
        // Beta, with id 2, is the only favourite. The next line's configuration opens the
        // favourites view, which therefore has a single row.
        QVERIFY(m_dir->writeFile(QStringLiteral("favorites.dat"), "2|"));
        QVERIFY(m_dir->writeFile(QStringLiteral("config.ini"), "[Misc]\r\nLastCountry = 0\r\n"));
        // One good line, then a garbled one, then 300 zero bytes. The good entry must survive the
        // rest.
        QVERIFY(m_dir->writeFile(
            RecentFile, "1|mp|http://a/1|Alpha\n\xff\xfe garbage|||||\n" + QByteArray(300, '\0')));
        {
            Run run(*m_dir);
            // A damaged recent list is passed over without bothering the user with a message.
            QVERIFY(run.prompt.messages.isEmpty());
            QCOMPARE(run.core->favorites().ids(), QList<QByteArray> { "2" });
            QCOMPARE(run.core->channelList().rowCount(), 1); // the favourites view, as configured
            // Alpha is offered although the favourites view does not list it: the recent menu does
            // not depend on the current view.
            QCOMPARE(run.recentTexts(), QStringList { QStringLiteral("1 Alpha") });
            // A folder in the file's place: no file can be written there.
            QVERIFY(QFile::remove(m_dir->filePath(RecentFile)));
            // The file has to be removed first, as a folder cannot be made where a file of that
            // name exists.
            QVERIFY(QDir(m_dir->path()).mkdir(RecentFile));
            QVERIFY(run.playRow("Beta"));
            QCOMPARE(run.engine().played, QList<QByteArray> { "http://a/2" });
            // The list in memory goes on working although it cannot be saved.
            QCOMPARE(
                run.recentTexts(), (QStringList { QStringLiteral("1 Beta"), QStringLiteral("2 Alpha") }));
        }
        // Checked after the Run has ended: the exit's own attempt to write left the folder in
        // place and the two other files kept what they held.
        QVERIFY(QFileInfo(m_dir->filePath(RecentFile)).isDir());
        QCOMPARE(m_dir->readFile(QStringLiteral("favorites.dat")), QByteArray("2|"));
        QVERIFY(m_dir->readFile(QStringLiteral("config.ini")).contains("LastCountry = 0\r\n"));
    }
};

QTEST_MAIN(TestKeptChannels)
#include "test_keptchannels.moc"
