// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ArchiveSeams.h"
#include "CommandId.h"
#include "PlayerControlBar.h"
#include "catalogue/Channel.h"
#include "catalogue/ChannelSearch.h"

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class AppCore;
class IconStrip;
class MainWindow;
class QKeyEvent;
class QMenu;

// Every command of the program reaches its handler here: the menu entries
// by their command numbers, the keys of the channel list, the buttons of the
// channel panel. Commands that the archive client, playback and the updater
// carry out are reached through the hooks below, which those parts set.
class CommandDispatcher : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        std::function<void()> updateChannelList = [] {};
        std::function<void()> reloadAfterAdultChange = [] {};
        std::function<void(qsizetype row)> watchRow = [](qsizetype) {};
        std::function<void(qsizetype row, int rating)> rateChannel = [](qsizetype, int) {};
        std::function<void(qsizetype row, FlagState state)> flagChannel = [](qsizetype, FlagState) {};
        std::function<void()> submitChannel = [] {};
        std::function<void(qsizetype row)> correctChannel = [](qsizetype) {};
        std::function<void(qsizetype row)> viewUpdates = [](qsizetype) {};
        std::function<void()> checkForUpdates = [] {};
        std::function<void()> exportPlaylist = [] {};
        std::function<void()> importPlaylist = [] {};
        // A player key pressed in the channel list or the pane; false when
        // nothing plays that it could act on, and the key goes on as usual.
        std::function<bool(PlayerKey key)> playerKey = [](PlayerKey) { return false; };
        // Opens a web page or mail link with the desktop's handler.
        UrlOpener openUrl;
    };

    CommandDispatcher(AppCore& core, MainWindow& window, const IconStrip& icons);

    Hooks& hooks() { return m_hooks; }
    void dispatchCommand(CommandId command);
    // The selected row of the channel list, or -1.
    qsizetype selectedRow() const;
    // The channel menu, or the favourites menu in the favourites view, at the mouse pointer.
    void showPopup();
    // The same menu below the selected row, for the keyboard.
    void showPopupAtSelectedRow();
    // Channel up and down: plays the shown row after (step 1) or before
    // (step -1) the selected one and selects it. The list wraps around at
    // both ends; without a selected row down starts at the first row and up
    // at the last.
    void stepChannel(int step);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* popupMenu() const;
    bool takesPlayerKey(QWidget* receiver, const QKeyEvent& event) const;
    void search();
    void findNext();
    void showMatch(qsizetype row);
    void selectRow(qsizetype row);
    bool isChannelStepKey(QWidget* receiver, const QKeyEvent& event) const;
    void toggleFavorite();
    void visitHomepage();
    void setAlwaysOnTop(bool on);
    void openMakerPage(QByteArrayView path);
    void watchSelected();

    AppCore& m_core;
    MainWindow& m_window;
    const IconStrip& m_icons;
    ChannelSearch m_search;
    Hooks m_hooks;
    // Since the last key that went to the list's search by typing.
    QElapsedTimer m_listTyping;
};
