// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "catalogue/Channel.h"

#include "protocol/ArchiveProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

struct Settings;

// The requests of the channel archive server, built as pure functions so
// that every byte that goes out can be checked without a server.
namespace ArchiveRequests {

// The categories the user does not want, as the server expects them:
// ".Cable.,.Children." (before encoding); empty when every category is wanted.
QByteArray categoryFilter(const Settings& settings);
// "?adult=0" or "?adult=1", then "&filter=" and the encoded filter when there is one.
QByteArray channelListQuery(const Settings& settings);
QByteArray channelListUrl(const QByteArray& host, const Settings& settings);
// The details of the same channels: the same query on the same host.
QByteArray channelDetailsUrl(const QByteArray& host, const Settings& settings);
// Whether the Link header of a channel list says that the archive serves
// its details: an archive that does not is never asked.
bool linksChannelDetails(QByteArrayView linkHeader);

QByteArray ratingBody(QByteArrayView channelId, qint32 rating);

// The word the server knows a flag by; none for New, which is not a flag.
std::optional<QByteArray> flagWord(FlagState state);
QByteArray flagBody(QByteArrayView channelId, QByteArrayView word);

QByteArray correctionsUrl(const QByteArray& host, QByteArrayView channelId);

// The query of the programme guide of a country, of channels by id, or
// (with neither) of every channel; and the guide's address with a query.
QByteArray guideQuery(bool adult, QByteArrayView country, const QList<QByteArray>& channelIds);
QByteArray guideUrl(const QByteArray& host, const QByteArray& query);
QByteArray judgementBody(qint32 correctionId, bool recommend);

// How one play attempt ended, as the program reports it: nothing else.
struct PlayReport
{
    QByteArray channelId;
    ArchiveProtocol::PlayOutcome outcome = ArchiveProtocol::PlayOutcome::Played;
    int firstPictureMs = 0;
    bool operator==(const PlayReport&) const = default;
};
// One "id|outcome|ms" line per report, the milliseconds 0 for a failure.
// Reports of channels without an archive id (a plain number) are left out.
QByteArray reportBody(const QList<PlayReport>& reports);
QByteArray reportUrl(const QByteArray& host);
QByteArray healthUrl(const QByteArray& host);

}
