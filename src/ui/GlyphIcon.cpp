// SPDX-License-Identifier: GPL-3.0-or-later
#include "GlyphIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace {
// The shapes are laid out on a square of this many units, whatever the
// size they are drawn at.
constexpr qreal GridSize = 16.0;

// The box and the cone of a loudspeaker as two closed shapes that meet along x = 5, for the caller
// to fill.
QPainterPath speaker()
{
    QPainterPath path;
    path.addRect(QRectF(2, 6, 3, 4));
    path.moveTo(5, 6);
    path.lineTo(9, 2.5);
    path.lineTo(9, 13.5);
    path.lineTo(5, 10);
    path.closeSubpath();
    return path;
}

// Three lines of a list on the left, an arrow on the right that leaves it
// or comes into it.
void drawListArrow(QPainter& painter, const QPen& line, bool out)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(line);
    for (qreal y : { 3.5, 8.0, 12.5 })
        painter.drawLine(QPointF(1.5, y), QPointF(6.5, y));
    painter.drawLine(QPointF(8.5, 8), QPointF(14.5, 8));
    // The shaft is the same for both directions; only the end that carries the head changes. Back
    // lies midway between the two ends, 3 units from either, so the same barbs fit both.
    const qreal tip = out ? 14.5 : 8.5;
    constexpr qreal Back = 11.5;
    painter.drawPolyline(QPolygonF({ QPointF(Back, 5), QPointF(tip, 8), QPointF(Back, 11) }));
}

// Draws in grid units, so the painter must already be scaled. It starts out filling without an
// outline; the glyphs made of strokes switch to the pen themselves. Pen and brush are left
// changed, which the caller has to undo.
void drawGlyph(QPainter& painter, GlyphIcon::Glyph glyph, const QColor& colour)
{
    using GlyphIcon::Glyph;
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // The width is in grid units too and grows with the icon: on a side of 32 pixels the line is
    // 3.2 pixels wide.
    QPen line(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (glyph) {
    case Glyph::Play:
        painter.drawPolygon(QPolygonF({ QPointF(4, 2.5), QPointF(13.5, 8), QPointF(4, 13.5) }));
        break;
    case Glyph::Pause:
        painter.drawRect(QRectF(3.5, 3, 3, 10));
        painter.drawRect(QRectF(9.5, 3, 3, 10));
        break;
    case Glyph::Stop:
        painter.drawRect(QRectF(3.5, 3.5, 9, 9));
        break;
    case Glyph::Volume:
        painter.drawPath(speaker());
        painter.setBrush(Qt::NoBrush);
        painter.setPen(line);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock:
        // from -50 over 100 degrees gives a wave that opens evenly to the right.
        painter.drawArc(QRectF(6.5, 5, 6, 6), -50 * 16, 100 * 16);
        painter.drawArc(QRectF(5, 2.5, 10, 11), -50 * 16, 100 * 16);
        break;
    case Glyph::Muted:
        painter.drawPath(speaker());
        painter.setPen(line);
        painter.drawLine(QPointF(10.5, 5.5), QPointF(15, 10.5));
        painter.drawLine(QPointF(15, 5.5), QPointF(10.5, 10.5));
        break;
    case Glyph::FullScreen:
        painter.setBrush(Qt::NoBrush);
        painter.setPen(line);
        for (const QPolygonF& corner : {
                 QPolygonF({ QPointF(2, 6), QPointF(2, 2), QPointF(6, 2) }),
                 QPolygonF({ QPointF(10, 2), QPointF(14, 2), QPointF(14, 6) }),
                 QPolygonF({ QPointF(14, 10), QPointF(14, 14), QPointF(10, 14) }),
                 QPolygonF({ QPointF(6, 14), QPointF(2, 14), QPointF(2, 10) }),
             })
            painter.drawPolyline(corner);
        break;
    case Glyph::PreviousChannel:
        // The mirror image of NextChannel about x = 8; change both together.
        painter.drawRect(QRectF(2.5, 3, 2, 10));
        painter.drawPolygon(QPolygonF({ QPointF(13.5, 3), QPointF(5.5, 8), QPointF(13.5, 13) }));
        break;
    case Glyph::NextChannel:
        painter.drawPolygon(QPolygonF({ QPointF(2.5, 3), QPointF(10.5, 8), QPointF(2.5, 13) }));
        painter.drawRect(QRectF(11.5, 3, 2, 10));
        break;
    case Glyph::ListOut:
        drawListArrow(painter, line, true);
        break;
    case Glyph::ListIn:
        drawListArrow(painter, line, false);
        break;
    }
}

// Keeps only the glyph and the owner, no finished picture, so that each drawing picks up the
// palette of that moment.
class GlyphIconEngine : public QIconEngine
{
public:
    GlyphIconEngine(GlyphIcon::Glyph glyph, const QWidget* owner)
        : m_glyph(glyph)
        , m_owner(owner)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The painter belongs to the caller, and drawGlyph changes its pen and brush.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const qreal side = qMin(rect.width(), rect.height());
        // Centres the largest square that fits. The shift comes before the scaling, so it counts
        // in the rectangle's units: 30 x 20 gives a side of 20, a shift of 5 to the right and a
        // scale of 1.25.
        painter->translate(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / GridSize, side / GridSize);
        drawGlyph(*painter, m_glyph, colour(mode));
        painter->restore();
    }

    // Asked for in the screen's own pixels, so drawing exactly that many
    // keeps the edges sharp at any scale.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap has undefined contents, and the glyph covers only part of it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    // Shapes have no size of their own, so every size asked for is granted.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QIconEngine* clone() const override { return new GlyphIconEngine(m_glyph, m_owner); }

private:
    // Only the disabled mode looks different; selected and active icons get the normal colour.
    QColor colour(QIcon::Mode mode) const
    {
        const QPalette palette = m_owner ? m_owner->palette() : QPalette();
        const QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
        return palette.color(group, QPalette::ButtonText);
    }

    GlyphIcon::Glyph m_glyph;
    // Copies of the icon can outlive the widget. The pointer then turns null, and colour() falls
    // back to the default palette.
    QPointer<const QWidget> m_owner;
};
}

QIcon GlyphIcon::make(Glyph glyph, const QWidget* owner)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(glyph, owner));
}
