// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

// How crisp a picture's edges are: the squared steps between neighbouring
// premultiplied pixels, per pixel of its side. A picture drawn again at twice
// the size has edges twice as long with steps as high, so about as much as
// the small picture; the small picture blown up smoothly spreads every step
// over two pixels and keeps well under half.
inline double edgeCrispness(const QImage& image)
{
    const QImage picture = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto step = [](QRgb p, QRgb q) {
        double sum = 0;
        for (const int d :
            { qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q) })
            sum += double(d) * d;
        return sum;
    };
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (x + 1 < picture.width())
                sum += step(picture.pixel(x, y), picture.pixel(x + 1, y));
            if (y + 1 < picture.height())
                sum += step(picture.pixel(x, y), picture.pixel(x, y + 1));
        }
    }
    return picture.width() > 0 ? sum / picture.width() : 0.0;
}

// The share of its small form's crispness that a picture drawn for a screen
// scaled by two keeps at least.
constexpr double CrispEnough = 0.7;
