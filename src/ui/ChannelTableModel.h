#pragma once

#include <QAbstractTableModel>

class ChannelList;
class IconStrip;
class UiText;

// The rows of the channel list as the list widget sees them. The model holds
// nothing of its own: it reads the rows and the catalogue on demand, so only
// the visible rows are ever turned into strings.
class ChannelTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int FirstHeaderText = 34; // "Channel", then "Category", "Rating", "Bitrate", "Comment"

    ChannelTableModel(const ChannelList& list, const UiText& texts, const IconStrip& icons, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVariant cellText(int row, int column) const;

    const ChannelList& m_list;
    const UiText& m_texts;
    const IconStrip& m_icons;
};
