// SPDX-License-Identifier: GPL-3.0-or-later
#include "XmltvDocumentBuilder.h"

#include "XmltvTime.h"

// The window is tested in programme(): one that stops at or before keepFrom, or starts at or after
// keepUntil, is dropped, and one that runs across an edge is kept whole.
XmltvDocumentBuilder::XmltvDocumentBuilder(qint64 keepFrom, qint64 keepUntil)
    : m_keepFrom(keepFrom)
    , m_keepUntil(keepUntil)
{
}

// Finds the entry or creates it, so a programme may arrive before its channel is declared. The
// index holds places in m_channels because push_back() can move the entries; for the same reason
// the reference returned is good just until the next call.
XmltvDocumentBuilder::Channel& XmltvDocumentBuilder::channelOf(QByteArrayView id)
{
    const QByteArray key = id.toByteArray();
    const auto found = m_index.constFind(key);
    if (found != m_index.constEnd())
        return m_channels[*found];
    m_index.insert(key, m_channels.size());
    m_channels.push_back(Channel { key, {}, {} });
    return m_channels.back();
}

void XmltvDocumentBuilder::channel(const XmltvChannel& declared)
{
    Channel& channel = channelOf(declared.id);
    for (const QByteArray& name : declared.displayNames) {
        if (!channel.names.contains(name))
            channel.names.append(name);
    }
}

void XmltvDocumentBuilder::programme(const XmltvProgramme& programme)
{
    // What the archive's import leaves out, this leaves out too.
    const std::optional<qint64> start = parseXmltvTime(programme.start);
    const std::optional<qint64> stop
        = programme.stop.isEmpty() ? std::optional<qint64>(-1) : parseXmltvTime(programme.stop);
    // A missing stop has become -1, which ScheduleBuilder takes as open, so stop is compared with
    // start and the window just from 0 up.
    if (!start || !stop || (*stop >= 0 && *stop <= *start) || programme.title.isEmpty()
        || programme.title.size() > MaxTitleBytes || programme.description.size() > MaxDescriptionBytes
        || (*stop >= 0 && *stop <= m_keepFrom) || *start >= m_keepUntil || programme.channel.isEmpty())
        return;
    ProgrammeDetails details;
    details.description = programme.description;
    details.category = programme.category.first(std::min<qsizetype>(programme.category.size(), 200));
    details.episode = programme.episode.first(std::min<qsizetype>(programme.episode.size(), 200));
    details.rating = programme.rating.first(std::min<qsizetype>(programme.rating.size(), 200));
    channelOf(programme.channel).builder.add(*start, *stop, programme.title, details);
    ++m_kept;
}

QByteArray XmltvDocumentBuilder::finish(qint64 createdAt)
{
    GuideDocumentWriter writer;
    for (Channel& channel : m_channels) {
        // A channel without kept programmes gets neither a schedule nor keys, so a lookup by its
        // id or name finds nothing.
        if (channel.builder.programmeCount() == 0)
            continue;
        const QByteArray schedule = channel.builder.finish();
        if (GuideSchedule(schedule.constData()).count() == 0)
            continue;
        const int number = writer.addSchedule(schedule);
        writer.addKey(number, GuideFormat::KeyKind::GuideId, channel.id);
        for (const QByteArray& name : channel.names)
            writer.addKey(number, GuideFormat::KeyKind::Name, name);
    }
    return writer.finish(createdAt);
}
