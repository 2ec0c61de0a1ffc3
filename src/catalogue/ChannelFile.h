// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SafeFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class ChannelCatalogue;

// channels.dat is kept scrambled on disk. Every byte is XORed with a value
// that depends only on the key, the total length and its position, so the
// same call scrambles and unscrambles.
constexpr quint8 ChannelFileKey = 0xA7;

void scrambleBytes(char* data, qsizetype length, quint8 key = ChannelFileKey);

inline QByteArray scrambled(QByteArray bytes)
{
    scrambleBytes(bytes.data(), bytes.size());
    return bytes;
}

// Reads and unscrambles a channel file. False when it is missing, unreadable
// or empty, which the program treats as "no channels".
bool readChannelFile(const QString& path, QByteArray* plainText);

// The largest channel list the program takes from a server or its file;
// today's lists are a few megabytes, a million channels about 160 MB.
inline constexpr qint64 MaximumChannelListSize = 256 * 1024 * 1024;

// Whether bytes that arrived as a channel list can be one: not empty, not
// over the size cap, ending with a line end and holding at least one whole
// line of all the fields. An error text, random bytes or a list cut off in a
// line must never take the place of the catalogue.
bool isChannelList(QByteArrayView plainText);
// Whether a channel file read at start holds at least one whole channel
// line. A file without one (random bytes, some other file under the name)
// is damaged, not a catalogue. Unlike a download, its last line may lack
// its line end.
bool hasChannelLine(QByteArrayView plainText);

// Writes the plain channel file at `plainPath` scrambled to `scrambledPath`,
// in one go: a failed write leaves the file there as it was. False when the
// plain file cannot be read or the scrambled one cannot be written.
bool scrambleChannelFile(const QString& plainPath, const QString& scrambledPath);

// Writes the catalogue scrambled, in one go: the plain text never reaches the
// disk, and a failed write leaves the previous file as it was.
bool writeChannelFile(
    const ChannelCatalogue& catalogue, const QString& path, const SaveFileMaker& makeFile = makeSaveFile);
