// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GuideFormat.h"

#include <QByteArrayView>

#include <functional>
#include <memory>
#include <vector>

// A guide document as the channel list uses it: each channel of the
// catalogue with its schedule, looked up once per catalogue and document,
// so that a row asks for what is on with one binary search.
class ChannelGuide
{
public:
    // How a channel of the catalogue may be named in a guide.
    struct ChannelKeys
    {
        QByteArrayView id; // the archive's id
        QByteArrayView guideId; // the tvg-id
        QByteArrayView name;
    };
    using KeysOf = std::function<ChannelKeys(qsizetype channel)>;

    struct Programme
    {
        qint64 start = 0;
        qint64 stop = 0;
        QByteArrayView title;
        qsizetype index = -1; // in its schedule; -1: none
        bool isValid() const { return index >= 0; }
    };

    void setDocument(std::shared_ptr<const GuideDocument> document);
    const std::shared_ptr<const GuideDocument>& document() const { return m_document; }
    // Finds every channel's schedule: by the archive's id, then the guide
    // id, then the name.
    void bind(qsizetype channelCount, const KeysOf& keysOf);
    qsizetype boundChannels() const { return qsizetype(m_scheduleOf.size()); }

    bool hasGuide(qsizetype channel) const { return scheduleIndex(channel) >= 0; }
    int scheduleIndex(qsizetype channel) const
    {
        return channel >= 0 && size_t(channel) < m_scheduleOf.size() ? m_scheduleOf[size_t(channel)] : -1;
    }
    GuideSchedule scheduleOf(qsizetype channel) const;
    // What is on at `time`, and what comes after it.
    Programme now(qsizetype channel, qint64 time) const;
    Programme next(qsizetype channel, qint64 time) const;
    // When what is on changes next for the channel: the end of the
    // programme on, or the start of the next one; 0 when nothing comes.
    qint64 nextChange(qsizetype channel, qint64 time) const;
    // The title of what is on at `time`, found at once: the titles of every
    // schedule are looked up together and kept until the first of them
    // changes. nowTitlesChanged() tells when they were last looked up again.
    QByteArrayView nowTitle(qsizetype channel, qint64 time) const;
    void updateNowTitles(qint64 time) const;
    // The schedules whose programme on at `time` has a title that
    // titleMatches() accepts, by schedule; the schedule of every channel.
    std::vector<char> schedulesWhoseNowTitle(
        qint64 time, const std::function<bool(QByteArrayView title)>& titleMatches) const;
    const std::vector<int>& schedulesOfChannels() const { return m_scheduleOf; }
    quint64 nowTitlesGeneration() const { return m_titlesGeneration; }

private:
    std::shared_ptr<const GuideDocument> m_document;
    std::vector<int> m_scheduleOf;
    mutable std::vector<QByteArrayView> m_nowTitles; // by schedule
    mutable qint64 m_titlesFrom = 0;
    mutable qint64 m_titlesUntil = 0; // m_nowTitles hold from m_titlesFrom until this
    mutable quint64 m_titlesGeneration = 0;
};
