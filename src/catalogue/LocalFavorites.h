// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Channel.h"

#include <QList>

#include <vector>

class ChannelCatalogue;
class FavoriteList;

// Channels that only this machine has (submitted, imported) all carry the
// id LocalChannelId, so their favourites cannot find them by id: each such
// favourite is bound to its channel by place. This keeps that binding true
// while the catalogue is emptied and loaded again, and puts the channels in
// an order from which the next start can bind them again.
class LocalFavorites
{
public:
    LocalFavorites(ChannelCatalogue& catalogue, FavoriteList& favorites);

    bool isLocalChannel(qsizetype index) const;

    // Before the catalogue is emptied: remembers the channel of each such
    // favourite, for the catalogue that comes next.
    void keepAside();
    // After a load: with nothing kept aside (the first load of a run), the
    // k-th such favourite gets the k-th channel of this machine, the order
    // arrange() left in the file. Else each kept favourite gets its channel
    // back: the archive's channel of the same stream, the file's channel of
    // this machine with that stream, or the kept channel appended to the
    // catalogue. True when channels were appended, which the channel file
    // does not hold yet.
    bool bindAfterLoad();
    // Puts the channels of this machine in the order of their favourites
    // (the others after them, in their order) and moves the favourites with
    // them. Returns, for each place of the catalogue, where its channel went,
    // or -1 where it stayed; empty when they already were in that order.
    std::vector<qsizetype> arrange();

private:
    void bindByPlace();
    bool restoreKept();

    ChannelCatalogue& m_catalogue;
    FavoriteList& m_favorites;
    struct KeptFavorite
    {
        qsizetype entry; // in the favourite list
        qsizetype channel; // in the catalogue that was emptied
        Channel value;
    };
    QList<KeptFavorite> m_kept;
};
