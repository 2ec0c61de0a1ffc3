#pragma once

#include "ChannelCatalogue.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <array>
#include <vector>

class FavoriteList;
class UiText;
struct Settings;

// One row of the channel list. Rows refer to their catalogue record, so a
// change to a channel shows in its rows and never reaches another channel.
struct ShownRow
{
    quint32 channel = 0;       // index into the catalogue
    qint32 favoriteEntry = -1; // favourites view: the entry of the favourite list that produced the row
    bool highlighted = false;  // green background: the watched channel
};
using ShownRows = std::vector<ShownRow, LargeAllocator<ShownRow>>;

// What the channel panel shows: the country selector's entries, the rows of
// the chosen entry after the flag filters, the column sort and the watched
// channel. Widgets observe it through its signals.
class ChannelList : public QObject
{
    Q_OBJECT

public:
    enum Column { NameColumn, CategoryColumn, RatingColumn, BitrateColumn, CommentColumn, ColumnCount };
    static constexpr int FavoritesEntry = 0;
    static constexpr int AllCountriesEntry = 1;
    static constexpr qint32 NoWatchedChannel = -2;

    ChannelList(Settings& settings, const UiText& texts, ChannelCatalogue& catalogue, FavoriteList& favorites,
        QObject* parent = nullptr);

    const ChannelCatalogue& catalogue() const { return m_catalogue; }
    const QList<QByteArray>& selectorEntries() const { return m_entries; }
    int selectedEntry() const;

    // Empties the catalogue, the rows and the selector (back to its two fixed entries).
    void clearChannelLists();
    // After a load: lists the catalogue's countries, selects LastCountry and fills.
    void showLoadedCatalogue();
    // A choice the user made in the selector. An unchanged index does nothing.
    void chooseEntry(int index);

    // Fills run on the event-loop thread: even 100,000 channels take a few
    // milliseconds, far below what would need a worker.
    void startListFill();

    void sortByColumn(int column);

    const ShownRows& rows() const { return m_rows; }
    qsizetype rowCount() const { return qsizetype(m_rows.size()); }
    qsizetype catalogueIndex(qsizetype row) const { return m_rows[size_t(row)].channel; }
    const QByteArray& statusText() const { return m_statusText; }

    // Removes a row of the favourites view together with the favourite that produced it.
    void removeFavoriteRow(qsizetype row);
    void refreshRow(qsizetype row) { Q_EMIT rowChanged(int(row)); }

    // Adds a channel to the catalogue at catalogueIndex; rows keep pointing
    // at the channels they showed.
    void insertChannel(qsizetype catalogueIndex, const Channel& channel);
    // A row for the channel at the end of the list, whichever entry is shown.
    void appendRow(qsizetype catalogueIndex);
    // Shows a row again after its channel changed, as a newly added row
    // (without the watched highlight). replaceRow keeps the row selected;
    // reinsertRow removes and inserts it, so it loses the selection.
    void replaceRow(qsizetype row);
    void reinsertRow(qsizetype row);
    // replaceRow for every row that shows the channel.
    void replaceRowsOf(qsizetype catalogueIndex);

    qint32 watchedChannelId() const { return m_watchedChannelId; }
    // The played row turns green and every other row goes back to normal.
    void markWatched(qsizetype row);
    const QByteArray& currentCountryName() const { return m_currentCountryName; }

Q_SIGNALS:
    void selectorReset();
    void rowsReset();
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowChanged(int row);
    void allRowsChanged();
    void statusTextChanged(const QByteArray& text);
    // The catalogue changed under the rows: a channel went in at an index,
    // or every channel went.
    void channelInserted(qsizetype catalogueIndex);
    void catalogueCleared();

private:
    void fillFavorites();
    void fillCountry(int entry);
    void addChannelRow(qsizetype channel, qint32 favoriteEntry = -1);
    void setStatusText(qsizetype filtered);
    bool isFiltered(FlagState state) const;
    void reapplyHighlight();

    Settings& m_settings;
    const UiText& m_texts;
    ChannelCatalogue& m_catalogue;
    FavoriteList& m_favorites;
    QList<QByteArray> m_entries;
    ShownRows m_rows;
    std::array<bool, ColumnCount> m_sortToggles {};
    QByteArray m_statusText;
    QByteArray m_currentCountryName = QByteArrayLiteral("All");
    qint32 m_watchedChannelId = NoWatchedChannel;
};
