// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Settings.h"

#include <QObject>

#include <array>

class ChannelList;
class QAction;
class QHeaderView;
class QMenu;

// The channel list's columns beyond the five that always show: the header's
// context menu that shows and hides them, their widths and whether they
// show, kept in the settings; and the header's arrow that tells by which
// column, and which way, the rows are sorted.
class ListColumns : public QObject
{
    Q_OBJECT

public:
    ListColumns(QHeaderView* header, ChannelList& list, Settings& settings);

    QMenu* menu() const { return m_menu; }
    // The entry that shows or hides an optional column, or null.
    QAction* action(int column) const;
    // The widths to keep: a hidden column's is the one it had when it last showed.
    std::array<qint32, OptionalColumnCount> widths() const;

private:
    // A column whose data the program has: the others stay out of sight
    // and out of the menu.
    bool isAvailable(int column) const;
    void showAvailableColumns();
    void setShown(int column, bool shown);
    void showSortArrow();

    QHeaderView* m_header;
    ChannelList& m_list;
    Settings& m_settings;
    QMenu* m_menu;
    std::array<QAction*, OptionalColumnCount> m_actions {};
    std::array<qint32, OptionalColumnCount> m_widths {};
};
