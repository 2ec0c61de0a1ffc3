// SPDX-License-Identifier: GPL-3.0-or-later
// "Import playlist...": a playlist from anywhere merged into the catalogue
// as favourites of this machine (PlaylistTransfer). Whatever it holds,
// every entry is counted once, as added or as known already; each added
// channel joins the catalogue once, as a favourite, with an address the
// catalogue did not have; nothing the catalogue had changes.

#include "FuzzSupport.h"

#include "catalogue/ChannelCatalogue.h"
#include "catalogue/ChannelDetailsStore.h"
#include "catalogue/ChannelList.h"
#include "catalogue/FavoriteList.h"
#include "catalogue/PlaylistTransfer.h"
#include "core/Settings.h"
#include "i18n/UiText.h"

#include <QSet>

namespace {
const QByteArray Catalogue = "1|Alpha News|http://a.example/1|300|mp||Germany|News||0|0|0|0|0|0|0\n"
                             "2|Beta Kids|http://b.example/2|0|mp||Germany|Children||0|0|0|0|0|0|0\n"
                             "3|Gamma|mms://c.example/3|150|rp||France|Cable||2|7|0|1|0|0|0\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Settings settings;
    static const UiText texts = [] {
        UiText t;
        t.fillDefaults();
        return t;
    }();
    ChannelCatalogue catalogue;
    catalogue.load(Catalogue, false);
    const QByteArray before = catalogue.serialize();
    FavoriteList favorites;
    ChannelList list(settings, texts, catalogue, favorites);
    list.showLoadedCatalogue();
    ChannelDetailsStore details;

    const M3u::ReadResult playlist = M3u::read(fuzzBytes(data, size));
    const PlaylistTransfer::ImportReport report
        = PlaylistTransfer::importAsFavorites(list, playlist, &details);
    FUZZ_CHECK(report.added + report.alreadyInCatalogue == playlist.entries.size());
    FUZZ_CHECK(report.refusedAddresses + report.brokenLines == playlist.skippedTotal());
    FUZZ_CHECK(catalogue.size() == 3 + report.added);
    FUZZ_CHECK(favorites.size() == report.added);
    QSet<QByteArray> addresses;
    for (qsizetype i = 0; i < catalogue.size(); ++i) {
        const QByteArray address = catalogue.text(i, ChannelCatalogue::StreamUrl).toByteArray();
        FUZZ_CHECK(!addresses.contains(address));
        addresses.insert(address);
    }
    // The catalogue's own channels come first and stay as they were.
    FUZZ_CHECK(catalogue.serialize().startsWith(before));
    return 0;
}
