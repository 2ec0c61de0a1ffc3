// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CommandId.h"
#include "PlayerControlBar.h"
#include "catalogue/Channel.h"
#include "catalogue/ChannelSearch.h"

#include <QElapsedTimer>
#include <QObject>

class AppCore;
class IconStrip;
class MainWindow;
class QKeyEvent;
class QMenu;
class QUrl;

// Every command of the program reaches its handler here: the menu entries
// by their command numbers, the keys of the channel list, the buttons of the
// channel panel. The window's own commands (search, favourites, the small
// dialogs) are carried out here; those of the archive client, playback, the
// playlists and the updater leave as the signals below, which the program's
// flow connects to them.
class CommandDispatcher : public QObject
{
    Q_OBJECT

public:
    CommandDispatcher(AppCore& core, MainWindow& window, const IconStrip& icons);

    // What the player keys (Space, M, + and -) work; until one is set, and
    // while it has nothing to act on, the keys stay the list's.
    void setPlayerKeyTarget(PlayerKeyTarget* target) { m_playerKeys = target; }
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
    // The first row shown of the channel that plays (or played last), or -1.
    qsizetype watchedRow() const;

Q_SIGNALS:
    void updateChannelListRequested();
    // The adult-content option changed: the list is downloaded and loaded
    // again, whatever the time since the last download.
    void adultContentChanged();
    void watchRowRequested(qsizetype row);
    void rateRequested(qsizetype row, int rating);
    void flagRequested(qsizetype row, FlagState state);
    // The Submit button under the channel list.
    void submitRequested();
    // "Update channel": the form that corrects the channel of the row.
    void correctionRequested(qsizetype row);
    // "View updates": the corrections other users sent for the row's channel.
    void correctionsRequested(qsizetype row);
    void guideRequested(qsizetype row);
    void updateCheckRequested();
    void playlistExportRequested();
    void playlistImportRequested();
    // A web page or mail link, for the desktop's handler.
    void urlOpenRequested(const QUrl& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* popupMenu() const;
    bool takesPlayerKey(QWidget* receiver, const QKeyEvent& event) const;
    // Whether Enter in the receiver plays the selected channel; if not, it
    // presses the receiver when that is a button of the main window.
    bool playsOnEnter(const QWidget* receiver) const;
    bool pressOnEnter(QWidget* receiver) const;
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
    void openUrl(const QUrl& url) { Q_EMIT urlOpenRequested(url); }

    AppCore& m_core;
    MainWindow& m_window;
    const IconStrip& m_icons;
    ChannelSearch m_search;
    PlayerKeyTarget* m_playerKeys = nullptr;
    // Since the last key that went to the list's search by typing.
    QElapsedTimer m_listTyping;
};
