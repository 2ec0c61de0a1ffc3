// SPDX-License-Identifier: GPL-3.0-or-later
// The guide file as the program keeps it and the archive sends it: a
// document checked once when it is loaded and then read in place. Whatever
// the bytes, a document that loads leads no reader out of them, and every
// answer about its programmes is one of its programmes. Written again, its
// schedules and keys make a document as sound, and the channel list asks
// each channel what is on as it does with a real guide.

#include "FuzzSupport.h"

#include "guide/ChannelGuide.h"
#include "guide/GuideFormat.h"

#include <memory>

namespace {
void checkSchedule(const GuideSchedule& schedule)
{
    const qsizetype count = schedule.count();
    for (qsizetype p = 0; p < count; ++p) {
        const qint64 start = schedule.start(p);
        const qint64 stop = schedule.stop(p);
        FUZZ_CHECK(start <= stop);
        if (p > 0)
            FUZZ_CHECK(start > schedule.start(p - 1) && start >= schedule.stop(p - 1));
        // Every byte of every text is read, so that one outside the document
        // is a finding.
        qsizetype sum = 0;
        const ProgrammeDetails details = schedule.details(p);
        for (const QByteArrayView text :
            { schedule.title(p), details.description, details.category, details.episode, details.rating })
            for (const char c : text)
                sum += c;
        (void)sum;
        FUZZ_CHECK(schedule.firstStartingFrom(start) == p);
        if (start < stop) { // a programme of no length is never on
            FUZZ_CHECK(schedule.programmeAt(start) == p);
            FUZZ_CHECK(schedule.programmeAt(stop - 1) == p);
            FUZZ_CHECK(schedule.firstEndingAfter(start) == p);
        }
    }
    if (count > 0) {
        FUZZ_CHECK(schedule.programmeAt(schedule.start(0) - 1) == -1);
        FUZZ_CHECK(schedule.programmeAt(schedule.end()) == -1);
        FUZZ_CHECK(schedule.firstEndingAfter(schedule.end()) == count);
        FUZZ_CHECK(schedule.firstStartingFrom(schedule.start(count - 1) + 1) == count);
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GuideDocument document;
    QString error;
    if (!document.load(fuzzBytes(data, size), &error)) {
        FUZZ_CHECK(!error.isEmpty());
        FUZZ_CHECK(document.isEmpty() && document.keys().empty());
        return 0;
    }
    for (qsizetype i = 0; i < document.scheduleCount(); ++i)
        checkSchedule(document.schedule(i));
    GuideDocumentWriter writer;
    for (qsizetype i = 0; i < document.scheduleCount(); ++i)
        writer.addSchedule(document.scheduleBytes(i));
    for (const GuideDocument::Key& key : document.keys()) {
        FUZZ_CHECK(key.schedule >= 0 && key.schedule < document.scheduleCount());
        const int found = document.scheduleFor(key.kind, key.text);
        FUZZ_CHECK(found >= 0 && found < document.scheduleCount());
        writer.addKey(key.schedule, key.kind, key.text);
    }
    GuideDocument again;
    FUZZ_CHECK(again.load(writer.finish(document.createdAt())));
    FUZZ_CHECK(again.scheduleCount() == document.scheduleCount());
    FUZZ_CHECK(again.programmeCount() == document.programmeCount());

    // Each key as a channel of the list: it has a guide, and what is on at
    // its schedule's first start is on then.
    auto shared = std::make_shared<GuideDocument>(std::move(again));
    ChannelGuide guide;
    guide.setDocument(shared);
    const std::vector<GuideDocument::Key>& keys = shared->keys();
    guide.bind(qsizetype(keys.size()), [&keys](qsizetype channel) {
        ChannelGuide::ChannelKeys k;
        const GuideDocument::Key& key = keys[size_t(channel)];
        (key.kind == GuideFormat::KeyKind::ChannelId        ? k.id
                : key.kind == GuideFormat::KeyKind::GuideId ? k.guideId
                                                            : k.name)
            = key.text;
        return k;
    });
    for (qsizetype channel = 0; channel < qsizetype(keys.size()); ++channel) {
        FUZZ_CHECK(guide.hasGuide(channel));
        const GuideSchedule schedule = guide.scheduleOf(channel);
        const qint64 time = schedule.count() > 0 ? schedule.start(0) : 0;
        const ChannelGuide::Programme now = guide.now(channel, time);
        if (now.isValid())
            FUZZ_CHECK(now.start <= time && time < now.stop);
        const qint64 change = guide.nextChange(channel, time);
        FUZZ_CHECK(change == 0 || change > time);
    }
    return 0;
}
