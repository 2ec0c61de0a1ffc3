// SPDX-License-Identifier: GPL-3.0-or-later
// A programme guide as the archive's import and the program's playlist
// guides read it: whatever comes in, the reader ends with an answer, holds
// no more than its limits, and gives the same programmes however the
// guide's bytes are split into pieces.

#include "FuzzSupport.h"

#include "guide/XmltvReader.h"
#include "guide/XmltvTime.h"

namespace {
struct Collected : XmltvReader::Handler
{
    QByteArray seen; // every text handed out, in order
    int channels = 0;
    int programmes = 0;
    void channel(const XmltvChannel& channel) override
    {
        ++channels;
        seen += channel.id + '\0';
        for (const QByteArray& name : channel.displayNames) {
            FUZZ_CHECK(!name.isEmpty());
            seen += name + '\0';
        }
    }
    void programme(const XmltvProgramme& p) override
    {
        ++programmes;
        for (const QByteArrayView text :
            { p.channel, p.start, p.stop, p.title, p.description, p.category, p.episode, p.rating, p.icon })
            seen += text.toByteArray() + '\0';
        if (const std::optional<qint64> start = parseXmltvTime(p.start))
            FUZZ_CHECK(parseXmltvTime(xmltvTime(*start)) == start);
    }
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    XmltvReader::Limits limits;
    limits.maxElementBytes = 64 * 1024;
    limits.maxXmlBytes = 16 * 1024 * 1024;
    limits.expansionGrace = 1024 * 1024;

    Collected whole;
    XmltvReader wholeReader(&whole, limits);
    const bool wholeRead = wholeReader.read(bytes) && wholeReader.finish();
    FUZZ_CHECK(wholeRead == (wholeReader.error() == XmltvReader::Error::None));
    FUZZ_CHECK(wholeRead || !wholeReader.errorString().isEmpty());

    // The same bytes in pieces whose size the input's first byte picks.
    const qsizetype piece = size > 0 ? 1 + data[0] % 17 : 1;
    Collected pieces;
    XmltvReader piecesReader(&pieces, limits);
    bool piecesRead = true;
    for (qsizetype at = 0; at < bytes.size() && piecesRead; at += piece)
        piecesRead = piecesReader.read(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    piecesRead = piecesRead && piecesReader.finish();
    // A guide with two faults may be refused for either, depending on which
    // the pieces bring first; refused it is either way.
    FUZZ_CHECK(piecesRead == wholeRead);
    if (wholeRead) {
        FUZZ_CHECK(pieces.seen == whole.seen);
        FUZZ_CHECK(pieces.programmes == whole.programmes && pieces.channels == whole.channels);
    }
    return 0;
}
