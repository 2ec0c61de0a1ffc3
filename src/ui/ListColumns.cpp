// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListColumns.h"

#include "Mnemonics.h"
#include "catalogue/ChannelList.h"
#include "catalogue/StreamHealthList.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>

static_assert(ChannelList::ColumnCount - ChannelList::FirstOptionalColumn == OptionalColumnCount,
    "every optional column of the list has its settings");

namespace {
constexpr size_t slotOf(int column)
{
    return size_t(column - ChannelList::FirstOptionalColumn);
}

// Where an optional column stands among the columns shown: beside the one it
// tells more about, where the user looks; -1 for after the others.
constexpr int visualPlaceOf(int column)
{
    switch (column) {
    case ChannelList::CountryColumn:
        return 1; // right after the name: channels of one name, told apart
    case ChannelList::HealthColumn:
        return 2; // and then whether it plays, seen without scrolling
    case ChannelList::LogoColumn:
        return 3; // beside the name too, after what tells how it plays
    case ChannelList::NowColumn:
        return 4; // and what is on, where a narrow panel still shows it
    }
    return -1;
}
}

ListColumns::ListColumns(QHeaderView* header, ChannelList& list, Settings& settings)
    : QObject(header)
    , m_header(header)
    , m_list(list)
    , m_settings(settings)
    , m_menu(new QMenu(header))
{
    m_menu->setObjectName(QStringLiteral("columnsMenu"));
    QStringList titles;
    for (int column = ChannelList::FirstOptionalColumn; column < ChannelList::ColumnCount; ++column)
        titles << header->model()->headerData(column, Qt::Horizontal).toString();
    titles = withMnemonics(titles);
    for (int column = ChannelList::FirstOptionalColumn; column < ChannelList::ColumnCount; ++column) {
        const size_t slot = slotOf(column);
        m_widths[slot] = settings.OptionalColumnWidths[slot];
        header->resizeSection(column, m_widths[slot]);
        if (const int place = visualPlaceOf(column); place >= 0)
            header->moveSection(header->visualIndex(column), place);
        auto* action = new QAction(titles[qsizetype(slot)], m_menu);
        action->setObjectName(QStringLiteral("showColumn%1").arg(column));
        action->setCheckable(true);
        action->setChecked(settings.ShownColumns[slot] != 0);
        connect(action, &QAction::toggled, this, [this, column](bool shown) { setShown(column, shown); });
        m_actions[slot] = action;
    }
    showAvailableColumns();
    connect(&list, &ChannelList::columnChanged, this, &ListColumns::showAvailableColumns);
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (column >= ChannelList::FirstOptionalColumn && column < ChannelList::ColumnCount && size > 0
            && !m_header->isSectionHidden(column))
            m_widths[slotOf(column)] = size;
    });
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this,
        [this](const QPoint& place) { m_menu->popup(m_header->viewport()->mapToGlobal(place)); });

    // The list sorts itself; the header only shows how.
    header->setSortIndicatorShown(true);
    showSortArrow();
    connect(&list, &ChannelList::rowsReset, this, &ListColumns::showSortArrow);
}

QAction* ListColumns::action(int column) const
{
    if (column < ChannelList::FirstOptionalColumn || column >= ChannelList::ColumnCount)
        return nullptr;
    return m_actions[slotOf(column)];
}

std::array<qint32, OptionalColumnCount> ListColumns::widths() const
{
    return m_widths;
}

bool ListColumns::isAvailable(int column) const
{
    // Health shows once the archive has told some: an archive that keeps no
    // reports would leave the column empty.
    if (column == ChannelList::HealthColumn)
        return m_list.health() && !m_list.health()->isEmpty();
    return true;
}

void ListColumns::showAvailableColumns()
{
    for (QAction* action : m_menu->actions())
        m_menu->removeAction(action);
    for (int column = ChannelList::FirstOptionalColumn; column < ChannelList::ColumnCount; ++column) {
        const bool available = isAvailable(column);
        if (available)
            m_menu->addAction(m_actions[slotOf(column)]);
        m_header->setSectionHidden(column, !available || m_settings.ShownColumns[slotOf(column)] == 0);
    }
}

void ListColumns::setShown(int column, bool shown)
{
    const size_t slot = slotOf(column);
    m_settings.ShownColumns[slot] = shown ? 1 : 0;
    m_header->setSectionHidden(column, !shown || !isAvailable(column));
    if (shown && m_header->sectionSize(column) <= 0)
        m_header->resizeSection(column, m_widths[slot]);
}

void ListColumns::showSortArrow()
{
    // A fill lists the rows in the catalogue's order: no arrow then.
    const int column = m_list.sortedColumn();
    m_header->setSortIndicator(column, m_list.sortedAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}
