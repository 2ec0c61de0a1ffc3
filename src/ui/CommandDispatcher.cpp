// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandDispatcher.h"

#include "AboutDialog.h"
#include "AdultContentWindow.h"
#include "DisplayText.h"
#include "FilterDialog.h"
#include "MainMenus.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "SettingsDialog.h"
#include "ToolDialog.h"
#include "app/AppCore.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTreeView>
#include <QUrl>

namespace {

// Space pauses and resumes, M mutes, + and - set the volume; with Shift (as
// some keyboards need for +) or from the number pad, but never with Ctrl,
// Alt or Meta, which belong to shortcuts.
std::optional<PlayerKey> playerKeyOf(const QKeyEvent& event)
{
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    switch (event.key()) {
    case Qt::Key_Space:
        if (event.modifiers() & Qt::ShiftModifier)
            return std::nullopt;
        return PlayerKey::PauseResume;
    case Qt::Key_M:
        return PlayerKey::Mute;
    case Qt::Key_Plus:
        return PlayerKey::VolumeUp;
    case Qt::Key_Minus:
        return PlayerKey::VolumeDown;
    default:
        return std::nullopt;
    }
}

bool isPopupKey(const QKeyEvent& event)
{
    return event.key() == Qt::Key_Menu
        || (event.key() == Qt::Key_F10 && event.modifiers() == Qt::ShiftModifier);
}
}

CommandDispatcher::CommandDispatcher(AppCore& core, MainWindow& window, const IconStrip& icons)
    : QObject(&window)
    , m_core(core)
    , m_window(window)
    , m_icons(icons)
{
    connect(&window, &MainWindow::commandTriggered, this, &CommandDispatcher::dispatchCommand);

    const std::pair<Qt::Key, CommandId> shortcuts[] = { { Qt::Key_F1, CommandId::OnlineHelp },
        { Qt::Key_F2, CommandId::Search }, { Qt::Key_F3, CommandId::FindNext } };
    for (const auto& [key, command] : shortcuts) {
        auto* shortcut = new QShortcut(QKeySequence(key), &window);
        shortcut->setContext(Qt::WindowShortcut);
        connect(
            shortcut, &QShortcut::activated, this, [this, command = command] { dispatchCommand(command); });
    }

    // The programme guide of the selected channel.
    auto* guideKey = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_G), &window);
    guideKey->setContext(Qt::WindowShortcut);
    connect(guideKey, &QShortcut::activated, this, [this] { dispatchCommand(CommandId::ProgrammeGuide); });

    QTreeView* view = window.channelView();
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this] {
        if (selectedRow() >= 0)
            showPopup();
    });
    connect(view, &QAbstractItemView::doubleClicked, this, [this] { watchSelected(); });
    connect(&window, &MainWindow::submitPressed, this, &CommandDispatcher::submitRequested);
    connect(&window, &MainWindow::filterPressed, this,
        [this] { (new FilterDialog(m_core, &m_window, m_icons))->open(); });
    qApp->installEventFilter(this);
}

