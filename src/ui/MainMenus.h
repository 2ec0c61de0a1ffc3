// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMenu>

#include "CommandId.h"
#include "IconId.h"
#include "i18n/TextId.h"

#include <QHash>
#include <QObject>

class IconStrip;
class QIcon;
class QAction;
class QMenu;
class QMainWindow;
class UiText;

// The menu bar and the two pop-up menus of the channel list. Every entry
// carries its command number (the action's data); triggering any of them
// reports that number through commandTriggered.
class MainMenus : public QObject
{
    Q_OBJECT

public:
    MainMenus(QMainWindow* window, const UiText& texts, const IconStrip& icons);

    QMenu* channelMenu() const { return m_channelMenu; }
    QMenu* favoritesMenu() const { return m_favoritesMenu; }
    // Under File; its owner fills it with the channels watched last.
    QMenu* recentMenu() const { return m_recentMenu; }
    // The submenu of a channel menu with the other streams of its channel.
    static QMenu* otherStreamsMenu(const QMenu* channelMenu)
    {
        return channelMenu->findChild<QMenu*>(QStringLiteral("otherStreamsMenu"));
    }
    // The entry of a command in the menu bar, or null.
    QAction* action(CommandId command) const { return m_menuBarActions.value(command); }

Q_SIGNALS:
    void commandTriggered(CommandId command);

private:
    QAction* addCommand(
        QMenu* menu, CommandId command, TextId text, IconId icon, const QString& shortcutText = {});
    QAction* addCommand(
        QMenu* menu, CommandId command, TextId text, const QIcon& icon, const QString& shortcutText = {});
    void buildMenuBar(QMainWindow* window);
    QMenu* buildPopup(QWidget* owner, bool favorites);

    const UiText& m_texts;
    const IconStrip& m_icons;
    QMenu* m_channelMenu = nullptr;
    QMenu* m_favoritesMenu = nullptr;
    QMenu* m_recentMenu = nullptr;
    QHash<CommandId, QAction*> m_menuBarActions;
};
