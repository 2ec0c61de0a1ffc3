// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/IconStrip.h"

#include "EdgeCrispness.h"

#include <QTest>
#include <QtEndian>

#include <functional>
#include <limits>

namespace {

// Tests IconStrip, which cuts numbered icons of 16 by 16 pixels out of a BMP strip and can take a
// second strip of twice the size for scaled screens. Some tests check the built-in strip; the
// others feed it files made by bmpFile from this header and a pixel function. stripPixel gives
// each square its own colour, so a wrong square, flipped rows or swapped channels show in single
// pixels. The defaults describe a valid strip, and a test changes a field to get a variant of it.
struct BmpHeader
{
    // 24 squares of 16 pixels side by side.
    qint32 width = 384;
    // A negative height means that the rows are stored top-down.
    qint32 height = 16;
    quint16 planes = 1;
    quint16 bitsPerPixel = 32;
    quint32 compression = 0;
    quint32 infoSize = 40;
    // 14 bytes of file header and the 40 of the info header. bmpFile puts the pixels at 54
    // whatever this field says, so another value makes the header disagree with the file.
    quint32 pixelOffset = 54;
};

void putU16(QByteArray& bytes, qsizetype at, quint16 value)
{
    // BMP fields are little-endian whatever the host is. The array must already reach past the
    // field, as nothing here makes it grow.
    qToLittleEndian(value, bytes.data() + at);
}

void putU32(QByteArray& bytes, qsizetype at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// A BMP file as the strip is stored: rows bottom-up unless the height is
// negative, each pixel blue, green, red, alpha.
QByteArray bmpFile(const BmpHeader& header, const std::function<QRgb(int, int)>& pixel)
{
    // Widened before qAbs, because the most negative 32-bit height has no positive counterpart in
    // 32 bits.
    const qint64 rows = qAbs(qint64(header.height));
    // Pixels are made only for sizes a test can afford; any other size yields a bare header, so a
    // claimed width of 0x7FFFFFFF allocates nothing. The default strip has 384 * 16 * 4 = 24576
    // pixel bytes and a file of 24630.
    const qint64 pixelBytes
        = header.width > 0 && header.width <= 4096 && rows <= 64 ? qint64(header.width) * rows * 4 : 0;
    QByteArray bytes(54 + pixelBytes, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putU32(bytes, 2, quint32(bytes.size()));
    putU32(bytes, 10, header.pixelOffset);
    putU32(bytes, 14, header.infoSize);
    putU32(bytes, 18, quint32(header.width));
    putU32(bytes, 22, quint32(header.height));
    putU16(bytes, 26, header.planes);
    putU16(bytes, 28, header.bitsPerPixel);
    putU32(bytes, 30, header.compression);
    putU32(bytes, 34, quint32(pixelBytes));
    if (pixelBytes == 0)
        return bytes;
    for (int y = 0; y < rows; ++y) {
        // With 16 rows stored bottom-up, the top row y = 0 goes to stored row 15, and y = 15 comes
        // first in the file.
        const qint64 storedRow = header.height > 0 ? rows - 1 - y : y;
        for (int x = 0; x < header.width; ++x) {
            const QRgb c = pixel(x, y);
            // Rows need no padding: at four bytes a pixel, each row is already a multiple of four
            // bytes long.
            const qsizetype at = 54 + (storedRow * header.width + x) * 4;
            bytes[at] = char(qBlue(c));
            bytes[at + 1] = char(qGreen(c));
            bytes[at + 2] = char(qRed(c));
            bytes[at + 3] = char(qAlpha(c));
        }
    }
    return bytes;
}

// Every square its own colour and alpha; its top row white, so that a strip
// read upside down shows.
QRgb squareColour(int number)
{
    // Numbers 1 to 24 keep each channel within 0 to 255. Number 3 gives red 30, green 225, blue 3
    // and alpha 103, so mixed-up channels do not go unnoticed.
    return qRgba(number * 10, 255 - number * 10, number, 100 + number);
}

QRgb stripPixel(int x, int y)
{
    // Icon numbers start at 1: the columns 32 to 47 divide to 2 and belong to square 3.
    return y == 0 ? qRgba(255, 255, 255, 255) : squareColour(x / 16 + 1);
}

// A large strip of the given size whose squares of 32 pixels carry the
// colours of the small strip's squares.
QImage largeStrip(int width, int height)
{
    // Not premultiplied, so setPixel keeps the half-transparent colours exactly as given and they
    // can be compared without tolerance.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, squareColour(x / 32 + 1));
    return image;
}

// How far apart two pictures of one size are: the sum of the differences
// of their premultiplied channels, so that invisible colour does not count.
qint64 difference(const QImage& a, const QImage& b)
{
    const QImage first = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage second = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    qint64 sum = 0;
    // Loops over the first picture's size, so both must have the same one.
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            const QRgb q = second.pixel(x, y);
            sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q))
                + qAbs(qAlpha(p) - qAlpha(q));
        }
    }
    return sum;
}
}

class TestIconStrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void builtInStripHasEveryIcon();
    void iconNumbersOutsideTheStripAreNull();
    void iconNIsTheNthSquare_data();
    void iconNIsTheNthSquare();
    void malformedPictures_data();
    void malformedPictures();
    void largeIconsAreTheSmallOnesDrawnAgain();
    void largeStripMustMatchTheSmallOne_data();
    void largeStripMustMatchTheSmallOne();
    void pixmapSuitsTheScreen_data();
    void pixmapSuitsTheScreen();
};

void TestIconStrip::builtInStripHasEveryIcon()
{
    // Without arguments the strip is the built-in one.
    const IconStrip strip;
    QVERIFY(!strip.isEmpty());
    for (int n = 1; n <= IconStrip::IconCount; ++n) {
        const QImage icon = strip.image(n);
        QCOMPARE(icon.size(), QSize(16, 16));
        int opaque = 0;
        int transparent = 0;
        int shadow = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const QRgb p = icon.pixel(x, y);
                if (qAlpha(p) == 255)
                    ++opaque;
                if (qAlpha(p) == 0) {
                    ++transparent;
                    // Owner-drawn menus copy icons with black as the transparent colour.
                    QVERIFY2((p & 0xFFFFFF) == 0,
                        qPrintable(QStringLiteral("icon %1 at %2,%3").arg(n).arg(x).arg(y)));
                }
                // Black that is neither opaque nor fully transparent counts as shadow.
                if (qAlpha(p) > 0 && qAlpha(p) < 255 && (p & 0xFFFFFF) == 0)
                    ++shadow;
            }
        }
        QVERIFY2(opaque > 0, qPrintable(QStringLiteral("icon %1 has no opaque pixel").arg(n)));
        QVERIFY2(transparent > 0, qPrintable(QStringLiteral("icon %1 has no transparent pixel").arg(n)));
        QVERIFY2(shadow > 0, qPrintable(QStringLiteral("icon %1 has no shadow").arg(n)));
        QVERIFY(!strip.icon(IconId(n)).isNull());
        QCOMPARE(strip.pixmap(IconId(n)).size(), QSize(16, 16));
    }
}

void TestIconStrip::iconNumbersOutsideTheStripAreNull()
{
    const IconStrip strip;
    // Just below and at the lower end, the first number past the 24 icons, and one far outside.
    for (int number : { -1, 0, 25, 1000 }) {
        QVERIFY(strip.icon(IconId(number)).isNull());
        QVERIFY(strip.pixmap(IconId(number)).isNull());
        QVERIFY(strip.image(number).isNull());
    }
}

void TestIconStrip::iconNIsTheNthSquare_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("topDown");
    QTest::newRow("first") << 1 << false;
    QTest::newRow("flag state NotWorking") << 2 << false;
    QTest::newRow("flag state New") << 21 << false;
    QTest::newRow("last") << 24 << false;
    // The same picture in the other row order must give the same icon.
    QTest::newRow("last, rows stored top-down") << 24 << true;
}

void TestIconStrip::iconNIsTheNthSquare()
{
    QFETCH(int, number);
    QFETCH(bool, topDown);
    BmpHeader header;
    if (topDown)
        header.height = -16;
    const IconStrip strip(bmpFile(header, stripPixel));
    QVERIFY(!strip.isEmpty());
    const QImage icon = strip.image(number);
    // White at the top and the square's colour at the bottom prove the row order; read upside
    // down, the two would change places.
    QCOMPARE(icon.pixel(0, 0), qRgba(255, 255, 255, 255));
    QCOMPARE(icon.pixel(0, 15), squareColour(number));
    // The last column, just under the white row: a square cut one pixel too far right or one row
    // too low would differ here or in the checks above.
    QCOMPARE(icon.pixel(15, 1), squareColour(number));
    // Pixmaps keep colours premultiplied, which may round them a little.
    const QRgb shown
        = strip.pixmap(IconId(number)).toImage().convertToFormat(QImage::Format_ARGB32).pixel(15, 15);
    const QRgb expected = squareColour(number);
    QCOMPARE(qAlpha(shown), qAlpha(expected));
    // The lowest alpha is 101, where one premultiplied step is worth about 2.5 in the restored
    // colour. Rounding to the nearest step can thus be off by about 1.3, and restoring rounds once
    // more. Alpha itself is not rounded, so it is compared exactly.
    QVERIFY(qAbs(qRed(shown) - qRed(expected)) <= 2);
    QVERIFY(qAbs(qGreen(shown) - qGreen(expected)) <= 2);
    QVERIFY(qAbs(qBlue(shown) - qBlue(expected)) <= 2);
}

