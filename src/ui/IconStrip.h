// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IconId.h"

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>

#include <optional>

// The 24 small icons of the menus and of the channel rows, numbered 1 to 24,
// cut from one picture built into the program. Icon numbers are shared with
// the catalogue: a channel's flag state is the number of its row icon.
//
// A second picture holds the same icons drawn at twice the size, for screens
// scaled by two or more, where the small ones would be blown up into a blur.
class IconStrip
{
public:
    static constexpr int IconCount = 24;
    static constexpr int IconSize = 16;
    static constexpr int LargeScale = 2;

    // Loads the built-in pictures.
    IconStrip();
    // Cuts the icons from a BMP file of 384 x 16 pixels; anything else gives
    // an empty strip, and the menus then simply show no icons. The large
    // icons come from a picture of 768 x 32 pixels; without one, or with one
    // of another size, every icon has its small form only.
    explicit IconStrip(const QByteArray& bmp, const QImage& largeStrip = {});

    // Qt's BMP reader drops the alpha channel of uncompressed 32-bit pictures,
    // and the icons' soft shadows live there, hence a reader of our own. It
    // takes uncompressed 32-bit pictures only and refuses anything malformed.
    static std::optional<QImage> decodeStripBitmap(const QByteArray& bmp);

    bool isEmpty() const { return m_images.isEmpty(); }
    bool hasLargeIcons() const { return !m_largeImages.isEmpty(); }
    // Null for numbers outside 1..24 and for an empty strip.
    QImage image(int number) const;
    // The icon drawn at LargeScale; null also without large icons.
    QImage largeImage(int number) const;
    // The form that suits a screen of this device-pixel ratio, carrying the
    // ratio it was drawn for, so that it covers 16 x 16 logical pixels.
    QPixmap pixmap(IconId id, qreal devicePixelRatio = 1.0) const;
    // Both forms; Qt picks the one the screen needs.
    QIcon icon(IconId id) const;

private:
    bool isValidNumber(int number) const { return number >= 1 && number <= m_images.size(); }

    QList<QImage> m_images;
    QList<QImage> m_largeImages;
    // Made on first use: pixmaps need the GUI application, the decoding does not.
    mutable QList<QIcon> m_icons;
};
