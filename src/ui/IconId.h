// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "catalogue/Channel.h"

// The small icons by what they show. Each name's number is the icon's place
// in the picture the icons are cut from, counted from 1. The flag icons are
// also the numbers of the channels' flag states (see FlagState).
enum class IconId : int {
    Download = 1,
    Cross = 2,
    Magnifier = 3,
    MagnifierNext = 4,
    Window = 5,
    Tools = 6,
    QuestionMark = 7,
    Globe = 8,
    About = 9,
    Television = 10,
    Flag = 11,
    Tick = 12,
    Pages = 13,
    Bin = 14,
    Star = 15,
    FiveStars = 16,
    FourStars = 17,
    ThreeStars = 18,
    TwoStars = 19,
    OneStar = 20,
    New = 21,
    WindowTicked = 22,
    Donate = 23,
    Adult = 24,
};

// A flag state's icon: the states are numbered after their icons.
constexpr IconId flagIcon(FlagState state)
{
    return IconId(int(state));
}
