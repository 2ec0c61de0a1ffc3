// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindow.h"

#include "ChannelTableModel.h"
#include "ChannelHeader.h"
#include "ChannelTreeView.h"
#include "ListColumns.h"
#include "DisplayText.h"
#include "MainLayout.h"
#include "MainMenus.h"
#include "Mnemonics.h"
#include "PaneSplitter.h"
#include "PlainLabel.h"
#include "app/AppCore.h"
#include "core/ProgramVersion.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTreeView>

#include <algorithm>

namespace {

// The object name is a fixed identifier for lookups and style sheets; the accessible name is what
// a screen reader speaks.
void name(QWidget* widget, const QString& objectName, const QString& accessibleName)
{
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
}
}

MainWindow::MainWindow(AppCore& core, const IconStrip& icons, QWidget* playerPane)
    : m_core(core)
    , m_settings(core.settings())
    , m_icons(icons)
    , m_canvas(new QWidget(this))
    , m_pane(playerPane)
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(programTitle());
    setCentralWidget(m_canvas);
    m_canvas->setObjectName(QStringLiteral("canvas"));
    m_menus = new MainMenus(this, core.texts(), icons);
    connect(m_menus, &MainMenus::commandTriggered, this, &MainWindow::commandTriggered);
    // Made anew each time it opens: the catalogue may have lost or got back
    // a channel since.
    connect(m_menus->recentMenu(), &QMenu::aboutToShow, this, &MainWindow::fillRecentMenu);
    for (QMenu* popup : { m_menus->channelMenu(), m_menus->favoritesMenu() }) {
        connect(popup, &QMenu::aboutToShow, this, [this, popup] { fillOtherStreams(popup); });
    }
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    statusBar()->setSizeGripEnabled(false);
    // A field of its own: temporary messages, such as the tips of menu
    // entries, must not wipe the channel count.
    m_statusText = plainLabel({}, statusBar());
    m_statusText->setObjectName(QStringLiteral("statusText"));
    statusBar()->addWidget(m_statusText, 1);

    const QSize start = fitSavedSizesToScreen();
    const int W = start.width();
    const int H = start.height();
    const int P = m_settings.hideablePanelWidth;
    m_pane->setParent(m_canvas);
    m_pane->setGeometry(browserAtCreation(W, H, P));
    buildPanel();
    m_panel->setGeometry(panelAtCreation(W, H, P));
    layoutPanelContents();
    if (isHideable())
        createToggleButton(hideableGeometry(W, H, P, true).toggle);
    else
        createSplitter(W, H);
    resize(W, H);

    ChannelList& list = core.channelList();
    connect(&list, &ChannelList::statusTextChanged, this,
        [this](const QByteArray& text) { setStatusText(displayText(text)); });
    connect(&list, &ChannelList::selectorReset, this, &MainWindow::refillSelector);
    refillSelector();
}

MainWindow::~MainWindow() = default;

QString MainWindow::programTitle()
{
    return QStringLiteral("Tavrin's Telvoran v" TELVORAN_VERSION);
}

// An empty name brings back the plain title. Otherwise the name "News" gives "News - " followed by
// the program title.
void MainWindow::showPlayingChannel(const QByteArray& name)
{
    setWindowTitle(
        name.isEmpty() ? programTitle() : displayLine(name) + QStringLiteral(" - ") + programTitle());
}

QSize MainWindow::fitSavedSizesToScreen()
{
    // Before the window shows, its screen is the one it will open on.
    const QScreen* screen = this->screen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize();
    const int widest = available.isValid() ? available.width() : QWIDGETSIZE_MAX;
    const QSize start = startSize(QSize(m_settings.Width, m_settings.Height), available);
    // A window that starts maximised never reports its normal size before
    // the exit saves it.
    m_settings.restoredWidth = start.width();
    m_settings.restoredHeight = start.height();
    m_earlierNormalSize = start;
    m_settings.ResizeableWidth = std::clamp(m_settings.ResizeableWidth, 0, widest);
    for (qint32& columnWidth : m_settings.ColumnWidths)
        columnWidth = std::clamp(columnWidth, 0, widest);
    // The other columns may be dragged shut; the channel's name is what the
    // list is for, and a Channel column of no width has no edge to grab.
    if (m_settings.ColumnWidths[0] < MinimumChannelColumnWidth)
        m_settings.ColumnWidths[0] = Settings().ColumnWidths[0];
    return start;
}