void TestIconStrip::malformedPictures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("decodes");
    const BmpHeader good;
    const QByteArray valid = bmpFile(good, stripPixel);
    // Builds a file from the good header with one change applied.
    auto with = [&](const std::function<void(BmpHeader&)>& change) {
        BmpHeader header = good;
        change(header);
        QByteArray bytes = bmpFile(header, stripPixel);
        // For a width of 0 bmpFile returns just 54 bytes. Bringing each case to the valid length
        // keeps it about the header and not about a short file.
        bytes.resize(valid.size()); // the same pixel bytes, only the header lies
        return bytes;
    };
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("header only") << valid.left(54) << false;
    QTest::newRow("header cut short") << valid.left(30) << false;
    // One byte less than the header promises is enough to be refused.
    QTest::newRow("last pixel cut short") << valid.chopped(1) << false;
    // The six letters replace the first six bytes, so the length stays the same and only the
    // signature and size field are wrong.
    QTest::newRow("not a BMP") << QByteArray("GIF89a" + valid.mid(6)) << false;
    QTest::newRow("24 bits per pixel") << with([](BmpHeader& h) { h.bitsPerPixel = 24; }) << false;
    QTest::newRow("run-length compressed") << with([](BmpHeader& h) { h.compression = 1; }) << false;
    QTest::newRow("bit fields") << with([](BmpHeader& h) { h.compression = 3; }) << false;
    QTest::newRow("two planes") << with([](BmpHeader& h) { h.planes = 2; }) << false;
    QTest::newRow("old small header") << with([](BmpHeader& h) { h.infoSize = 12; }) << false;
    QTest::newRow("zero width") << with([](BmpHeader& h) { h.width = 0; }) << false;
    QTest::newRow("zero height") << with([](BmpHeader& h) { h.height = 0; }) << false;
    QTest::newRow("negative width") << with([](BmpHeader& h) { h.width = -384; }) << false;
    // Multiplied by 16 rows and 4 bytes, this width no longer fits in 32 bits.
    QTest::newRow("huge width") << with([](BmpHeader& h) { h.width = 0x7FFFFFFF; }) << false;
    QTest::newRow("huge height") << with([](BmpHeader& h) { h.height = 0x7FFFFFFF; }) << false;
    QTest::newRow("most negative height")
        << with([](BmpHeader& h) { h.height = qint32(0x80000000u); }) << false;
    // The 24576 pixel bytes would end at 24636, six bytes past the end of the file.
    QTest::newRow("pixels beyond the end") << with([](BmpHeader& h) { h.pixelOffset = 60; }) << false;
    QTest::newRow("pixels inside the header") << with([](BmpHeader& h) { h.pixelOffset = 20; }) << false;
    // Added up in 32 bits, this offset and the 24576 pixel bytes would wrap round to 24560, which
    // looks as if it lay inside the file.
    QTest::newRow("offset past the file") << with([](BmpHeader& h) { h.pixelOffset = 0xFFFFFFF0u; }) << false;
    auto sized = [](qint32 width, qint32 height) {
        BmpHeader header;
        header.width = width;
        header.height = height;
        return bmpFile(header, stripPixel);
    };
    // These two are well-formed pictures, so decoding succeeds, but 368 pixels hold only 23
    // squares and 32 rows are not one icon high. The strip must still refuse them.
    QTest::newRow("too narrow for 24 icons") << sized(368, 16) << true;
    QTest::newRow("taller than an icon") << sized(384, 32) << true;
}

void TestIconStrip::malformedPictures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, decodes);
    // Decoding checks the file format alone; the strip adds the check of its size. Hence the
    // separate flag, while the strip below is empty in each case.
    QCOMPARE(IconStrip::decodeStripBitmap(bytes).has_value(), decodes);
    const IconStrip strip(bytes);
    QVERIFY(strip.isEmpty());
    QVERIFY(strip.icon(IconId(1)).isNull());
    QVERIFY(strip.image(24).isNull());
}

