#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>

#include <optional>

// The 24 small icons of the menus and of the channel rows, numbered 1 to 24,
// cut from one picture built into the program. Icon numbers are shared with
// the catalogue: a channel's flag state is the number of its row icon.
class IconStrip
{
public:
    static constexpr int IconCount = 24;
    static constexpr int IconSize = 16;

    // Loads the built-in picture.
    IconStrip();
    // Cuts the icons from a BMP file of 384 x 16 pixels; anything else gives
    // an empty strip, and the menus then simply show no icons.
    explicit IconStrip(const QByteArray& bmp);

    // Qt's BMP reader drops the alpha channel of uncompressed 32-bit pictures,
    // and the icons' soft shadows live there, hence a reader of our own. It
    // takes uncompressed 32-bit pictures only and refuses anything malformed.
    static std::optional<QImage> decodeStripBitmap(const QByteArray& bmp);

    bool isEmpty() const { return m_images.isEmpty(); }
    // Null for numbers outside 1..24 and for an empty strip.
    QImage image(int number) const;
    QPixmap pixmap(int number) const;
    QIcon icon(int number) const;

private:
    bool isValidNumber(int number) const { return number >= 1 && number <= m_images.size(); }

    QList<QImage> m_images;
    // Made on first use: pixmaps need the GUI application, the decoding does not.
    mutable QList<QIcon> m_icons;
};
