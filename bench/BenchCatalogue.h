// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "catalogue/ChannelCatalogue.h"
#include "catalogue/ChannelFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// The catalogue the benchmarks build on: the real public one that the
// repository carries, or another file of the same lines named by
// TELVORAN_BENCH_CATALOGUE (say a newer download).
inline QString benchSourceCatalogue()
{
    const QByteArray named = qgetenv("TELVORAN_BENCH_CATALOGUE");
    return named.isEmpty() ? QStringLiteral(TELVORAN_CATALOGUE) : QString::fromLocal8Bit(named);
}

// `count` channels made from the real lines, in their order, round after
// round: real field lengths, real names to sort and to filter. Every channel
// has an id and a name of its own, as in an archive that size: from the
// second round on, the id grows by a round's worth of ids and the name gets
// the round's number as a last word ("BBC World 2"). Empty when the source
// cannot be read or holds no line.
inline QByteArray syntheticCatalogue(int count, const QString& sourcePath = benchSourceCatalogue())
{
    QFile file(sourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray source = file.readAll();
    QList<QByteArray> lines = source.split('\n');
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return {};
    qint64 highestId = 0;
    for (const QByteArray& line : std::as_const(lines))
        highestId = std::max(highestId, line.left(line.indexOf('|')).toLongLong());
    // Ids of later rounds start past every id of the source, at a round number.
    qint64 idStep = 1;
    while (idStep <= highestId)
        idStep *= 10;
    QByteArray out;
    out.reserve(qsizetype(count) * (source.size() / lines.size() + 8));
    for (int index = 0; index < count; ++index) {
        const QByteArray& line = lines[index % lines.size()];
        const int round = index / int(lines.size());
        if (round == 0) {
            out += line;
        } else {
            const qsizetype idEnd = line.indexOf('|');
            const qsizetype nameEnd = idEnd < 0 ? -1 : line.indexOf('|', idEnd + 1);
            if (nameEnd < 0) {
                out += line;
            } else {
                out += QByteArray::number(line.left(idEnd).toLongLong() + idStep * round);
                out += line.mid(idEnd, nameEnd - idEnd);
                out += ' ';
                out += QByteArray::number(round + 1);
                out += line.mid(nameEnd);
            }
        }
        out += '\n';
    }
    return out;
}

#ifdef TELVORAN_CATALOGUE_DETAILS
// The channels' details of the real catalogue for the channels of
// syntheticCatalogue(count): line i below the header line is the details of
// channel i, its id grown the same way. Empty when a file cannot be read or
// the details do not follow the catalogue line by line.
inline QByteArray syntheticDetails(int count)
{
    QFile catalogueFile(benchSourceCatalogue());
    QFile file(QStringLiteral(TELVORAN_CATALOGUE_DETAILS));
    if (!catalogueFile.open(QIODevice::ReadOnly) || !file.open(QIODevice::ReadOnly))
        return {};
    qint64 highestId = 0;
    for (const QByteArray& line : catalogueFile.readAll().split('\n'))
        highestId = std::max(highestId, line.left(line.indexOf('|')).toLongLong());
    qint64 idStep = 1;
    while (idStep <= highestId)
        idStep *= 10;
    QList<QByteArray> lines = file.readAll().split('\n');
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    if (lines.size() < 2)
        return {};
    const QByteArray header = lines.takeFirst();
    QByteArray out = header + '\n';
    out.reserve(qsizetype(count) * (lines.front().size() + 16));
    for (int index = 0; index < count; ++index) {
        const QByteArray& line = lines[index % lines.size()];
        const int round = index / int(lines.size());
        const qsizetype idEnd = line.indexOf('\t');
        if (idEnd < 0)
            return {};
        out += QByteArray::number(line.left(idEnd).toLongLong() + idStep * round);
        out += line.mid(idEnd);
        out += '\n';
    }
    return out;
}
#endif

// The channel file loaded the way the program loads it at start.
inline bool loadCatalogueFile(ChannelCatalogue& catalogue, const QString& path)
{
    return catalogue.loadFile(path, false);
}
