// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelList.h"

#include "ChannelDetailsStore.h"
#include "ChannelSearch.h"
#include "FavoriteList.h"
#include "KeySort.h"
#include "StreamHealthList.h"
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
    , m_localFavorites(catalogue, favorites)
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
    RowKeys().swap(m_sortKeys);
    m_sortScratch = {};
    ShownRows().swap(m_sortedRows);
    filterAllRows();
    m_localFavorites.keepAside();
    m_catalogue.clear();
    m_favorites.forgetChannels();
    m_entries = { m_texts[TextId::Favorites], m_texts[TextId::AllCountries] };
    m_sortedColumn = -1;
    Q_EMIT rowsReset();
    Q_EMIT selectorReset();
    Q_EMIT catalogueCleared();
}

void ChannelList::showLoadedCatalogue()
{
    m_entries = { m_texts[TextId::Favorites], m_texts[TextId::AllCountries] };
    m_entries.append(m_catalogue.countryNames());
    m_restoredChannels = m_localFavorites.bindAfterLoad();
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
    m_flagFiltered = 0;
    if (m_settings.LastCountry == FavoritesEntry)
        fillFavorites();
    else
        m_flagFiltered = fillCountry(m_settings.LastCountry);
    filterAllRows();
    m_highlightStale = false; // each row was added with its highlight
    m_sortedColumn = -1; // the rows are in the catalogue's order again
    // The first header click would meet the sort's memory fresh, and wait
    // for the system to hand it out page by page (8 ms of a click with a
    // million rows); the fill's own time hardly shows it.
    m_sortedRows.resize(m_rows.size());
    m_sortKeys.resize(m_rows.size());
    m_sortScratch.starts.resize(m_rows.size() + 2);
    setStatusText();
    Q_EMIT rowsReset();
}

bool ChannelList::isLocalChannel(qsizetype index) const
{
    return m_localFavorites.isLocalChannel(index);
}

void ChannelList::fillFavorites()
{
    const QList<QByteArray>& ids = m_favorites.ids();
    for (qsizetype entry = 0; entry < ids.size(); ++entry) {
        const bool local = ids[entry] == LocalChannelId;
        const qsizetype channel = local ? m_favorites.channelOf(entry) : m_catalogue.indexOfId(ids[entry]);
        if (local ? isLocalChannel(channel) : channel >= 0)
            addChannelRow(channel, qint32(entry));
    }
    m_favorites.moveCurrentToLast();
}

qsizetype ChannelList::fillCountry(int entry)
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
            if (isFiltered(m_catalogue.flagState(i)) || isFailing(i))
                ++filtered;
            else
                addChannelRow(i);
        }
    }
    return filtered;
}

bool ChannelList::isFailing(qsizetype channel) const
{
    return m_settings.HideFailingStreams != 0 && m_health
        && m_health->at(m_catalogue, channel).verdict == StreamHealthList::Verdict::Fails;
}

void ChannelList::healthChanged()
{
    if (m_settings.HideFailingStreams != 0)
        startListFill();
    else
        Q_EMIT columnChanged(HealthColumn);
}

bool ChannelList::isFiltered(FlagState state) const
{
    const FilterSettings& filter = m_settings.Filter;
    switch (state) {
    case FlagState::New:
        return filter.New != 0;
    case FlagState::WorksFine:
        return filter.WorksFine != 0;
    case FlagState::NotWorking:
        return filter.NotWorking != 0;
    case FlagState::WrongInfo:
        return filter.WrongInfo != 0;
    case FlagState::Duplicate:
        return filter.Duplicate != 0;
    case FlagState::Spam:
        return filter.Spam != 0;
    }
    return false;
}

void ChannelList::addChannelRow(qsizetype channel, qint32 favoriteEntry)
{
    m_rows.push_back(ShownRow { quint32(channel), favoriteEntry, isWatched(channel) });
}

void ChannelList::setStatusText()
{
    // Filtered are the channels that the flag filters hid from the fill and
    // the rows of the fill that the filter field hides.
    const qsizetype filtered = m_flagFiltered + qsizetype(m_rows.size()) - rowCount();
    QByteArray text = m_texts[TextId::ChannelCountStatus];
    text.replace("%1", QByteArray::number(rowCount())).replace("%2", QByteArray::number(filtered));
    m_statusText = " " + text;
    Q_EMIT statusTextChanged(m_statusText);
}

