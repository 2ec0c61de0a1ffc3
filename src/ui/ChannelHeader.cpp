// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelHeader.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

ChannelHeader::ChannelHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("channelListHeader"));
    // Reached by Tab only: a click on a column sorts, it does not take the
    // keyboard from the rows.
    setFocusPolicy(Qt::TabFocus);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter); // as a tree view's own header
}

int ChannelHeader::focusedSection() const
{
    if (m_focused >= 0 && m_focused < count() && !isSectionHidden(m_focused))
        return m_focused;
    return shownSectionAt(0);
}

int ChannelHeader::shownSectionAt(int visualPlace) const
{
    for (int place = qMax(visualPlace, 0); place < count(); ++place) {
        const int section = logicalIndex(place);
        if (!isSectionHidden(section))
            return section;
    }
    return -1;
}

bool ChannelHeader::event(QEvent* event)
{
    // The X11 context-menu key comes as a menu request at the mouse pointer;
    // from the keyboard the menu belongs below the column the keys are on.
    if (event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        requestMenu();
        return true;
    }
    return QHeaderView::event(event);
}

void ChannelHeader::keyPressEvent(QKeyEvent* event)
{
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (!plain)
            break;
        // In a right-to-left layout the columns run the other way.
        moveFocus((event->key() == Qt::Key_Right) == (layoutDirection() == Qt::LeftToRight) ? 1 : -1);
        return;
    case Qt::Key_Home:
        focusSection(shownSectionAt(0));
        return;
    case Qt::Key_End:
        for (int place = count() - 1; place >= 0; --place) {
            if (!isSectionHidden(logicalIndex(place))) {
                focusSection(logicalIndex(place));
                break;
            }
        }
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!plain)
            break;
        if (const int section = focusedSection(); section >= 0 && sectionsClickable())
            Q_EMIT sectionClicked(section);
        return;
    case Qt::Key_Menu:
        requestMenu();
        return;
    case Qt::Key_F10:
        if (event->modifiers() == Qt::ShiftModifier) {
            requestMenu();
            return;
        }
        break;
    case Qt::Key_Down:
        // Down goes into the rows below.
        if (plain && parentWidget()) {
            parentWidget()->setFocus(Qt::TabFocusReason);
            return;
        }
        break;
    default:
        break;
    }
    // The header has no rows of its own to walk or search, and a key it
    // leaves must not work the rows below while the keyboard is here.
    event->accept();
}

void ChannelHeader::moveFocus(int step)
{
    const int from = focusedSection();
    if (from < 0)
        return;
    for (int place = visualIndex(from) + step; place >= 0 && place < count(); place += step) {
        if (!isSectionHidden(logicalIndex(place))) {
            focusSection(logicalIndex(place));
            return;
        }
    }
}

void ChannelHeader::focusSection(int logicalIndex)
{
    if (logicalIndex < 0)
        return;
    m_focused = logicalIndex;
    viewport()->update();
}

void ChannelHeader::requestMenu()
{
    const int section = focusedSection();
    const int x = section >= 0 ? sectionViewportPosition(section) : 0;
    Q_EMIT customContextMenuRequested(QPoint(qMax(x, 0), viewport()->height()));
}

void ChannelHeader::focusInEvent(QFocusEvent* event)
{
    QHeaderView::focusInEvent(event);
    viewport()->update();
}

void ChannelHeader::focusOutEvent(QFocusEvent* event)
{
    QHeaderView::focusOutEvent(event);
    viewport()->update();
}

void ChannelHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The section's own painting leaves the painter clipped to nothing.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (!hasFocus() || logicalIndex != focusedSection())
        return;
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.rect = rect.adjusted(2, 2, -2, -2);
    frame.backgroundColor = palette().color(QPalette::Button);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, painter, this);
}
