// SPDX-License-Identifier: GPL-3.0-or-later
// favorites.dat: the ids read from its first line. Whatever the file holds,
// no id holds the separator or a line end, and the file the program writes
// of them ("id|" for each) reads back as the same ids.

#include "FuzzSupport.h"

#include "catalogue/FavoriteList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parsed
        = FavoriteList::parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    QByteArray written;
    for (const QByteArray& id : parsed) {
        FUZZ_CHECK(!id.contains('|') && !id.contains('\n') && !id.contains('\r') && !id.contains('\0'));
        written += id + '|';
    }
    FUZZ_CHECK(FavoriteList::parse(written) == parsed);
    return 0;
}