void ChannelList::noteDetailsChanged()
{
    // The filter asks every channel's facet of details: they are bound to
    // the channels now, while nobody types, and not by the first key.
    if (m_details && !m_details->isEmpty())
        m_details->channelFacets(m_catalogue);
    if (!m_filterText.isEmpty()) {
        Q_EMIT rowsAboutToBeFiltered();
        filterAllRows();
        Q_EMIT rowsFiltered();
        setStatusText();
    }
    Q_EMIT detailsChanged();
}

void ChannelList::setFilterText(const QByteArray& text)
{
    if (text == m_filterText)
        return;
    m_filterText = text;
    const QByteArray folded = foldedText(text);
    Q_EMIT rowsAboutToBeFiltered();
    while (!m_filterSteps.empty() && !folded.startsWith(m_filterSteps.back().foldedText))
        m_filterSteps.pop_back();
    const bool sameText = !m_filterSteps.empty() && m_filterSteps.back().foldedText == folded;
    if (!folded.isEmpty() && !(sameText && m_filterSteps.back().exact)) {
        // A channel that matches a text matches every text that it starts
        // with: only the rows shown for the shorter text can match.
        const Positions* candidates = m_filterSteps.empty() ? nullptr : &m_filterSteps.back().shown;
        FilterStep step { folded, matchingPositions(candidates, folded) };
        if (sameText)
            m_filterSteps.back() = std::move(step);
        else
            m_filterSteps.push_back(std::move(step));
    }
    Q_EMIT rowsFiltered();
    setStatusText();
}

void ChannelList::refilter()
{
    if (m_filterText.isEmpty())
        return;
    Q_EMIT rowsAboutToBeFiltered();
    filterAllRows();
    Q_EMIT rowsFiltered();
    setStatusText();
}

ChannelList::Positions ChannelList::matchingPositions(const Positions* candidates, QByteArrayView text) const
{
    if (m_rows.empty() || (candidates && candidates->empty()))
        return {}; // nor are the word starts of a catalogue about to go worked out
    const ChannelCatalogue& catalogue = m_catalogue;
    // Most channels have no word that starts like the text, which their
    // word starts tell without their texts; only the others are matched.
    const ChannelCatalogue::WordStartList& starts = catalogue.wordStarts();
    const WordStartQuery query(text);
    // Channels share a few thousand facets of details at most: each is
    // matched once, and a channel's facet then answers for it.
    std::vector<char> facetMatches;
    const std::vector<quint32>* facets = nullptr;
    if (m_details && !m_details->isEmpty()) {
        bool anyFacet = false;
        facetMatches.resize(size_t(m_details->facetCount()), 0);
        for (qsizetype facet = 1; facet < m_details->facetCount(); ++facet) {
            for (const QByteArray& word : m_details->facetWords(quint32(facet))) {
                if (nameMatches(word, text)) {
                    facetMatches[size_t(facet)] = 1;
                    anyFacet = true;
                    break;
                }
            }
        }
        if (anyFacet)
            facets = &m_details->channelFacets(catalogue);
    }
    const ChannelExtraText::Matches extraMatches
        = m_extraText ? m_extraText->extraMatches(text) : ChannelExtraText::Matches();
    const auto matches = [&](quint32 channel) {
        if (facets && facetMatches[(*facets)[channel]])
            return true;
        switch (query.ask(starts[channel])) {
        case WordStartQuery::NoMatch:
            break;
        case WordStartQuery::Match:
            return true;
        case WordStartQuery::MaybeMatch:
            if (channelMatches(catalogue, channel, text))
                return true;
            break;
        }
        // Then what is on.
        return extraMatches.any && extraMatches(channel);
    };
    if (!candidates && m_rows.size() >= size_t(catalogue.size()) / 4) {
        // Rows in another order than the catalogue's (a sort) would read
        // the word starts and texts all over the memory: the channels are
        // asked in their own order, and the rows then look up the answers.
        std::vector<quint64> matching((size_t(catalogue.size()) + 63) / 64);
        for (quint32 channel = 0; channel < quint32(catalogue.size()); ++channel) {
            if (matches(channel))
                matching[channel / 64] |= quint64(1) << (channel % 64);
        }
        Positions shown;
        for (size_t position = 0; position < m_rows.size(); ++position) {
            const quint32 channel = m_rows[position].channel;
            if (matching[channel / 64] & (quint64(1) << (channel % 64)))
                shown.push_back(quint32(position));
        }
        return shown;
    }
    const size_t count = candidates ? candidates->size() : m_rows.size();
    const auto positionAt = [&](size_t i) { return candidates ? (*candidates)[i] : quint32(i); };
    Positions shown;
    for (size_t i = 0; i < count; ++i) {
        // Rows lie anywhere in the catalogue once sorted: the processor is
        // asked for their word starts a few rows ahead.
        if (i + 16 < count)
            __builtin_prefetch(&starts[m_rows[positionAt(i + 16)].channel]);
        const quint32 position = positionAt(i);
        if (matches(m_rows[position].channel))
            shown.push_back(position);
    }
    return shown;
}

