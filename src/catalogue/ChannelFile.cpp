// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelFile.h"

#include "Channel.h"
#include "ByteScan.h"
#include "ChannelCatalogue.h"

#include <QFile>

// Converts channel lists between plain text in memory and scrambled bytes on disk, and tells
// whether bytes look like a list. Readers unscramble the whole file at once; writers scramble a
// complete buffer and pass it to writeFileAtomically. Neither reader nor writers check the
// content, so callers ask the two predicates themselves.
void scrambleBytes(char* data, qsizetype length, quint8 key)
{
    // The XOR pattern repeats every 256 bytes, so it is worked out once.
    unsigned char pattern[256];
    // The length is mixed in, so a file cut short or extended no longer unscrambles: 300 bytes
    // give 0xA7 ^ 0x2C = 0x8B.
    const auto base = quint8(key ^ quint8(length & 0xFF));
    for (int i = 0; i < 256; ++i)
        pattern[i] = quint8(base ^ quint8(i));
    ByteScan::xorWithPattern(reinterpret_cast<unsigned char*>(data), length, pattern);
}

bool readChannelFile(const QString& path, QByteArray* plainText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    // On failure the caller's buffer stays untouched.
    if (bytes.isEmpty())
        return false;
    scrambleBytes(bytes.data(), bytes.size());
    *plainText = std::move(bytes);
    return true;
}

bool isChannelList(QByteArrayView plainText)
{
    return !plainText.isEmpty() && plainText.size() <= MaximumChannelListSize && plainText.endsWith('\n')
        && hasChannelLine(plainText);
}

bool hasChannelLine(QByteArrayView plainText)
{
    int separators = 0;
    for (const char c : plainText) {
        if (c == '\n') {
            // Extra separators are tolerated; text after the last line end is never counted.
            if (separators >= ArchiveProtocol::ChannelLine::FieldCount - 1)
                return true;
            separators = 0;
        } else if (c == '|') {
            ++separators;
        }
    }
    return false;
}

bool scrambleChannelFile(const QString& plainPath, const QString& scrambledPath)
{
    QFile plain(plainPath);
    if (!plain.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = plain.readAll();
    // readAll() returns empty bytes for a failure and an empty file alike; only the error tells
    // them apart.
    if (plain.error() != QFileDevice::NoError)
        return false;
    return writeFileAtomically(scrambledPath, scrambled(std::move(bytes)));
}

bool writeChannelFile(const ChannelCatalogue& catalogue, const QString& path, const SaveFileMaker& makeFile)
{
    return writeFileAtomically(path, scrambled(catalogue.serialize()), makeFile);
}
