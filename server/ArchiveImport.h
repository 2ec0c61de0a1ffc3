// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ArchiveChannel.h"
#include "catalogue/M3uPlaylist.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// What an import adds to the archive or changes in it, read from the file
// before the archive is touched.
namespace ArchiveImport {
struct ChannelFile
{
    QList<ArchiveChannel> channels; // in the order of the file
    int skipped = 0; // lines without a name or without "://" in the stream address
    int oversized = 0; // lines with a text longer than the archive keeps
};

// The channels of a plain channel file (16 "|"-separated fields a line,
// LF or CR LF at the end, the last line maybe without). Empty lines count
// for nothing.
ChannelFile readChannelFile(QByteArrayView bytes);

struct DetailsFile
{
    // NotDetails: no header line with an "id" column, or too large a file.
    bool isDetails = true;
    QList<std::pair<qint64, ChannelDetails>> details; // in the order of the file
    int notArchiveIds = 0; // lines whose id is no archive number (such as -1)
    qsizetype skippedLines = 0; // too long, or without an id
    qsizetype refusedValues = 0; // values no client should get, left out
};

// The channels' details of a details file: a header line naming the columns
// (the archive's catalogue-details files, or what export writes), then a
// line per channel.
DetailsFile readDetailsFile(QByteArrayView bytes);

struct PlaylistMerge
{
    // Channels with the id of a known channel change its eight fields; the
    // others (id 0) are new.
    QList<ArchiveChannel> channels;
    int repeated = 0; // entries whose address an earlier entry gave
    int oversized = 0;
};

// What a playlist's entries change in a catalogue: an entry whose stream
// address the catalogue knows keeps that channel's id (and so its votes and
// flags) and takes the name and whatever else the entry gives, its details
// (tvg-id, tvg-logo, tvg-language, the headers) included; the others
// become new channels, in defaultCountry when they name none. Only the
// first entry of an address counts; of several known channels with one
// address, the first.
PlaylistMerge mergePlaylist(
    const QList<ArchiveChannel>& known, const QList<M3u::Entry>& entries, QByteArrayView defaultCountry);
}
