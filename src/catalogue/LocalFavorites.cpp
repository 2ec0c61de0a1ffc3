// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalFavorites.h"

#include "ChannelCatalogue.h"
#include "FavoriteList.h"

#include <QHash>

// Carries the favourites whose id is LocalChannelId over a reload by their index in the catalogue.
// keepAside has to run while the old catalogue is still filled; bindAfterLoad then restores from
// m_kept or, when that is empty, pairs favourites and channels in sequence. arrange puts the
// channels into favourite order, which is what makes that pairing come out right. Catalogue and
// favourite list are held by reference and must outlive this object.
LocalFavorites::LocalFavorites(ChannelCatalogue& catalogue, FavoriteList& favorites)
    : m_catalogue(catalogue)
    , m_favorites(favorites)
{
}

bool LocalFavorites::isLocalChannel(qsizetype index) const
{
    return index >= 0 && index < m_catalogue.size()
        && m_catalogue.text(index, ChannelCatalogue::Id) == LocalChannelId;
}

void LocalFavorites::keepAside()
{
    const QList<QByteArray>& ids = m_favorites.ids();
    for (qsizetype entry = 0; entry < ids.size(); ++entry) {
        const qsizetype channel = m_favorites.channelOf(entry);
        if (ids[entry] == LocalChannelId && isLocalChannel(channel))
            m_kept.append({ entry, channel, m_catalogue.channel(channel) });
    }
}

bool LocalFavorites::bindAfterLoad()
{
    if (m_kept.isEmpty()) {
        bindByPlace();
        return false;
    }
    return restoreKept();
}

void LocalFavorites::bindByPlace()
{
    const QList<QByteArray>& ids = m_favorites.ids();
    qsizetype next = 0;
    for (qsizetype entry = 0; entry < ids.size(); ++entry) {
        if (ids[entry] != LocalChannelId)
            continue;
        while (next < m_catalogue.size() && !isLocalChannel(next))
            ++next;
        // next only moves forward, so no channel is handed out twice; favourites left over when
        // the channels run out get -1.
        m_favorites.setChannelOf(entry, next < m_catalogue.size() ? next++ : -1);
    }
}

bool LocalFavorites::restoreKept()
{
    // A reload replaces the catalogue (a new channel list, or the file read
    // again); channels that only this machine had are in it only if the
    // file held them.
    QHash<QByteArrayView, qsizetype> byStream;
    byStream.reserve(m_catalogue.size());
    for (qsizetype i = m_catalogue.size() - 1; i >= 0; --i)
        byStream.insert(m_catalogue.text(i, ChannelCatalogue::StreamUrl), i); // the first of equal ones wins
    // Sized for the loaded channels only, which is enough: it is indexed by results of byStream,
    // and that holds no appended ones.
    std::vector<bool> claimed(size_t(m_catalogue.size()), false);
    QHash<qsizetype, qsizetype> placeOf; // a channel of the emptied catalogue in the new one
    const qsizetype loaded = m_catalogue.size();
    for (const KeptFavorite& kept : std::as_const(m_kept)) {
        if (const qsizetype place = placeOf.value(kept.channel, -1); place >= 0) {
            m_favorites.setChannelOf(kept.entry, place); // the same channel, a favourite twice
            continue;
        }
        const qsizetype found = byStream.value(kept.value.streamUrl, -1);
        if (found >= 0 && !isLocalChannel(found)) {
            // The archive has the stream now: the favourite becomes its channel.
            m_favorites.replaceId(kept.entry, m_catalogue.text(found, ChannelCatalogue::Id).toByteArray());
            continue;
        }
        qsizetype place = found;
        // Two different kept channels may share a stream. The first claims the loaded channel; the
        // second finds it claimed and is appended, so each has its own place.
        if (found < 0 || claimed[size_t(found)]) {
            place = m_catalogue.size();
            m_catalogue.append(kept.value);
        } else {
            claimed[size_t(found)] = true;
        }
        placeOf.insert(kept.channel, place);
        m_favorites.setChannelOf(kept.entry, place);
    }
    m_kept.clear();
    return m_catalogue.size() > loaded;
}

// Permutes the local channels among the places they already hold. With places 3, 5, 8 and
// favourites for 8 and then 3, order is 8, 3, 5, so movedTo[8] is 3, movedTo[3] is 5 and
// movedTo[5] is 8.
std::vector<qsizetype> LocalFavorites::arrange()
{
    std::vector<qsizetype> places;
    for (qsizetype i = 0; i < m_catalogue.size(); ++i) {
        if (isLocalChannel(i))
            places.push_back(i);
    }
    std::vector<qsizetype> order;
    order.reserve(places.size());
    std::vector<bool> placed(size_t(m_catalogue.size()), false);
    const QList<QByteArray>& ids = m_favorites.ids();
    for (qsizetype entry = 0; entry < ids.size(); ++entry) {
        const qsizetype channel = m_favorites.channelOf(entry);
        // A channel that is a favourite twice enters order only once, so order stays as long as
        // places.
        if (ids[entry] == LocalChannelId && isLocalChannel(channel) && !placed[size_t(channel)]) {
            placed[size_t(channel)] = true;
            order.push_back(channel);
        }
    }
    for (qsizetype channel : places) {
        if (!placed[size_t(channel)])
            order.push_back(channel);
    }
    if (order == places)
        return {};
    m_catalogue.rearrange(places, order);
    std::vector<qsizetype> movedTo(size_t(m_catalogue.size()), -1);
    for (size_t i = 0; i < places.size(); ++i)
        movedTo[size_t(order[i])] = places[i];
    for (qsizetype entry = 0; entry < ids.size(); ++entry) {
        const qsizetype channel = m_favorites.channelOf(entry);
        if (channel >= 0 && channel < m_catalogue.size() && movedTo[size_t(channel)] >= 0)
            m_favorites.setChannelOf(entry, movedTo[size_t(channel)]);
    }
    return movedTo;
}
