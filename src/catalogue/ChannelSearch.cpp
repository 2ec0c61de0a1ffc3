#include "ChannelSearch.h"

#include "ChannelList.h"

namespace {
unsigned char folded(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return ((byte >= 'A' && byte <= 'Z') || (byte >= 192 && byte <= 222)) ? byte + 32 : byte;
}

bool startsWithFolded(QByteArrayView text, QByteArrayView prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (folded(text[i]) != folded(prefix[i]))
            return false;
    }
    return true;
}
}

bool nameMatches(QByteArrayView name, QByteArrayView text)
{
    if (startsWithFolded(name, text))
        return true;
    // Every word starts right after a space; the first word is the name itself.
    for (qsizetype space = name.indexOf(' '); space >= 0; space = name.indexOf(' ', space + 1)) {
        if (startsWithFolded(name.sliced(space + 1), text))
            return true;
    }
    return false;
}

qsizetype findMatchingRow(const ChannelList& list, QByteArrayView text, qsizetype from)
{
    const ChannelCatalogue& catalogue = list.catalogue();
    for (qsizetype row = std::max<qsizetype>(from, 0); row < list.rowCount(); ++row) {
        if (nameMatches(catalogue.text(list.catalogueIndex(row), ChannelCatalogue::Name), text))
            return row;
    }
    return -1;
}
