// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CommandId.h"
#include "core/Settings.h"

#include <QMainWindow>

class AppCore;
class ChannelLogos;
class ChannelTableModel;
class IconStrip;
class ListColumns;
class MainMenus;
class PaneSplitter;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

// The program's one permanent window: the player pane on the left, the
// channel panel (country selector, channel list, Submit and Filter) on the
// right, either beside a splitter or with a toggle button that hides it.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int ResizeableMode = 0;
    static constexpr int HideableMode = 1;
    // Narrower than this, the Channel column starts at its default width.
    static constexpr int MinimumChannelColumnWidth = 20;

    // The player pane is handed in so that tests can use a plain widget.
    MainWindow(AppCore& core, const IconStrip& icons, QWidget* playerPane);
    ~MainWindow() override;

    // The window's title while no channel plays.
    static QString programTitle();
    // Names the channel that plays in the title, before the program's name
    // as desktops order it.
    void showPlayingChannel(const QByteArray& name);

    // Opens the window at its saved size, centred, maximised when it was.
    void showAtStart();

    // W x H: the inner size with the menu bar counted in.
    QSize innerSize() const { return size(); }
    WindowSnapshot snapshot() const;

    void switchPanelMode();
    void togglePanel();

    QWidget* playerPane() const { return m_pane; }
    QWidget* channelPanel() const { return m_panel; }
    QComboBox* countrySelector() const { return m_selector; }
    QTreeView* channelView() const { return m_channelView; }
    // Where the list's logo column gets its pictures.
    void setLogos(ChannelLogos* logos);
    ChannelTableModel* channelModel() const { return m_model; }
    QLineEdit* filterField() const { return m_filterField; }
    // Ctrl+F and "/" in the list: the keyboard goes to the filter field.
    void focusFilterField();
    // At start and after full screen the keyboard is in the channel list,
    // where the arrows pick a channel and Enter plays it.
    void focusChannelList();
    QPushButton* toggleButton() const { return m_toggle; }
    PaneSplitter* splitter() const { return m_splitter; }
    MainMenus* menus() const { return m_menus; }
    ListColumns* columns() const { return m_columns; }
    // The status bar's one text field.
    QString statusText() const;
    void setStatusText(const QString& text);
    // The area below the menu bar, in which the layout formulas place the controls.
    QWidget* canvas() const { return m_canvas; }

Q_SIGNALS:
    void commandTriggered(CommandId command);
    // The buttons under the channel list.
    void submitPressed();
    void filterPressed();
    // An entry of the Recent menu was chosen: the channel at this index of
    // the catalogue is to play.
    void recentChannelChosen(qsizetype catalogueIndex);
    // Another stream of the selected channel, from its menu.
    void otherStreamChosen(qsizetype catalogueIndex);
    // The user closed the window; the shutdown writes come next.
    void closing();
    // The window closed and the user's files are written: the program ends.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Keeps the saved sizes within the screen; gives the window's start size.
    QSize fitSavedSizesToScreen();
    void forgetMaximisingSize();
    qint32& panelWidthOfState(bool maximized);
    void keepPanelWidthOfState();
    void buildPanel();
    void buildChannelView();
    void buildFilterField();
    bool filterFieldKey(const QKeyEvent& event);
    bool selectsFirstRow(const QKeyEvent& event);
    // Selects the list's current row, or its first, while none is selected.
    bool selectCurrentRow();
    void createSplitter(int W, int H);
    void createToggleButton(const QRect& geometry);
    void layoutPanelContents();
    void layoutHideable();
    void fitStatusBar();
    void refillSelector();
    void fillRecentMenu();
    void fillOtherStreams(QMenu* popup);
    bool isHideable() const;

    AppCore& m_core;
    Settings& m_settings;
    const IconStrip& m_icons;
    QWidget* m_canvas = nullptr;
    QWidget* m_pane = nullptr;
    QWidget* m_panel = nullptr;
    QComboBox* m_selector = nullptr;
    QLineEdit* m_filterField = nullptr;
    QTreeView* m_channelView = nullptr;
    QPushButton* m_submitButton = nullptr;
    QPushButton* m_filterButton = nullptr;
    QPushButton* m_toggle = nullptr;
    QLabel* m_statusText = nullptr;
    PaneSplitter* m_splitter = nullptr;
    ChannelTableModel* m_model = nullptr;
    MainMenus* m_menus = nullptr;
    ListColumns* m_columns = nullptr;
    // The normal size before the last one recorded, for when that one
    // turns out to be the maximised window's.
    QSize m_earlierNormalSize;
    bool m_panelVisible = true;
    // The window state whose panel width the splitter shows.
    bool m_splitterMaximized = false;
    // The width kept for the window's state did not fit yet; the next
    // resize gives it.
    bool m_panelWidthPending = false;
    bool m_shutDown = false;
};
