// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageBoxIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QWidget>

namespace {
// The drawings are laid out on a square of this many units.
constexpr qreal GridSize = 32.0;

QStyle::StandardPixmap standardPixmap(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Warning:
        return QStyle::SP_MessageBoxWarning;
    case MessageIcon::Information:
        return QStyle::SP_MessageBoxInformation;
    case MessageIcon::Question:
        return QStyle::SP_MessageBoxQuestion;
    case MessageIcon::Error:
        return QStyle::SP_MessageBoxCritical;
    }
    // Reached only with a value outside the four cases above.
    return QStyle::SP_MessageBoxInformation;
}

QLinearGradient vertical(const QColor& top, const QColor& bottom)
{
    // The gradient spans the whole grid, not the shape it fills. The disc starts at 1.5 of 32
    // units, so its top edge is already about 5% of the way to the bottom colour.
    QLinearGradient gradient(0, 0, 0, GridSize);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

void drawDisc(QPainter& painter, const QColor& top, const QColor& bottom, const QColor& rim)
{
    painter.setPen(QPen(rim, 1.2));
    painter.setBrush(vertical(top, bottom));
    // The pen is centred on the outline: the disc runs from 1.5 to 30.5, and half of the 1.2 rim
    // takes it to 0.9 and 31.1, still inside the grid.
    painter.drawEllipse(QRectF(1.5, 1.5, 29, 29));
}

void drawBlueDisc(QPainter& painter)
{
    drawDisc(painter, QColor(0x5A, 0xA6, 0xF0), QColor(0x1C, 0x5F, 0xBF), QColor(0x10, 0x3C, 0x80));
}

void drawDot(QPainter& painter, const QPointF& centre, qreal radius, const QColor& colour)
{
    // The painter keeps this pen and brush afterwards, so whatever is drawn after a dot has to set
    // its own.
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(centre, radius, radius);
}

void drawSign(QPainter& painter, MessageIcon icon)
{
    const QPen whiteLine(Qt::white, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (icon) {
    case MessageIcon::Warning: {
        QPainterPath triangle;
        triangle.moveTo(16, 2.5);
        triangle.lineTo(30.5, 28.5);
        triangle.lineTo(1.5, 28.5);
        triangle.closeSubpath();
        painter.setPen(QPen(QColor(0x8A, 0x5A, 0x00), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(vertical(QColor(0xFF, 0xE0, 0x6A), QColor(0xF2, 0xA6, 0x00)));
        painter.drawPath(triangle);
        painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 3.4, Qt::SolidLine, Qt::RoundCap));
        // The round caps add half the pen width at both ends: the stroke reaches from 9.3 to 21.2,
        // which leaves one unit before the dot that starts at 22.2.
        painter.drawLine(QPointF(16, 11), QPointF(16, 19.5));
        drawDot(painter, QPointF(16, 24.2), 2.0, QColor(0x20, 0x20, 0x20));
        break;
    }
    case MessageIcon::Information:
        drawBlueDisc(painter);
        painter.setPen(whiteLine);
        painter.drawLine(QPointF(16, 14.5), QPointF(16, 23.5));
        drawDot(painter, QPointF(16, 9), 2.2, Qt::white);
        break;
    case MessageIcon::Question: {
        drawBlueDisc(painter);
        QPainterPath hook;
        hook.moveTo(11.5, 12);
        // The first curve bows over the top from left to right; the second turns back to the
        // middle and ends above the dot.
        hook.cubicTo(11.5, 5.5, 21, 5.5, 21, 11.5);
        hook.cubicTo(21, 15.5, 16, 15.5, 16, 19.5);
        painter.setPen(whiteLine);
        // The disc's gradient brush is still set, and Qt fills open paths as if they were closed,
        // so without this the hook would be filled in.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(hook);
        drawDot(painter, QPointF(16, 24.5), 2.2, Qt::white);
        break;
    }
    case MessageIcon::Error:
        drawDisc(painter, QColor(0xF0, 0x6A, 0x5E), QColor(0xB7, 0x1C, 0x1C), QColor(0x6E, 0x0A, 0x0A));
        painter.setPen(whiteLine);
        painter.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
        painter.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
        break;
    }
}

QPixmap drawn(MessageIcon icon, int side, qreal ratio)
{
    // side counts unscaled pixels, the pixmap real ones: a side of 32 at ratio 2 allocates 64 x
    // 64.
    QPixmap pixmap(QSize(side, side) * ratio);
    // Set before the painter opens, so that it draws in unscaled pixels and the scale below only
    // has to map the grid to side.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined; the corners around the sign have to be cleared.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side / GridSize, side / GridSize);
    drawSign(painter, icon);
    return pixmap;
}
}

QPixmap messageBoxPixmap(MessageIcon icon, const QWidget* box)
{
    QStyle* style = box->style();
    const QIcon standard = style->standardIcon(standardPixmap(icon), nullptr, box);
    const int metric = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
    // The size the box shows on an unscaled screen, which scaled screens keep.
    const int side = standard.isNull() ? metric : standard.actualSize(QSize(metric, metric)).width();
    const qreal ratio = box->devicePixelRatioF();
    // The style's picture is used only if it fills the real pixels. With side 32 and ratio 2 it
    // must offer 64; one that stops at 32 is passed over for the drawing. A null icon goes there
    // too, at the style's metric size.
    if (!standard.isNull() && standard.actualSize(QSize(side, side) * ratio).width() >= qRound(side * ratio))
        return standard.pixmap(QSize(side, side), ratio);
    return drawn(icon, side, ratio);
}
