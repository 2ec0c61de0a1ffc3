// SPDX-License-Identifier: GPL-3.0-or-later
// The program's guide file, and the archive's guide answer, as the program
// loads them: a document is refused whole or every read of it stays inside
// its bytes, and its programmes follow each other as the format promises.

#include "FuzzSupport.h"

#include "guide/ChannelGuide.h"
#include "guide/GuideFormat.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GuideDocument document;
    if (!document.load(fuzzBytes(data, size))) {
        FUZZ_CHECK(document.isEmpty() && document.keys().empty());
        return 0;
    }
    GuideDocumentWriter writer;
    for (qsizetype s = 0; s < document.scheduleCount(); ++s) {
        const GuideSchedule schedule = document.schedule(s);
        for (qsizetype i = 0; i < schedule.count(); ++i) {
            FUZZ_CHECK(schedule.start(i) <= schedule.stop(i));
            if (i > 0)
                FUZZ_CHECK(schedule.start(i) >= schedule.stop(i - 1));
            const QByteArrayView title = schedule.title(i);
            const ProgrammeDetails details = schedule.details(i);
            volatile qsizetype total = title.size() + details.description.size() + details.category.size()
                + details.episode.size() + details.rating.size();
            (void)total;
            FUZZ_CHECK(schedule.programmeAt(schedule.start(i)) == i || schedule.start(i) == schedule.stop(i));
            FUZZ_CHECK(schedule.firstEndingAfter(schedule.stop(i)) > i);
        }
        writer.addSchedule(document.scheduleBytes(s));
    }
    for (const GuideDocument::Key& key : document.keys()) {
        FUZZ_CHECK(key.schedule >= 0 && key.schedule < document.scheduleCount());
        FUZZ_CHECK(document.scheduleFor(key.kind, key.text) >= 0);
        writer.addKey(key.schedule, key.kind, key.text);
    }
    // Written again, the same schedules and keys make a sound document.
    GuideDocument again;
    FUZZ_CHECK(again.load(writer.finish(document.createdAt())));
    FUZZ_CHECK(again.scheduleCount() == document.scheduleCount());
    FUZZ_CHECK(again.programmeCount() == document.programmeCount());

    // As the channel list reads it: every channel asks for what is on.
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
