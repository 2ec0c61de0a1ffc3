// SPDX-License-Identifier: GPL-3.0-or-later
#include "PaneSplitter.h"

#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>

// Lays out two panes and a draggable bar by hand from one number, the left pane's width. Dragging,
// setPosition and a resize all change that number; layoutPanes then turns it into geometry and
// panesResized tells listeners. The bar's mouse events arrive through an event filter.
PaneSplitter::PaneSplitter(QWidget* parent)
    : QWidget(parent)
    , m_bar(new QWidget(this))
{
    m_bar->setObjectName(QStringLiteral("splitterBar"));
    m_bar->setCursor(Qt::SplitHCursor);
    m_bar->installEventFilter(this);
}

void PaneSplitter::setPanes(QWidget* left, QWidget* right)
{
    m_left = left;
    m_right = right;
    for (QWidget* pane : { left, right }) {
        pane->setParent(this);
        pane->show();
    }
    // A pane given a new parent lands on top of its siblings, which would cover the bar.
    m_bar->raise();
    layoutPanes();
}

// Until this is called the splitter is the panes' parent and would delete them with itself.
void PaneSplitter::releasePanes(QWidget* newParent)
{
    for (QWidget* pane : { m_left, m_right }) {
        if (pane) {
            pane->setParent(newParent);
            pane->show();
        }
    }
    m_left = m_right = nullptr;
}

void PaneSplitter::setPosition(int position)
{
    // The inner max keeps the upper bound from going below 0 in a splitter narrower than the bar;
    // std::clamp needs ordered bounds.
    m_position = std::clamp(position, 0, std::max(0, width() - BarWidth));
    layoutPanes();
    Q_EMIT panesResized();
}

void PaneSplitter::resizeEvent(QResizeEvent* event)
{
    // Without a valid old size there is no right width to keep, so the position stays as it was.
    if (event->oldSize().isValid()) {
        // The right pane keeps its width; when it no longer fits, the left
        // pane shrinks to nothing and the right pane gets what is left.
        const int rightWidth = event->oldSize().width() - BarWidth - m_position;
        // From 1000 to 900 pixels wide at position 596, the right pane keeps 400 and the position
        // becomes 496. At 300 wide the sum is -104, so the position is 0 and the right pane gets
        // 296.
        m_position = std::max(0, width() - BarWidth - rightWidth);
    }
    layoutPanes();
    Q_EMIT panesResized();
}

void PaneSplitter::layoutPanes()
{
    const int h = height();
    if (m_left)
        m_left->setGeometry(0, 0, m_position, h);
    m_bar->setGeometry(m_position, 0, BarWidth, h);
    if (m_right)
        m_right->setGeometry(m_position + BarWidth, 0, std::max(0, width() - BarWidth - m_position), h);
}

bool PaneSplitter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_bar)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        m_dragOffset = static_cast<QMouseEvent*>(event)->position().toPoint().x();
        return true;
    }
    if (event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() & Qt::LeftButton) {
            // The bar moves during the drag, so the pointer is taken from global coordinates.
            // Grabbed at x 3 within the bar, a pointer at 203 in the splitter puts the bar at 200.
            setPosition(mapFromGlobal(mouse->globalPosition().toPoint()).x() - m_dragOffset);
            Q_EMIT dragged();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