bool MainWindow::isHideable() const
{
    // Any mode other than the splitter is laid out as the hideable panel.
    return m_settings.GUIMode != ResizeableMode;
}

void MainWindow::buildPanel()
{
    m_panel = new QWidget(m_canvas);
    name(m_panel, QStringLiteral("channelPanel"), QStringLiteral("Channel panel"));
    m_selector = new QComboBox(m_panel);
    name(m_selector, QStringLiteral("countrySelector"), QStringLiteral("Country"));
    m_selector->setMaxVisibleItems(20);
    connect(m_selector, &QComboBox::activated, this,
        [this](int index) { m_core.channelList().chooseEntry(index); });
    buildFilterField();
    buildChannelView();
    m_submitButton = new QPushButton(displayText(m_core.texts()[TextId::Submit]), m_panel);
    name(m_submitButton, QStringLiteral("submitButton"), m_submitButton->text());
    m_filterButton = new QPushButton(displayText(m_core.texts()[TextId::Filter]), m_panel);
    name(m_filterButton, QStringLiteral("filterButton"), m_filterButton->text());
    connect(m_submitButton, &QPushButton::clicked, this, &MainWindow::submitPressed);
    connect(m_filterButton, &QPushButton::clicked, this, &MainWindow::filterPressed);
    // The column titles are the panel's last stop for Tab: from the rows Tab
    // still goes on to Submit, and back to the filter field.
    setTabOrder(m_filterButton, m_channelView->header());
}

void MainWindow::buildFilterField()
{
    m_filterField = new QLineEdit(m_panel);
    const QString text = displayText(m_core.texts()[TextId::FilterChannels]);
    name(m_filterField, QStringLiteral("channelFilter"), text);
    const QString shortcut = QKeySequence(QKeySequence::Find).toString(QKeySequence::NativeText);
    // Where the Find key is Ctrl+F, the hint reads as the text followed by " (Ctrl+F)"; where the
    // platform has no such key, it is the text alone.
    m_filterField->setPlaceholderText(
        shortcut.isEmpty() ? text : text + QStringLiteral(" (") + shortcut + u')');
    m_filterField->setClearButtonEnabled(true);
    // Key presses pass through eventFilter before the field sees them.
    m_filterField->installEventFilter(this);
    // Every keystroke filters at once: the rows follow the text as it is typed.
    connect(m_filterField, &QLineEdit::textChanged, this, [this](const QString& typed) {
        // m_channelView is still null when this is connected, as buildPanel makes the list after
        // the field. The lambda reads it only once text changes.
        m_core.channelList().setFilterText(typedText(typed));
        // Filtering can move the current row out of sight, so it is scrolled back into view. With
        // no current row there is nothing to follow.
        if (const QModelIndex current = m_channelView->currentIndex(); current.isValid())
            m_channelView->scrollTo(current);
    });
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, &MainWindow::focusFilterField);
}

