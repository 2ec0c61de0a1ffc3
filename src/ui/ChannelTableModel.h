// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "catalogue/StreamHealthList.h"

#include <QAbstractTableModel>
#include <QSize>

#include <vector>

class ChannelDetailsStore;
class ChannelGuide;
class ChannelList;
class ChannelLogos;
class Clock;
class IconStrip;
class UiText;

// The rows of the channel list as the list widget sees them. The model holds
// nothing of its own: it reads the rows and the catalogue on demand, so only
// the visible rows are ever turned into strings.
class ChannelTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    ChannelTableModel(
        const ChannelList& list, const UiText& texts, const IconStrip& icons, QObject* parent = nullptr);

    // The view asks for every row's index and flags whenever it lays the
    // rows out (after each fill and sort): these answer without the base
    // class's checks through rowCount() and columnCount().
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Where the logo column's pictures come from; without, it shows none.
    void setLogos(ChannelLogos* logos);
    // The size a logo is drawn in: the row's icons' height, twice as wide.
    static constexpr QSize LogoSize { 32, 16 };
    // The programme guide of the "Now" column, read at the clock's time.
    void setGuide(const ChannelGuide* guide, const Clock* clock);
    // A new guide: every row's programme may have changed.
    void guideChanged();
    // What is on changed for these rows: only their "Now" cells change.
    void programmesChanged(int firstRow, int lastRow);
    // "Now" and "Next", each with its times, for the tool tip of a channel.
    QString programmeToolTip(qsizetype channel) const;

private:
    QVariant cellText(int row, int column) const;
    // "Your rating: Excellent" for a channel the user rated, else empty.
    QString ownRatingText(int row) const;
    StreamHealthList::Health healthOf(int row) const;
    QString healthToolTip(int row) const;
    QString toolTip(int row, int column) const;
    QVariant logo(int row) const;
    // The details to show, or none while they are still being read.
    const ChannelDetailsStore* shownDetails() const;

    const ChannelList& m_list;
    const UiText& m_texts;
    const IconStrip& m_icons;
    ChannelLogos* m_logos = nullptr;
    const ChannelGuide* m_guide = nullptr;
    const Clock* m_clock = nullptr;
    // While the filter changes: the persistent indexes and the places of
    // their rows among all rows of the fill.
    QModelIndexList m_persistentBeforeFilter;
    std::vector<qsizetype> m_fillPositionsBeforeFilter;
};
