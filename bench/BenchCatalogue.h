// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "catalogue/ChannelCatalogue.h"
#include "catalogue/ChannelFile.h"

#include <QFile>

// The real public catalogue, its lines repeated in order until there are
// `count` of them: the size of catalogues users have, with real field lengths
// and real names to sort. Empty when the catalogue cannot be read.
inline QByteArray repeatedCatalogue(int count)
{
    QFile file(QStringLiteral(TELVORAN_CATALOGUE));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray source = file.readAll();
    QByteArray out;
    out.reserve(qsizetype(count) * (source.size() / qMax<qsizetype>(source.count('\n'), 1) + 2));
    qsizetype position = 0;
    for (int line = 0; line < count; ++line) {
        const qsizetype end = source.indexOf('\n', position);
        if (end < 0)
            return {};
        out.append(source.constData() + position, end + 1 - position);
        position = end + 1 == source.size() ? 0 : end + 1;
    }
    return out;
}

#ifdef TELVORAN_CATALOGUE_DETAILS
// The channels' details of the real catalogue, their lines repeated the way
// repeatedCatalogue() repeats the channel lines, so that line i of one is
// the details of line i of the other, below one header line.
inline QByteArray repeatedDetails(int count)
{
    QFile file(QStringLiteral(TELVORAN_CATALOGUE_DETAILS));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray source = file.readAll();
    const qsizetype headerEnd = source.indexOf('\n') + 1;
    if (headerEnd <= 0)
        return {};
    QByteArray out = source.first(headerEnd);
    out.reserve(qsizetype(count) * (source.size() / qMax<qsizetype>(source.count('\n'), 1) + 2));
    qsizetype position = headerEnd;
    for (int line = 0; line < count; ++line) {
        const qsizetype end = source.indexOf('\n', position);
        if (end < 0)
            return {};
        out.append(source.constData() + position, end + 1 - position);
        position = end + 1 == source.size() ? headerEnd : end + 1;
    }
    return out;
}
#endif

// The channel file loaded the way the program loads it at start.
inline bool loadCatalogueFile(ChannelCatalogue& catalogue, const QString& path)
{
    return catalogue.loadFile(path, false);
}
