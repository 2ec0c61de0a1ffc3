// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveRequests.h"

#include "UrlEncoding.h"
#include "core/Settings.h"
#include "protocol/ArchiveProtocol.h"

#include <algorithm>

using namespace ArchiveProtocol;

namespace ArchiveRequests {

QByteArray categoryFilter(const Settings& settings)
{
    QByteArray filter;
    for (int i = 0; i < CategoryCount; ++i) {
        // Zero marks an unwanted category. GetCategories and CategoryNames share the index, so
        // both must keep the same order.
        if (settings.GetCategories[size_t(i)] == 0) {
            if (!filter.isEmpty())
                filter.append(',');
            filter.append('.').append(CategoryNames[size_t(i)]).append('.');
        }
    }
    return filter;
}

QByteArray channelListQuery(const Settings& settings)
{
    QByteArray query = '?' + formField(AdultKey, settings.AdultEnabled != 0 ? "1" : "0");
    // The whole list is encoded at once, its dots and commas included: ".Cable.,.Children." goes
    // out as %2ECable%2E%2C%2EChildren%2E.
    const QByteArray filter = urlEncode(categoryFilter(settings));
    if (!filter.isEmpty())
        query.append('&').append(formField(FilterKey, filter));
    return query;
}

QByteArray channelListUrl(const QByteArray& host, const Settings& settings)
{
    return "http://" + host + ChannelListPath + channelListQuery(settings);
}

QByteArray channelDetailsUrl(const QByteArray& host, const Settings& settings)
{
    return "http://" + host + ChannelDetailsPath + channelListQuery(settings);
}

bool linksChannelDetails(QByteArrayView linkHeader)
{
    // <path>; rel="describedby", among other links perhaps.
    const QByteArray target = QByteArray("<") + ChannelDetailsPath;
    const qsizetype at = linkHeader.indexOf(target);
    if (at < 0)
        return false;
    // One link reaches from its '<' to the next '<' or the end of the header, so a rel that
    // belongs to a neighbouring link does not count. The search starts at + 1 to skip the link's
    // own '<'.
    const qsizetype next = linkHeader.indexOf('<', at + 1);
    const QByteArrayView link = linkHeader.sliced(at, (next < 0 ? linkHeader.size() : next) - at);
    return link.contains("rel=\"describedby\"") || link.contains("rel=describedby");
}

QByteArray ratingBody(QByteArrayView channelId, qint32 rating)
{
    return formField(IdKey, encodeId(channelId)) + '&' + formField(RatingKey, QByteArray::number(rating));
}

std::optional<QByteArray> flagWord(FlagState state)
{
    // States and words are paired by position. This catches lists of different length, but not a
    // changed order, which would send the wrong word.
    static_assert(CounterFlagStates.size() == FlagWords.size());
    const auto found = std::find(CounterFlagStates.begin(), CounterFlagStates.end(), state);
    if (found == CounterFlagStates.end())
        return std::nullopt;
    return QByteArray(FlagWords[size_t(found - CounterFlagStates.begin())]);
}

QByteArray flagBody(QByteArrayView channelId, QByteArrayView word)
{
    return formField(IdKey, encodeId(channelId)) + '&' + formField(FlagKey, urlEncode(word));
}

QByteArray correctionsUrl(const QByteArray& host, QByteArrayView channelId)
{
    return "http://" + host + CorrectionsPath + '?' + formField(ChannelKey, encodeId(channelId));
}

QByteArray reportBody(const QList<PlayReport>& reports)
{
    QByteArray body;
    for (const PlayReport& report : reports) {
        const QByteArrayView id = report.channelId;
        // An id must be 1 to 18 digits and not "0"; other reports are skipped without notice, so a
        // list that is not empty can still give an empty body.
        if (id.isEmpty() || id.size() > 18
            || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }) || id == "0")
            continue;
        const bool played = report.outcome == PlayOutcome::Played;
        // A negative time becomes 0 and a long one is capped at MaxFirstPictureMs; a failure sends
        // 0 whatever the report holds.
        const int ms = played ? std::clamp(report.firstPictureMs, 0, MaxFirstPictureMs) : 0;
        // The outcome's numeric value is the index, so PlayOutcomeWords must follow the order of
        // the enum.
        body += report.channelId + '|' + PlayOutcomeWords[size_t(report.outcome)] + '|'
            + QByteArray::number(ms) + '\n';
    }
    return body;
}

QByteArray reportUrl(const QByteArray& host)
{
    return "http://" + host + ReportPath;
}

QByteArray healthUrl(const QByteArray& host)
{
    return "http://" + host + HealthPath;
}

QByteArray judgementBody(qint32 correctionId, bool recommend)
{
    return formField(IdKey, QByteArray::number(correctionId)) + '&'
        + formField(RatingKey, recommend ? "1" : "-1");
}

// Unlike channelListQuery, the result has no leading '?'; guideUrl adds it. A country and channel
// ids given together are both sent.
QByteArray guideQuery(bool adult, QByteArrayView country, const QList<QByteArray>& channelIds)
{
    QByteArray query = formField(AdultKey, adult ? "1" : "0");
    if (!country.isEmpty())
        query += '&' + formField(GuideCountryKey, urlEncode(country));
    if (!channelIds.isEmpty()) {
        QByteArray ids;
        // Each id is encoded by itself, so the commas between ids stay plain separators: "12" and
        // "a,b" give 12,a%2Cb.
        for (const QByteArray& id : channelIds)
            ids += (ids.isEmpty() ? "" : ",") + urlEncode(id);
        query += '&' + formField(GuideChannelsKey, ids);
    }
    return query;
}

QByteArray guideUrl(const QByteArray& host, const QByteArray& query)
{
    return "http://" + host + GuidePath + '?' + query;
}

}
