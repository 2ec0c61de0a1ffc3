/*
 * Reads the corrections in one pass: parseCorrections() cuts the text into lines, and parseLine()
 * cuts each line into fields by position.
 */
#include "CorrectionsFile.h"

#include "core/LenientNumber.h"

#include <array>

namespace {
constexpr int FieldCount = 11;

Correction parseLine(QByteArrayView line)
{
    std::array<QByteArrayView, FieldCount> fields;
    qsizetype begin = 0;
    // For "7|abc" the second field ends at the line's size, 5, so begin becomes 6 and the loop
    // stops; the other fields stay empty. Anything after an eleventh bar is dropped.
    for (int k = 0; k < FieldCount && begin <= line.size(); ++k) {
        qsizetype bar = line.indexOf('|', begin);
        if (bar < 0)
            bar = line.size();
        fields[size_t(k)] = line.sliced(begin, bar - begin);
        begin = bar + 1;
    }
    Correction correction;
    correction.id = parseLenientInt(fields[0]);
    correction.channelId = fields[1].toByteArray();
    correction.name = fields[2].toByteArray();
    correction.streamUrl = fields[3].toByteArray();
    correction.bitrate = parseLenientInt(fields[4]);
    correction.mediaType = fields[5].toByteArray();
    correction.homepage = fields[6].toByteArray();
    correction.country = fields[7].toByteArray();
    correction.category = fields[8].toByteArray();
    correction.comment = fields[9].toByteArray();
    correction.rating = parseLenientInt(fields[10]);
    return correction;
}
}

QList<Correction> parseCorrections(QByteArrayView text)
{
    QList<Correction> corrections;
    qsizetype begin = 0;
    // A line end at the very end adds no correction, but an empty line in between does.
    while (begin < text.size()) {
        qsizetype end = begin;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        corrections.append(parseLine(text.sliced(begin, end - begin)));
        // CR LF counts as one line end; otherwise an empty correction would follow each line.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        begin = end + 1;
    }
    return corrections;
}
