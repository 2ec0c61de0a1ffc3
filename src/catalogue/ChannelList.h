// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChannelCatalogue.h"
#include "KeySort.h"
#include "LocalFavorites.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

#include <array>
#include <optional>
#include <functional>
#include <utility>
#include <vector>

class ChannelDetailsStore;
class FavoriteList;
class StreamHealthList;
class UiText;
struct Settings;

// One row of the channel list. Rows refer to their catalogue record, so a
// change to a channel shows in its rows and never reaches another channel.
struct ShownRow
{
    quint32 channel = 0; // index into the catalogue
    qint32 favoriteEntry = -1; // favourites view: the entry of the favourite list that produced the row
    bool highlighted = false; // green background: the watched channel
};
using ShownRows = std::vector<ShownRow, LargeAllocator<ShownRow>>;

// Texts beyond a channel's own that the filter field finds it by: what is
// on now, from the programme guide. Many channels share one such text, so
// the filter asks once per text it filters by, and the answer is then asked
// for each channel it looks at.
class ChannelExtraText
{
public:
    // Channels fall into groups that share their extra text (the channels
    // of one schedule); a text matches whole groups.
    struct Matches
    {
        const std::vector<int>* groupOf = nullptr; // by catalogue index; -1: no extra text
        std::vector<char> matching; // by group
        bool any = false;

        bool operator()(qsizetype channel) const
        {
            if (size_t(channel) >= groupOf->size())
                return false;
            const int group = (*groupOf)[size_t(channel)];
            return group >= 0 && matching[size_t(group)];
        }
    };
    virtual ~ChannelExtraText() = default;
    // Which channels have an extra text that the folded filter text
    // matches as it matches names.
    virtual Matches extraMatches(QByteArrayView foldedText) const = 0;
};

// What the channel panel shows: the country selector's entries, the rows of
// the chosen entry after the flag filters, the column sort and the watched
// channel. Widgets observe it through its signals.
class ChannelList : public QObject
{
    Q_OBJECT

public:
    // The first five columns always show. The optional ones after them show
    // when the user asks for them (their keys are the settings'
    // OptionalColumnKeys, in the same order).
    enum Column {
        NameColumn,
        CategoryColumn,
        RatingColumn,
        BitrateColumn,
        CommentColumn,
        CountryColumn,
        HealthColumn,
        LogoColumn,
        // What is on now, from the programme guide; the list does not sort by it.
        NowColumn,
        ColumnCount,
        FirstOptionalColumn = CountryColumn
    };
    static constexpr int FavoritesEntry = 0;
    static constexpr int AllCountriesEntry = 1;
    static constexpr qint32 NoWatchedChannel = -2;

    ChannelList(Settings& settings, const UiText& texts, ChannelCatalogue& catalogue, FavoriteList& favorites,
        QObject* parent = nullptr);

    const ChannelCatalogue& catalogue() const { return m_catalogue; }
    // The filter field also finds channels by the languages, quality and
    // labels their details name. Without a store only the texts count.
    void setDetails(const ChannelDetailsStore* details) { m_details = details; }
    const ChannelDetailsStore* details() const { return m_details; }
    // The details changed under the rows (read at start, downloaded): the
    // filter finds by them anew, and detailsChanged() tells the views.
    void noteDetailsChanged();
    // How each stream played for everyone lately: the Health column, its
    // sort and the filter that hides the streams that fail.
    void setHealth(const StreamHealthList* health) { m_health = health; }
    const StreamHealthList* health() const { return m_health; }
    // The health changed: the rows show it, and a fill that hides failing
    // streams runs again.
    void healthChanged();
    const QList<QByteArray>& selectorEntries() const { return m_entries; }
    int selectedEntry() const;

    // Empties the catalogue, the rows and the selector (back to its two fixed
    // entries). The favourite channels of this machine are kept aside for
    // the catalogue that comes next.
    void clearChannelLists();
    // After a load: lists the catalogue's countries, selects LastCountry and
    // fills. Favourite channels of this machine that a reload would have
    // lost join the new catalogue, or become its channel of the same stream.
    void showLoadedCatalogue();
    // Whether the last load brought back such channels, which the channel
    // file does not hold yet. Asking clears it.
    bool takeRestoredChannels() { return std::exchange(m_restoredChannels, false); }
    // A choice the user made in the selector. An unchanged index does nothing.
    void chooseEntry(int index);

