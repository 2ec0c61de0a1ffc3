// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainMenus.h"

#include "DisplayText.h"
#include "GlyphIcon.h"
#include "IconId.h"
#include "IconStrip.h"
#include "Mnemonics.h"
#include "i18n/UiText.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

namespace {
// One row of the Rate or Flag submenu, which buildPopup turns into an action through addCommand;
// the order of a table is the order on screen.
struct Entry
{
    CommandId command;
    TextId text;
    IconId icon;
};
constexpr Entry RateEntries[] = {
    { CommandId::RateExcellent, TextId::RateExcellent, IconId::FiveStars },
    { CommandId::RateGood, TextId::RateGood, IconId::FourStars },
    { CommandId::RateAverage, TextId::RateAverage, IconId::ThreeStars },
    { CommandId::RatePoor, TextId::RatePoor, IconId::TwoStars },
    { CommandId::RateSucks, TextId::RateSucks, IconId::OneStar },
};
constexpr Entry FlagEntries[] = {
    { CommandId::FlagWorksFine, TextId::FlagWorksFine, flagIcon(FlagState::WorksFine) },
    { CommandId::FlagNotWorking, TextId::FlagNotWorking, flagIcon(FlagState::NotWorking) },
    { CommandId::FlagWrongInfo, TextId::FlagWrongInfo, flagIcon(FlagState::WrongInfo) },
    { CommandId::FlagDuplicate, TextId::FlagDuplicate, flagIcon(FlagState::Duplicate) },
    { CommandId::FlagSpam, TextId::FlagSpam, flagIcon(FlagState::Spam) },
};

// The entries of one menu (separators aside) get mnemonics that differ from
// each other; the texts came in as they stand.
void giveMnemonics(const QList<QAction*>& actions)
{
    // Two lists in step: texts[i] belongs to entries[i], so a separator has to be left out of
    // both.
    QList<QAction*> entries;
    QStringList texts;
    for (QAction* action : actions) {
        if (action->isSeparator())
            continue;
        entries.append(action);
        texts.append(action->text());
    }
    // The labels go in together because a mnemonic can only differ from the others when all of
    // them are known. The result is read back by the same index.
    texts = withMnemonics(texts);
    for (qsizetype i = 0; i < entries.size(); ++i)
        entries[i]->setText(texts[i]);
}
}

// The window owns this object as its QObject parent. The icon strip is still read after
// construction, when the always-on-top entry changes its picture, so it must live as long as the
// menus.
MainMenus::MainMenus(QMainWindow* window, const UiText& texts, const IconStrip& icons)
    : QObject(window)
    , m_texts(texts)
    , m_icons(icons)
{
    buildMenuBar(window);
    m_channelMenu = buildPopup(window, false);
    m_favoritesMenu = buildPopup(window, true);
}

// Looks the picture up in the strip and leaves the rest to the overload below, which also takes
// icons that the strip does not have.
QAction* MainMenus::addCommand(
    QMenu* menu, CommandId command, TextId text, IconId icon, const QString& shortcutText)
{
    return addCommand(menu, command, text, m_icons.icon(icon), shortcutText);
}

// Ties one entry to its command in three ways: the data that buildMenuBar reads back, an object
// name such as "command7" for number 7, and the signal. Both pop-up menus use the same commands,
// so an object name is not unique within the window.
QAction* MainMenus::addCommand(
    QMenu* menu, CommandId command, TextId text, const QIcon& icon, const QString& shortcutText)
{
    QString label = displayText(m_texts[text]);
    // Qt shows what follows a tab in the menu's shortcut column. This is text only: it binds no
    // key.
    if (!shortcutText.isEmpty())
        label += QLatin1Char('\t') + shortcutText;
    QAction* action = menu->addAction(icon, label);
    action->setData(int(command));
    action->setObjectName(QStringLiteral("command%1").arg(int(command)));
    connect(action, &QAction::triggered, this, [this, command] { Q_EMIT commandTriggered(command); });
    return action;
}

