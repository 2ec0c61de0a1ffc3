// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's commands. A menu entry carries its command's number as its
// data and in its object name ("command12").
enum class CommandId : int {
    UpdateChannelList = 0,
    Exit = 2,
    Search = 3,
    FindNext = 4,
    EnableAdultContent = 5,
    AlwaysOnTop = 6,
    OpenSettings = 7,
    OnlineHelp = 8,
    CheckForUpdates = 9,
    About = 10,
    Watch = 12,
    Favorite = 13,
    VisitHomepage = 14,
    RateSucks = 15,
    RatePoor = 16,
    RateAverage = 17,
    RateGood = 18,
    RateExcellent = 19,
    FlagWorksFine = 20,
    FlagNotWorking = 21,
    FlagWrongInfo = 22,
    FlagDuplicate = 23,
    FlagSpam = 24,
    UpdateChannel = 25,
    ViewUpdates = 26,
    ExportPlaylist = 27,
    ImportPlaylist = 28,
    ProgrammeGuide = 29,
};

inline bool isRateCommand(CommandId command)
{
    return command >= CommandId::RateSucks && command <= CommandId::RateExcellent;
}

// The rating a rate command sends: -4 for "Sucks" up to 4 for "Excellent",
// in steps of two.
inline int ratingOf(CommandId command)
{
    return 2 * (int(command) - int(CommandId::RateAverage));
}

inline bool isFlagCommand(CommandId command)
{
    return command >= CommandId::FlagWorksFine && command <= CommandId::FlagSpam;
}

// A flag command's place among the five counters, works fine first.
inline int counterOf(CommandId command)
{
    return int(command) - int(CommandId::FlagWorksFine);
}
