// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainLayout.h"

#include <algorithm>

namespace {
// Tiny windows make some formulas negative; a control then has no size.
QRect box(int x, int y, int width, int height)
{
    return QRect(x, y, std::max(0, width), std::max(0, height));
}
}

// With CH 300 the list starts at 50 and is 230 high, so it ends at 280, where the two buttons
// start.
PanelGeometry panelGeometry(int CW, int CH)
{
    return PanelGeometry {
        box(0, 0, CW, SelectorHeight),
        box(0, FilterFieldY, CW, FilterFieldHeight),
        box(0, 25 + FilterRowHeight, CW, CH - 45 - FilterRowHeight),
        box(0, CH - 20, CW / 2, 20),
        box(CW / 2, CH - 20, CW / 2, 20),
    };
}

QRect browserAtCreation(int W, int H, int P)
{
    return box(5, 5, W - P - 30, H - 50);
}

QRect panelAtCreation(int W, int H, int P)
{
    return box(W - P - 5, 5, P, H - 50);
}

QRect splitterGeometry(int W, int H)
{
    return box(5, 5, W - 10, H - 50);
}

// Without the panel, a window P + 5 narrower gives the browser and the toggle the same rectangles
// as before; MainWindow::togglePanel counts on this when it resizes by that amount.
HideableGeometry hideableGeometry(int W, int H, int P, bool panelVisible)
{
    if (panelVisible)
        return { box(5, 5, W - P - 30, H - 50), box(W - P - 5, 5, P, H - 50),
            box(W - P - 22, 5, 15, H - 50) };
    return { box(5, 5, W - 25, H - 50), box(W - P - 5, 5, P, H - 50), box(W - 17, 5, 15, H - 50) };
}

QSize startSize(const QSize& saved, const QSize& available)
{
    QSize size = saved.expandedTo(SmallestStartSize);
    // The minimum bounds the screen as well: a free area of 180 by 100 still gives 200 by 150.
    if (available.isValid())
        size = size.boundedTo(available.expandedTo(SmallestStartSize));
    return size;
}

int restoredSplitterPosition(int savedPosition, int splitterWidth, int barWidth)
{
    // A splitter 590 wide with a bar of 4 caps the position at 340. The inner max keeps the upper
    // bound from falling below 0, which std::clamp does not allow.
    return std::clamp(savedPosition, 0, std::max(0, splitterWidth - barWidth - DefaultPanelWidth));
}