    // Fills run on the event-loop thread: even 100,000 channels take a few
    // milliseconds, far below what would need a worker.
    void startListFill();

    void sortByColumn(int column);
    // The column the rows are sorted by, -1 while they are in the order of
    // the fill, and whether that sort is ascending.
    int sortedColumn() const { return m_sortedColumn; }
    bool sortedAscending() const { return m_sortedAscending; }

    // The filter field above the list: only the rows whose channel the text
    // matches (channelMatches) are shown. Row numbers everywhere else in
    // this class, in its signals and in rowCount() count the shown rows
    // only. An empty text shows every row. The text stays across fills,
    // sorts and a change of the selector's entry.
    void setFilterText(const QByteArray& text);
    const QByteArray& filterText() const { return m_filterText; }
    // The filter also finds a channel by this text of it; null for none.
    void setExtraText(const ChannelExtraText* texts) { m_extraText = texts; }
    // The extra texts changed: the filter looks at every row again.
    void refilter();

    // Every row of the fill in its order, the ones the filter hides included.
    const ShownRows& rows() const { return m_rows; }
    const ShownRow& shownRow(qsizetype row) const { return m_rows[size_t(fillPosition(row))]; }
    qsizetype rowCount() const
    {
        return qsizetype(m_filterSteps.empty() ? m_rows.size() : m_filterSteps.back().shown.size());
    }
    qsizetype catalogueIndex(qsizetype row) const { return shownRow(row).channel; }
    // Where a shown row stands in rows(), and the shown row at a place in
    // rows() (-1 when the filter hides it).
    qsizetype fillPosition(qsizetype row) const
    {
        return m_filterSteps.empty() ? row : qsizetype(m_filterSteps.back().shown[size_t(row)]);
    }
    qsizetype shownRowAt(qsizetype fillPosition) const;
    const QByteArray& statusText() const { return m_statusText; }

    // Removes a row of the favourites view together with the favourite that produced it.
    void removeFavoriteRow(qsizetype row);
    // Makes the channel of a row a favourite.
    void addFavorite(qsizetype row);
    // Adds channels of this machine at the end of the catalogue, each a
    // favourite, and shows the list again.
    void addLocalFavorites(const QList<Channel>& channels);
    // Before the channel file is written: puts the channels of this machine
    // in the order of their favourites, so that reading the files again
    // gives each favourite its channel. False when they were in that order.
    bool arrangeLocalChannels();

    // Adds a channel to the catalogue at catalogueIndex; rows keep pointing
    // at the channels they showed.
    void insertChannel(qsizetype catalogueIndex, const Channel& channel);
    // A row for the channel at the end of the list, whichever entry is shown.
    void appendRow(qsizetype catalogueIndex);
    // Whether the entry shown lists the channels of a country: "All
    // countries" and that country do, the favourites do not.
    bool showsCountry(QByteArrayView country) const;
    // Shows the rows of a channel again after it changed, as newly added
    // rows (without the watched highlight). replaceRowsOf keeps them
    // selected; reinsertRow removes the row and inserts it, so it loses the
    // selection.
    void reinsertRow(qsizetype row);
    void replaceRowsOf(qsizetype catalogueIndex);

    qint32 watchedChannelId() const { return m_watchedChannelId; }
    // The played row turns green and every other row goes back to normal.
    void markWatched(qsizetype row);
    // The same for a channel of the catalogue, whether a row shows it or not.
    void markWatchedChannel(qsizetype catalogueIndex);
    // No row is green: what plays is no channel of the catalogue.
    void markNothingWatched();
    // Whether the channel's rows are green: those of the watched channel's
    // id, and of this machine's channels, which share one id, only the one
    // with the watched stream.
    bool isWatched(qsizetype catalogueIndex) const;