// In splitter mode m_toggle is null, so only the focus moves.
void MainWindow::focusFilterField()
{
    if (!m_panel->isVisible() && m_toggle)
        togglePanel(); // the hidden panel shows, or the keys would go nowhere
    m_filterField->setFocus(Qt::ShortcutFocusReason);
    // With the old filter text selected, the next key typed replaces it.
    m_filterField->selectAll();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (watched == m_filterField)
            return filterFieldKey(key);
        if (watched == m_channelView && selectsFirstRow(key))
            return true;
        // "/" starts filtering from the list, where it would only search by typing.
        if (watched == m_channelView && key.text() == QLatin1String("/")) {
            focusFilterField();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::selectsFirstRow(const QKeyEvent& event)
{
    // The list keeps a current row it does not show (the first, once it has
    // had the keyboard); while no row is selected, the first arrow selects
    // that one rather than the row after it.
    if ((event.key() != Qt::Key_Down && event.key() != Qt::Key_Up) || event.modifiers() != Qt::NoModifier)
        return false;
    return selectCurrentRow();
}

bool MainWindow::selectCurrentRow()
{
    if (m_channelView->selectionModel()->hasSelection() || m_channelView->model()->rowCount() == 0)
        return false;
    const QModelIndex current = m_channelView->currentIndex();
    m_channelView->setCurrentIndex(current.isValid() ? current : m_channelView->model()->index(0, 0));
    return true;
}

bool MainWindow::filterFieldKey(const QKeyEvent& event)
{
    switch (event.key()) {
    case Qt::Key_Escape:
        // The first Escape clears the text, the next one goes back to the list.
        if (!m_filterField->text().isEmpty())
            m_filterField->clear();
        else
            m_channelView->setFocus(Qt::OtherFocusReason);
        return true;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (event.modifiers() != Qt::NoModifier)
            return false;
        // The arrows carry on in the rows, from the selected one or the
        // first, which they select: Enter then plays the row they reached.
        m_channelView->setFocus(Qt::OtherFocusReason);
        selectCurrentRow();
        return true;
    default:
        return false;
    }
}

void MainWindow::buildChannelView()
{
    m_channelView = new ChannelTreeView(m_panel);
    name(m_channelView, QStringLiteral("channelList"), QStringLiteral("Channels"));
    m_channelView->installEventFilter(this);
    m_channelView->setHeader(new ChannelHeader(m_channelView));
    // When the selected row goes (a corrected channel shown anew, a
    // favourite removed), no row is selected, as the list had it: Qt would
    // select the row below, which Enter or a vote would then take for the
    // one the user chose. Connected ahead of the model, so that the view
    // has no current row by the time it hears of the removal.
    connect(&m_core.channelList(), &ChannelList::rowAboutToBeRemoved, this, [this](int row) {
        if (m_channelView->currentIndex().row() == row)
            m_channelView->selectionModel()->clear();
    });
    m_model = new ChannelTableModel(m_core.channelList(), m_core.texts(), m_icons, this);
    m_channelView->setModel(m_model);
    m_channelView->setRootIsDecorated(false);
    m_channelView->setItemsExpandable(false);
    m_channelView->setUniformRowHeights(true);
    m_channelView->setAllColumnsShowFocus(true);
    m_channelView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_channelView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_channelView->setIconSize(QSize(16, 16));
    m_channelView->setFrameShadow(QFrame::Sunken);
    QHeaderView* header = m_channelView->header();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    for (int column = 0; column < ChannelList::FirstOptionalColumn; ++column)
        header->resizeSection(column, m_settings.ColumnWidths[size_t(column)]);
    m_columns = new ListColumns(header, m_core.channelList(), m_settings);
    connect(header, &QHeaderView::sectionClicked, this,
        [this](int column) { m_core.channelList().sortByColumn(column); });
    // The view would lay out its new rows on a timer, after the window's
    // next paint: that paint would show the new status text over the old
    // rows and another one the rows. Laid out at once, both show together.
    const auto layOutNow = [this] {
        if (m_channelView->isVisible())
            m_channelView->doItemsLayout();
    };
    connect(m_model, &QAbstractItemModel::modelReset, this, layOutNow);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, layOutNow);
}

void MainWindow::setLogos(ChannelLogos* logos)
{
    m_model->setLogos(logos);
}

void MainWindow::createSplitter(int W, int H)
{
    m_splitter = new PaneSplitter(m_canvas);
    name(m_splitter, QStringLiteral("splitter"), QStringLiteral("Splitter"));
    m_splitter->setGeometry(splitterGeometry(W, H));
    m_splitter->setPanes(m_pane, m_panel);
    m_splitter->setPosition(
        restoredSplitterPosition(m_settings.ResizeableWidth, m_splitter->width(), PaneSplitter::BarWidth));
    connect(m_splitter, &PaneSplitter::panesResized, this, [this] {
        layoutPanelContents();
        m_settings.ResizeableWidth = m_splitter->position();
    });
    m_splitterMaximized = isMaximized();
    connect(m_splitter, &PaneSplitter::dragged, this, [this] {
        panelWidthOfState(m_splitterMaximized) = m_splitter->rightWidth();
        m_panelWidthPending = false;
    });
    m_splitter->show();
    layoutPanelContents();
}

void MainWindow::createToggleButton(const QRect& geometry)
{
    m_toggle = new QPushButton(QStringLiteral("<"), m_canvas);
    name(m_toggle, QStringLiteral("toggleButton"), QStringLiteral("Show or hide the channel list"));
    m_toggle->setGeometry(geometry);
    m_toggle->show();
    connect(m_toggle, &QPushButton::clicked, this, &MainWindow::togglePanel);
}

// Works from the panel's current size alone, so it has to run again after each change of that
// size.
void MainWindow::layoutPanelContents()
{
    const PanelGeometry geometry = panelGeometry(m_panel->width(), m_panel->height());
    m_selector->setGeometry(geometry.selector);
    m_filterField->setGeometry(geometry.filterField);
    m_channelView->setGeometry(geometry.channelList);
    m_submitButton->setGeometry(geometry.submitButton);
    m_filterButton->setGeometry(geometry.filterButton);
}

void MainWindow::layoutHideable()
{
    const HideableGeometry geometry
        = hideableGeometry(width(), height(), m_settings.hideablePanelWidth, m_panelVisible);
    m_panel->setGeometry(geometry.panel.x(), geometry.panel.y(), m_panel->width(), geometry.panel.height());
    m_pane->setGeometry(geometry.browser);
    m_toggle->setGeometry(geometry.toggle);
    layoutPanelContents();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    const QSize recorded(m_settings.restoredWidth, m_settings.restoredHeight);
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        && size() != recorded) {
        m_earlierNormalSize = recorded;
        m_settings.restoredWidth = width();
        m_settings.restoredHeight = height();
    }
    if (m_toggle)
        layoutHideable();
    else if (m_splitter)
        m_splitter->setGeometry(splitterGeometry(width(), height()));
    // The list's width of the new state, which the window was too narrow for
    // when the state came ahead of its size.
    if (m_splitter && m_panelWidthPending) {
        const qint32 kept = panelWidthOfState(m_splitterMaximized);
        m_splitter->setRightWidth(kept);
        m_panelWidthPending = m_splitter->rightWidth() != kept;
    }
    // The state may change without a word of it, with a new size.
    if (!isMinimized())
        keepPanelWidthOfState();
    fitStatusBar();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (isMaximized() || isFullScreen()))
        forgetMaximisingSize();
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        keepPanelWidthOfState();
}