// Reads the selection and not the current index, which can point at a row while nothing is
// selected.
qsizetype CommandDispatcher::selectedRow() const
{
    const QModelIndexList selected = m_window.channelView()->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void CommandDispatcher::dispatchCommand(CommandId command)
{
    const qsizetype row = selectedRow();
    if (isRateCommand(command)) {
        if (row >= 0)
            Q_EMIT rateRequested(row, ratingOf(command));
        return;
    }
    if (isFlagCommand(command)) {
        if (row >= 0)
            Q_EMIT flagRequested(row, CounterFlagStates[size_t(counterOf(command))]);
        return;
    }
    switch (command) {
    case CommandId::UpdateChannelList:
        Q_EMIT updateChannelListRequested();
        break;
    case CommandId::Exit:
        m_window.close();
        break;
    case CommandId::Search:
        search();
        break;
    case CommandId::FindNext:
        findNext();
        break;
    case CommandId::EnableAdultContent:
        (new AdultContentWindow(m_core, &m_window, [this] { Q_EMIT adultContentChanged(); }))->open();
        break;
    case CommandId::AlwaysOnTop:
        setAlwaysOnTop(m_window.menus()->action(CommandId::AlwaysOnTop)->isChecked());
        break;
    case CommandId::OpenSettings:
        (new SettingsDialog(m_core, m_window, [this](const QUrl& url) { openUrl(url); }))->open();
        break;
    case CommandId::OnlineHelp:
        openMakerPage("/telvoran_help.html");
        break;
    case CommandId::CheckForUpdates:
        Q_EMIT updateCheckRequested();
        break;
    case CommandId::About:
        (new AboutDialog(m_core.texts(), m_core.addresses(), &m_window, [this](const QUrl& url) {
            openUrl(url);
        }))->open();
        break;
    case CommandId::Watch:
        watchSelected();
        break;
    case CommandId::Favorite:
        toggleFavorite();
        break;
    case CommandId::VisitHomepage:
        visitHomepage();
        break;
    case CommandId::UpdateChannel:
        if (row >= 0)
            Q_EMIT correctionRequested(row);
        break;
    case CommandId::ViewUpdates:
        if (row >= 0)
            Q_EMIT correctionsRequested(row);
        break;
    case CommandId::ProgrammeGuide:
        if (row >= 0)
            Q_EMIT guideRequested(row);
        break;
    case CommandId::ExportPlaylist:
        Q_EMIT playlistExportRequested();
        break;
    case CommandId::ImportPlaylist:
        Q_EMIT playlistImportRequested();
        break;
    default:
        break;
    }
}

void CommandDispatcher::watchSelected()
{
    const qsizetype row = selectedRow();
    if (row >= 0)
        Q_EMIT watchRowRequested(row);
}

// The test on LastCountry is the one toggleFavorite() makes, so the menu shown and what its
// favourite entry does stay in step.
QMenu* CommandDispatcher::popupMenu() const
{
    const bool favorites = m_core.settings().LastCountry == ChannelList::FavoritesEntry;
    return favorites ? m_window.menus()->favoritesMenu() : m_window.menus()->channelMenu();
}

void CommandDispatcher::showPopup()
{
    // The shift puts the pointer one pixel inside the menu's corner: with the pointer at 300, 200
    // the menu starts at 299, 199.
    popupMenu()->popup(QCursor::pos() - QPoint(1, 1));
}

void CommandDispatcher::showPopupAtSelectedRow()
{
    const qsizetype row = selectedRow();
    if (row < 0)
        return;
    QTreeView* view = m_window.channelView();
    const QModelIndex index = view->model()->index(int(row), 0);
    // Scrolling comes first because visualRect() answers for the current scroll position; for a
    // row out of view the menu would open away from the list.
    view->scrollTo(index);
    const QRect cell = view->visualRect(index);
    // QRect's bottom edge is the last pixel inside the cell, so one more is added. A cell at y 40
    // with a height of 20 ends at 59 and the menu starts at 60.
    popupMenu()->popup(view->viewport()->mapToGlobal(cell.bottomLeft() + QPoint(0, 1)));
}

bool CommandDispatcher::takesPlayerKey(QWidget* receiver, const QKeyEvent& event) const
{
    if (QApplication::activePopupWidget())
        return false;
    // In the list, a key that follows a typed one within the typing pause
    // goes on searching ("Al J", "BBC M").
    if (receiver == m_window.channelView())
        return !m_listTyping.isValid() || m_listTyping.elapsed() > QApplication::keyboardInputInterval();
    // The pane's full-screen window is a window of its own below the pane.
    const QWidget* pane = m_window.playerPane();
    const QWidget* inside = receiver;
    while (inside && inside != pane)
        inside = inside->parentWidget();
    if (!inside)
        return false;
    // A field that takes typing keeps every key, a button its Space.
    if (receiver->testAttribute(Qt::WA_InputMethodEnabled))
        return false;
    return !(event.key() == Qt::Key_Space && qobject_cast<QAbstractButton*>(receiver));
}

bool CommandDispatcher::eventFilter(QObject* watched, QEvent* event)
{
    // On X11 the context-menu key also comes as a menu request at the mouse
    // pointer, ahead of the key itself; from the keyboard the menu belongs at
    // the selected row.
    if (event->type() == QEvent::ContextMenu && watched == m_window.channelView()
        && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        if (selectedRow() >= 0)
            showPopupAtSelectedRow();
        return true;
    }
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    const auto& keyEvent = *static_cast<QKeyEvent*>(event);
    auto* receiver = static_cast<QWidget*>(watched);
    if (isChannelStepKey(receiver, keyEvent)) {
        stepChannel(keyEvent.key() == Qt::Key_PageDown ? 1 : -1);
        return true;
    }
    if (const std::optional<PlayerKey> playerKey = playerKeyOf(keyEvent);
        playerKey && m_playerKeys && takesPlayerKey(receiver, keyEvent) && m_playerKeys->pressKey(*playerKey))
        return true;
    if (receiver == m_window.channelView() && !keyEvent.text().isEmpty() && keyEvent.text()[0].isPrint())
        m_listTyping.start();

    // Enter plays the selected channel from the list, its filter field and
    // the pane; anywhere else it belongs to the focused control, which in a
    // dialog means its buttons. The context-menu key (or Shift+F10) opens the channel's menu
    // wherever the focus is in the program; a message box, an input dialog
    // or an open drop-down list keeps its keys.
    const int key = keyEvent.key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!enter && !isPopupKey(keyEvent))
        return false;
    // The list's header has a menu of its own, and sorts on Enter.
    if (receiver == m_window.channelView()->header())
        return false;
    if (QApplication::activePopupWidget() || !m_window.isEnabled())
        return false; // a menu has the keys, or a download holds the main window
    // A drop-down list closes on the Enter that picks its entry before the
    // key itself comes, still addressed to the list.
    if (receiver->window()->windowType() == Qt::Popup)
        return false;
    const QWidget* modal = QApplication::activeModalWidget();
    if (const auto* dialog = qobject_cast<const ToolDialog*>(modal);
        modal && (!dialog || dialog->keepsEnterKey()))
        return false;
    if (enter && !playsOnEnter(receiver))
        return pressOnEnter(receiver);
    // Typed a filter, then Enter: the first row it left, while none is selected.
    if (enter && receiver == m_window.filterField() && selectedRow() < 0
        && m_core.channelList().rowCount() > 0)
        selectRow(0);
    if (selectedRow() < 0)
        return false;
    if (isPopupKey(keyEvent))
        showPopupAtSelectedRow();
    else
        watchSelected();
    return true;
}

