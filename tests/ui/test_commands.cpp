// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowFixture.h"
#include "SmallFont.h"
#include "core/ProgramVersion.h"
#include "app/ArchiveClient.h"
#include "archiveclient/HttpTransport.h"
#include "core/Clock.h"
#include "ui/ArchiveActions.h"
#include "ui/CommandDispatcher.h"
#include "ui/MainMenus.h"
#include "ui/MessageBox.h"
#include "ui/Mnemonics.h"
#include "ui/PaneSplitter.h"
#include "ui/ProgressWindow.h"
#include "ui/SubmissionWindow.h"
#include "ui/ToolDialog.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeView>

// Drives the main window with keys, clicks and direct commands, and checks what the command
// dispatcher asks for and what the window, settings and dialogs show afterwards. start() brings up
// the window and a dispatcher, and record() turns the dispatcher's requests into text lines or a
// list of addresses, so a test compares those and needs no player or browser. Dialogs are looked
// up as children of the main window and waited for, since they come and go through the event loop.
// Message boxes are answered in advance. cleanup() takes the window down again, so a test has to
// start its own.
class TestCommands : public QObject
{
    Q_OBJECT

    MainWindowFixture m_fixture;
    // Not deleted here: the main window is its parent, as menuBarEntries() checks. The pointer is
    // good only from start() until the window goes.
    CommandDispatcher* m_dispatcher = nullptr;
    // Requests in the order they came, such as "watch 2" or "rate 1 4": the word, then the row,
    // then the value if there is one.
    QStringList m_calls;
    // Addresses the dispatcher wanted opened. They are kept as QUrl, so a test can look at the
    // path or the query alone.
    QList<QUrl> m_opened;

    // Gives back false on failure instead of using QVERIFY, which would leave only this helper and
    // let the test run on. Callers write QVERIFY(start()).
    bool start(const QByteArray& config = {})
    {
        if (!m_fixture.start(config))
            return false;
        // Widgets report hasFocus() only in the active window, and many tests depend on where the
        // keyboard is.
        m_fixture.window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_fixture.window.get()))
            return false;
        m_dispatcher = new CommandDispatcher(*m_fixture.core, *m_fixture.window, *m_fixture.icons);
        // Qt Test runs the test functions on one object, so the lines of the test before would
        // still be here.
        m_calls.clear();
        m_opened.clear();
        record(m_dispatcher);
        return true;
    }

    // Every request the dispatcher sends out, as a line of m_calls (or m_opened).
    void record(CommandDispatcher* commands)
    {
        // Makes a slot that adds a fixed line. The text is captured by value because the slot
        // lives on in the connection after record() has returned.
        const auto call = [this](const QString& text) { return [this, text] { m_calls << text; }; };
        connect(commands, &CommandDispatcher::updateChannelListRequested, this,
            call(QStringLiteral("update list")));
        connect(
            commands, &CommandDispatcher::adultContentChanged, this, call(QStringLiteral("adult reload")));
        // Signals with arguments need a slot of their own, so that the row ends up in the line:
        // row 2 gives "watch 2".
        connect(commands, &CommandDispatcher::watchRowRequested, this,
            [this](qsizetype row) { m_calls << QStringLiteral("watch %1").arg(row); });
        connect(commands, &CommandDispatcher::rateRequested, this, [this](qsizetype row, int rating) {
            m_calls << QStringLiteral("rate %1 %2").arg(row).arg(rating);
        });
        // The state is written as its number, so the expected lines in dispatchTable_data() hold
        // numbers too: "flag 1 12" is state 12 for row 1.
        connect(commands, &CommandDispatcher::flagRequested, this, [this](qsizetype row, FlagState state) {
            m_calls << QStringLiteral("flag %1 %2").arg(row).arg(int(state));
        });
        connect(commands, &CommandDispatcher::submitRequested, this, call(QStringLiteral("submit")));
        connect(commands, &CommandDispatcher::correctionRequested, this,
            [this](qsizetype row) { m_calls << QStringLiteral("correct %1").arg(row); });
        connect(commands, &CommandDispatcher::correctionsRequested, this,
            [this](qsizetype row) { m_calls << QStringLiteral("updates %1").arg(row); });
        connect(
            commands, &CommandDispatcher::updateCheckRequested, this, call(QStringLiteral("check updates")));
        connect(commands, &CommandDispatcher::playlistExportRequested, this,
            call(QStringLiteral("export playlist")));
        connect(commands, &CommandDispatcher::playlistImportRequested, this,
            call(QStringLiteral("import playlist")));
        // Only noted, so no test opens a browser.
        connect(commands, &CommandDispatcher::urlOpenRequested, this,
            [this](const QUrl& url) { m_opened << url; });
    }

    MainWindow& window() { return *m_fixture.window; }
    // The settings in use, by reference: a test can read what a dialog stored or change a value
    // before the next fill of the list.
    Settings& settings() { return m_fixture.core->settings(); }

    // The row counts the rows the view shows at the moment. With the filter "n" typed, row 1 is
    // Gamma; without a filter it is alpha.
    void selectRow(int row)
    {
        QTreeView* view = window().channelView();
        view->setCurrentIndex(view->model()->index(row, 0));
    }

    // Reads the names through the view's model, so the filter and the order of the rows on the
    // screen are part of the result.
    QStringList shownNames()
    {
        QStringList names;
        const QAbstractItemModel* model = window().channelView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString();
        return names;
    }

    // Sends the command and waits until the main window has a child of the wanted type. It takes
    // the first one it finds, so a dialog opened earlier must be gone before the next call; the
    // tests wait for that. The result is null if none appears in time.
    template <typename Dialog> Dialog* openDialog(CommandId command)
    {
        m_dispatcher->dispatchCommand(command);
        Dialog* dialog = nullptr;
        // On failure QTRY_VERIFY executes a plain return, which would not compile in a function
        // that returns a pointer. Inside the lambda it does, and the failure is still recorded.
        [&] { QTRY_VERIFY((dialog = window().findChild<Dialog*>()) != nullptr); }();
        return dialog;
    }

    // Finds a widget at any depth below the parent by object name and type; null if either does
    // not fit.
    template <typename Widget> Widget* child(QWidget* parent, const char* name)
    {
        return parent->findChild<Widget*>(QLatin1String(name));
    }

    // Presses the letter that the entry's text marks, as a user does in an open menu.
    static void pressMnemonic(QWidget* menu, const QAction* entry)
    {
        // For a text like "&Rate" this is Alt+R; without a mark it is empty.
        const QKeySequence key = QKeySequence::mnemonic(entry->text());
        QVERIFY2(!key.isEmpty(), qPrintable(entry->text()));
        // Looks for an ampersand followed by something else, since a doubled one stands for the
        // character itself. In "&Rate" the marker is at 0, so the letter is taken from position 1.
        const qsizetype marker = entry->text().indexOf(QRegularExpression(QStringLiteral("&[^&]")));
        // An open menu takes the bare letter, so Alt is left out: only the key is taken from the
        // sequence, and the event carries the lower-case letter as its text.
        QTest::sendKeyEvent(QTest::Click, menu, key[0].key(), entry->text().mid(marker + 1, 1).toLower(), {});
    }

    // Null when no popup is open, and also when the popup is something else, such as the list of a
    // combo box.
    static QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

    // The entries of a menu, separators left out, with the keys their marks give.
    static QList<QKeySequence> mnemonicsOf(const QMenu* menu)
    {
        QList<QKeySequence> keys;
        for (const QAction* action : menu->actions()) {
            // A separator has no text and would add an empty key, which menusByKeyboardOnly()
            // takes for an entry without a mark.
            if (!action->isSeparator())
                keys << QKeySequence::mnemonic(action->text());
        }
        return keys;
    }