    // The rating the user gave a channel in this run. Its rows show it at
    // once, while the catalogue keeps the archive's rating, which takes the
    // vote in only with a later channel list. Kept by the channel's id, so
    // it outlives a reload.
    void setOwnRating(qsizetype catalogueIndex, qint32 rating);
    std::optional<qint32> ownRating(qsizetype catalogueIndex) const;
    // The same by the channel's id, which a reload keeps; nullopt forgets
    // it (a vote that never reached the archive).
    void setOwnRatingOf(const QByteArray& channelId, std::optional<qint32> rating);
    std::optional<qint32> ownRatingOf(const QByteArray& channelId) const;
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
    // What one column shows changed in every row.
    void columnChanged(int column);
    // Around a change of the filter text: which rows are shown changes, the
    // rows and their order do not.
    void rowsAboutToBeFiltered();
    void rowsFiltered();
    void statusTextChanged(const QByteArray& text);
    // The catalogue changed under the rows: a channel went in at an index,
    // or every channel went.
    void channelInserted(qsizetype catalogueIndex);
    void catalogueCleared();
    void detailsChanged();

private:
    using Positions = std::vector<quint32>;
    // The rows shown for a filter text, by their places in m_rows. Not
    // exact once it shows a row whatever the text (an added or corrected
    // channel): it then holds every match and more.
    struct FilterStep
    {
        QByteArray foldedText;
        Positions shown;
        bool exact = true;
    };

    bool isLocalChannel(qsizetype index) const;
    void fillFavorites();
    qsizetype fillCountry(int entry);
    void addChannelRow(qsizetype channel, qint32 favoriteEntry = -1);
    void setStatusText();
    // The places of the rows whose channel matches the text, among the
    // candidates (every row when there are none).
    Positions matchingPositions(const Positions* candidates, QByteArrayView text) const;
    // After the rows changed as a whole: the filter starts over on them.
    void filterAllRows();
    // After rows were added or removed: the steps before the last one no
    // longer hold the right places.
    void keepOnlyLastFilterStep();
    // Removes a shown row, or puts one in at a place of m_rows, keeping the
    // filter's places right.
    ShownRow takeRow(qsizetype row);
    void putRow(qsizetype row, qsizetype fillPosition, const ShownRow& shownRow);
    bool isFiltered(FlagState state) const;
    // Left out because it failed for everyone lately, as the user asked.
    bool isFailing(qsizetype channel) const;
    void reapplyHighlight();

    Settings& m_settings;
    const UiText& m_texts;
    ChannelCatalogue& m_catalogue;
    FavoriteList& m_favorites;
    const ChannelDetailsStore* m_details = nullptr;
    const StreamHealthList* m_health = nullptr;
    QList<QByteArray> m_entries;
    ShownRows m_rows;
    std::array<bool, ColumnCount> m_sortToggles {};
    int m_sortedColumn = -1;
    bool m_sortedAscending = true;
    QByteArray m_statusText;
    qsizetype m_flagFiltered = 0; // hidden by the flag filters in the last fill
    QByteArray m_filterText;
    const ChannelExtraText* m_extraText = nullptr;
    // One step per length of the text as it was typed, the last one in
    // force; none while the text is empty. Typing further narrows the rows
    // of the last step, and deleting goes back to an earlier step, so that a
    // keystroke rarely walks every row.
    std::vector<FilterStep> m_filterSteps;
    QByteArray m_currentCountryName = QByteArrayLiteral("All");
    qint32 m_watchedChannelId = NoWatchedChannel;
    QByteArray m_watchedStream;
    LocalFavorites m_localFavorites;
    QHash<QByteArray, qint32> m_ownRatings;
    // A sort's working memory, kept from one header click to the next: fresh
    // memory would fault in page by page on every click.
    RowKeys m_sortKeys;
    RadixScratch m_sortScratch;
    ShownRows m_sortedRows;
    // Some rows may lack the watched highlight that a new fill would give
    // them (a played row's twins, a corrected or added row); a sort puts
    // it back, as on rows added anew.
    bool m_highlightStale = false;
    bool m_restoredChannels = false;
};