void MainMenus::buildMenuBar(QMainWindow* window)
{
    QMenuBar* menuBar = window->menuBar();
    QMenu* file = menuBar->addMenu(displayText(m_texts[TextId::FileMenu]));
    file->setObjectName(QStringLiteral("fileMenu"));
    addCommand(file, CommandId::UpdateChannelList, TextId::UpdateChannelList, IconId::Download);
    // Playlists out and in: the strip has no pictures for them.
    addCommand(file, CommandId::ExportPlaylist, TextId::ExportPlaylist,
        GlyphIcon::make(GlyphIcon::Glyph::ListOut, file));
    addCommand(file, CommandId::ImportPlaylist, TextId::ImportPlaylist,
        GlyphIcon::make(GlyphIcon::Glyph::ListIn, file));
    // This submenu starts empty, and MainWindow::fillRecentMenu fills it each time it opens. Its
    // action carries no command number, unlike its neighbours.
    m_recentMenu = file->addMenu(m_icons.icon(IconId::Television), displayText(m_texts[TextId::RecentMenu]));
    m_recentMenu->setObjectName(QStringLiteral("recentMenu"));
    addCommand(file, CommandId::Exit, TextId::Exit, IconId::Cross);

    QMenu* search = menuBar->addMenu(displayText(m_texts[TextId::Search]));
    search->setObjectName(QStringLiteral("searchMenu"));
    addCommand(search, CommandId::Search, TextId::SearchEntry, IconId::Magnifier, QStringLiteral("F2"));
    addCommand(search, CommandId::FindNext, TextId::FindNext, IconId::MagnifierNext, QStringLiteral("F3"));

    QMenu* options = menuBar->addMenu(displayText(m_texts[TextId::OptionsMenu]));
    options->setObjectName(QStringLiteral("optionsMenu"));
    addCommand(options, CommandId::EnableAdultContent, TextId::EnableAdultContent, IconId::Adult);
    QAction* onTop = addCommand(options, CommandId::AlwaysOnTop, TextId::AlwaysOnTop, IconId::Window);
    onTop->setCheckable(true);
    // The toggled signal also comes when code calls setChecked, which triggered does not, so the
    // picture follows the tick however it changes.
    connect(onTop, &QAction::toggled, this,
        [this, onTop](bool on) { onTop->setIcon(m_icons.icon(on ? IconId::WindowTicked : IconId::Window)); });
    addCommand(options, CommandId::OpenSettings, TextId::Settings, IconId::Tools);

    QMenu* help = menuBar->addMenu(displayText(m_texts[TextId::HelpMenu]));
    help->setObjectName(QStringLiteral("helpMenu"));
    addCommand(help, CommandId::OnlineHelp, TextId::OnlineHelp, IconId::QuestionMark, QStringLiteral("F1"));
    addCommand(help, CommandId::CheckForUpdates, TextId::CheckForUpdates, IconId::Globe);
    addCommand(help, CommandId::About, TextId::About, IconId::About);

    // Runs once the four menus are complete, as mnemonics are chosen over a whole menu. Only these
    // entries enter the map, so action() does not find those of the pop-up menus.
    for (QMenu* menu : { file, search, options, help }) {
        giveMnemonics(menu->actions());
        for (QAction* entry : menu->actions()) {
            // An invalid QVariant reads as 0, so without this test the recent submenu would be
            // filed under the command numbered 0.
            if (entry->data().isValid()) // not a submenu
                m_menuBarActions.insert(CommandId(entry->data().toInt()), entry);
        }
    }
    // The titles on the bar are a set of their own, apart from the entries beneath them.
    giveMnemonics(menuBar->actions());

    // F10 opens the first menu, from where the arrow keys reach every other.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), window);
    // The key works wherever the focus is within the window.
    menuKey->setContext(Qt::WindowShortcut);
    connect(menuKey, &QShortcut::activated, menuBar, [menuBar] {
        if (!menuBar->actions().isEmpty())
            menuBar->setActiveAction(menuBar->actions().first());
    });
}

// Builds either pop-up from one sequence. With favorites set, the Favorite entry removes instead
// of adds, and the updates viewer is left out.
QMenu* MainMenus::buildPopup(QWidget* owner, bool favorites)
{
    auto* menu = new QMenu(owner);
    menu->setObjectName(favorites ? QStringLiteral("favoritesMenu") : QStringLiteral("channelMenu"));
    addCommand(menu, CommandId::Watch, TextId::Watch, IconId::Television);
    addCommand(menu, CommandId::VisitHomepage, TextId::VisitHomepage, IconId::Globe);
    addCommand(menu, CommandId::Favorite, favorites ? TextId::RemoveFromFavorites : TextId::AddToFavorites,
        favorites ? IconId::Cross : IconId::Star);
    // Filled, and put in the menu, as the menu opens for a channel that
    // has other streams.
    auto* streams = new QMenu(displayText(m_texts[TextId::OtherStreams]), menu);
    // MainMenus::otherStreamsMenu finds the submenu by this name among the children of the menu,
    // which works even while no entry for it is shown.
    streams->setObjectName(QStringLiteral("otherStreamsMenu"));
    // MainWindow::fillOtherStreams inserts the submenu ahead of the first separator it finds, so
    // one added further up would move it.
    menu->addSeparator();
    QMenu* rate = menu->addMenu(m_icons.icon(IconId::Star), displayText(m_texts[TextId::Rate]));
    for (const Entry& entry : RateEntries)
        addCommand(rate, entry.command, entry.text, entry.icon);
    QMenu* flag = menu->addMenu(m_icons.icon(IconId::Flag), displayText(m_texts[TextId::Flag]));
    for (const Entry& entry : FlagEntries)
        addCommand(flag, entry.command, entry.text, entry.icon);
    menu->addSeparator();
    // Between what users think of a channel and what they change in it, so
    // the updates viewer stays the menu's last entry (Up from the top).
    addCommand(menu, CommandId::ProgrammeGuide, TextId::ProgrammeGuide, IconId::Window);
    menu->addSeparator();
    addCommand(menu, CommandId::UpdateChannel, TextId::UpdateChannel, IconId::Tools);
    if (!favorites)
        addCommand(menu, CommandId::ViewUpdates, TextId::ViewUpdates, IconId::Window);
    // The streams submenu is not in this list: it is empty here, and its labels get their
    // mnemonics whenever it is filled.
    for (QMenu* submenu : { rate, flag })
        giveMnemonics(submenu->actions());
    giveMnemonics(menu->actions());
    return menu;
}
