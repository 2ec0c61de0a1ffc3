// SPDX-License-Identifier: GPL-3.0-or-later
#include "Channel.h"

// Reduces five flag counters to one state, and expands a state into counters again.
FlagState computeFlagState(qint32 w, qint32 n, qint32 r, qint32 d, qint32 s)
{
    if (w == 0 && n == 0 && r == 0 && d == 0 && s == 0)
        return FlagState::New;
    if (s >= w && s >= n && s >= r && s >= d)
        return FlagState::Spam;
    // Spam is below some other counter here and needs no comparing: w=3, n=3, s=2 gives
    // NotWorking.
    if (n >= w && n >= r && n >= d)
        return FlagState::NotWorking;
    if (r >= w && r >= d)
        return FlagState::WrongInfo;
    if (d >= w)
        return FlagState::Duplicate;
    return FlagState::WorksFine;
}

std::array<qint32, 5> oneHotCounters(FlagState state)
{
    std::array<qint32, 5> counters {};
    // New matches no entry and leaves five zeros, which computeFlagState reads as New.
    for (size_t i = 0; i < CounterFlagStates.size(); ++i)
        counters[i] = CounterFlagStates[i] == state ? 1 : 0;
    return counters;
}