void ChannelList::filterAllRows()
{
    m_filterSteps.clear();
    if (m_filterText.isEmpty())
        return;
    const QByteArray folded = foldedText(m_filterText);
    m_filterSteps.push_back(FilterStep { folded, matchingPositions(nullptr, folded) });
}

void ChannelList::keepOnlyLastFilterStep()
{
    if (m_filterSteps.size() > 1)
        m_filterSteps.erase(m_filterSteps.begin(), m_filterSteps.end() - 1);
}

qsizetype ChannelList::shownRowAt(qsizetype fillPosition) const
{
    if (fillPosition < 0 || size_t(fillPosition) >= m_rows.size())
        return -1;
    if (m_filterSteps.empty())
        return fillPosition;
    const Positions& shown = m_filterSteps.back().shown;
    const auto found = std::lower_bound(shown.begin(), shown.end(), quint32(fillPosition));
    return found != shown.end() && *found == quint32(fillPosition) ? found - shown.begin() : -1;
}

void ChannelList::sortByColumn(int column)
{
    if (column < 0 || column >= ColumnCount || column == NowColumn)
        return;
    const bool toggle = m_sortToggles[size_t(column)] = !m_sortToggles[size_t(column)];
    const ChannelCatalogue& catalogue = m_catalogue;
    // Texts sort A to Z when the toggle is set, numbers highest first.
    const bool ascending
        = column == RatingColumn || column == BitrateColumn || column == HealthColumn || column == LogoColumn
        ? !toggle
        : toggle;
    // Every row gets a number whose order is the column's order, looked up
    // once per row. The sort by these numbers is stable: rows of equal keys
    // keep the order they had, so a sort by category after one by name lists
    // each category by name. For the other direction the keys are mirrored,
    // which keeps that order too.
    RowKeys& keys = m_sortKeys;
    keys.resize(m_rows.size());
    quint32 highest = 0;
    const auto mirrorIfDescending = [&] {
        if (!ascending) {
            for (quint32& key : keys)
                key = highest - key;
        }
    };
    const auto sortBy = [&](auto keyOf) {
        for (size_t row = 0; row < m_rows.size(); ++row) {
            keys[row] = keyOf(m_rows[row].channel);
            highest = std::max(highest, keys[row]);
        }
        mirrorIfDescending();
    };
    const auto byText = [&](ChannelCatalogue::Text field) {
        const ChannelCatalogue::Positions& positions = catalogue.textPositions(field);
        sortBy([&](quint32 channel) { return positions[channel]; });
    };
    const auto byNumber = [&](auto value) {
        // The rows may lie anywhere in the catalogue: the processor is asked
        // for the records a few rows ahead, and each record is read once.
        qint32 lowest = std::numeric_limits<qint32>::max();
        for (size_t row = 0; row < m_rows.size(); ++row) {
            if (row + 16 < m_rows.size())
                catalogue.prefetchRecord(m_rows[row + 16].channel);
            const qint32 number = value(m_rows[row].channel);
            keys[row] = quint32(number);
            lowest = std::min(lowest, number);
        }
        // Distances from the lowest value order like the values and mostly
        // span only a few bits.
        for (quint32& key : keys) {
            key -= quint32(lowest);
            highest = std::max(highest, key);
        }
        mirrorIfDescending();
    };
    switch (column) {
    case NameColumn:
        byText(ChannelCatalogue::Name);
        break;
    case CategoryColumn:
        byText(ChannelCatalogue::Category);
        break;
    case CommentColumn:
        byText(ChannelCatalogue::Comment);
        break;
    case RatingColumn:
        byNumber([&](quint32 c) { return catalogue.rating(c); });
        break;
    case BitrateColumn:
        byNumber([&](quint32 c) { return catalogue.bitrate(c); });
        break;
    case CountryColumn: {
        const std::vector<quint32> positions = catalogue.countryPositions();
        sortBy([&](quint32 channel) { return positions[catalogue.countryKey(channel)]; });
        break;
    }
    case HealthColumn:
        // Healthiest first, as numbers sort highest first.
        sortBy([&](quint32 channel) {
            return m_health ? StreamHealthList::sortKey(m_health->at(catalogue, channel)) : 0;
        });
        break;
    case LogoColumn:
        // The column shows how many streams a channel has: most first.
        sortBy([&](quint32 channel) {
            return m_details ? quint32(m_details->streamCount(catalogue, channel)) : quint32(1);
        });
        break;
    }
    const size_t count = keys.size();
    // The filter shows the same rows in their new places.
    const bool filtered = !m_filterSteps.empty();
    std::vector<bool> wasShown(filtered ? count : 0);
    std::vector<bool> nowShown(filtered ? count : 0);
    if (filtered) {
        keepOnlyLastFilterStep();
        for (const quint32 position : m_filterSteps.back().shown)
            wasShown[position] = true;
    }
    m_sortedRows.resize(count);
    sortByKeys(keys, highest, m_sortScratch, [&](size_t from, size_t to) {
        m_sortedRows[to] = m_rows[from];
        if (filtered && wasShown[from])
            nowShown[to] = true;
    });
    m_rows.swap(m_sortedRows);
    if (m_highlightStale)
        reapplyHighlight();
    if (filtered) {
        Positions& shown = m_filterSteps.back().shown;
        shown.clear();
        for (size_t place = 0; place < count; ++place) {
            if (nowShown[place])
                shown.push_back(quint32(place));
        }
    }
    m_sortedColumn = column;
    m_sortedAscending = ascending;
    // The view shows the rows anew, as when they are removed and added again:
    // no row stays selected. (Moving the view's rows instead costs the same:
    // the view lays out every row either way.)
    Q_EMIT rowsReset();
}