qint32& MainWindow::panelWidthOfState(bool maximized)
{
    return maximized ? m_settings.MaximizedPanelWidth : m_settings.NormalPanelWidth;
}

void MainWindow::keepPanelWidthOfState()
{
    // The normal and the maximised window each keep the list as wide as the
    // user last made it there. The splitter keeps its right pane's width
    // through the resize that comes with the new state, whether the window
    // manager sends that before the state or after it.
    if (!m_splitter || isMaximized() == m_splitterMaximized)
        return;
    // A drag records the width of its state; a state without one takes the
    // width it had. (A width taken now might already be squeezed into the
    // smaller normal window.)
    if (panelWidthOfState(m_splitterMaximized) <= 0)
        panelWidthOfState(m_splitterMaximized) = m_splitter->rightWidth();
    m_splitterMaximized = isMaximized();
    if (const qint32 kept = panelWidthOfState(m_splitterMaximized); kept > 0) {
        m_splitter->setRightWidth(kept);
        m_panelWidthPending = m_splitter->rightWidth() != kept;
    } else
        panelWidthOfState(m_splitterMaximized) = m_splitter->rightWidth();
}

void MainWindow::forgetMaximisingSize()
{
    // A window manager may give the window its maximised size before it
    // says that it maximised it: a size that fills the screen, recorded just
    // before, is that one, not the normal size the next start opens with.
    const QScreen* screen = this->screen();
    const QSize frame = frameGeometry().size();
    // Expanding changes nothing only when the frame is at least as large as the free area both
    // ways. With 1920 x 1040 free, a 1920 x 1040 frame passes and a 1000 x 1040 frame does not.
    const bool fillsScreen = screen && frame == frame.expandedTo(screen->availableGeometry().size());
    // If the recorded size is not the current one, resizeEvent did not take in the maximised size
    // and there is nothing to undo.
    if (fillsScreen && QSize(m_settings.restoredWidth, m_settings.restoredHeight) == size()) {
        m_settings.restoredWidth = m_earlierNormalSize.width();
        m_settings.restoredHeight = m_earlierNormalSize.height();
    }
}

