#include "MainMenus.h"

#include "DisplayText.h"
#include "IconStrip.h"
#include "Mnemonics.h"
#include "i18n/UiText.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

namespace {
struct Entry
{
    int command;
    int text;
    int icon;
};
constexpr Entry RateEntries[] = { { 19, 22, 16 }, { 18, 23, 17 }, { 17, 24, 18 }, { 16, 25, 19 }, { 15, 26, 20 } };
constexpr Entry FlagEntries[] = { { 20, 27, 12 }, { 21, 28, 2 }, { 22, 29, 7 }, { 23, 30, 13 }, { 24, 31, 14 } };

// The entries of one menu (separators aside) get mnemonics that differ from
// each other; the texts came in as they stand.
void giveMnemonics(const QList<QAction*>& actions)
{
    QList<QAction*> entries;
    QStringList texts;
    for (QAction* action : actions) {
        if (action->isSeparator())
            continue;
        entries.append(action);
        texts.append(action->text());
    }
    texts = withMnemonics(texts);
    for (qsizetype i = 0; i < entries.size(); ++i)
        entries[i]->setText(texts[i]);
}
}

MainMenus::MainMenus(QMainWindow* window, const UiText& texts, const IconStrip& icons)
    : QObject(window)
    , m_texts(texts)
    , m_icons(icons)
{
    buildMenuBar(window);
    m_channelMenu = buildPopup(window, false);
    m_favoritesMenu = buildPopup(window, true);
}

QAction* MainMenus::addCommand(QMenu* menu, int command, int text, int icon, const QString& shortcutText)
{
    QString label = displayText(m_texts[text]);
    if (!shortcutText.isEmpty())
        label += QLatin1Char('\t') + shortcutText;
    QAction* action = menu->addAction(m_icons.icon(icon), label);
    action->setData(command);
    action->setObjectName(QStringLiteral("command%1").arg(command));
    connect(action, &QAction::triggered, this, [this, command] { Q_EMIT commandTriggered(command); });
    return action;
}

void MainMenus::buildMenuBar(QMainWindow* window)
{
    QMenuBar* menuBar = window->menuBar();
    QMenu* file = menuBar->addMenu(displayText(m_texts[TextId::FileMenu]));
    file->setObjectName(QStringLiteral("fileMenu"));
    addCommand(file, 0, 1, 1);
    addCommand(file, 2, 3, 2);

    QMenu* search = menuBar->addMenu(displayText(m_texts[TextId::Search]));
    search->setObjectName(QStringLiteral("searchMenu"));
    addCommand(search, 3, 5, 3, QStringLiteral("F2"));
    addCommand(search, 4, 6, 4, QStringLiteral("F3"));

    QMenu* options = menuBar->addMenu(displayText(m_texts[TextId::OptionsMenu]));
    options->setObjectName(QStringLiteral("optionsMenu"));
    addCommand(options, 5, 107, 24);
    QAction* onTop = addCommand(options, 6, 8, 5);
    onTop->setCheckable(true);
    connect(onTop, &QAction::toggled, this, [this, onTop](bool on) { onTop->setIcon(m_icons.icon(on ? 22 : 5)); });
    addCommand(options, 7, 9, 6);

    QMenu* help = menuBar->addMenu(displayText(m_texts[TextId::HelpMenu]));
    help->setObjectName(QStringLiteral("helpMenu"));
    addCommand(help, 8, 11, 7, QStringLiteral("F1"));
    addCommand(help, 9, 12, 8);
    addCommand(help, 10, 14, 9);

    for (QMenu* menu : { file, search, options, help }) {
        giveMnemonics(menu->actions());
        for (QAction* entry : menu->actions())
            m_menuBarActions.insert(entry->data().toInt(), entry);
    }
    giveMnemonics(menuBar->actions());

    // F10 opens the first menu, from where the arrow keys reach every other.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), window);
    menuKey->setContext(Qt::WindowShortcut);
    connect(menuKey, &QShortcut::activated, menuBar, [menuBar] {
        if (!menuBar->actions().isEmpty())
            menuBar->setActiveAction(menuBar->actions().first());
    });
}

QMenu* MainMenus::buildPopup(QWidget* owner, bool favorites)
{
    auto* menu = new QMenu(owner);
    menu->setObjectName(favorites ? QStringLiteral("favoritesMenu") : QStringLiteral("channelMenu"));
    addCommand(menu, 12, 15, 10);
    addCommand(menu, 14, 16, 8);
    addCommand(menu, 13, favorites ? 18 : 17, favorites ? 2 : 15);
    menu->addSeparator();
    QMenu* rate = menu->addMenu(m_icons.icon(15), displayText(m_texts[TextId::Rate]));
    for (const Entry& entry : RateEntries)
        addCommand(rate, entry.command, entry.text, entry.icon);
    QMenu* flag = menu->addMenu(m_icons.icon(11), displayText(m_texts[TextId::Flag]));
    for (const Entry& entry : FlagEntries)
        addCommand(flag, entry.command, entry.text, entry.icon);
    menu->addSeparator();
    addCommand(menu, 25, 21, 6);
    if (!favorites)
        addCommand(menu, 26, 132, 5);
    for (QMenu* submenu : { rate, flag })
        giveMnemonics(submenu->actions());
    giveMnemonics(menu->actions());
    return menu;
}