void ChannelList::reapplyHighlight()
{
    m_highlightStale = false;
    for (ShownRow& row : m_rows)
        row.highlighted = isWatched(row.channel);
}

void ChannelList::removeFavoriteRow(qsizetype row)
{
    if (row < 0 || row >= rowCount())
        return;
    const qsizetype position = fillPosition(row);
    const qint32 entry = m_rows[size_t(position)].favoriteEntry;
    m_favorites.removeAt(entry);
    Q_EMIT rowAboutToBeRemoved(int(row));
    takeRow(row);
    // The entries after the removed one moved up by one.
    for (ShownRow& other : m_rows) {
        if (other.favoriteEntry > entry)
            --other.favoriteEntry;
    }
    Q_EMIT rowRemoved(int(row));
}

void ChannelList::addFavorite(qsizetype row)
{
    if (row < 0 || row >= rowCount())
        return;
    const qsizetype channel = catalogueIndex(row);
    const QByteArray id = m_catalogue.text(channel, ChannelCatalogue::Id).toByteArray();
    m_favorites.add(id, id == LocalChannelId ? channel : -1);
}

void ChannelList::addLocalFavorites(const QList<Channel>& channels)
{
    for (const Channel& channel : channels) {
        const qsizetype index = m_catalogue.size();
        insertChannel(index, channel);
        m_favorites.add(channel.id, index);
    }
    startListFill();
}

bool ChannelList::arrangeLocalChannels()
{
    const std::vector<qsizetype> movedTo = m_localFavorites.arrange();
    if (movedTo.empty())
        return false;
    // The rows follow their channels to their new places.
    for (ShownRow& row : m_rows) {
        if (movedTo[row.channel] >= 0)
            row.channel = quint32(movedTo[row.channel]);
    }
    Q_EMIT allRowsChanged();
    return true;
}

void ChannelList::markWatched(qsizetype row)
{
    if (row < 0 || row >= rowCount())
        return;
    for (ShownRow& shown : m_rows)
        shown.highlighted = false;
    ShownRow& played = m_rows[size_t(fillPosition(row))];
    played.highlighted = true;
    m_watchedChannelId = m_catalogue.numericId(played.channel);
    m_watchedStream = m_catalogue.channel(played.channel).streamUrl;
    m_highlightStale = true; // other rows of the channel's id stay plain until then
    Q_EMIT allRowsChanged();
}

void ChannelList::markWatchedChannel(qsizetype catalogueIndex)
{
    if (catalogueIndex < 0 || catalogueIndex >= m_catalogue.size())
        return;
    m_watchedChannelId = m_catalogue.numericId(catalogueIndex);
    m_watchedStream = m_catalogue.channel(catalogueIndex).streamUrl;
    reapplyHighlight();
    Q_EMIT allRowsChanged();
}

void ChannelList::markNothingWatched()
{
    m_watchedChannelId = NoWatchedChannel;
    m_watchedStream.clear();
    reapplyHighlight();
    Q_EMIT allRowsChanged();
}