bool CommandDispatcher::playsOnEnter(const QWidget* receiver) const
{
    if (receiver == m_window.channelView() || receiver == m_window.filterField())
        return true;
    // In the pane (its full-screen window is a window of its own below it),
    // but not on the player's buttons or in a field that takes typing.
    const QWidget* pane = m_window.playerPane();
    const QWidget* inside = receiver;
    while (inside && inside != pane)
        inside = inside->parentWidget();
    return inside && !qobject_cast<const QAbstractButton*>(receiver)
        && !receiver->testAttribute(Qt::WA_InputMethodEnabled);
}

bool CommandDispatcher::pressOnEnter(QWidget* receiver) const
{
    // Enter presses the focused button. In a dialog Qt presses its default
    // push buttons itself, and Enter on any other control there belongs to
    // the default button; a form that keeps Enter in its fields from its
    // buttons (no default ones) still has its focused button pressed. The
    // main window's buttons, which Qt leaves alone, press the same way.
    auto* button = qobject_cast<QAbstractButton*>(receiver);
    if (!button || !button->isEnabled())
        return false;
    if (qobject_cast<const QDialog*>(receiver->window())) {
        const auto* push = qobject_cast<const QPushButton*>(button);
        if (!push || push->autoDefault() || push->isDefault())
            return false;
    }
    button->animateClick();
    return true;
}

bool CommandDispatcher::isChannelStepKey(QWidget* receiver, const QKeyEvent& event) const
{
    if (event.modifiers() != Qt::ControlModifier
        || (event.key() != Qt::Key_PageUp && event.key() != Qt::Key_PageDown))
        return false;
    if (QApplication::activePopupWidget() || !m_window.isEnabled())
        return false;
    // In the main window, and in the full-screen video the pane opens as a
    // window of its own; a dialog keeps its keys.
    const QWidget* top = receiver->window();
    return top == &m_window || (top->parentWidget() && top->parentWidget() == m_window.playerPane());
}

