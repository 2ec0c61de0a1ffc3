// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuideImport.h"

#include "guide/XmltvTime.h"
#include "guide/XmltvWriter.h"

#include <algorithm>
#include <limits>

namespace {
// Packed once here and sent many times; a guide compresses well at once.
constexpr int PackLevel = 1;

// "BBCNews.uk" of "BBCNews.uk@SD".
QByteArrayView channelPart(QByteArrayView id)
{
    const qsizetype at = id.indexOf('@');
    return at < 0 ? id : id.first(at);
}

// "uk" of "BBCNews.uk@SD"; empty when the id has no country.
QByteArray countryCode(QByteArrayView id)
{
    const QByteArrayView part = channelPart(id);
    // The feed is cut off first, then exactly two characters must follow the last dot:
    // "BBCNews.uk" has 10 - 7 - 1 = 2, while "News.com" has 3 and gives none.
    const qsizetype dot = part.lastIndexOf('.');
    if (dot < 0 || part.size() - dot - 1 != 2)
        return {};
    return part.sliced(dot + 1).toByteArray().toLower();
}

// Catalogue and guide names must go through the same folding to meet in m_byName. Runs of white
// space become one space and ASCII letters turn small; other bytes stay.
QByteArray foldedName(QByteArrayView name)
{
    return name.toByteArray().simplified().toLower();
}

template <typename List> void appendUnique(List* list, qint64 value)
{
    if (!list->contains(value))
        list->append(value);
}
}

// Builds the indexes that findCandidates looks in, then goes through the catalogue a second time,
// because a country's code is known only when all its channels are counted. A channel without a
// guide id of its own can thus still get its country's code.
GuideImport::GuideImport(const QList<GuideStore::CatalogueChannel>& catalogue, const Options& options)
    : m_options(options)
{
    // A country of the catalogue is the country that most of its channels'
    // guide ids name.
    QHash<QByteArray, QHash<QByteArray, int>> codesOfCountry;
    for (const GuideStore::CatalogueChannel& c : catalogue) {
        if (!c.guideId.isEmpty()) {
            appendUnique(&m_byGuideId[c.guideId], c.id);
            appendUnique(&m_byChannelPart[channelPart(c.guideId).toByteArray()], c.id);
            const QByteArray code = countryCode(c.guideId);
            if (!code.isEmpty())
                ++codesOfCountry[c.country][code];
        }
        const QByteArray name = foldedName(c.name);
        if (!name.isEmpty()) {
            appendUnique(&m_byName[name], c.id);
            ++m_nameCount[name];
        }
    }
    QHash<QByteArray, QByteArray> codeOfCountry;
    for (auto country = codesOfCountry.cbegin(); country != codesOfCountry.cend(); ++country) {
        int most = 0;
        for (auto code = country->cbegin(); code != country->cend(); ++code) {
            // On a tie the alphabetically smaller code wins, so the result does not hang on the
            // hash's order: with "uk" and "ie" at 3 each, "ie" is taken.
            if (code.value() > most || (code.value() == most && code.key() < codeOfCountry[country.key()])) {
                most = code.value();
                codeOfCountry[country.key()] = code.key();
            }
        }
    }
    for (const GuideStore::CatalogueChannel& c : catalogue) {
        const QByteArray code = codeOfCountry.value(c.country);
        if (!code.isEmpty())
            m_countryCodeOf.insert(c.id, code);
    }
}

// Finds the entry for a guide id or adds one, so programmes of an undeclared channel, or ones
// ahead of its declaration, have somewhere to go.
GuideImport::GuideChannel& GuideImport::guideChannel(QByteArrayView id)
{
    const QByteArray key = id.toByteArray();
    const auto found = m_guideChannelIndex.constFind(key);
    if (found != m_guideChannelIndex.constEnd())
        return m_guideChannels[size_t(*found)];
    m_guideChannelIndex.insert(key, int(m_guideChannels.size()));
    m_guideChannels.push_back(GuideChannel());
    m_guideChannels.back().id = key;
    return m_guideChannels.back();
}