bool ChannelList::isWatched(qsizetype catalogueIndex) const
{
    static const qint32 localId = parseLenientInt(QByteArrayView(LocalChannelId));
    const qint32 id = m_catalogue.numericId(catalogueIndex);
    if (id != m_watchedChannelId)
        return false;
    return id != localId || m_catalogue.channel(catalogueIndex).streamUrl == m_watchedStream;
}

void ChannelList::insertChannel(qsizetype catalogueIndex, const Channel& channel)
{
    m_catalogue.insert(catalogueIndex, channel);
    m_favorites.channelInserted(catalogueIndex);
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
    // Shown whatever the filter says: the user has just added the channel.
    if (!m_filterSteps.empty()) {
        keepOnlyLastFilterStep();
        m_filterSteps.back().shown.push_back(quint32(m_rows.size()));
        m_filterSteps.back().exact = false;
    }
    m_rows.push_back(ShownRow { quint32(catalogueIndex), -1, false });
    m_highlightStale = true;
    Q_EMIT rowInserted(row);
}

void ChannelList::setOwnRating(qsizetype catalogueIndex, qint32 rating)
{
    setOwnRatingOf(m_catalogue.text(catalogueIndex, ChannelCatalogue::Id).toByteArray(), rating);
}

void ChannelList::setOwnRatingOf(const QByteArray& channelId, std::optional<qint32> rating)
{
    if (rating)
        m_ownRatings.insert(channelId, *rating);
    else
        m_ownRatings.remove(channelId);
    for (qsizetype row = 0; row < rowCount(); ++row) {
        if (m_catalogue.text(qsizetype(shownRow(row).channel), ChannelCatalogue::Id) == channelId)
            Q_EMIT rowChanged(int(row));
    }
}

std::optional<qint32> ChannelList::ownRating(qsizetype catalogueIndex) const
{
    if (m_ownRatings.isEmpty())
        return std::nullopt;
    return ownRatingOf(m_catalogue.text(catalogueIndex, ChannelCatalogue::Id).toByteArray());
}

std::optional<qint32> ChannelList::ownRatingOf(const QByteArray& channelId) const
{
    const auto found = m_ownRatings.constFind(channelId);
    return found == m_ownRatings.cend() ? std::nullopt : std::optional<qint32>(*found);
}

bool ChannelList::showsCountry(QByteArrayView country) const
{
    const int entry = selectedEntry();
    return entry == AllCountriesEntry || (entry > AllCountriesEntry && m_entries[entry] == country);
}

void ChannelList::replaceRowsOf(qsizetype catalogueIndex)
{
    // Hidden rows change too, so that they show the same once the filter changes.
    for (size_t position = 0; position < m_rows.size(); ++position) {
        if (m_rows[position].channel != quint64(catalogueIndex))
            continue;
        m_rows[position].highlighted = false;
        m_highlightStale = true;
        const qsizetype row = shownRowAt(qsizetype(position));
        if (row >= 0)
            Q_EMIT rowChanged(int(row));
    }
}

ShownRow ChannelList::takeRow(qsizetype row)
{
    const qsizetype position = fillPosition(row);
    const ShownRow taken = m_rows[size_t(position)];
    m_rows.erase(m_rows.begin() + position);
    if (!m_filterSteps.empty()) {
        keepOnlyLastFilterStep();
        Positions& shown = m_filterSteps.back().shown;
        shown.erase(shown.begin() + row);
        for (quint32& later : shown) {
            if (later > quint32(position))
                --later;
        }
    }
    return taken;
}

void ChannelList::putRow(qsizetype row, qsizetype position, const ShownRow& shownRow)
{
    m_rows.insert(m_rows.begin() + position, shownRow);
    if (!m_filterSteps.empty()) {
        keepOnlyLastFilterStep();
        Positions& shown = m_filterSteps.back().shown;
        for (quint32& later : shown) {
            if (later >= quint32(position))
                ++later;
        }
        shown.insert(shown.begin() + row, quint32(position));
        m_filterSteps.back().exact = false; // the channel may have changed
    }
}

void ChannelList::reinsertRow(qsizetype row)
{
    if (row < 0 || row >= rowCount())
        return;
    const qsizetype position = fillPosition(row);
    Q_EMIT rowAboutToBeRemoved(int(row));
    ShownRow shown = takeRow(row);
    Q_EMIT rowRemoved(int(row));
    Q_EMIT rowAboutToBeInserted(int(row));
    shown.highlighted = false;
    m_highlightStale = true;
    putRow(row, position, shown);
    Q_EMIT rowInserted(int(row));
}