void MainWindow::fitStatusBar()
{
    // The formulas leave 45 pixels below the panel for the menu bar and the
    // status bar together; keep the status bar within what is left.
    const int available = 45 - menuBar()->height();
    statusBar()->setFixedHeight(std::clamp(available, 16, statusBar()->sizeHint().height()));
}

// Uses m_toggle unchecked, so it may be called only in the hideable mode.
void MainWindow::togglePanel()
{
    const int P = m_settings.hideablePanelWidth;
    const bool hiding = m_panelVisible;
    m_panel->setVisible(!hiding);
    m_toggle->setText(hiding ? QStringLiteral(">") : QStringLiteral("<"));
    // Set before the layout or resize below, since layoutHideable reads it to place the widgets.
    m_panelVisible = !hiding;
    // A window that fills the screen keeps its size, so the space is shared out anew inside it.
    // Otherwise the window gives up or regains the panel's width plus 5: with P at 300, 1000
    // becomes 695 and later 1000 again, and resizeEvent does the layout.
    if (isMaximized() || isFullScreen())
        layoutHideable();
    else
        resize(hiding ? width() - P - 5 : width() + P + 5, height());
}

void MainWindow::switchPanelMode()
{
    if (isHideable()) {
        m_panel->show();
        delete m_toggle;
        m_toggle = nullptr;
        m_settings.GUIMode = ResizeableMode;
        createSplitter(width(), height());
    } else {
        createToggleButton(QRect(278, 5, 15, 290));
        m_splitter->releasePanes(m_canvas);
        m_panel->setVisible(m_panelVisible);
        delete m_splitter;
        m_splitter = nullptr;
        m_pane->move(5, 5);
        m_panel->resize(m_settings.hideablePanelWidth, m_panel->height());
        m_settings.GUIMode = HideableMode;
    }
}

void MainWindow::refillSelector()
{
    // Clearing and adding move the current index through passing values; the blocker keeps those
    // changes from being reported.
    const QSignalBlocker blocker(m_selector);
    m_selector->clear();
    for (const QByteArray& entry : m_core.channelList().selectorEntries())
        m_selector->addItem(displayLine(entry));
    // Comes after the filling, since the first item added to an empty combo box makes itself
    // current.
    m_selector->setCurrentIndex(m_core.channelList().selectedEntry());
}

void MainWindow::fillRecentMenu()
{
    QMenu* menu = m_menus->recentMenu();
    // Deletes the actions this menu owns, and their connections with them.
    menu->clear();
    const QList<RecentChannel>& recent = m_core.recentChannels().entries();
    if (recent.isEmpty()) {
        menu->addAction(displayText(m_core.texts()[TextId::NoRecentChannels]))->setEnabled(false);
        return;
    }
    QStringList labels;
    for (qsizetype entry = 0; entry < recent.size(); ++entry) {
        const RecentChannel& channel = recent[entry];
        // A channel without a name is listed by its stream address. Numbers start at 1, so the
        // first entry reads like "1 News".
        const QString name = displayLine(channel.name.isEmpty() ? channel.streamUrl : channel.name);
        labels.append(QString::number(entry + 1) + QLatin1Char(' ') + name);
    }
    labels = withMnemonics(labels);
    // Runs parallel to the recent list; a negative index marks a channel the catalogue does not
    // have.
    const QList<qsizetype> found = RecentChannels::locate(m_core.catalogue(), recent);
    for (qsizetype entry = 0; entry < recent.size(); ++entry) {
        QAction* action = menu->addAction(labels[entry]);
        action->setObjectName(QStringLiteral("recentChannel%1").arg(entry));
        // A channel that left the catalogue stays listed, greyed, until it comes back.
        action->setEnabled(found[entry] >= 0);
        // A copy for the lambda, as the recent list may change before the entry is chosen.
        const RecentChannel channel = recent[entry];
        connect(action, &QAction::triggered, this, [this, channel] {
            // Found again: a download may have changed the catalogue while the menu was open.
            const qsizetype index = RecentChannels::locate(m_core.catalogue(), { channel }).first();
            if (index >= 0)
                Q_EMIT recentChannelChosen(index);
        });
    }
}