// Called once per guide channel, which looked records: a second call could give it a new builder
// and leave the programmes in the first one behind. add keeps the first kind found for a catalogue
// channel, so the searches have to run from the best match to the weakest.
void GuideImport::findCandidates(GuideChannel* channel, const QList<QByteArray>& names)
{
    channel->looked = true;
    QList<Candidate>& candidates = channel->candidates;
    const auto add = [&candidates](qint64 id, Kind kind) {
        for (const Candidate& c : candidates) {
            if (c.channel == id)
                return;
        }
        candidates.append(Candidate { id, kind });
    };
    for (const qint64 id : m_byGuideId.value(channel->id))
        add(id, ByGuideId);
    // Ids that differ only in their feed meet here: "BBCNews.uk@HD" in the guide finds
    // "BBCNews.uk@SD" in the catalogue.
    for (const qint64 id : m_byChannelPart.value(channelPart(channel->id).toByteArray()))
        add(id, ByChannelPart);
    const QByteArray code = countryCode(channel->id);
    for (const QByteArray& name : names) {
        const QByteArray folded = foldedName(name);
        for (const qint64 id : m_byName.value(folded)) {
            // Only within one country, or for a name that only one channel
            // of the whole catalogue has when a country is not known.
            const QByteArray channelCode = m_countryCodeOf.value(id);
            // Two known codes must be equal; a unique name does not help when they differ.
            const bool sameCountry = !code.isEmpty() && !channelCode.isEmpty()
                ? code == channelCode
                : m_nameCount.value(folded) == 1;
            if (sameCountry)
                add(id, ByName);
        }
    }
    // Without a candidate the builder stays negative, and programme() drops the channel's
    // programmes unstored.
    if (!candidates.isEmpty()) {
        channel->builder = int(m_builders.size());
        m_builders.emplace_back();
        m_firstStart.push_back(std::numeric_limits<qint64>::max());
    }
}

void GuideImport::channel(const XmltvChannel& declared)
{
    GuideChannel& channel = guideChannel(declared.id);
    if (channel.declared)
        return; // a guide may declare a channel twice; the first counts
    channel.declared = true;
    channel.displayName = declared.displayNames.value(0);
    channel.icon = declared.icon;
    if (!channel.looked)
        findCandidates(&channel, declared.displayNames);
}

// Puts one programme into its channel's builder, or counts it under the first reason that keeps it
// out. Channels without a match are sorted out before any time is parsed.
void GuideImport::programme(const XmltvProgramme& programme)
{
    ++m_report.programmes;
    GuideChannel& channel = guideChannel(programme.channel);
    if (!channel.looked)
        findCandidates(&channel, {});
    if (channel.builder < 0) {
        ++m_report.unmatched;
        return;
    }
    const std::optional<qint64> start = parseXmltvTime(programme.start);
    // -1 stands for a programme without a stop time; a stop that is given but cannot be read
    // counts as a bad time.
    const std::optional<qint64> stop
        = programme.stop.isEmpty() ? std::optional<qint64>(-1) : parseXmltvTime(programme.stop);
    if (!start || !stop) {
        ++m_report.badTime;
        return;
    }
    if (*stop >= 0 && *stop <= *start) {
        ++m_report.endsBeforeStart;
        return;
    }
    // A programme still running at keepFrom is kept. With keepFrom at 100000, a stop of 100000 is
    // out and 100001 is in; without a stop, a start from 13600 on (100000 - 86400) is in, as its
    // end is not known yet.
    if ((*stop >= 0 && *stop <= m_options.keepFrom) || *start >= m_options.keepUntil
        || (*stop < 0 && *start < m_options.keepFrom - 24 * 3600)) {
        ++m_report.outsideWindow;
        return;
    }
    if (programme.title.isEmpty()) {
        ++m_report.noTitle;
        return;
    }
    if (programme.title.size() > MaxTitleBytes || programme.description.size() > MaxDescriptionBytes
        || programme.category.size() > MaxShortTextBytes || programme.episode.size() > MaxShortTextBytes
        || programme.rating.size() > MaxShortTextBytes) {
        ++m_report.tooLong;
        return;
    }
    // Adding up what the builders hold takes a while: every few thousand
    // programmes is often enough to stay near the budget.
    constexpr qint64 BudgetCheckInterval = 4096;
    // Only programmes that passed the checks above count. Up to 4095 go in between two sums, so
    // memory can pass the budget by that much before further programmes are refused.
    if (++m_sinceBudgetCheck >= BudgetCheckInterval) {
        m_sinceBudgetCheck = 0;
        qint64 held = 0;
        for (const ScheduleBuilder& builder : m_builders)
            held += builder.memoryBytes();
        m_overBudget = held > m_options.memoryBudget;
    }
    if (m_overBudget) {
        ++m_report.overBudget;
        return;
    }
    ProgrammeDetails details;
    details.description = programme.description;
    details.category = programme.category;
    details.episode = programme.episode;
    details.rating = programme.rating;
    m_builders[size_t(channel.builder)].add(*start, *stop, programme.title, details);
}

std::vector<GuideStore::Schedule> GuideImport::finish()
{
    std::vector<GuideStore::Schedule> schedules;
    finish([&schedules](const GuideStore::Schedule& schedule) {
        schedules.push_back(schedule);
        return true;
    });
    return schedules;
}

