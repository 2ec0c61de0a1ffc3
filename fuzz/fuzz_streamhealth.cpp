// SPDX-License-Identifier: GPL-3.0-or-later
// How streams play, both ways: the play reports a program sends, as the
// archive reads them, and the health answer, as the program reads it from
// the archive and from its own file. The same bytes go to both readers.
// Whatever comes, each reader keeps only what makes sense (a stream that
// played no more often than it was tried), a text the program took reads
// the same again, and the archive's answer about the reports it read gives
// the program the counts the archive has.

#include "FuzzSupport.h"

#include "StreamHealth.h"
#include "catalogue/StreamHealthList.h"

namespace {
constexpr qint64 Hour = 480000; // an hour in 2024
// The program reads ids of up to nine digits, more than any archive hands out.
constexpr qint64 LargestProgramId = 999999999;

void checkKept(const StreamHealthList& list, const QByteArray& text)
{
    const StreamHealthList::Health nothing;
    for (const QByteArray& line : text.split('\n')) {
        const qint64 id = line.first(std::max<qsizetype>(0, line.indexOf('|'))).toLongLong();
        const StreamHealthList::Health health = list.ofId(id);
        if (health == nothing)
            continue;
        FUZZ_CHECK(id > 0);
        FUZZ_CHECK(health.tries > 0 && health.plays >= 0 && health.plays <= health.tries);
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);

    StreamHealthList list;
    if (list.read(bytes)) {
        checkKept(list, bytes);
        StreamHealthList again;
        FUZZ_CHECK(again.read(bytes));
        FUZZ_CHECK(again.size() == list.size());
    } else {
        FUZZ_CHECK(list.isEmpty());
    }

    const QList<StreamReport> reports = parseReports(bytes);
    FUZZ_CHECK(reports.size() <= ArchiveProtocol::MaxReportsPerRequest);
    QList<HealthCount> counts;
    for (const StreamReport& report : reports) {
        FUZZ_CHECK(report.channelId > 0);
        FUZZ_CHECK(report.firstPictureMs >= 0 && report.firstPictureMs <= ArchiveProtocol::MaxFirstPictureMs);
        if (report.channelId <= LargestProgramId)
            counts.append({ report.channelId, Hour, report.outcome, 1, report.firstPictureMs });
    }
    const QHash<qint64, StreamHealth> health = StreamHealthRules::derive(counts, Hour, 1);
    StreamHealthList told;
    FUZZ_CHECK(told.read(healthAnswer(health)));
    FUZZ_CHECK(told.size() == health.size());
    for (auto stream = health.cbegin(); stream != health.cend(); ++stream) {
        const StreamHealthList::Health known = told.ofId(stream.key());
        FUZZ_CHECK(known.plays == stream->plays && known.tries == stream->tries);
        FUZZ_CHECK(known.verdict == stream->verdict);
    }
    return 0;
}