void CommandDispatcher::stepChannel(int step)
{
    const qsizetype rows = m_core.channelList().rowCount();
    if (rows == 0)
        return;
    // From the channel that plays, when the list shows it: after the user
    // clicked another row, or chose one from Recent, "next" still means the
    // next one after what is on the screen.
    const qsizetype playing = watchedRow();
    const qsizetype current = playing >= 0 ? playing : selectedRow();
    const qsizetype row = current < 0 ? (step > 0 ? 0 : rows - 1) : ((current + step) % rows + rows) % rows;
    selectRow(row);
    m_window.channelView()->scrollTo(m_window.channelView()->model()->index(int(row), 0));
    Q_EMIT watchRowRequested(row);
}

qsizetype CommandDispatcher::watchedRow() const
{
    const ChannelList& list = m_core.channelList();
    for (qsizetype row = 0; row < list.rowCount(); ++row) {
        if (list.isWatched(list.catalogueIndex(row)))
            return row;
    }
    return -1;
}

void CommandDispatcher::search()
{
    ChannelList& list = m_core.channelList();
    const std::optional<QString> answer = MessageBox::askText(
        &m_window, m_core.texts()[TextId::SearchDialogTitle], m_core.texts()[TextId::SearchPrompt]);
    const QByteArray text = answer ? typedText(*answer) : QByteArray();
    // Runs before the check for empty text, so a cancelled or blank prompt also reaches m_search.
    // The user then gets no message.
    const qsizetype row = m_search.search(list, text);
    if (text.isEmpty())
        return;
    if (row >= 0)
        showMatch(row);
    else
        MessageBox::show(&m_window, MessageIcon::Information, m_core.texts()[TextId::Search],
            m_core.texts()[TextId::NoMatches]);
}

void CommandDispatcher::findNext()
{
    ChannelList& list = m_core.channelList();
    // Goes on with the same m_search object that search() used, so no prompt is needed.
    const qsizetype row = m_search.findNext(list);
    if (row >= 0)
        showMatch(row);
    else
        MessageBox::show(&m_window, MessageIcon::Information, m_core.texts()[TextId::Search],
            m_core.texts()[TextId::NoMoreMatches]);
}

void CommandDispatcher::showMatch(qsizetype row)
{
    QTreeView* view = m_window.channelView();
    const QModelIndex index = view->model()->index(int(row), 0);
    view->scrollTo(index, QAbstractItemView::PositionAtTop);
    // With the focus in the list, the arrow keys go on from the match.
    view->setFocus();
    selectRow(row);
}

void CommandDispatcher::selectRow(qsizetype row)
{
    QTreeView* view = m_window.channelView();
    const QModelIndex index = view->model()->index(int(row), 0);
    view->setCurrentIndex(index);
    // setCurrentIndex() moves the keyboard position, but what it selects depends on the view's
    // selection mode. This call makes the whole row, and nothing else, the selection that
    // selectedRow() reads.
    view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CommandDispatcher::toggleFavorite()
{
    ChannelList& list = m_core.channelList();
    const qsizetype row = selectedRow();
    if (row < 0)
        return;
    if (m_core.settings().LastCountry == ChannelList::FavoritesEntry)
        list.removeFavoriteRow(row);
    else
        list.addFavorite(row);
}

void CommandDispatcher::visitHomepage()
{
    ChannelList& list = m_core.channelList();
    const qsizetype row = selectedRow();
    if (row < 0)
        return;
    const QByteArray homepage
        = list.catalogue().text(list.catalogueIndex(row), ChannelCatalogue::Homepage).toByteArray();
    // The address comes from the archive server: only web pages are opened,
    // never a local file or another program's scheme.
    const QUrl url = QUrl::fromEncoded(homepage.trimmed(), QUrl::TolerantMode);
    const bool isWebPage = url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    if (isWebPage)
        openUrl(url);
    else
        MessageBox::show(&m_window, MessageIcon::Information, m_core.texts()[TextId::InfoTitle],
            m_core.texts()[TextId::NoHomepage]);
}

void CommandDispatcher::setAlwaysOnTop(bool on)
{
    // Read before the flag changes, as it would be false afterwards. A window that was not on the
    // screen yet stays hidden.
    const bool visible = m_window.isVisible();
    m_window.setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible)
        m_window.show(); // changing the flag hides the window
}

void CommandDispatcher::openMakerPage(QByteArrayView path)
{
    openUrl(m_core.addresses().makerPage(path));
}