// To be called after the last programme. Hands over one schedule at a time, so the packed results
// need not all be held at once; each lives only for the call to take. Returns false as soon as
// take does, leaving the remaining channels unfinished.
bool GuideImport::finish(const std::function<bool(const GuideStore::Schedule& schedule)>& take)
{
    m_report.guideChannels = qint64(m_guideChannels.size());
    // Each channel of the catalogue takes the guide channel that matched it
    // best: by guide id before the id without feed before the name; among
    // ids without feed the guide's own id without feed, then the one with
    // the most programmes.
    struct Choice
    {
        int guideChannel = -1;
        Kind kind = ByName;
        bool plainId = false;
        qsizetype programmes = 0;
    };
    QHash<qint64, Choice> choices;
    for (size_t g = 0; g < m_guideChannels.size(); ++g) {
        const GuideChannel& channel = m_guideChannels[g];
        // A guide channel without programmes may not compete, or it could win a channel by its id
        // and leave it with nothing to show.
        if (channel.builder < 0 || m_builders[size_t(channel.builder)].programmeCount() == 0)
            continue;
        const qsizetype programmes = m_builders[size_t(channel.builder)].programmeCount();
        const bool plainId = channel.id.indexOf('@') < 0;
        for (const Candidate& candidate : channel.candidates) {
            Choice& choice = choices[candidate.channel];
            // The lower Kind is the better match. For the catalogue's "BBCNews.uk@SD", guide
            // channels "BBCNews.uk" with 40 programmes and "BBCNews.uk@HD" with 90 both match
            // without feed, and the first wins by its plain id. On a full tie the earlier guide
            // channel stays.
            const bool better = choice.guideChannel < 0 || candidate.kind < choice.kind
                || (candidate.kind == choice.kind
                    && (plainId > choice.plainId
                        || (plainId == choice.plainId && programmes > choice.programmes)));
            if (better)
                choice = Choice { int(g), candidate.kind, plainId, programmes };
        }
    }
    std::vector<QList<qint64>> channelsOf(m_guideChannels.size());
    const QList<qint64> keys = choices.keys();
    std::vector<qint64> ids(keys.begin(), keys.end());
    // The hash gives its keys in no fixed order; sorting keeps the channel lists the same from one
    // import to the next.
    std::sort(ids.begin(), ids.end());
    for (const qint64 id : ids) {
        const Choice& choice = choices[id];
        channelsOf[size_t(choice.guideChannel)].append(id);
        ++m_report.matchedChannels;
        if (choice.kind == ByGuideId)
            ++m_report.byGuideId;
        else if (choice.kind == ByChannelPart)
            ++m_report.byChannelPart;
        else
            ++m_report.byName;
    }
    for (size_t g = 0; g < m_guideChannels.size(); ++g) {
        GuideChannel& channel = m_guideChannels[g];
        if (channelsOf[g].isEmpty()) {
            // Also a guide channel whose channels all took a better match.
            m_report.unmatchedChannels.append({ channel.id, channel.displayName });
            if (channel.builder >= 0)
                m_report.unmatched += m_builders[size_t(channel.builder)].programmeCount();
            continue;
        }
        ScheduleCleanup cleanup;
        GuideStore::Schedule schedule;
        const QByteArray block = m_builders[size_t(channel.builder)].finish(&cleanup, m_options.keepFrom);
        m_report.outsideWindow += cleanup.overBefore;
        m_report.repeated += cleanup.repeated;
        m_report.openEnded += cleanup.openEnded;
        m_report.shortened += cleanup.shortened;
        // Reads the block through a bare pointer, so block has to outlive programmes.
        const GuideSchedule programmes(block.constData());
        // The cleanup may have removed every programme, and start(0) below needs one.
        if (programmes.count() == 0)
            continue;
        schedule.guideId = channel.id;
        schedule.displayName = channel.displayName;
        schedule.icon = channel.icon;
        schedule.firstStart = programmes.start(0);
        schedule.lastStop = programmes.end();
        schedule.programmes = programmes.count();
        schedule.channels = channelsOf[g];
        schedule.packed = deflatePiece(block, PackLevel);
        QByteArray xmltv;
        // Only the programmes are packed here; GuideCache::xmltv writes the channel elements into
        // its own head, under the same guide id.
        XmltvWriter::appendProgrammes(&xmltv, channel.id, programmes);
        schedule.xmltv = deflatePiece(xmltv, PackLevel);
        m_report.stored += programmes.count();
        ++m_report.matchedGuideChannels;
        if (!take(schedule))
            return false;
    }
    return true;
}
