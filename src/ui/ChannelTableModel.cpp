// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelTableModel.h"

#include "DisplayText.h"
#include "IconStrip.h"
#include "catalogue/ChannelList.h"
#include "i18n/UiText.h"

#include <QBrush>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>

namespace {
// Pure green with black text is the watched row's mark. Beside the rows of a
// dark colour scheme that green glares, so there it turns dark green with
// white text; both pairs read well.
constexpr QRgb WatchedGreen = qRgb(0, 255, 0);
constexpr QRgb WatchedGreenOnDark = qRgb(0, 100, 0);

bool isDarkScheme()
{
    return QGuiApplication::palette().color(QPalette::Base).lightnessF() < 0.5;
}
}

ChannelTableModel::ChannelTableModel(
    const ChannelList& list, const UiText& texts, const IconStrip& icons, QObject* parent)
    : QAbstractTableModel(parent)
    , m_list(list)
    , m_texts(texts)
    , m_icons(icons)
{
    connect(&list, &ChannelList::rowsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(
        &list, &ChannelList::rowAboutToBeRemoved, this, [this](int row) { beginRemoveRows({}, row, row); });
    connect(&list, &ChannelList::rowRemoved, this, [this] { endRemoveRows(); });
    connect(
        &list, &ChannelList::rowAboutToBeInserted, this, [this](int row) { beginInsertRows({}, row, row); });
    connect(&list, &ChannelList::rowInserted, this, [this] { endInsertRows(); });
    connect(&list, &ChannelList::rowChanged, this,
        [this](int row) { Q_EMIT dataChanged(index(row, 0), index(row, ChannelList::ColumnCount - 1)); });
    // A keystroke in the filter field shows other rows; the selected row and
    // the current one stay on their channel when it is still shown.
    connect(&list, &ChannelList::rowsAboutToBeFiltered, this, [this] {
        Q_EMIT layoutAboutToBeChanged();
        m_persistentBeforeFilter = persistentIndexList();
        m_fillPositionsBeforeFilter.clear();
        for (const QModelIndex& index : std::as_const(m_persistentBeforeFilter))
            m_fillPositionsBeforeFilter.push_back(m_list.fillPosition(index.row()));
    });
    connect(&list, &ChannelList::rowsFiltered, this, [this] {
        QModelIndexList after;
        for (qsizetype i = 0; i < m_persistentBeforeFilter.size(); ++i) {
            const qsizetype row = m_list.shownRowAt(m_fillPositionsBeforeFilter[size_t(i)]);
            after << (row >= 0 ? index(int(row), m_persistentBeforeFilter[i].column()) : QModelIndex());
        }
        changePersistentIndexList(m_persistentBeforeFilter, after);
        m_persistentBeforeFilter.clear();
        Q_EMIT layoutChanged();
    });
    connect(&list, &ChannelList::allRowsChanged, this, [this] {
        if (rowCount() > 0)
            Q_EMIT dataChanged(
                index(0, 0), index(rowCount() - 1, ChannelList::ColumnCount - 1), { Qt::BackgroundRole });
    });
}

QModelIndex ChannelTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= m_list.rowCount()
        || column >= ChannelList::ColumnCount)
        return {};
    return createIndex(row, column);
}

Qt::ItemFlags ChannelTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_list.rowCount())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

bool ChannelTableModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && m_list.rowCount() > 0;
}

int ChannelTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_list.rowCount());
}

int ChannelTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ChannelList::ColumnCount;
}

QVariant ChannelTableModel::cellText(int row, int column) const
{
    const ChannelCatalogue& catalogue = m_list.catalogue();
    const qsizetype channel = m_list.catalogueIndex(row);
    switch (column) {
    case ChannelList::NameColumn:
        return displayLine(catalogue.text(channel, ChannelCatalogue::Name));
    case ChannelList::CategoryColumn:
        return displayLine(catalogue.text(channel, ChannelCatalogue::Category));
    case ChannelList::RatingColumn:
        return QString::number(m_list.ownRating(channel).value_or(catalogue.rating(channel)));
    case ChannelList::BitrateColumn:
        return QString::number(catalogue.bitrate(channel));
    case ChannelList::CommentColumn:
        return displayLine(catalogue.text(channel, ChannelCatalogue::Comment));
    case ChannelList::CountryColumn:
        return displayLine(catalogue.country(channel));
    }
    return {};
}

QString ChannelTableModel::ownRatingText(int row) const
{
    const std::optional<qint32> own = m_list.ownRating(m_list.catalogueIndex(row));
    if (!own)
        return {};
    // The five choices of the Rate menu, from the lowest rating up.
    static constexpr TextId Choices[] = { TextId::RateSucks, TextId::RatePoor, TextId::RateAverage,
        TextId::RateGood, TextId::RateExcellent };
    const int choice = (*own + 4) / 2;
    const QString name = choice >= 0 && choice < 5 && (*own % 2) == 0 ? displayText(m_texts[Choices[choice]])
                                                                      : QString::number(*own);
    return displayText(m_texts[TextId::YourRating]) + QStringLiteral(": ") + name;
}

QVariant ChannelTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::ToolTipRole:
        if (index.column() == ChannelList::RatingColumn)
            if (const QString own = ownRatingText(index.row()); !own.isEmpty())
                return plainToolTip(own);
        return plainToolTip(cellText(index.row(), index.column()).toString());
    case Qt::FontRole:
        // The user's own vote stands out from the archive's ratings.
        if (index.column() == ChannelList::RatingColumn
            && m_list.ownRating(m_list.catalogueIndex(index.row()))) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::DecorationRole:
        if (index.column() == ChannelList::NameColumn)
            return m_icons.icon(flagIcon(m_list.catalogue().flagState(m_list.catalogueIndex(index.row()))));
        return {};
    case Qt::BackgroundRole:
        if (m_list.shownRow(index.row()).highlighted)
            return QBrush(QColor(isDarkScheme() ? WatchedGreenOnDark : WatchedGreen));
        return {};
    case Qt::ForegroundRole:
        // Set whatever the colour scheme: the scheme's own text colour may
        // be the one that does not read on this green.
        if (m_list.shownRow(index.row()).highlighted)
            return QBrush(isDarkScheme() ? Qt::white : Qt::black);
        return {};
    }
    return {};
}

QVariant ChannelTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= ChannelList::ColumnCount)
        return {};
    // The list's columns in their order.
    static constexpr TextId HeaderTexts[ChannelList::ColumnCount] = { TextId::Channel, TextId::Category,
        TextId::Rating, TextId::Bitrate, TextId::Comment, TextId::Country };
    return displayText(m_texts[HeaderTexts[section]]);
}
