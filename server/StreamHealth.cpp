// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamHealth.h"

#include "ByteSplit.h"

#include <algorithm>
#include <cmath>

using namespace ArchiveProtocol;

namespace {
// As many digits as a report's numbers have.
qint64 reportNumber(QByteArrayView text)
{
    // Eighteen digits fit in a qint64, which ends near 9.22e18, so a longer number cannot overflow
    // it.
    return plainNumber(text, 18);
}
}

double StreamHealthRules::weightOf(qint64 ageHours)
{
    // A report of this hour weighs 1, one HalfLifeHours old 0.5, one twice as old 0.25. A negative
    // age counts as 0, so no weight exceeds 1.
    return std::exp2(-double(std::max<qint64>(ageHours, 0)) / HalfLifeHours);
}

StreamVerdict StreamHealthRules::verdictOf(const StreamHealth& health, int minimumTries)
{
    // At least one try is needed even if the caller asks for none, and the weight must be above
    // zero because it is the divisor below.
    if (health.tries < std::max(minimumTries, 1) || health.weightedTries <= 0)
        return StreamVerdict::Unknown;
    const double share = health.weightedPlays / health.weightedTries;
    if (share >= PlaysShare)
        return StreamVerdict::Plays;
    if (share <= FailsShare)
        return StreamVerdict::Fails;
    return StreamVerdict::Sometimes;
}

QHash<qint64, StreamHealth> StreamHealthRules::derive(
    const QList<HealthCount>& counts, qint64 currentHour, int minimumTries)
{
    QHash<qint64, StreamHealth> health;
    for (const HealthCount& count : counts) {
        const qint64 age = currentHour - count.hour;
        // Keeps ages from 0, the current hour, to HealthHours - 1; hours in the future are left
        // out. The check stands before the lookup, which creates the entry, so a channel without a
        // usable count is missing from the result.
        if (age < 0 || age >= HealthHours || count.reports <= 0)
            continue;
        StreamHealth& stream = health[count.channelId];
        const double weight = weightOf(age);
        stream.tries += count.reports;
        // Ten reports one half-life old add 10 to tries but 5 to weightedTries: the plain number
        // decides whether there is enough to judge, the weighted one the share.
        stream.weightedTries += weight * double(count.reports);
        if (count.outcome == PlayOutcome::Played) {
            stream.plays += count.reports;
            stream.weightedPlays += weight * double(count.reports);
            // Added without weight or multiplication, so the count must already carry the sum over
            // its reports.
            stream.firstPictureMsSum += count.firstPictureMs;
        }
    }
    // Only now are the sums complete; the order of the counts makes no difference.
    for (StreamHealth& stream : health)
        stream.verdict = verdictOf(stream, minimumTries);
    return health;
}

QList<StreamReport> parseReports(QByteArrayView body)
{
    QList<StreamReport> reports;
    int lines = 0;
    for (QByteArrayView line : splitBytes(body, '\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        // Malformed lines count towards the limit, empty ones do not. Reports read before the
        // limit are kept.
        if (++lines > MaxReportsPerRequest)
            break;
        const QList<QByteArrayView> fields = splitBytes(line, '|');
        if (fields.size() != ReportLine::FieldCount)
            continue;
        const qint64 id = reportNumber(fields[ReportLine::Id]);
        const int outcome = wordIndex(PlayOutcomeWords, fields[ReportLine::Outcome]);
        const qint64 ms = reportNumber(fields[ReportLine::FirstPictureMs]);
        // A bad line is dropped and the rest still read. The time must be a number even for a
        // failed play, where it is then replaced by 0.
        if (id <= 0 || outcome < 0 || ms < 0)
            continue;
        const auto played = PlayOutcome(outcome);
        // Limited while still a qint64, since eighteen digits would not fit in the int.
        reports.append(
            { id, played, played == PlayOutcome::Played ? int(std::min<qint64>(ms, MaxFirstPictureMs)) : 0 });
    }
    return reports;
}

QByteArray healthAnswer(const QHash<qint64, StreamHealth>& health)
{
    QList<qint64> ids = health.keys();
    // A hash has no fixed order; sorted, the same health gives the same bytes.
    std::sort(ids.begin(), ids.end());
    QByteArray answer(HealthHeader);
    // About 20 bytes a line is an estimate that saves reallocations; longer lines still fit, as
    // the array grows.
    answer.reserve(ids.size() * 20 + answer.size());
    for (const qint64 id : ids) {
        const StreamHealth& stream = health[id];
        answer += QByteArray::number(id) + '|' + QByteArray::number(stream.plays) + '|'
            + QByteArray::number(stream.tries) + '|' + StreamVerdictWords[size_t(stream.verdict)] + '\n';
    }
    return answer;
}
