// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QSize>

// Where the main window's controls go, as integer formulas of the window's
// size. W is the inner width; H the inner height with the menu bar counted
// in, which is also the measure of the Width and Height settings. The
// rectangles are in the coordinates of the area below the menu bar.
struct PanelGeometry
{
    QRect selector;
    QRect filterField;
    QRect channelList;
    QRect submitButton;
    QRect filterButton;
};

struct HideableGeometry
{
    QRect browser;
    QRect panel;
    QRect toggle;
};

constexpr int SelectorHeight = 24;
// The filter field lies between the selector and the list, which moves down
// by the field's height and the gap below it.
constexpr int FilterFieldHeight = 24;
constexpr int FilterFieldY = 25;
constexpr int FilterRowHeight = FilterFieldHeight + 1;

// The channel panel's width in the default layout (a 600-pixel window with
// the splitter at 340): the least a restored layout leaves it.
constexpr int DefaultPanelWidth = 246;

// The smallest inner size the window opens at. A damaged config.ini (or a
// Width without digits, which reads as 0) would otherwise open a window too
// small to see or to grab.
constexpr QSize SmallestStartSize { 200, 150 };

PanelGeometry panelGeometry(int panelWidth, int panelHeight);
QRect browserAtCreation(int W, int H, int panelWidth);
QRect panelAtCreation(int W, int H, int panelWidth);
QRect splitterGeometry(int W, int H);
HideableGeometry hideableGeometry(int W, int H, int panelWidth, bool panelVisible);

// The window's inner size at start: the saved size, no smaller than
// SmallestStartSize and no larger than the screen's free area (when known).
QSize startSize(const QSize& saved, const QSize& available);

// Where a saved splitter position is restored: as saved, unless it would
// leave the channel panel narrower than in the default layout; a splitter too
// narrow even for that gives the panel all of its width. A position saved in
// a maximised window otherwise hides the panel in the smaller window.
int restoredSplitterPosition(int savedPosition, int splitterWidth, int barWidth);
