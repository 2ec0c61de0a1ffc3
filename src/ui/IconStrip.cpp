// SPDX-License-Identifier: GPL-3.0-or-later
#include "IconStrip.h"

#include <QFile>

// Reads a strip of icons from a bitmap, cuts it into single images and hands them out by number as
// images, pixmaps or icons. The default constructor loads the built-in files and passes them to
// the other one, which checks the sizes before it cuts anything. The small images are therefore
// either all there or all missing, and the lookups rely on that through isValidNumber.
static void initIconResources()
{
    // Qt requires this macro outside any namespace, hence the function's place. It makes resources
    // linked from a static library available, so it has to run before their paths are opened.
    Q_INIT_RESOURCE(icons);
}

namespace {

constexpr qsizetype FileHeaderSize = 14;
constexpr qsizetype InfoHeaderSize = 40;
// Far beyond any strip, small enough that a lying header cannot make us
// allocate gigabytes.
constexpr qint64 MaxSide = 16384;

quint32 readU32(const uchar* p)
{
    // Built byte by byte, the value depends neither on the machine's byte order nor on alignment.
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint16 readU16(const uchar* p)
{
    return quint16(p[0] | (p[1] << 8));
}

}

IconStrip::IconStrip()
{
    initIconResources();
    QFile file(QStringLiteral(":/icons/iconstrip.bmp"));
    if (file.open(QIODevice::ReadOnly))
        *this = IconStrip(file.readAll(), QImage(QStringLiteral(":/icons/iconstrip@2x.png")));
}

IconStrip::IconStrip(const QByteArray& bmp, const QImage& largeStrip)
{
    const std::optional<QImage> strip = decodeStripBitmap(bmp);
    if (!strip || strip->width() != IconCount * IconSize || strip->height() != IconSize)
        return;
    for (int n = 0; n < IconCount; ++n)
        m_images.append(strip->copy(n * IconSize, 0, IconSize, IconSize));
    // Null icons, one for each number, which icon() fills on demand.
    m_icons.resize(IconCount);

    constexpr int LargeSize = IconSize * LargeScale;
    // The small icons are complete by now and stay usable.
    if (largeStrip.width() != IconCount * LargeSize || largeStrip.height() != LargeSize)
        return;
    QImage large = largeStrip.convertToFormat(QImage::Format_ARGB32);
    // Set before cutting, as each copy takes the ratio over.
    large.setDevicePixelRatio(LargeScale);
    for (int n = 0; n < IconCount; ++n)
        m_largeImages.append(large.copy(n * LargeSize, 0, LargeSize, LargeSize));
}

std::optional<QImage> IconStrip::decodeStripBitmap(const QByteArray& bmp)
{
    if (bmp.size() < FileHeaderSize + InfoHeaderSize || !bmp.startsWith("BM"))
        return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(bmp.constData());
    const qint64 pixelOffset = readU32(data + 10);
    const qint64 infoSize = readU32(data + 14);
    const qint64 width = qint32(readU32(data + 18));
    const qint64 height = qint32(readU32(data + 22)); // negative: rows stored top-down
    const quint16 planes = readU16(data + 26);
    const quint16 bitsPerPixel = readU16(data + 28);
    const quint32 compression = readU32(data + 30);
    if (infoSize < InfoHeaderSize || planes != 1 || bitsPerPixel != 32 || compression != 0)
        return std::nullopt;
    // Taken in 64 bits, where even the lowest 32-bit height has a positive counterpart.
    const qint64 rows = qAbs(height);
    if (width <= 0 || rows == 0 || width > MaxSide || rows > MaxSide)
        return std::nullopt;
    // Four bytes a pixel need no row padding: 384 pixels make 1536 bytes.
    const qint64 rowBytes = width * 4;
    if (pixelOffset < FileHeaderSize + infoSize || pixelOffset > bmp.size()
        || bmp.size() - pixelOffset < rowBytes * rows)
        return std::nullopt;

    QImage image(int(width), int(rows), QImage::Format_ARGB32);
    if (image.isNull())
        return std::nullopt;
    for (int y = 0; y < rows; ++y) {
        // A positive height means the bottom row is stored first: of 16 rows, row 0 of the image
        // is stored row 15.
        const qint64 sourceRow = height > 0 ? rows - 1 - y : y;
        const uchar* source = data + pixelOffset + sourceRow * rowBytes;
        auto* target = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, source += 4)
            target[x] = qRgba(source[2], source[1], source[0], source[3]);
    }
    return image;
}

QImage IconStrip::image(int number) const
{
    return isValidNumber(number) ? m_images.at(number - 1) : QImage();
}

QImage IconStrip::largeImage(int number) const
{
    return isValidNumber(number) && hasLargeIcons() ? m_largeImages.at(number - 1) : QImage();
}

QPixmap IconStrip::pixmap(IconId id, qreal devicePixelRatio) const
{
    const int number = int(id);
    if (!isValidNumber(number))
        return QPixmap();
    // Any ratio above 1 takes the large form, 1.25 as well, to be scaled down rather than up.
    if (devicePixelRatio <= 1.0 || !hasLargeIcons())
        return QPixmap::fromImage(m_images.at(number - 1));
    return QPixmap::fromImage(m_largeImages.at(number - 1));
}

QIcon IconStrip::icon(IconId id) const
{
    const int number = int(id);
    if (!isValidNumber(number))
        return QIcon();
    // A reference, so that what is added below stays in the cache.
    QIcon& cached = m_icons[number - 1];
    if (cached.isNull()) {
        cached.addPixmap(pixmap(id));
        if (hasLargeIcons())
            cached.addPixmap(pixmap(id, LargeScale));
    }
    return cached;
}