private Q_SLOTS:
    // Set once for the whole run, as a box waiting for a click would hold up the tests. Where a
    // test needs a typed text or a certain answer it sets that just before the box comes.
    void initTestCase() { MessageBox::setAutoAnswer(QMessageBox::Ok); }

    void cleanup()
    {
        m_fixture.reset();
        // The last box is remembered outside the fixture. Left in place, it would fail a later
        // test that expects no message.
        MessageBox::clearLastShown();
    }

    // Pins down the titles, the order of the entries and the command number each entry carries.
    void menuBarEntries()
    {
        QVERIFY(start());
        const QList<QAction*> titles = window().menuBar()->actions();
        QCOMPARE(titles.size(), 4);
        QStringList titleTexts;
        // The marks are taken out, so a different choice of letters does not fail the comparison
        // of texts.
        for (QAction* title : titles)
            titleTexts << withoutMnemonic(title->text());
        QCOMPARE(titleTexts,
            (QStringList { QStringLiteral("File"), QStringLiteral("Search"), QStringLiteral("Options"),
                QStringLiteral("Help") }));
        QList<int> commands;
        for (QAction* title : titles) {
            // The entries of the four menus go into one list, in the order in which they stand in
            // the menu bar.
            for (QAction* entry : title->menu()->actions()) {
                // A submenu (Recent) carries no command.
                commands << (entry->menu() ? -1 : entry->data().toInt());
                QVERIFY2(!entry->icon().isNull(), qPrintable(entry->text()));
            }
        }
        // The first five belong to File: 0 updates the list, 27 and 28 export and import, -1
        // stands for the Recent submenu and 2 is Exit. The numbers 3 to 10 are spread over the
        // other three menus.
        QCOMPARE(commands, (QList<int> { 0, 27, 28, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
        QStringList fileEntries;
        for (QAction* entry : titles[0]->menu()->actions())
            fileEntries << withoutMnemonic(entry->text());
        QCOMPARE(fileEntries,
            (QStringList { QStringLiteral("Update channel list"), QStringLiteral("Export playlist..."),
                QStringLiteral("Import playlist..."), QStringLiteral("Recent"), QStringLiteral("Exit") }));
        // This ownership is why the dispatcher is never deleted in these tests.
        QCOMPARE(m_dispatcher->parent(), &window());
        // A menu shows what follows the tab in its shortcut column, so the key is part of the
        // entry's text.
        QCOMPARE(withoutMnemonic(window().menus()->action(CommandId::Search)->text()),
            QStringLiteral("Search   \tF2"));
        QCOMPARE(withoutMnemonic(window().menus()->action(CommandId::FindNext)->text()),
            QStringLiteral("Find next\tF3"));
        QCOMPARE(withoutMnemonic(window().menus()->action(CommandId::OnlineHelp)->text()),
            QStringLiteral("Online help...\tF1"));
    }

    // Checks the two popup menus of the list, one for ordinary channels and one for favorites.
    void popupMenus()
    {
        QVERIFY(start());
        // Separators are listed as "-", so their places are compared along with the entries.
        const auto entries = [](QMenu* menu) {
            QStringList texts;
            for (QAction* action : menu->actions())
                texts << (action->isSeparator() ? QStringLiteral("-") : withoutMnemonic(action->text()));
            return texts;
        };
        QCOMPARE(entries(window().menus()->channelMenu()),
            (QStringList { QStringLiteral("Watch"), QStringLiteral("Visit homepage"),
                QStringLiteral("Add to favorites"), QStringLiteral("-"), QStringLiteral("Rate"),
                QStringLiteral("Flag"), QStringLiteral("-"), QStringLiteral("Programme guide"),
                QStringLiteral("-"), QStringLiteral("Update channel"), QStringLiteral("View updates") }));
        const QStringList favorites = entries(window().menus()->favoritesMenu());
        // One entry fewer than the 11 of the channel menu, separators counted in both.
        QCOMPARE(favorites.size(), 10);
        QCOMPARE(favorites[2], QStringLiteral("Remove from favorites"));
        // Rate is at 4 because the separator counts: Watch 0, homepage 1, favorites 2, separator
        // 3. menusByKeyboardOnly() relies on the same position.
        QMenu* rate = window().menus()->channelMenu()->actions()[4]->menu();
        QList<int> rateCommands;
        for (QAction* action : rate->actions())
            rateCommands << action->data().toInt();
        // The numbers fall from the top of the submenu to the bottom. Good is the second entry, so
        // its command is 18.
        QCOMPARE(rateCommands, (QList<int> { 19, 18, 17, 16, 15 }));
    }

    // Pairs a command with the one line it must produce while row 1 is selected. Commands about a
    // channel name that row; those about the whole list or the program do not.
    void dispatchTable_data()
    {
        QTest::addColumn<CommandId>("command");
        QTest::addColumn<QString>("call");
        // The second number is the rating sent out. The five ratings go down in steps of two, from
        // 4 through 0 to -4.
        QTest::newRow("excellent") << CommandId::RateExcellent << QStringLiteral("rate 1 4");
        QTest::newRow("good") << CommandId::RateGood << QStringLiteral("rate 1 2");
        QTest::newRow("average") << CommandId::RateAverage << QStringLiteral("rate 1 0");
        QTest::newRow("poor") << CommandId::RatePoor << QStringLiteral("rate 1 -2");
        QTest::newRow("sucks") << CommandId::RateSucks << QStringLiteral("rate 1 -4");
        // The second number is the flag state, which does not follow the order of the commands:
        // the five flags send 12, 2, 7, 13 and 14.
        QTest::newRow("works fine") << CommandId::FlagWorksFine << QStringLiteral("flag 1 12");
        QTest::newRow("not working") << CommandId::FlagNotWorking << QStringLiteral("flag 1 2");
        QTest::newRow("wrong info") << CommandId::FlagWrongInfo << QStringLiteral("flag 1 7");
        QTest::newRow("duplicate") << CommandId::FlagDuplicate << QStringLiteral("flag 1 13");
        QTest::newRow("spam") << CommandId::FlagSpam << QStringLiteral("flag 1 14");
        QTest::newRow("update channel") << CommandId::UpdateChannel << QStringLiteral("correct 1");
        QTest::newRow("view updates") << CommandId::ViewUpdates << QStringLiteral("updates 1");
        QTest::newRow("watch") << CommandId::Watch << QStringLiteral("watch 1");
        QTest::newRow("update channel list") << CommandId::UpdateChannelList << QStringLiteral("update list");
        QTest::newRow("check for updates") << CommandId::CheckForUpdates << QStringLiteral("check updates");
        QTest::newRow("export playlist") << CommandId::ExportPlaylist << QStringLiteral("export playlist");
        QTest::newRow("import playlist") << CommandId::ImportPlaylist << QStringLiteral("import playlist");
    }
    void dispatchTable()
    {
        QFETCH(CommandId, command);
        QFETCH(QString, call);
        QVERIFY(start());
        // Row 1 rather than 0, so a row number that was never filled in would show.
        selectRow(1);
        m_dispatcher->dispatchCommand(command);
        // The whole list is compared, so a command that sent a second request would fail as well.
        QCOMPARE(m_calls, QStringList { call });
    }

    // After start() no row is selected. Commands that need a channel must then do nothing, whether
    // they come from a menu or from the keyboard.
    void rowCommandsNeedASelectedRow()
    {
        QVERIFY(start());
        for (CommandId command : { CommandId::Watch, CommandId::Favorite, CommandId::VisitHomepage,
                 CommandId::RateSucks, CommandId::RateExcellent, CommandId::FlagWorksFine,
                 CommandId::FlagSpam, CommandId::UpdateChannel, CommandId::ViewUpdates })
            m_dispatcher->dispatchCommand(command);
        QVERIFY(m_calls.isEmpty());
        // They pass in silence: no message tells the user to select a channel.
        QVERIFY(!MessageBox::lastShown());
        // The keys go through key handling instead of dispatchCommand(), so they are tried on
        // their own.
        QTest::keyClick(window().channelView(), Qt::Key_Return);
        QTest::keyClick(window().channelView(), Qt::Key_Menu);
        QVERIFY(m_calls.isEmpty());
        QVERIFY(!window().menus()->channelMenu()->isVisible());
    }

    // Covers the two keys that act on the selected row, and a button that must keep Enter for
    // itself.
    void enterPlaysAndMenuKeyOpensThePopup()
    {
        QVERIFY(start());
        selectRow(2);
        QTest::keyClick(window().channelView(), Qt::Key_Return);
        QCOMPARE(m_calls, QStringList { QStringLiteral("watch 2") });

        // Enter on a button of the main window presses that button.
        window().countrySelector()->setFocus();
        QTest::keyClick(window().findChild<QPushButton*>(QStringLiteral("filterButton")), Qt::Key_Enter);
        // Still the one "watch 2" from before: Enter opened the filter window and played nothing.
        QCOMPARE(m_calls.size(), 1);
        QTRY_VERIFY(window().findChild<QDialog*>(QStringLiteral("filterDialog")));
        // The dialog is deleted instead of closed, so nothing that belongs to closing it can be
        // relied on. The main window is therefore enabled by hand before it gets the next key.
        delete window().findChild<QDialog*>(QStringLiteral("filterDialog"));
        window().setEnabled(true);

        QTest::keyClick(window().channelView(), Qt::Key_Menu);
        QMenu* menu = window().menus()->channelMenu();
        QTRY_VERIFY(menu->isVisible());
        // Closed here so that no open popup is left to take the keys of a later test.
        menu->close();
    }

    // Enter belongs to the control that has the keyboard: in a dialog it
    // presses the focused button (or does nothing in a field of a form
    // without a default button); it plays the selected channel only from the
    // list and the pane.
    void enterBelongsToTheFocusedControl()
    {
        // Goes through a dialog's buttons, a text field of the Submit form, the list and the pane
        // in turn. Row 2 stays selected throughout, so an Enter that leaked to the main window
        // would show as "watch 2".
        QVERIFY(start());
        // Network, transport, client and actions are locals in this order because each is built on
        // those before it. They are destroyed in reverse, so none outlives what it refers to.
        QNetworkAccessManager network;
        HttpTransport transport(network, m_fixture.core->prompt(), m_fixture.core->texts());
        const Clock clock;
        ArchiveClient client(*m_fixture.core, transport, clock);
        ArchiveActions actions(*m_fixture.core, client, &window());
        // Without this connection the Submit button would only add a line to m_calls; with it the
        // form opens.
        connect(m_dispatcher, &CommandDispatcher::submitRequested, &actions,
            &ArchiveActions::submitButtonPressed);
        selectRow(2);

        auto* dialog = openDialog<QDialog>(CommandId::OpenSettings);
        // The changed box tells the buttons apart: Cancel must leave UseVLC at 0, while Apply
        // would store 1.
        child<QCheckBox>(dialog, "useVlcBox")->setChecked(true);
        QPushButton* cancel = child<QPushButton>(dialog, "cancelButton");
        cancel->setFocus();
        // Focus may arrive only through the event loop, and the key has to meet a button that
        // really has it.
        QTRY_VERIFY(cancel->hasFocus());
        QTest::keyClick(cancel, Qt::Key_Return);
        // Waits until the dialog object is gone and not just hidden; otherwise openDialog() below
        // could return the old one.
        QTRY_VERIFY(!window().findChild<QDialog*>(QStringLiteral("settingsDialog")));
        QCOMPARE(settings().UseVLC, 0);

        dialog = openDialog<QDialog>(CommandId::OpenSettings);
        child<QCheckBox>(dialog, "useVlcBox")->setChecked(true);
        QPushButton* apply = child<QPushButton>(dialog, "applyButton");
        apply->setFocus();
        QTRY_VERIFY(apply->hasFocus());
        // Key_Enter is the key on the keypad and Key_Return the one on the main block. Both have
        // to work, so the two buttons get one each.
        QTest::keyClick(apply, Qt::Key_Enter);
        QTRY_VERIFY(!window().findChild<QDialog*>(QStringLiteral("settingsDialog")));
        QCOMPARE(settings().UseVLC, 1);
        QVERIFY(m_calls.isEmpty());

        // "Channel name" in the Submit form.
        QTest::keyClick(window().findChild<QPushButton*>(QStringLiteral("submitButton")), Qt::Key_Space);
        // The pointer is tested first, as there may be no form until the request has been handled.
        QTRY_VERIFY(actions.submissionWindow() && actions.submissionWindow()->isVisible());
        auto* name = actions.submissionWindow()->findChild<QLineEdit*>(QStringLiteral("nameField"));
        name->setFocus();
        QTRY_VERIFY(name->hasFocus());
        QTest::keyClicks(name, QStringLiteral("Canal"));
        QTest::keyClick(name, Qt::Key_Return);
        // A line edit passes Return on to its dialog, where a default button would be pressed. The
        // form must stay open and keep the text.
        QVERIFY(actions.submissionWindow()->isVisible());
        QCOMPARE(name->text(), QStringLiteral("Canal"));
        QCOMPARE(m_calls, QStringList { QStringLiteral("submit") }); // the button, and no channel
        // Emptied so that the last part can compare the complete list again.
        m_calls.clear();
        // Ends the form without sending it. The main window has to be enabled again before the
        // list can take keys.
        actions.submissionWindow()->reject();
        QTRY_VERIFY(window().isEnabled());

        // The list and the pane play it.
        window().channelView()->setFocus();
        QTest::keyClick(window().channelView(), Qt::Key_Return);
        QCOMPARE(m_calls, QStringList { QStringLiteral("watch 2") });
        window().playerPane()->setFocusPolicy(Qt::StrongFocus);
        window().playerPane()->setFocus();
        QTest::keyClick(window().playerPane(), Qt::Key_Enter);
        // The second line comes from the pane. It has no selection of its own, so Enter there
        // plays the row selected in the list.
        QCOMPARE(m_calls, (QStringList { QStringLiteral("watch 2"), QStringLiteral("watch 2") }));
    }

    // The Submit form keeps Enter in its fields from its buttons, but Enter
    // on a focused button of the form presses that button.
    void enterPressesTheFocusedButtonOfTheSubmitForm()
    {
        // The counterpart to the text field in enterBelongsToTheFocusedControl(): here the focus
        // is on Cancel, and Return must close the form.
        QVERIFY(start());
        QNetworkAccessManager network;
        HttpTransport transport(network, m_fixture.core->prompt(), m_fixture.core->texts());
        const Clock clock;
        ArchiveClient client(*m_fixture.core, transport, clock);
        // Made after the client and so destroyed before it. As a local it is also gone before
        // cleanup() takes the window down.
        ArchiveActions actions(*m_fixture.core, client, &window());
        connect(m_dispatcher, &CommandDispatcher::submitRequested, &actions,
            &ArchiveActions::submitButtonPressed);
        selectRow(2);
        QTest::keyClick(window().findChild<QPushButton*>(QStringLiteral("submitButton")), Qt::Key_Space);
        QTRY_VERIFY(actions.submissionWindow() && actions.submissionWindow()->isVisible());
        auto* cancel = actions.submissionWindow()->findChild<QPushButton*>(QStringLiteral("cancelButton"));
        QVERIFY(cancel);
        cancel->setFocus();
        QTRY_VERIFY(cancel->hasFocus());
        QTest::keyClick(cancel, Qt::Key_Return);
        // Either outcome counts as closed, the form deleted or merely hidden. The pointer is asked
        // for anew each time, since it may become null while waiting.
        QTRY_VERIFY(!actions.submissionWindow() || !actions.submissionWindow()->isVisible());
        // The main window must be usable again once the form has gone.
        QTRY_VERIFY(window().isEnabled());
        QCOMPARE(m_calls, QStringList { QStringLiteral("submit") }); // the Submit button, and no channel
    }

    // While a download holds the main window, Enter and the menu key belong
    // to the progress window, not to the selected channel.
    void keysWaitWhileADownloadHoldsTheMainWindow()
    {
        // Holds the main window with a progress window, presses both keys there, and then repeats
        // Return in the list to show that the selection was still playable.
        QVERIFY(start());
        selectRow(2);
        ProgressWindow progress(m_fixture.core->texts(), &window());
        progress.begin(238);
        QTRY_VERIFY(progress.window() && progress.window()->isVisible());
        // This is the state under test: the main window is disabled while the progress window is
        // up.
        QVERIFY(!window().isEnabled());
        QTest::keyClick(progress.window(), Qt::Key_Menu);
        QTest::keyClick(progress.window(), Qt::Key_Return);
        QVERIFY(m_calls.isEmpty());
        QVERIFY(!window().menus()->channelMenu()->isVisible());
        progress.end();
        // A disabled window would not take the Return that follows.
        QTRY_VERIFY(window().isEnabled());
        QTest::keyClick(window().channelView(), Qt::Key_Return);
        // One line only, so the Return pressed during the download was not kept and played later.
        QCOMPARE(m_calls, QStringList { QStringLiteral("watch 2") });
    }

    // A download disables the main window, which takes the keyboard from
    // the list; it comes back there, not to the first control of the window.
    void keyboardComesBackAfterADownload()
    {
        // Follows the focus through a download: from the list, away while the window is disabled,
        // and back to the list.
        QVERIFY(start());
        QTreeView* view = window().channelView();
        QCOMPARE(window().focusWidget(), view); // where the start put it
        ProgressWindow progress(m_fixture.core->texts(), &window());
        progress.begin(238);
        QTRY_VERIFY(progress.window() && progress.window()->isVisible());
        // Qt takes the focus away from a widget that gets disabled, so it has to be put back
        // afterwards.
        QVERIFY(window().focusWidget() != view);
        progress.end();
        QTRY_VERIFY(window().isEnabled());
        QTRY_COMPARE(window().focusWidget(), view);
        // Sent to whatever has the focus now. If that were the country selector, Down would move
        // it from entry 1 to another country.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(window().countrySelector()->currentIndex(), 1); // still "All countries"
    }

    // A double click on a row asks to watch that row, with no selection made beforehand.
    void doubleClickWatches()
    {
        QVERIFY(start());
        QTreeView* view = window().channelView();
        // visualRect() is in viewport coordinates, so both clicks go to the viewport and not to
        // the view.
        const QRect rect = view->visualRect(view->model()->index(3, 0));
        // A real double click starts with a single one, which also selects the row.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        // Only the last line is compared, so lines before it do not matter here.
        QCOMPARE(m_calls.last(), QStringLiteral("watch 3"));
    }

    // Follows the favorites through removing, adding and saving. A removed favorite frees its
    // place in the order, and the next one added takes that place.
    void favoritesAddAndRemovePositions()
    {
        QVERIFY(start());
        // Ids in their order, each followed by a bar. The file is written after start(), so it has
        // to be loaded explicitly.
        m_fixture.dir->writeFile(QStringLiteral("favorites.dat"), "1|2|3|");
        m_fixture.core->loadFavorites();
        // With country 0 the fill shows the favorites only, as the three names below confirm.
        settings().LastCountry = 0;
        m_fixture.core->channelList().startListFill();
        QCOMPARE(shownNames(),
            (QStringList { QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("Beta") }));
        selectRow(0);
        m_dispatcher->dispatchCommand(CommandId::Favorite); // remove "1"
        QCOMPARE(shownNames(), (QStringList { QStringLiteral("alpha"), QStringLiteral("Beta") }));

        window().countrySelector()->setCurrentIndex(1);
        // Setting the index in code does not emit activated(), which Qt keeps for a choice by the
        // user, so the test emits it.
        Q_EMIT window().countrySelector()->activated(1);
        selectRow(3); // Gamma, id 4
        m_dispatcher->dispatchCommand(CommandId::Favorite);
        // Removing "1" freed the first place and "4" went in there. Added at the end, it would
        // have given 2, 3, 4.
        QCOMPARE(m_fixture.core->favorites().ids(), (QList<QByteArray> { "4", "2", "3" }));
        // Closing the window is what writes the favorites back to their file.
        QVERIFY(window().close());
        QCOMPARE(m_fixture.dir->readFile(QStringLiteral("favorites.dat")), QByteArray("4|2|3|"));
    }

    // Takes a search through its outcomes: found, no further match, round again from the top,
    // nothing found, and cancelled.
    void searchAndFindNext()
    {
        QVERIFY(start());
        // The answer has to be in place before the key, because F2 asks for the text.
        MessageBox::setNextTextAnswer(QStringLiteral("b"));
        QTest::keyClick(&window(), Qt::Key_F2);
        // Case does not matter: "b" finds Beta. The names before it, Zeta and alpha, have no b.
        QCOMPARE(m_dispatcher->selectedRow(), 2); // Beta
        QVERIFY(window().channelView()->hasFocus());
        // The box titled "Search" is the one that reports no match. The one that asks for the text
        // is titled "Channel search" and may well be the last shown.
        QVERIFY(!MessageBox::lastShown() || MessageBox::lastShown()->title != QStringLiteral("Search"));

        QTest::keyClick(&window(), Qt::Key_F3);
        // Only Gamma comes after Beta, and it does not match. The search stops with this message
        // instead of going round at once.
        QCOMPARE(MessageBox::lastShown()->text,
            QStringLiteral("Sorry, no more matches found, will start searching from the top again!"));
        QCOMPARE(MessageBox::lastShown()->icon, MessageIcon::Information);
        // The second F3 begins at the top and comes to Beta again.
        QTest::keyClick(&window(), Qt::Key_F3);
        QCOMPARE(m_dispatcher->selectedRow(), 2);

        MessageBox::setNextTextAnswer(QStringLiteral("nothing"));
        m_dispatcher->dispatchCommand(CommandId::Search);
        QCOMPARE(MessageBox::lastShown()->title, QStringLiteral("Search"));
        QCOMPARE(MessageBox::lastShown()->text, QStringLiteral("Sorry, no matches found!"));

        // Makes sure that the title read below belongs to this search and not to the one before.
        MessageBox::clearLastShown();
        MessageBox::setNextTextAnswer(std::nullopt); // cancelled: nothing more
        m_dispatcher->dispatchCommand(CommandId::Search);
        // The last box is still the question itself, so no "no matches" message followed the
        // cancelled search.
        QCOMPARE(MessageBox::lastShown()->title, QStringLiteral("Channel search"));
    }

    // Typing in the filter field and then Enter plays: the selected row
    // when the filter shows it, else the first row shown; Down first goes
    // on in the rows and Enter there plays the row Down reached.
    void enterFromTheFilterField_data()
    {
        // The four rows are Zeta, alpha, Beta and Gamma. The filter "n" leaves Zeta and Gamma,
        // which then become rows 0 and 1.
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("selected"); // a row of the unfiltered list, -1: none
        QTest::addColumn<QList<int>>("keys"); // after the filter is typed
        QTest::addColumn<QString>("played"); // the name, empty: nothing plays
        const QList<int> enter { Qt::Key_Return };
        QTest::newRow("Enter: the first row shown")
            << QStringLiteral("n") << -1 << enter << QStringLiteral("Zeta");
        QTest::newRow("Enter: the selected row")
            << QStringLiteral("n") << 3 << enter << QStringLiteral("Gamma");
        // Beta was selected but does not match "n", so Enter falls back to the first row shown,
        // Zeta.
        QTest::newRow("Enter: the selection is filtered out")
            << QStringLiteral("n") << 2 << enter << QStringLiteral("Zeta");
        // The name alpha has no b, so this row also shows that the filter looks at more than the
        // name.
        QTest::newRow("Enter on the keypad")
            << QStringLiteral("b") << -1 << QList<int> { Qt::Key_Enter } << QStringLiteral("alpha");
        QTest::newRow("Down, Enter") << QStringLiteral("n") << -1
                                     << QList<int> { Qt::Key_Down, Qt::Key_Return } << QStringLiteral("Zeta");
        // The first Down enters the list at Zeta, and the second moves on to Gamma.
        QTest::newRow("Down, Down, Enter")
            << QStringLiteral("n") << -1 << QList<int> { Qt::Key_Down, Qt::Key_Down, Qt::Key_Return }
            << QStringLiteral("Gamma");
        // With Zeta already selected the first Down only brings the keyboard to it. If it moved on
        // at once, Gamma would play.
        QTest::newRow("Down from the selected row, Enter")
            << QStringLiteral("n") << 0 << QList<int> { Qt::Key_Down, Qt::Key_Return }
            << QStringLiteral("Zeta");
        QTest::newRow("no row shown") << QStringLiteral("nothing shown") << -1 << enter << QString();
    }
    // Types as a user would and compares by name, since the row numbers change with the filter.
    void enterFromTheFilterField()
    {
        QFETCH(QString, filter);
        QFETCH(int, selected);
        QFETCH(QList<int>, keys);
        QFETCH(QString, played);
        QVERIFY(start());
        // Selected before the filter is typed, so the number counts the unfiltered rows.
        if (selected >= 0)
            selectRow(selected);
        QLineEdit* field = window().filterField();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, filter);
        // The focused widget is looked up anew for every key, because Down moves the keyboard from
        // the field to the list.
        for (int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        if (played.isEmpty()) {
            QVERIFY(m_calls.isEmpty());
            return;
        }
        QCOMPARE(m_calls.size(), 1);
        // Takes the number after the space: "watch 1" gives 1.
        const int row = m_calls.first().section(u' ', 1).toInt();
        // The row in the request counts the filtered rows. Gamma is row 3 of the full list but is
        // asked for as "watch 1", so the name is read from the model as shown.
        QCOMPARE(window().channelView()->model()->index(row, 0).data().toString(), played);
        QCOMPARE(m_dispatcher->selectedRow(), row); // what plays is what the list shows selected
        // None of the keys may have changed what was typed.
        QCOMPARE(field->text(), filter);
    }

    // Search and Find next walk the rows the filter shows, in their order.
    void searchAndFindNextInTheFilteredRows()
    {
        // The same search as in searchAndFindNext(), but with rows hidden, so that both the
        // numbering and the reach of the search show.
        QVERIFY(start());
        QTest::keyClicks(window().filterField(), QStringLiteral("n")); // Zeta and Gamma, both News
        QCOMPARE(shownNames(), (QStringList { QStringLiteral("Zeta"), QStringLiteral("Gamma") }));
        MessageBox::setNextTextAnswer(QStringLiteral("g"));
        QTest::keyClick(&window(), Qt::Key_F2);
        // Gamma is row 1 here, counted among the two rows shown, and no longer row 3.
        QCOMPARE(m_dispatcher->selectedRow(), 1);
        QVERIFY(window().channelView()->hasFocus());
        QTest::keyClick(&window(), Qt::Key_F3);
        QCOMPARE(MessageBox::lastShown()->text,
            QStringLiteral("Sorry, no more matches found, will start searching from the top again!"));
        QTest::keyClick(&window(), Qt::Key_F3);
        // Going round from the top passes Zeta and ends at Gamma again.
        QCOMPARE(m_dispatcher->selectedRow(), 1);
        QTest::keyClick(window().channelView(), Qt::Key_Return);
        // Enter plays by the same numbering as the search selected.
        QCOMPARE(m_calls, QStringList { QStringLiteral("watch 1") });

        MessageBox::setNextTextAnswer(QStringLiteral("beta")); // hidden by the filter
        m_dispatcher->dispatchCommand(CommandId::Search);
        QCOMPARE(MessageBox::lastShown()->text, QStringLiteral("Sorry, no matches found!"));
    }

    // Channel up and down play the row before or after the selected one,
    // among the rows shown, and wrap around at the ends.
    void channelStepKeys_data()
    {
        // In this table both the selected and the played row count the rows that are shown after
        // filtering.
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("selected"); // -1: none
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("fromFilterField");
        QTest::addColumn<int>("played");
        QTest::addColumn<QString>("name");
        QTest::newRow("down") << QString() << 1 << int(Qt::Key_PageDown) << false << 2
                              << QStringLiteral("Beta");
        QTest::newRow("up") << QString() << 1 << int(Qt::Key_PageUp) << false << 0 << QStringLiteral("Zeta");
        // Four rows are shown, so one step down from 3 leads to 0, and one step up from 0 leads to
        // 3.
        QTest::newRow("down at the last row wraps to the first")
            << QString() << 3 << int(Qt::Key_PageDown) << false << 0 << QStringLiteral("Zeta");
        QTest::newRow("up at the first row wraps to the last")
            << QString() << 0 << int(Qt::Key_PageUp) << false << 3 << QStringLiteral("Gamma");
        // Without a starting point Down enters at the top and Up at the bottom, each at the end it
        // would wrap to.
        QTest::newRow("down without a selection starts at the first row")
            << QString() << -1 << int(Qt::Key_PageDown) << false << 0 << QStringLiteral("Zeta");
        QTest::newRow("up without a selection starts at the last row")
            << QString() << -1 << int(Qt::Key_PageUp) << false << 3 << QStringLiteral("Gamma");
        QTest::newRow("down among the filtered rows")
            << QStringLiteral("n") << 0 << int(Qt::Key_PageDown) << false << 1 << QStringLiteral("Gamma");
        // Only Zeta and Gamma are shown, so the step down from row 1 already wraps to row 0.
        QTest::newRow("down wraps among the filtered rows")
            << QStringLiteral("n") << 1 << int(Qt::Key_PageDown) << false << 0 << QStringLiteral("Zeta");
        // The field has the keyboard, not the list, and the step must work from there too.
        QTest::newRow("down while typing in the filter field")
            << QStringLiteral("n") << 0 << int(Qt::Key_PageDown) << true << 1 << QStringLiteral("Gamma");
    }
    void channelStepKeys()
    {
        QFETCH(QString, filter);
        QFETCH(int, selected);
        QFETCH(int, key);
        QFETCH(bool, fromFilterField);
        QFETCH(int, played);
        QFETCH(QString, name);
        QVERIFY(start());
        // The filter goes in before the selection, the other way round from
        // enterFromTheFilterField(), so the selected row counts the filtered rows. An empty filter
        // types nothing.
        QTest::keyClicks(window().filterField(), filter);
        QTreeView* view = window().channelView();
        if (selected >= 0)
            selectRow(selected);
        // The two widgets have different types, so one is cast to give the expression the common
        // type QWidget.
        QWidget* focus = fromFilterField ? static_cast<QWidget*>(window().filterField()) : view;
        focus->setFocus();
        QTRY_VERIFY(focus->hasFocus());
        // Ctrl makes it a channel step; PageUp and PageDown alone are keys of the list itself.
        QTest::keyClick(focus, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(m_calls, QStringList { QStringLiteral("watch %1").arg(played) });
        // The step moves the selection as well, so the list shows what was asked to play.
        QCOMPARE(m_dispatcher->selectedRow(), played);
        QCOMPARE(view->model()->index(played, 0).data().toString(), name);
        QVERIFY(focus->hasFocus()); // the keyboard stays where the user was
        QCOMPARE(window().filterField()->text(), filter);
    }

    // Channel up and down step from the channel that plays, whichever row
    // the user selected since; from the selection when the list does not
    // show what plays.
    void channelStepsFromTheChannelThatPlays_data()
    {
        // The row that plays and the selected row are chosen so that a step from the wrong one
        // gives another result.
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("watched"); // a row of the unfiltered list
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("played");
        // Zeta, row 0, plays, so Down gives 1. Counted from the selected row 2 it would give 3.
        QTest::newRow("down from what plays") << QString() << 0 << 2 << int(Qt::Key_PageDown) << 1;
        QTest::newRow("up from what plays") << QString() << 2 << 0 << int(Qt::Key_PageUp) << 1;
        // Up from row 0 wraps to 3. From the selected row 2 it would give 1.
        QTest::newRow("up from what plays, wrapping") << QString() << 0 << 2 << int(Qt::Key_PageUp) << 3;
        // Row 1, alpha, plays but is hidden by "n". The step starts from the selected Zeta instead
        // and comes to Gamma, row 1 of those shown.
        QTest::newRow("what plays is not shown: from the selection")
            << QStringLiteral("n") << 1 << 0 << int(Qt::Key_PageDown) << 1;
    }
    void channelStepsFromTheChannelThatPlays()
    {
        QFETCH(QString, filter);
        QFETCH(int, watched);
        QFETCH(int, selected);
        QFETCH(int, key);
        QFETCH(int, played);
        QVERIFY(start());
        // Marks the row as playing without a request, so m_calls stays empty. It comes before the
        // filter because the number counts the unfiltered rows.
        m_fixture.core->channelList().markWatched(watched);
        QTest::keyClicks(window().filterField(), filter);
        // Comes after the filter, so this number counts the rows shown.
        selectRow(selected);
        QTreeView* view = window().channelView();
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(m_calls, QStringList { QStringLiteral("watch %1").arg(played) });
        QCOMPARE(m_dispatcher->selectedRow(), played);
    }

    // Two cases in which a channel step must do nothing: the filter shows no row, or a dialog has
    // the keyboard.
    void channelStepKeysPlayNothingWithoutRowsOrInADialog()
    {
        QVERIFY(start());
        QTest::keyClicks(window().filterField(), QStringLiteral("nothing shown"));
        QTest::keyClick(window().filterField(), Qt::Key_PageDown, Qt::ControlModifier);
        QVERIFY(m_calls.isEmpty());

        // Brings the rows back, so that in the second part there is a selected channel that could
        // be played.
        window().filterField()->clear();
        selectRow(1);
        auto* dialog = openDialog<QDialog>(CommandId::OpenSettings);
        auto* tabs = dialog->findChild<QTabWidget*>();
        QVERIFY(tabs);
        // In a tab widget Ctrl+PageDown turns to the next tab. It must not step the channel behind
        // the dialog as well.
        QTest::keyClick(tabs, Qt::Key_PageDown, Qt::ControlModifier);
        QVERIFY(m_calls.isEmpty());
        // Not even the selection moved.
        QCOMPARE(m_dispatcher->selectedRow(), 1);
        QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(!window().findChild<QDialog*>());
    }

    // A match far down the list must be scrolled to the top of the view and not just into sight.
    void searchScrollsTheMatchToTheTop()
    {
        QByteArray many;
        // Builds a list of 200 channels named "Channel 1" to "Channel 200", long enough to need
        // scrolling. Ids and names share the number.
        for (int i = 1; i <= 200; ++i)
            many += QByteArray::number(i) + "|Channel " + QByteArray::number(i)
                + "|u|0|mp||X|News||0|0|0|0|0|0|0\n";
        // Calls the fixture directly, because start() cannot pass a channel list. record() is not
        // called, so no requests are noted in this test.
        QVERIFY(m_fixture.start({}, many));
        m_dispatcher = new CommandDispatcher(*m_fixture.core, *m_fixture.window, *m_fixture.icons);
        MessageBox::setNextTextAnswer(QStringLiteral("150"));
        m_dispatcher->dispatchCommand(CommandId::Search);
        QTreeView* view = window().channelView();
        // Only "Channel 150" contains 150, and with rows counted from 0 it is row 149.
        QCOMPARE(m_dispatcher->selectedRow(), 149);
        // A point just inside the top left corner of the viewport has to hit the match. The
        // comparison waits, as the scrolling may come later.
        QTRY_COMPARE(view->indexAt(QPoint(5, 2)).row(), 149);
    }

    // Of the fixture's four channels only the first has a homepage that may be opened.
    void visitHomepageOpensOnlyWebPages_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http page") << 0 << true;
        QTest::newRow("no homepage") << 1 << false;
        // An address that is present but not a web page is treated like no address at all, with
        // the same message to the user.
        QTest::newRow("local file") << 2 << false;
        QTest::newRow("script address") << 3 << false;
    }
    void visitHomepageOpensOnlyWebPages()
    {
        QFETCH(int, row);
        QFETCH(bool, opened);
        QVERIFY(start());
        selectRow(row);
        m_dispatcher->dispatchCommand(CommandId::VisitHomepage);
        // The count comes first, so the address below is read only when there is one.
        QCOMPARE(m_opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(m_opened[0], QUrl(QStringLiteral("http://zeta.example/")));
        else
            QCOMPARE(MessageBox::lastShown()->text, QStringLiteral("This channel has no homepage."));
    }

    void makerPages()
    {
        QVERIFY(start());
        QTest::keyClick(&window(), Qt::Key_F1);
        // Only the path is compared, not the server. value(0) gives an empty address if nothing
        // was opened, so that fails the comparison instead of reading past the end.
        QCOMPARE(m_opened.value(0).path(), QStringLiteral("/telvoran_help.html"));
    }

    // Switches the option on and off again and follows the check mark, the window flag and the
    // icon.
    void alwaysOnTopTwice()
    {
        QVERIFY(start());
        QAction* onTop = window().menus()->action(CommandId::AlwaysOnTop);
        // Icons cannot be compared with each other, so they are drawn at one size and compared as
        // images.
        const QImage offIcon = onTop->icon().pixmap(16).toImage();
        onTop->trigger();
        QVERIFY(onTop->isChecked());
        QVERIFY(window().windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(onTop->icon().pixmap(16).toImage() != offIcon);
        // Qt hides a window when its flags change, so it has to be shown again after the switch.
        QTRY_VERIFY(window().isVisible());
        onTop->trigger();
        QVERIFY(!(window().windowFlags() & Qt::WindowStaysOnTopHint));
        // Back to the first picture, so the icon follows the state in both directions.
        QCOMPARE(onTop->icon().pixmap(16).toImage(), offIcon);
    }

    // Makes the same changes twice: Cancel must drop them and Apply must store them.
    void settingsApplyAndCancel()
    {
        // Made before start(), so that the window and its dialogs are built with it, and kept
        // until the test ends.
        const SmallFont small; // the sizes the dialogs were drawn with hold while the texts fit
        QVERIFY(start());
        auto* dialog = openDialog<QDialog>(CommandId::OpenSettings);
        QCOMPARE(dialog->objectName(), QStringLiteral("settingsDialog"));
        QCOMPARE(dialog->size(), QSize(360, 255));
        QVERIFY(dialog->windowModality() == Qt::WindowModal);
        child<QCheckBox>(dialog, "useVlcBox")->setChecked(true);
        child<QCheckBox>(dialog, "category2")->setChecked(false); // Cable
        child<QRadioButton>(dialog, "wmpVersion1")->setChecked(true);
        QTest::mouseClick(child<QPushButton>(dialog, "cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(!window().findChild<QDialog*>());
        // The box was checked when Cancel was clicked, so the dialog does not write to the
        // settings as the user clicks.
        QCOMPARE(settings().UseVLC, 0);

        dialog = openDialog<QDialog>(CommandId::OpenSettings);
        child<QCheckBox>(dialog, "useVlcBox")->setChecked(true);
        child<QCheckBox>(dialog, "category2")->setChecked(false);
        child<QRadioButton>(dialog, "wmpVersion1")->setChecked(true);
        child<QCheckBox>(dialog, "rememberCountryBox")->setChecked(false);
        QTest::mouseClick(child<QPushButton>(dialog, "applyButton"), Qt::LeftButton);
        QTRY_VERIFY(!window().findChild<QDialog*>());
        QCOMPARE(settings().UseVLC, 1);
        // The box category2 belongs to entry 2. Its neighbour, entry 3, keeps its 1, which would
        // show a shift by one.
        QCOMPARE(settings().GetCategories[2], 0);
        QCOMPARE(settings().GetCategories[3], 1);
        QCOMPARE(settings().WMPVersion, 1);
        QCOMPARE(settings().RememberCountry, 0);
        QVERIFY(!MessageBox::lastShown()); // no language change, no message
        QCOMPARE(window().width(), 600); // resizeable mode: no narrowing
    }

    // Changes between the two panel modes and back and checks the layout by exact pixels. Each
    // applied switch of mode and each applied width takes one pixel off the window: 600 to 598,
    // then 597, then 596.
    void settingsPanelModeSwitch()
    {
        QVERIFY(start());
        auto* dialog = openDialog<QDialog>(CommandId::OpenSettings);
        QSlider* slider = child<QSlider>(dialog, "panelWidthSlider");
        // The width applies to the hideable panel only, so the slider is disabled as long as the
        // other mode is chosen.
        QVERIFY(!slider->isEnabled());
        QTest::mouseClick(child<QRadioButton>(dialog, "hideableOption"), Qt::LeftButton);
        QVERIFY(slider->isEnabled());
        QTest::mouseClick(child<QPushButton>(dialog, "applyButton"), Qt::LeftButton);
        QTRY_COMPARE(window().width(), 598); // one pixel for the switch, one for the width
        QCOMPARE(settings().GUIMode, 1);
        QVERIFY(window().toggleButton());
        // The two modes exclude each other: the hideable one has the toggle button and no
        // splitter, the resizeable one has the splitter.
        QVERIFY(!window().splitter());
        QCOMPARE(window().channelPanel()->width(), 200);
        // That is 368: the window less the panel of 200 and 30 pixels for the rest. The button's
        // place follows in the same way, 598 - 200 - 22 = 376.
        QCOMPARE(window().playerPane()->width(), 598 - 200 - 30);
        QCOMPARE(window().toggleButton()->x(), 598 - 200 - 22);

        dialog = openDialog<QDialog>(CommandId::OpenSettings);
        child<QSlider>(dialog, "panelWidthSlider")->setValue(0);
        QTest::mouseClick(child<QPushButton>(dialog, "applyButton"), Qt::LeftButton);
        // Only the width changed this time, so one pixel goes and not two.
        QTRY_COMPARE(window().width(), 597);
        // The lowest slider position still leaves 100 pixels, so the stored value 0 does not mean
        // a panel without width.
        QCOMPARE(window().channelPanel()->width(), 100);
        QCOMPARE(settings().HideableWidth, 0);

        dialog = openDialog<QDialog>(CommandId::OpenSettings);
        QTest::mouseClick(child<QRadioButton>(dialog, "resizeableOption"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(dialog, "applyButton"), Qt::LeftButton);
        // Only the mode changed this time, so again one pixel goes.
        QTRY_COMPARE(window().width(), 596);
        QCOMPARE(settings().GUIMode, 0);
        QVERIFY(window().splitter());
        // The splitter is 10 pixels narrower than the window of 596.
        QCOMPARE(window().splitter()->width(), 586);
    }

    // Modes other than 0 and 1 are laid out as the hideable panel, and its
    // width follows the slider there too.
    void settingsPanelWidthInAnUnknownMode()
    {
        // The mode has to come from the configuration, since the dialog offers only the two known
        // ones.
        QVERIFY(start("[Settings]\r\nGUI Mode = 2\r\n"));
        auto* dialog = openDialog<QDialog>(CommandId::OpenSettings);
        QVERIFY(child<QRadioButton>(dialog, "hideableOption")->isChecked());
        child<QSlider>(dialog, "panelWidthSlider")->setValue(0);
        QTest::mouseClick(child<QPushButton>(dialog, "applyButton"), Qt::LeftButton);
        QTRY_VERIFY(!window().findChild<QDialog*>());
        // The dialog shows mode 2 as hideable, but applying does not rewrite it to 1.
        QCOMPARE(settings().GUIMode, 2);
        QCOMPARE(settings().HideableWidth, 0);
        QCOMPARE(window().channelPanel()->width(), 100);
    }

    // A new language is stored at once, while the texts on the screen stay as they are until the
    // next start.
    void languageChangeAsksForARestart()
    {
        QVERIFY(start());
        auto* dialog = openDialog<QDialog>(CommandId::OpenSettings);
        auto* languages = child<QComboBox>(dialog, "languageSelector");
        QCOMPARE(languages->itemText(0), QStringLiteral("English"));
        const int german = languages->findText(QStringLiteral("Deutsch"));
        // findText() gives -1 for a missing entry, and 0 is English, so only a higher number is a
        // real change.
        QVERIFY(german > 0);
        languages->setCurrentIndex(german);
        // Set before the click, since Apply itself brings up the message.
        MessageBox::setNextAnswer(QMessageBox::Ok);
        QTest::mouseClick(child<QPushButton>(dialog, "applyButton"), Qt::LeftButton);
        QCOMPARE(settings().Language, QByteArray("Deutsch"));
        QCOMPARE(MessageBox::lastShown()->text,
            QStringLiteral("Please restart the program for language changes to take effect."));
        QCOMPARE(withoutMnemonic(window().menuBar()->actions()[0]->text()),
            QStringLiteral("File")); // texts change at the next start
    }

    // Enter that picks an entry of an open drop-down list in a dialog picks
    // only the entry: the selected channel does not start playing.
    void enterInAnOpenDropDownListOnlyPicksTheEntry()
    {
        // A row is selected so that an Enter which got through to the main window would be
        // noticed.
        QVERIFY(start());
        selectRow(2);
        auto* dialog = openDialog<QDialog>(CommandId::OpenSettings);
        auto* languages = child<QComboBox>(dialog, "languageSelector");
        languages->showPopup();
        QTRY_VERIFY(QApplication::activePopupWidget());
        // Keys for an open drop-down list go to its view, not to the combo box.
        QTest::keyClick(languages->view(), Qt::Key_Down);
        QTest::keyClick(languages->view(), Qt::Key_Return);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // Deutsch directly follows English, so one Down reaches it. The choice shows that Return
        // did arrive in the list.
        QCOMPARE(languages->currentText(), QStringLiteral("Deutsch"));
        QVERIFY(m_calls.isEmpty());
        dialog->reject();
    }

    // Applying the filter window stores the choice and refills the list at once, including the
    // count in the status bar.
    void filterDialogRefillsTheList()
    {
        const SmallFont small; // the sizes the dialogs were drawn with hold while the texts fit
        QVERIFY(start());
        QTest::mouseClick(window().findChild<QPushButton*>(QStringLiteral("filterButton")), Qt::LeftButton);
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window().findChild<QDialog*>(QStringLiteral("filterDialog"))) != nullptr);
        QCOMPARE(dialog->size(), QSize(230, 125));
        QCOMPARE(child<QLabel>(dialog, "leftIcons")->pixmap().size(), QSize(16, 55));
        child<QCheckBox>(dialog, "filterBox5")->setChecked(true); // spam
        QTest::mouseClick(child<QPushButton>(dialog, "applyButton"), Qt::LeftButton);
        QCOMPARE(settings().Filter.Spam, 1);
        // One of the four channels, Gamma, is flagged as spam and drops out. The leading blank is
        // part of the text.
        QCOMPARE(window().statusText(), QStringLiteral(" 3 channels shown, 1 filtered"));
        QVERIFY(!shownNames().contains(QStringLiteral("Gamma")));
    }

    // OK asks for a reload only if the box really changed. It starts unchecked, so setting it to
    // unchecked changes nothing.
    void adultContentWindow_data()
    {
        QTest::addColumn<bool>("check");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("unchanged downloads nothing") << false << QStringList {};
        QTest::newRow("changed reloads") << true << QStringList { QStringLiteral("adult reload") };
    }
    void adultContentWindow()
    {
        QFETCH(bool, check);
        QFETCH(QStringList, calls);
        QVERIFY(start());
        auto* dialog = openDialog<QDialog>(CommandId::EnableAdultContent);
        QCOMPARE(dialog->width(), 300);
        child<QCheckBox>(dialog, "adultContentBox")->setChecked(check);
        QTest::mouseClick(child<QPushButton>(dialog, "okButton"), Qt::LeftButton);
        // With the box unchanged this is an empty list, so a needless reload would fail here.
        QCOMPARE(m_calls, calls);
        QCOMPARE(settings().AdultEnabled, check ? 1 : 0);
    }

    void aboutWindow()
    {
        const SmallFont small; // the sizes the dialogs were drawn with hold while the texts fit
        QVERIFY(start());
        auto* dialog = openDialog<QDialog>(CommandId::About);
        QCOMPARE(dialog->size(), QSize(220, 120));
        // The version comes from the build, not from a text in the test, and the line break after
        // it makes sure that it stands alone in the first line.
        QVERIFY(
            child<QLabel>(dialog, "aboutInfo")->text().startsWith(QStringLiteral("v" TELVORAN_VERSION "\n")));
        QTest::mouseClick(child<QPushButton>(dialog, "webpageButton"), Qt::LeftButton);
        QCOMPARE(m_opened.value(0).query(), QStringLiteral("page=telvoran.html"));
        // Opening the web page must not close the window; only the Close button does.
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(child<QPushButton>(dialog, "closeButton"), Qt::LeftButton);
        QTRY_VERIFY(!window().findChild<QDialog*>());
    }

    // A dialog has to keep the user out of the main window, and Escape in it must close the dialog
    // alone.
    void dialogsBlockTheMainWindow()
    {
        QVERIFY(start());
        auto* dialog = openDialog<QDialog>(CommandId::About);
        // Any of the three forms of modality will do; the test does not fix which one the dialog
        // uses.
        QVERIFY(QApplication::activeModalWidget() == dialog || dialog->isModal()
            || dialog->windowModality() != Qt::NonModal);
        QTest::keyClick(dialog, Qt::Key_Escape); // the keyboard close command closes only the dialog
        QTRY_VERIFY(!window().findChild<QDialog*>());
        QVERIFY(window().isVisible());
    }

    // Runs in two languages, because the marked letters are part of the translated texts and have
    // to be distinct in each.
    void menusByKeyboardOnly_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("rateTitle");
        QTest::newRow("English") << QByteArray() << QStringLiteral("Rate");
        QTest::newRow("German") << QByteArrayLiteral("[Settings]\r\nLanguage = Deutsch\r\n")
                                << QStringLiteral("Bewerten");
    }
    // First checks the marked letters of the menus for gaps and repeats, then uses them: through
    // the menu bar, with Alt, and in the channel menu down to a submenu.
    void menusByKeyboardOnly()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, rateTitle);
        QVERIFY(start(config));
        // Every entry of every menu has a key of its own within its menu.
        QList<QMenu*> menus { window().menus()->channelMenu(), window().menus()->favoritesMenu() };
        // The titles of the menu bar are a group of their own. Their letters must differ from one
        // another but may come up again inside a menu.
        QList<QKeySequence> titleKeys;
        for (QAction* title : window().menuBar()->actions()) {
            titleKeys << QKeySequence::mnemonic(title->text());
            menus << title->menu();
        }
        // The submenus of the channel menu are added as menus of their own.
        for (QAction* entry : window().menus()->channelMenu()->actions()) {
            if (entry->menu())
                menus << entry->menu();
        }
        QList<QList<QKeySequence>> keyLists { titleKeys };
        for (const QMenu* menu : menus)
            keyLists << mnemonicsOf(menu);
        for (const QList<QKeySequence>& keys : keyLists) {
            for (qsizetype i = 0; i < keys.size(); ++i) {
                QVERIFY(!keys[i].isEmpty());
                // Compares a key with those after it only, which covers each pair once. After the
                // last key the rest is empty.
                QVERIFY(!keys.mid(i + 1).contains(keys[i]));
            }
        }

        // F10 opens the first menu, the arrows walk the menu bar, and an
        // entry's letter chooses it.
        QTest::keyClick(&window(), Qt::Key_F10);
        // Menus open through the event loop, so each step waits for the right one before the next
        // key is sent to it.
        QTRY_VERIFY(openMenu() == window().menuBar()->actions()[0]->menu());
        QTest::keyClick(openMenu(), Qt::Key_Right);
        QTRY_VERIFY(openMenu() == window().menuBar()->actions()[1]->menu());
        QTest::keyClick(openMenu(), Qt::Key_Right);
        QTRY_VERIFY(openMenu() == window().menuBar()->actions()[2]->menu());
        // The entry is found by its command and its letter read from its text, so this works in
        // either language.
        pressMnemonic(openMenu(), window().menus()->action(CommandId::OpenSettings));
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = window().findChild<QDialog*>(QStringLiteral("settingsDialog"))) != nullptr);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(!window().findChild<QDialog*>());

        // Alt and a title's letter open that menu.
        QAction* help = window().menuBar()->actions()[3];
        // In the menu bar the letter needs Alt, while pressMnemonic() sends it without for a menu
        // that is already open.
        QTest::keyClick(&window(), QKeySequence::mnemonic(help->text())[0].key(), Qt::AltModifier);
        QTRY_VERIFY(openMenu() == help->menu());
        pressMnemonic(openMenu(), window().menus()->action(CommandId::About));
        QTRY_VERIFY(window().findChild<QDialog*>(QStringLiteral("aboutDialog")));
        QTest::keyClick(window().findChild<QDialog*>(QStringLiteral("aboutDialog")), Qt::Key_Escape);
        QTRY_VERIFY(!window().findChild<QDialog*>());

        // The channel menu from the keyboard, and a rating from its submenu.
        selectRow(1);
        window().channelView()->setFocus();
        QTest::keyClick(window().channelView(), Qt::Key_F10, Qt::ShiftModifier);
        // Shift+F10 is the other usual key for a context menu, besides the menu key.
        QTRY_VERIFY(openMenu() == window().menus()->channelMenu());
        QAction* rate = window().menus()->channelMenu()->actions()[4];
        // Shows that the entry at 4 really is Rate and that the configured language is in use.
        QCOMPARE(withoutMnemonic(rate->text()), rateTitle);
        pressMnemonic(openMenu(), rate);
        QTRY_VERIFY(openMenu() == rate->menu());
        pressMnemonic(openMenu(), rate->menu()->actions()[1]); // Good
        // Choosing an entry of the submenu has to close the menu above it too.
        QTRY_VERIFY(!openMenu());
        QCOMPARE(m_calls, QStringList { QStringLiteral("rate 1 2") });
    }

    // The popup belongs next to the selected row, no matter where the mouse is or in which order
    // the platform reports the key.
    void popupKeysOpenAtTheSelectedRow_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("menuRequestFirst"); // as X11 delivers the context-menu key
        QTest::newRow("context-menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier) << false;
        QTest::newRow("context-menu key on X11") << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << false;
    }
    void popupKeysOpenAtTheSelectedRow()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, menuRequestFirst);
        QVERIFY(start());
        QTreeView* view = window().channelView();
        // Near the corner of the window, so a menu that opened at the pointer would miss the row
        // and fail the check.
        const QPoint pointer = window().geometry().topLeft() + QPoint(5, 5); // far from the row
        QCursor::setPos(pointer);
        selectRow(3);
        view->setFocus();
        if (menuRequestFirst) {
            // The X11 platform asks the focused widget for its menu at the
            // mouse pointer before it hands on the key.
            QContextMenuEvent request(QContextMenuEvent::Keyboard, view->mapFromGlobal(pointer), pointer);
            QApplication::sendEvent(view, &request);
        }
        // After the request this is the second report of one key press. The menu must still end up
        // at the row.
        QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QMenu* menu = window().menus()->channelMenu();
        QTRY_VERIFY(menu->isVisible());
        // The row's rectangle is moved from viewport to screen coordinates, since the geometry of
        // a popup is given in those.
        const QRect row(view->viewport()->mapToGlobal(view->visualRect(view->model()->index(3, 0)).topLeft()),
            view->visualRect(view->model()->index(3, 0)).size());
        // The menu must begin below the middle of the row and at most 4 pixels under its lower
        // edge, so the row stays readable.
        QVERIFY2(menu->geometry().top() > row.center().y() && menu->geometry().top() <= row.bottom() + 4,
            qPrintable(QStringLiteral("menu at %1, row from %2 to %3")
                           .arg(menu->y())
                           .arg(row.top())
                           .arg(row.bottom())));
        QVERIFY(menu->geometry().left() >= row.left() && menu->geometry().left() < row.right());
        menu->close();
    }

    // Decides who gets a key: the player, the list, a name being typed, or a text field. The test
    // counts the keys that reached the player and looks at the list in between.
    void playerKeysInTheListAndThePane()
    {
        QVERIFY(start());
        bool playing = true;
        QStringList keys;
        // Takes the place of the player. It holds references, so the test can switch playing on
        // and off and read the keys from outside.
        struct RecordedKeys : PlayerKeyTarget
        {
            bool& playing;
            QStringList& keys;
            RecordedKeys(bool& playing, QStringList& keys)
                : playing(playing)
                , keys(keys)
            {
            }
            bool pressKey(PlayerKey key) override
            {
                if (playing)
                    keys << QStringLiteral("key %1").arg(int(key));
                // The answer says whether the key was used. With false the dispatcher lets it go
                // on to the list.
                return playing;
            }
        } target(playing, keys);
        m_dispatcher->setPlayerKeyTarget(&target);
        const QStringList pause { QStringLiteral("key %1").arg(int(PlayerKey::PauseResume)) };
        const QString mute = QStringLiteral("key %1").arg(int(PlayerKey::Mute));
        const QString louder = QStringLiteral("key %1").arg(int(PlayerKey::VolumeUp));
        const QString quieter = QStringLiteral("key %1").arg(int(PlayerKey::VolumeDown));
        QTreeView* view = window().channelView();
        selectRow(1);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(keys, pause);
        QTest::keyClick(view, Qt::Key_M);
        // Plus is sent with Shift here and with the keypad modifier below, and both must mean
        // louder.
        QTest::keyClick(view, Qt::Key_Plus, Qt::ShiftModifier);
        QTest::keyClick(view, Qt::Key_Minus);
        QTest::keyClick(view, Qt::Key_Plus, Qt::KeypadModifier);
        QTest::keyClick(view, Qt::Key_Minus, Qt::KeypadModifier);
        // The pause from before and five more make six keys, the count the next checks build on.
        QCOMPARE(keys, pause + (QStringList { mute, louder, quieter, louder, quieter }));
        QCOMPARE(m_dispatcher->selectedRow(), 1); // the list's own keys were not pressed
        // With Ctrl the keys are not the player's.
        QTest::keyClick(view, Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(keys.size(), 6);
        // The list's keys are still the list's.
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(m_dispatcher->selectedRow(), 2);
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(m_calls, QStringList { QStringLiteral("watch 2") });

        // Typing a name searches the list, a space or an m within the name included.
        const int typingPause = QApplication::keyboardInputInterval();
        QApplication::setKeyboardInputInterval(60000); // however slowly the test machine types
        QTest::keyClicks(view, QStringLiteral("gam"));
        QApplication::setKeyboardInputInterval(typingPause);
        // Still six: the m in "gam" went into the name and did not mute.
        QCOMPARE(keys.size(), 6);
        QCOMPARE(m_dispatcher->selectedRow(), 3); // Gamma

        // With nothing playing the keys go on to the list: Space selects.
        playing = false;
        view->selectionModel()->clearSelection();
        // Makes row 0 current without selecting it, so that the Space below has something to
        // select.
        view->selectionModel()->setCurrentIndex(view->model()->index(0, 0), QItemSelectionModel::NoUpdate);
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(m_dispatcher->selectedRow(), 0);

        // In a field of the pane, such as one of a web page, typing is typing.
        playing = true;
        // The pane is its parent and deletes it. It stands for any field inside the pane that
        // takes text.
        auto* field = new QLineEdit(window().playerPane());
        field->show();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("m +-"));
        QCOMPARE(field->text(), QStringLiteral("m +-"));
        // The m, the plus and the minus all stayed in the field.
        QCOMPARE(keys.size(), 6);
        // Elsewhere in the pane the keys work the player.
        window().playerPane()->setFocusPolicy(Qt::StrongFocus);
        window().playerPane()->setFocus();
        QTest::keyClick(window().playerPane(), Qt::Key_Space);
        QCOMPARE(keys.last(), pause.first());
        // One more than the six before: Space in the pane itself paused the player.
        QCOMPARE(keys.size(), 7);
    }

    // The slider has to follow the state of the option and not a mouse click on it. The option is
    // therefore changed in three other ways: by an accessibility action, from code and with an
    // arrow key.
    void panelWidthFollowsTheHideableChoiceHoweverMade()
    {
        QVERIFY(start());
        auto* dialog = openDialog<QDialog>(CommandId::OpenSettings);
        QSlider* slider = child<QSlider>(dialog, "panelWidthSlider");
        auto* hideable = child<QRadioButton>(dialog, "hideableOption");
        auto* resizeable = child<QRadioButton>(dialog, "resizeableOption");
        QVERIFY(!slider->isEnabled());
        // An accessibility tool toggles the option; no click happens.
        QAccessibleInterface* option = QAccessible::queryAccessibleInterface(hideable);
        // Without the action interface there would be nothing to call below.
        QVERIFY(option && option->actionInterface());
        QVERIFY(
            option->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        option->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QVERIFY(hideable->isChecked());
        QVERIFY(slider->isEnabled());
        // The slider goes off again, though it is the other option that was set here.
        resizeable->setChecked(true);
        QVERIFY(!slider->isEnabled());
        // The arrow keys move the choice as well.
        child<QTabWidget>(dialog, "settingsTabs")->setCurrentWidget(resizeable->parentWidget());
        // The options can only take the focus in the active window and on the tab that is in
        // front.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        resizeable->setFocus();
        QTRY_VERIFY(resizeable->hasFocus());
        // In a group of radio buttons an arrow key moves the focus and checks the button it
        // reaches.
        QTest::keyClick(resizeable, Qt::Key_Down);
        QVERIFY(hideable->isChecked());
        QVERIFY(slider->isEnabled());
        QTest::mouseClick(child<QPushButton>(dialog, "applyButton"), Qt::LeftButton);
        // The choice made by key is also the one that gets stored.
        QCOMPARE(settings().GUIMode, 1);
    }

    // One click gives exactly one request. No archive actions are connected in this test, so no
    // form opens.
    void submitButtonReachesTheArchiveClient()
    {
        QVERIFY(start());
        QTest::mouseClick(window().findChild<QPushButton*>(QStringLiteral("submitButton")), Qt::LeftButton);
        QCOMPARE(m_calls, QStringList { QStringLiteral("submit") });
    }
};

// Makes the main() with a QApplication, which the widgets need, and runs the private slots as
// tests.
QTEST_MAIN(TestCommands)
#include "test_commands.moc"
