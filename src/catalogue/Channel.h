// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "protocol/ArchiveProtocol.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>

// A channel's prevailing flag. The values double as the numbers of the row
// icons, which is why they are not consecutive.
enum class FlagState : quint8 {
    New = 21,
    WorksFine = 12,
    NotWorking = 2,
    WrongInfo = 7,
    Duplicate = 13,
    Spam = 14,
};

// The flag states in the order of the five counters of a channel line (and of
// the filter settings after New).
constexpr std::array<FlagState, 5> CounterFlagStates {
    FlagState::WorksFine,
    FlagState::NotWorking,
    FlagState::WrongInfo,
    FlagState::Duplicate,
    FlagState::Spam,
};

FlagState computeFlagState(
    qint32 worksFine, qint32 notWorking, qint32 wrongInfo, qint32 duplicate, qint32 spam);

// Ties go to the worse verdict: spam, then not working, wrong info, duplicate.
inline FlagState computeFlagState(const std::array<qint32, 5>& counters)
{
    return computeFlagState(counters[0], counters[1], counters[2], counters[3], counters[4]);
}

// Counters as written back at exit: a single 1 for the channel's flag state,
// so that reading the file again yields the same state.
std::array<qint32, 5> oneHotCounters(FlagState state);

inline const QByteArray& adultCountryName()
{
    static const QByteArray name = QByteArrayLiteral("18+ Adult (Porno)");
    return name;
}

// The id of a channel that only this machine has: submitted from here and
// not yet numbered by the archive, or imported from a playlist.
inline constexpr char LocalChannelId[] = "-1";

// One channel as a plain value, the sixteen fields of a channel line plus its
// flag state. The catalogue stores channels more compactly and hands out
// values like this one where a whole channel is needed.
struct Channel : ChannelFields
{
    FlagState flagState = FlagState::New;
    QByteArray id;
    qint32 rating = 0;
    qint32 reserved = 0;
    std::array<qint32, 5> counters {}; // works fine, not working, wrong info, duplicate, spam

    bool operator==(const Channel&) const = default;
};
