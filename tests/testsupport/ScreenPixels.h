// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>

#include <cstdlib>

// What the screen shows in a rectangle of screen coordinates: the pixels a
// user sees there, whichever window they come from.
inline QImage screenArea(const QRect& area)
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

// Whether each channel of `pixel` lies within `tolerance` of `colour`'s.
inline bool isNear(const QColor& pixel, const QColor& colour, int tolerance)
{
    return std::abs(pixel.red() - colour.red()) <= tolerance
        && std::abs(pixel.green() - colour.green()) <= tolerance
        && std::abs(pixel.blue() - colour.blue()) <= tolerance;
}

// The share of the image's pixels, sampled every other pixel each way, that
// pass `test`, in per cent; 0 for no image.
template <typename Test> int sharePercent(const QImage& image, Test test)
{
    qsizetype passed = 0;
    qsizetype all = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            ++all;
            passed += test(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return all == 0 ? 0 : int(passed * 100 / all);
}
