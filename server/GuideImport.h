// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GuideStore.h"
#include "guide/GuideFormat.h"
#include "guide/XmltvReader.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <functional>
#include <vector>

// Matches a guide, as the reader hands it over, to the channels of the
// catalogue: first by the channel's id in guides, then by that id without
// its feed ("BBCNews.uk" for "BBCNews.uk@SD"), then by a display name equal
// to the channel's name in the same country. Keeps the programmes of a
// window of time and builds one schedule per guide channel that matched.
class GuideImport : public XmltvReader::Handler
{
public:
    struct Options
    {
        qint64 keepFrom = 0; // programmes over before this are left out
        qint64 keepUntil = 0; // and those that start at or after this
        // What the schedules being built may take of memory; programmes
        // past it are left out, with a word in the report.
        qint64 memoryBudget = qint64(192) * 1024 * 1024;
    };

    // The largest texts kept; a programme with a longer one is left out.
    static constexpr qsizetype MaxTitleBytes = 1000;
    static constexpr qsizetype MaxDescriptionBytes = 16 * 1024;
    static constexpr qsizetype MaxShortTextBytes = 200;

    struct Report
    {
        qint64 guideChannels = 0; // different channel ids of the guide
        qint64 programmes = 0; // programmes read
        qint64 matchedGuideChannels = 0;
        qint64 matchedChannels = 0; // channels of the catalogue that got a schedule
        qint64 byGuideId = 0;
        qint64 byChannelPart = 0;
        qint64 byName = 0;
        qint64 stored = 0;
        // Programmes left out, and why.
        qint64 unmatched = 0;
        qint64 badTime = 0;
        qint64 endsBeforeStart = 0;
        qint64 outsideWindow = 0;
        qint64 noTitle = 0;
        qint64 tooLong = 0;
        qint64 overBudget = 0;
        qint64 repeated = 0;
        qint64 openEnded = 0;
        qint64 shortened = 0; // kept, but made to end where the next one starts
        // Guide channels that no channel of the catalogue has, with their
        // first display name.
        QList<std::pair<QByteArray, QByteArray>> unmatchedChannels;
    };

    GuideImport(const QList<GuideStore::CatalogueChannel>& catalogue, const Options& options);

    void channel(const XmltvChannel& channel) override;
    void programme(const XmltvProgramme& programme) override;

    // Once the guide is read whole: the schedules, each with its channels.
    std::vector<GuideStore::Schedule> finish();
    // The same one schedule at a time, each builder let go once its
    // schedule is made; false as soon as take() says false.
    bool finish(const std::function<bool(const GuideStore::Schedule& schedule)>& take);
    const Report& report() const { return m_report; }

private:
    enum Kind { ByGuideId, ByChannelPart, ByName };
    struct Candidate
    {
        qint64 channel;
        Kind kind;
    };
    struct GuideChannel
    {
        QByteArray id;
        QByteArray displayName;
        QByteArray icon;
        bool declared = false; // its <channel> element was read
        bool looked = false; // its candidates are known
        QList<Candidate> candidates;
        int builder = -1;
    };

    GuideChannel& guideChannel(QByteArrayView id);
    void findCandidates(GuideChannel* channel, const QList<QByteArray>& names);

    Options m_options;
    Report m_report;
    QHash<QByteArray, QList<qint64>> m_byGuideId;
    QHash<QByteArray, QList<qint64>> m_byChannelPart;
    QHash<QByteArray, QList<qint64>> m_byName; // folded name
    QHash<qint64, QByteArray> m_countryCodeOf; // channel -> its country's code, where known
    QHash<QByteArray, int> m_nameCount; // folded name -> channels that have it
    QHash<QByteArray, int> m_guideChannelIndex;
    std::vector<GuideChannel> m_guideChannels;
    std::vector<ScheduleBuilder> m_builders;
    std::vector<qint64> m_firstStart;
    qint64 m_sinceBudgetCheck = 0;
    bool m_overBudget = false;
};
