// SPDX-License-Identifier: GPL-3.0-or-later
#include "CorrectionsFile.h"

#include "core/LenientNumber.h"

#include <array>

namespace {
using ArchiveProtocol::ChannelField;
using ArchiveProtocol::correctionLinePlace;
namespace CorrectionLine = ArchiveProtocol::CorrectionLine;

constexpr int FieldCount = CorrectionLine::FieldCount;

Correction parseLine(QByteArrayView line)
{
    // Views into the line, empty until filled, so the fields a short line lacks read as empty.
    std::array<QByteArrayView, FieldCount> fields;
    qsizetype begin = 0;
    // With <=, a line ending in '|' still yields its last, empty field. After a field without a
    // bar, begin is size + 1 and the loop stops. Text after an eleventh bar is dropped.
    for (int k = 0; k < FieldCount && begin <= line.size(); ++k) {
        qsizetype bar = line.indexOf('|', begin);
        if (bar < 0)
            bar = line.size();
        fields[size_t(k)] = line.sliced(begin, bar - begin);
        begin = bar + 1;
    }
    Correction correction;
    const auto field = [&fields](ChannelField which) { return fields[size_t(correctionLinePlace(which))]; };
    // Assigning through the base reference sets only the inherited fields; id, channelId and
    // rating follow separately.
    static_cast<ChannelFields&>(correction)
        = ChannelFields::read([&field](ChannelField which) { return field(which).toByteArray(); },
            [&field](ChannelField which) { return parseLenientInt(field(which)); });
    correction.id = parseLenientInt(fields[CorrectionLine::Id]);
    correction.channelId = fields[CorrectionLine::ChannelId].toByteArray();
    correction.rating = parseLenientInt(fields[CorrectionLine::Rating]);
    return correction;
}
}

QList<Correction> parseCorrections(QByteArrayView text)
{
    QList<Correction> corrections;
    qsizetype begin = 0;
    // An empty line between others gives an empty correction, but the line end that closes the
    // text adds none.
    while (begin < text.size()) {
        qsizetype end = begin;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        corrections.append(parseLine(text.sliced(begin, end - begin)));
        // Steps over the CR of a CR LF pair, which would otherwise count as two line ends and add
        // an empty correction.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        begin = end + 1;
    }
    return corrections;
}
