// SPDX-License-Identifier: GPL-3.0-or-later
// favorites.dat: one line of channel ids, each followed by "|".

#include "FuzzSupport.h"

#include "catalogue/FavoriteList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = fuzzFolder() + QStringLiteral("/favorites.dat");
    const QList<QByteArray> parsed
        = FavoriteList::parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    writeFuzzInput(path, data, size);
    FavoriteList favorites;
    switch (favorites.load(path)) {
    case FavoriteList::LoadResult::Loaded:
        FUZZ_CHECK(favorites.ids() == parsed);
        break;
    case FavoriteList::LoadResult::Missing:
    case FavoriteList::LoadResult::Unreadable:
        // An unreadable file leaves the list empty (and the file kept).
        FUZZ_CHECK(favorites.size() == 0);
        break;
    }
    for (const QByteArray& id : parsed)
        FUZZ_CHECK(!id.contains('|'));
    return 0;
}
