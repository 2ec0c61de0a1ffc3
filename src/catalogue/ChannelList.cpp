#include "ChannelList.h"

#include "FavoriteList.h"
#include "KeySort.h"
#include "core/LenientNumber.h"
#include "core/Settings.h"
#include "i18n/UiText.h"

#include <algorithm>
#include <limits>

ChannelList::ChannelList(Settings& settings, const UiText& texts, ChannelCatalogue& catalogue,
    FavoriteList& favorites, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_texts(texts)
    , m_catalogue(catalogue)
    , m_favorites(favorites)
    , m_entries { texts[TextId::Favorites], texts[TextId::AllCountries] }
{
}

int ChannelList::selectedEntry() const
{
    const qint32 entry = m_settings.LastCountry;
    return entry >= 0 && entry < m_entries.size() ? entry : -1;
}

void ChannelList::clearChannelLists()
{
    m_rows.clear();
    m_catalogue.clear();
    m_entries = { m_texts[TextId::Favorites], m_texts[TextId::AllCountries] };
    Q_EMIT rowsReset();
    Q_EMIT selectorReset();
    Q_EMIT catalogueCleared();
}

void ChannelList::showLoadedCatalogue()
{
    m_entries = { m_texts[TextId::Favorites], m_texts[TextId::AllCountries] };
    m_entries.append(m_catalogue.countryNames());
    Q_EMIT selectorReset();
    startListFill();
}

void ChannelList::chooseEntry(int index)
{
    if (index == m_settings.LastCountry)
        return;
    m_currentCountryName = index >= 0 && index < m_entries.size() ? m_entries[index] : QByteArray();
    m_settings.LastCountry = index;
    startListFill();
}

void ChannelList::startListFill()
{
    m_rows.clear();
    if (m_settings.LastCountry == FavoritesEntry) {
        fillFavorites();
        setStatusText(0);
    } else {
        fillCountry(m_settings.LastCountry);
    }
    Q_EMIT rowsReset();
}

void ChannelList::fillFavorites()
{
    const QList<QByteArray>& ids = m_favorites.ids();
    for (qsizetype entry = 0; entry < ids.size(); ++entry) {
        const qsizetype channel = m_catalogue.indexOfId(ids[entry]);
        if (channel >= 0)
            addChannelRow(channel, qint32(entry));
    }
    m_favorites.moveCurrentToLast();
}

void ChannelList::fillCountry(int entry)
{
    const bool allCountries = entry == AllCountriesEntry;
    // An entry past the end of the selector stands for the empty country text.
    const QByteArray country = entry >= 0 && entry < m_entries.size() ? m_entries[entry] : QByteArray();
    const qint64 countryKey = allCountries ? -1 : m_catalogue.countryKeyOf(country);
    qsizetype filtered = 0;
    if (allCountries || countryKey >= 0) {
        m_rows.reserve(size_t(allCountries ? m_catalogue.size() : 0));
        for (qsizetype i = 0; i < m_catalogue.size(); ++i) {
            if (!allCountries && m_catalogue.countryKey(i) != quint64(countryKey))
                continue;
            if (isFiltered(m_catalogue.flagState(i)))
                ++filtered;
            else
                addChannelRow(i);
        }
    }
    setStatusText(filtered);
}

bool ChannelList::isFiltered(FlagState state) const
{
    const FilterSettings& filter = m_settings.Filter;
    switch (state) {
    case FlagState::New: return filter.New != 0;
    case FlagState::WorksFine: return filter.WorksFine != 0;
    case FlagState::NotWorking: return filter.NotWorking != 0;
    case FlagState::WrongInfo: return filter.WrongInfo != 0;
    case FlagState::Duplicate: return filter.Duplicate != 0;
    case FlagState::Spam: return filter.Spam != 0;
    }
    return false;
}

void ChannelList::addChannelRow(qsizetype channel, qint32 favoriteEntry)
{
    m_rows.push_back(ShownRow { quint32(channel), favoriteEntry,
        m_catalogue.numericId(channel) == m_watchedChannelId });
}

void ChannelList::setStatusText(qsizetype filtered)
{
    m_statusText = " " + QByteArray::number(rowCount()) + " channels shown, " + QByteArray::number(filtered)
        + " filtered";
    Q_EMIT statusTextChanged(m_statusText);
}

void ChannelList::sortByColumn(int column)
{
    if (column < 0 || column >= ColumnCount)
        return;
    const bool toggle = m_sortToggles[size_t(column)] = !m_sortToggles[size_t(column)];
    const ChannelCatalogue& catalogue = m_catalogue;
    // Every row gets a number whose order is the column's order, looked up
    // once per row.
    KeyedItems items(m_rows.size());
    const auto sortBy = [&](auto keyOf) {
        for (size_t row = 0; row < m_rows.size(); ++row)
            items[row] = KeyedItem { keyOf(m_rows[row].channel), quint32(row) };
        radixSortItems(items);
    };
    const auto byText = [&](ChannelCatalogue::Text field) {
        const ChannelCatalogue::Positions& positions = catalogue.textPositions(field);
        sortBy([&](quint32 channel) { return positions[channel]; });
    };
    const auto byNumber = [&](auto value) {
        // The rows may lie anywhere in the catalogue: the processor is asked
        // for the records a few rows ahead.
        qint32 lowest = std::numeric_limits<qint32>::max();
        for (size_t row = 0; row < m_rows.size(); ++row) {
            if (row + 16 < m_rows.size())
                catalogue.prefetchRecord(m_rows[row + 16].channel);
            lowest = std::min(lowest, value(m_rows[row].channel));
        }
        // Distances from the lowest value order like the values and mostly
        // span only a few bits.
        sortBy([&](quint32 channel) { return quint32(value(channel)) - quint32(lowest); });
    };
    // Texts sort A to Z when the toggle is set, numbers highest first.
    bool ascending = toggle;
    switch (column) {
    case NameColumn: byText(ChannelCatalogue::Name); break;
    case CategoryColumn: byText(ChannelCatalogue::Category); break;
    case CommentColumn: byText(ChannelCatalogue::Comment); break;
    case RatingColumn:
        byNumber([&](quint32 c) { return catalogue.rating(c); });
        ascending = !toggle;
        break;
    case BitrateColumn:
        byNumber([&](quint32 c) { return catalogue.bitrate(c); });
        ascending = !toggle;
        break;
    }
    // Rows with equal keys may come in any order, so the other direction is
    // the same order read backwards. The rows keep their memory, which is
    // already the process's.
    const std::vector<ShownRow, ScratchAllocator<ShownRow>> previous(m_rows.begin(), m_rows.end());
    const size_t count = items.size();
    for (size_t i = 0; i < count; ++i)
        m_rows[ascending ? i : count - 1 - i] = previous[items[i].item];
    reapplyHighlight();
    // The view shows the rows anew, as when they are removed and added again:
    // no row stays selected. (Moving the view's rows instead costs the same:
    // the view lays out every row either way.)
    Q_EMIT rowsReset();
}

void ChannelList::reapplyHighlight()
{
    for (ShownRow& row : m_rows)
        row.highlighted = m_catalogue.numericId(row.channel) == m_watchedChannelId;
}

void ChannelList::removeFavoriteRow(qsizetype row)
{
    if (row < 0 || row >= rowCount())
        return;
    const qint32 entry = m_rows[size_t(row)].favoriteEntry;
    m_favorites.removeAt(entry);
    Q_EMIT rowAboutToBeRemoved(int(row));
    m_rows.erase(m_rows.begin() + row);
    // The entries after the removed one moved up by one.
    for (ShownRow& other : m_rows) {
        if (other.favoriteEntry > entry)
            --other.favoriteEntry;
    }
    Q_EMIT rowRemoved(int(row));
}

void ChannelList::markWatched(qsizetype row)
{
    if (row < 0 || row >= rowCount())
        return;
    for (ShownRow& shown : m_rows)
        shown.highlighted = false;
    m_rows[size_t(row)].highlighted = true;
    m_watchedChannelId = m_catalogue.numericId(m_rows[size_t(row)].channel);
    Q_EMIT allRowsChanged();
}

void ChannelList::insertChannel(qsizetype catalogueIndex, const Channel& channel)
{
    m_catalogue.insert(catalogueIndex, channel);
    for (ShownRow& row : m_rows) {
        if (row.channel >= quint64(catalogueIndex))
            ++row.channel;
    }
    Q_EMIT channelInserted(catalogueIndex);
}

void ChannelList::appendRow(qsizetype catalogueIndex)
{
    const int row = int(rowCount());
    Q_EMIT rowAboutToBeInserted(row);
    m_rows.push_back(ShownRow { quint32(catalogueIndex), -1, false });
    Q_EMIT rowInserted(row);
}

void ChannelList::replaceRow(qsizetype row)
{
    if (row < 0 || row >= rowCount())
        return;
    m_rows[size_t(row)].highlighted = false;
    Q_EMIT rowChanged(int(row));
}

void ChannelList::replaceRowsOf(qsizetype catalogueIndex)
{
    for (qsizetype row = 0; row < rowCount(); ++row) {
        if (m_rows[size_t(row)].channel == quint64(catalogueIndex))
            replaceRow(row);
    }
}

void ChannelList::reinsertRow(qsizetype row)
{
    if (row < 0 || row >= rowCount())
        return;
    ShownRow shown = m_rows[size_t(row)];
    shown.highlighted = false;
    Q_EMIT rowAboutToBeRemoved(int(row));
    m_rows.erase(m_rows.begin() + row);
    Q_EMIT rowRemoved(int(row));
    Q_EMIT rowAboutToBeInserted(int(row));
    m_rows.insert(m_rows.begin() + row, shown);
    Q_EMIT rowInserted(int(row));
}
