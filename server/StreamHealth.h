// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/ArchiveProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>

// One play attempt, as a program reported it.
struct StreamReport
{
    qint64 channelId = 0;
    ArchiveProtocol::PlayOutcome outcome = ArchiveProtocol::PlayOutcome::Played;
    int firstPictureMs = 0;
    bool operator==(const StreamReport&) const = default;
};

// The reports of one stream in one hour with one outcome, as the archive
// keeps them: counts, never the single reports.
struct HealthCount
{
    qint64 channelId = 0;
    qint64 hour = 0; // hours since 1970, UTC
    ArchiveProtocol::PlayOutcome outcome = ArchiveProtocol::PlayOutcome::Played;
    qint64 reports = 0;
    qint64 firstPictureMs = 0; // the sum over the reports that played
};

// What the reports of the last day say about one stream.
struct StreamHealth
{
    qint64 plays = 0;
    qint64 tries = 0;
    // The same, each hour weighed by how recent it is.
    double weightedPlays = 0;
    double weightedTries = 0;
    qint64 firstPictureMsSum = 0;
    ArchiveProtocol::StreamVerdict verdict = ArchiveProtocol::StreamVerdict::Unknown;
};

// How the archive turns reports into a stream's health.
//
// Each hour of the last day counts with a weight that halves every
// HalfLifeHours hours of age, so a stream that broke this morning and works
// again this afternoon soon shows as playing. The verdict is the weighted
// share of attempts that played: "plays" from PlaysShare up, "fails" up to
// FailsShare, "sometimes" between. Below a minimum of attempts in the day
// the verdict is "unknown". A report counts once per address, stream and
// hour, so a few false reports can move a stream that others watch by a
// step at most: to call it failing they must outnumber its real viewers
// three to one, hour after hour.
namespace StreamHealthRules {
inline constexpr double HalfLifeHours = 6;
inline constexpr double PlaysShare = 0.75;
inline constexpr double FailsShare = 0.25;
inline constexpr int DefaultMinimumTries = 3;
// Counts are kept this long, for the operators' look back.
inline constexpr qint64 KeptHours = 72;

// Hours since 1970 (UTC): the hour of the one-report rule.
inline qint64 hourOf(qint64 secondsSinceEpoch)
{
    return secondsSinceEpoch / 3600;
}
// 1 for the current hour, halving every HalfLifeHours.
double weightOf(qint64 ageHours);
ArchiveProtocol::StreamVerdict verdictOf(const StreamHealth& health, int minimumTries);
// The health of every stream the counts name, from the counts of the
// HealthHours hours up to and including currentHour.
QHash<qint64, StreamHealth> derive(const QList<HealthCount>& counts, qint64 currentHour, int minimumTries);
}

// A report body as the program sends it. Lines that are not a report (an
// id that is no positive number, an unknown outcome, a field too many) are
// passed over; beyond MaxReportsPerRequest lines nothing more is read.
QList<StreamReport> parseReports(QByteArrayView body);

// The health answer: its header line, then a line "id|plays|tries|verdict"
// per stream with attempts, by id.
QByteArray healthAnswer(const QHash<qint64, StreamHealth>& health);