void TestIconStrip::largeIconsAreTheSmallOnesDrawnAgain()
{
    const IconStrip strip;
    QVERIFY(strip.hasLargeIcons());
    for (int n = 1; n <= IconStrip::IconCount; ++n) {
        const QImage large = strip.largeImage(n);
        QCOMPARE(large.size(), QSize(32, 32));
        // Blowing the small icon up is what makes a scaled screen look blurred.
        const QImage enlarged = strip.image(n).scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QVERIFY2(
            difference(large, enlarged) > 0, qPrintable(QStringLiteral("icon %1 is only enlarged").arg(n)));
        // Smoothing the enlargement only trades the blocks for a blur: the
        // large icon's edges are about as crisp as the small one's.
        const double smallCrispness = edgeCrispness(strip.image(n));
        const QImage smoothed
            = strip.image(n).scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QVERIFY(edgeCrispness(smoothed) < CrispEnough * smallCrispness); // the measure tells a blur
        QVERIFY2(edgeCrispness(large) >= CrispEnough * smallCrispness,
            qPrintable(QStringLiteral("icon %1 is blurred").arg(n)));
        // Brought down to the small size, it is closest to the small icon of
        // its own number: the same picture, in the same place of the strip.
        const QImage reduced = large.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int closest = 0;
        qint64 closestDifference = std::numeric_limits<qint64>::max();
        for (int m = 1; m <= IconStrip::IconCount; ++m) {
            const qint64 d = difference(reduced, strip.image(m));
            // Only a strictly smaller difference wins, and the start value is the largest
            // possible, so the first icon is taken at once and a tie keeps the lower number.
            if (d < closestDifference) {
                closest = m;
                closestDifference = d;
            }
        }
        QCOMPARE(closest, n);
    }
}

void TestIconStrip::largeStripMustMatchTheSmallOne_data()
{
    QTest::addColumn<QImage>("large");
    QTest::addColumn<bool>("used");
    QTest::newRow("none") << QImage() << false;
    QTest::newRow("twice the small strip") << largeStrip(768, 32) << true;
    // One column or one row less is already refused: of the sizes tried here, only exactly twice
    // the small strip is used.
    QTest::newRow("a column short") << largeStrip(767, 32) << false;
    QTest::newRow("a row short") << largeStrip(768, 31) << false;
    QTest::newRow("four times the small strip") << largeStrip(1536, 64) << false;
}

void TestIconStrip::largeStripMustMatchTheSmallOne()
{
    QFETCH(QImage, large);
    QFETCH(bool, used);
    // The small strip is valid in each case, so a refused large one must leave it working.
    const IconStrip strip(bmpFile(BmpHeader(), stripPixel), large);
    QVERIFY(!strip.isEmpty());
    QCOMPARE(strip.hasLargeIcons(), used);
    QCOMPARE(strip.largeImage(3).isNull(), !used);
    if (used)
        QCOMPARE(strip.largeImage(3).pixel(31, 31), squareColour(3));
    // Without large icons the small one stays what a scaled screen gets.
    const QPixmap shown = strip.icon(IconId(3)).pixmap(QSize(16, 16), 2.0);
    QCOMPARE(shown.size(), used ? QSize(32, 32) : QSize(16, 16));
    QCOMPARE(strip.image(3).pixel(15, 15), squareColour(3));
}

void TestIconStrip::pixmapSuitsTheScreen_data()
{
    QTest::addColumn<qreal>("screenRatio");
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<qreal>("pixmapRatio");
    QTest::newRow("unscaled") << 1.0 << QSize(16, 16) << 1.0;
    // Any ratio tried above 1 gets the 32-pixel icon marked with ratio 2.0. At 3.0 there is no
    // larger picture to choose, so it gets the same one.
    QTest::newRow("a quarter larger") << 1.25 << QSize(32, 32) << 2.0;
    QTest::newRow("twice") << 2.0 << QSize(32, 32) << 2.0;
    QTest::newRow("three times") << 3.0 << QSize(32, 32) << 2.0;
}

void TestIconStrip::pixmapSuitsTheScreen()
{
    QFETCH(qreal, screenRatio);
    QFETCH(QSize, pixels);
    QFETCH(qreal, pixmapRatio);
    const IconStrip strip;
    for (int n : { 1, 12, 24 }) {
        const QPixmap pixmap = strip.pixmap(IconId(n), screenRatio);
        QCOMPARE(pixmap.size(), pixels);
        QCOMPARE(pixmap.devicePixelRatio(), pixmapRatio);
        // Pixels divided by the pixmap's ratio, 16 / 1.0 or 32 / 2.0, give 16, so the layout does
        // not depend on the screen.
        QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(16, 16));
    }
    QVERIFY(strip.pixmap(IconId(0), screenRatio).isNull());
    QVERIFY(strip.pixmap(IconId(25), screenRatio).isNull());
}

QTEST_MAIN(TestIconStrip)
#include "test_iconstrip.moc"