void MainWindow::fillOtherStreams(QMenu* popup)
{
    // The entry stands after the first group of the channel menu, and only
    // for a channel that has other streams.
    QMenu* menu = MainMenus::otherStreamsMenu(popup);
    popup->removeAction(menu->menuAction());
    menu->clear();
    const QModelIndexList selected = m_channelView->selectionModel()->selectedRows();
    const ChannelList& list = m_core.channelList();
    const qsizetype index = selected.isEmpty() ? -1 : list.catalogueIndex(selected.first().row());
    std::vector<qsizetype> streams;
    if (index >= 0)
        streams = m_core.details().alternatives(m_core.catalogue(), index);
    if (streams.empty())
        return;
    const QList<QAction*> entries = popup->actions();
    const auto separator = std::find_if(
        entries.begin(), entries.end(), [](const QAction* entry) { return entry->isSeparator(); });
    popup->insertAction(separator == entries.end() ? nullptr : *separator, menu->menuAction());
    streams.insert(streams.begin(), index);
    QStringList labels;
    for (const qsizetype stream : streams) {
        const Channel& channel = m_core.catalogue().channel(stream);
        QString label = displayLine(channel.name.isEmpty() ? channel.streamUrl : channel.name);
        const QByteArrayView quality
            = m_core.details().detail(m_core.catalogue(), stream, ChannelDetails::Quality);
        if (!quality.isEmpty())
            label += QStringLiteral(" (") + displayLine(quality) + QLatin1Char(')');
        labels.append(QString::number(labels.size() + 1) + QLatin1Char(' ') + label);
    }
    labels = withMnemonics(labels);
    for (size_t i = 0; i < streams.size(); ++i) {
        QAction* action = menu->addAction(labels[qsizetype(i)]);
        action->setObjectName(QStringLiteral("otherStream%1").arg(i));
        action->setCheckable(true);
        action->setChecked(list.isWatched(streams[i]));
        const RecentChannel channel = RecentChannel::of(m_core.catalogue().channel(streams[i]));
        connect(action, &QAction::triggered, this, [this, channel] {
            // Found again: a download may have changed the catalogue while the menu was open.
            const qsizetype found = RecentChannels::locate(m_core.catalogue(), { channel }).first();
            if (found >= 0)
                Q_EMIT otherStreamChosen(found);
        });
    }
}

void MainWindow::showAtStart()
{
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        QRect frame(QPoint(), size().boundedTo(available.size()));
        frame.moveCenter(available.center());
        move(frame.topLeft());
    }
    if (m_settings.Maximized != 0)
        showMaximized();
    else
        show();
    focusChannelList();
}

void MainWindow::focusChannelList()
{
    // A hidden panel leaves the keyboard where it is: the list cannot take it.
    if (m_channelView->isVisibleTo(this))
        m_channelView->setFocus(Qt::OtherFocusReason);
}

WindowSnapshot MainWindow::snapshot() const
{
    WindowSnapshot window;
    window.state = isMaximized() ? WindowState::Maximized
        : isMinimized()          ? WindowState::Minimized
                                 : WindowState::Normal;
    window.innerSize = innerSize();
    for (int column = 0; column < ChannelList::FirstOptionalColumn; ++column)
        window.columnWidths[size_t(column)] = m_channelView->header()->sectionSize(column);
    window.optionalColumnWidths = m_columns->widths();
    return window;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Only a close the window system delivers from the user reaches here; a
    // page in the browser pane cannot close the window.
    if (!m_shutDown) {
        // Set before the signal and the shutdown, so a second close arriving meanwhile does not
        // run them again. The closed signal is still sent for each close event.
        m_shutDown = true;
        Q_EMIT closing();
        m_core.shutDown(snapshot());
    }
    event->accept();
    Q_EMIT closed();
}

QString MainWindow::statusText() const
{
    return m_statusText->text();
}

void MainWindow::setStatusText(const QString& text)
{
    m_statusText->setText(text);
}
