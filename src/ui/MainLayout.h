#pragma once

#include <QRect>

// Where the main window's controls go, as integer formulas of the window's
// size. W is the inner width; H the inner height with the menu bar counted
// in, which is also the measure of the Width and Height settings. The
// rectangles are in the coordinates of the area below the menu bar.
struct PanelGeometry
{
    QRect selector;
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

PanelGeometry panelGeometry(int panelWidth, int panelHeight);
QRect browserAtCreation(int W, int H, int panelWidth);
QRect panelAtCreation(int W, int H, int panelWidth);
QRect splitterGeometry(int W, int H);
HideableGeometry hideableGeometry(int W, int H, int panelWidth, bool panelVisible);
