// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelGuide.h"

#include <limits>

using namespace GuideFormat;

// Answers what is on and what comes next by mapping channel numbers to the schedules of one shared
// guide document. setDocument() drops every binding, so bind() must run after it, or no channel
// finds a schedule. The queries for one channel go through scheduleIndex() and then search that
// schedule. The titles now on are cached for all schedules together, with the span of time they
// hold for; the cache is mutable, so const calls refill it. Titles are views into the document's
// bytes and last only as long as it does.
void ChannelGuide::setDocument(std::shared_ptr<const GuideDocument> document)
{
    m_document = std::move(document);
    m_scheduleOf.clear();
    m_nowTitles.clear();
    m_titlesUntil = 0;
    ++m_titlesGeneration;
}

QByteArrayView ChannelGuide::nowTitle(qsizetype channel, qint64 time) const
{
    const int schedule = scheduleIndex(channel);
    if (schedule < 0)
        return {};
    updateNowTitles(time);
    return m_nowTitles[size_t(schedule)];
}

std::vector<char> ChannelGuide::schedulesWhoseNowTitle(
    qint64 time, const std::function<bool(QByteArrayView title)>& titleMatches) const
{
    if (!m_document || m_document->isEmpty())
        return {};
    updateNowTitles(time);
    // One flag per schedule, not per channel: channels that share a schedule share its flag, and
    // the title is matched once for all of them.
    std::vector<char> matching(m_nowTitles.size());
    for (size_t s = 0; s < m_nowTitles.size(); ++s)
        matching[s] = !m_nowTitles[s].isEmpty() && titleMatches(m_nowTitles[s]);
    return matching;
}

void ChannelGuide::updateNowTitles(qint64 time) const
{
    if (!m_document)
        return;
    // A time before m_titlesFrom also misses, since changes before that moment were not looked at.
    if (time < m_titlesFrom || time >= m_titlesUntil
        || m_nowTitles.size() != size_t(m_document->scheduleCount())) {
        const qsizetype count = m_document->scheduleCount();
        m_nowTitles.assign(size_t(count), QByteArrayView());
        // The earliest change in any schedule ends the span. With one programme on until 130 and
        // another schedule silent until 120, titles looked up at 100 serve up to 119 and are
        // looked up again at 120.
        qint64 until = std::numeric_limits<qint64>::max();
        for (qsizetype s = 0; s < count; ++s) {
            const GuideSchedule programmes = m_document->schedule(s);
            const qsizetype i = programmes.firstEndingAfter(time);
            if (i >= programmes.count())
                continue;
            if (programmes.start(i) <= time) {
                m_nowTitles[size_t(s)] = programmes.title(i);
                until = std::min(until, programmes.stop(i));
            } else {
                until = std::min(until, programmes.start(i));
            }
        }
        m_titlesFrom = time;
        m_titlesUntil = until;
        ++m_titlesGeneration;
    }
}

void ChannelGuide::bind(qsizetype channelCount, const KeysOf& keysOf)
{
    // Filled before the test for a guide, so that without one the channels still count as bound,
    // each with no schedule.
    m_scheduleOf.assign(size_t(channelCount), -1);
    if (!m_document || m_document->isEmpty())
        return;
    for (qsizetype channel = 0; channel < channelCount; ++channel) {
        const ChannelKeys keys = keysOf(channel);
        int schedule = keys.id.isEmpty() ? -1 : m_document->scheduleFor(KeyKind::ChannelId, keys.id);
        if (schedule < 0 && !keys.guideId.isEmpty())
            schedule = m_document->scheduleFor(KeyKind::GuideId, keys.guideId);
        if (schedule < 0 && !keys.name.isEmpty())
            schedule = m_document->scheduleFor(KeyKind::Name, keys.name);
        m_scheduleOf[size_t(channel)] = schedule;
    }
}

GuideSchedule ChannelGuide::scheduleOf(qsizetype channel) const
{
    const int schedule = scheduleIndex(channel);
    return schedule < 0 ? GuideSchedule() : m_document->schedule(schedule);
}

ChannelGuide::Programme ChannelGuide::now(qsizetype channel, qint64 time) const
{
    const int schedule = scheduleIndex(channel);
    if (schedule < 0)
        return {};
    const GuideSchedule s = m_document->schedule(schedule);
    const qsizetype i = s.programmeAt(time);
    if (i < 0)
        return {};
    return Programme { s.start(i), s.stop(i), s.title(i), i };
}

ChannelGuide::Programme ChannelGuide::next(qsizetype channel, qint64 time) const
{
    const int schedule = scheduleIndex(channel);
    if (schedule < 0)
        return {};
    const GuideSchedule s = m_document->schedule(schedule);
    // A programme starting exactly at `time` is already on, so the search begins one later: at
    // 100, one that starts at 100 belongs to now().
    const qsizetype i = s.firstStartingFrom(time + 1);
    if (i >= s.count())
        return {};
    return Programme { s.start(i), s.stop(i), s.title(i), i };
}

qint64 ChannelGuide::nextChange(qsizetype channel, qint64 time) const
{
    const int schedule = scheduleIndex(channel);
    if (schedule < 0)
        return 0;
    const GuideSchedule s = m_document->schedule(schedule);
    const qsizetype i = s.firstEndingAfter(time);
    if (i >= s.count())
        return 0;
    // With programmes 10 to 20 and 30 to 40, time 15 gives 20, time 20 falls in the gap and gives
    // 30, and time 40 gives 0.
    return s.start(i) > time ? s.start(i) : s.stop(i);
}
