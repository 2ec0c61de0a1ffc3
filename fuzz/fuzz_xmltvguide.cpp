// SPDX-License-Identifier: GPL-3.0-or-later
// A guide as the archive imports it: XMLTV bytes, plain or packed, read as
// they arrive, matched to a few channels, kept within a window of time and
// built into schedules. Whatever the guide holds, the reader tells the same
// things whether the bytes come at once or in pieces, and the schedules
// make a document that the program loads and whose programmes follow each
// other inside the window.
//
// Input: one byte that says how the guide is cut into pieces, then the guide.

#include "FuzzSupport.h"

#include "GuideImport.h"
#include "GzipJoin.h"
#include "guide/GuideFormat.h"
#include "guide/XmltvReader.h"
#include "guide/XmltvTime.h"

namespace {
// 2022-10-20, the day of the seed guides, and a week after it.
constexpr qint64 WindowStart = 1666224000;
constexpr qint64 WindowEnd = WindowStart + 7 * 24 * 3600;

// Everything the reader tells, in order, as one text.
struct Told : XmltvReader::Handler
{
    QByteArray text;
    void channel(const XmltvChannel& channel) override
    {
        text += "C\n" + channel.id + '\n' + channel.icon + '\n';
        for (const QByteArray& name : channel.displayNames)
            text += name + '\n';
    }
    void programme(const XmltvProgramme& p) override
    {
        for (const QByteArrayView field :
            { p.channel, p.start, p.stop, p.title, p.description, p.category, p.episode, p.rating, p.icon })
            text += field.toByteArray() + '\0';
        text += '\n';
        // A time read writes back as the same time.
        if (const std::optional<qint64> start = parseXmltvTime(p.start))
            FUZZ_CHECK(parseXmltvTime(xmltvTime(*start)) == start);
    }
};

// Hands what the reader tells to the import as well.
struct Both : Told
{
    GuideImport* import = nullptr;
    void channel(const XmltvChannel& channel) override
    {
        Told::channel(channel);
        import->channel(channel);
    }
    void programme(const XmltvProgramme& p) override
    {
        Told::programme(p);
        import->programme(p);
    }
};

QList<GuideStore::CatalogueChannel> catalogue()
{
    return {
        { 1, "Channel 1", "United States", "Channel1.us@HD" },
        { 2, "Channel 1", "United States", "Channel1.us@SD" },
        { 3, "Channel 2", "United States", "Channel2.us" },
        { 4, "Channel 3", "United States", {} },
        { 5, "Channel 4", "Canada", "Channel4.us@HD" },
        { 6, "Das Erste", "Germany", "DasErste.de" },
    };
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray guide = fuzzBytes(data + 1, size - 1);
    // The first byte's low bits say where the guide is cut in two, or with
    // the high bit set how small the pieces are that split every token.
    const bool smallPieces = (data[0] & 0x80) != 0;
    const qsizetype cut = guide.isEmpty() ? 0 : (data[0] & 0x7F) % (guide.size() + 1);
    const qsizetype small = 1 + (data[0] & 0x7F) % 17;
    // Small limits, so that inputs of a few kilobytes reach them.
    XmltvReader::Limits limits;
    limits.maxXmlBytes = 256 * 1024;
    limits.maxElementBytes = 2048;
    limits.expansionGrace = 64 * 1024;

    Told atOnce;
    XmltvReader whole(&atOnce, limits);
    const bool wholeRead = whole.read(guide) && whole.finish();

    static const QList<GuideStore::CatalogueChannel> channels = catalogue();
    GuideImport import(channels, { WindowStart, WindowEnd, 64 * 1024 });
    Both inPieces;
    inPieces.import = &import;
    XmltvReader pieces(&inPieces, limits);
    bool piecesRead = true;
    if (smallPieces) {
        for (qsizetype at = 0; at < guide.size() && piecesRead; at += small)
            piecesRead = pieces.read(QByteArrayView(guide).sliced(at, std::min(small, guide.size() - at)));
    } else {
        piecesRead = pieces.read(guide.first(cut)) && pieces.read(guide.sliced(cut));
    }
    piecesRead = piecesRead && pieces.finish();
    FUZZ_CHECK(wholeRead == piecesRead);
    // A guide refused may have told more or less before the fault, as the
    // pieces brought it (zlib finds damaged data a piece sooner or later);
    // the import keeps nothing of it either way.
    FUZZ_CHECK(!wholeRead || atOnce.text == inPieces.text);
    if (!piecesRead)
        return 0;

    const std::vector<GuideStore::Schedule> schedules = import.finish();
    GuideDocumentWriter writer;
    for (const GuideStore::Schedule& schedule : schedules) {
        FUZZ_CHECK(!schedule.channels.isEmpty());
        const int number = writer.addSchedule(inflatePiece(schedule.packed));
        for (const qint64 channel : schedule.channels)
            writer.addKey(number, GuideFormat::KeyKind::ChannelId, QByteArray::number(channel));
        writer.addKey(number, GuideFormat::KeyKind::GuideId, schedule.guideId);
    }
    GuideDocument document;
    FUZZ_CHECK(document.load(writer.finish(WindowStart)));
    FUZZ_CHECK(document.scheduleCount() == qsizetype(schedules.size()));
    for (qsizetype i = 0; i < document.scheduleCount(); ++i) {
        const GuideSchedule schedule = document.schedule(i);
        FUZZ_CHECK(schedule.count() == schedules[size_t(i)].programmes);
        for (qsizetype p = 0; p < schedule.count(); ++p) {
            FUZZ_CHECK(schedule.start(p) < schedule.stop(p));
            FUZZ_CHECK(schedule.stop(p) > WindowStart && schedule.start(p) < WindowEnd);
            FUZZ_CHECK(!schedule.title(p).isEmpty());
            if (p > 0)
                FUZZ_CHECK(schedule.start(p) >= schedule.stop(p - 1));
            FUZZ_CHECK(schedule.programmeAt(schedule.start(p)) == p);
        }
        for (const qint64 channel : schedules[size_t(i)].channels)
            FUZZ_CHECK(
                document.scheduleFor(GuideFormat::KeyKind::ChannelId, QByteArray::number(channel)) >= 0);
    }
    return 0;
}
