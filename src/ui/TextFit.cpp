// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextFit.h"

#include "WrappingCheckBox.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>

namespace {
// One child of a container: where the layout put it, and where it ends up.
struct Placed
{
    QWidget* widget = nullptr;
    QRect original;
    QRect fitted;
};

// Horizontal and vertical placement work alike; an axis picks the one.
struct Axis
{
    int (QRect::*start)() const;
    int (QRect::*length)() const;
    void (QRect::*moveStart)(int);
    void (QRect::*setLength)(int);
    int (QRect::*crossStart)() const;
    int (QRect::*crossLength)() const;
};
constexpr Axis Horizontal { &QRect::x, &QRect::width, &QRect::moveLeft, &QRect::setWidth, &QRect::y,
    &QRect::height };
constexpr Axis Vertical { &QRect::y, &QRect::height, &QRect::moveTop, &QRect::setHeight, &QRect::x,
    &QRect::width };

int startOf(const QRect& rect, const Axis& axis)
{
    return (rect.*axis.start)();
}
int endOf(const QRect& rect, const Axis& axis)
{
    return (rect.*axis.start)() + (rect.*axis.length)();
}
bool overlapAcross(const QRect& a, const QRect& b, const Axis& axis)
{
    const int aStart = (a.*axis.crossStart)();
    const int bStart = (b.*axis.crossStart)();
    return aStart < bStart + (b.*axis.crossLength)() && bStart < aStart + (a.*axis.crossLength)();
}

bool isFrameOf(const Placed& frame, const Placed& inner)
{
    return frame.widget != inner.widget && qobject_cast<QGroupBox*>(frame.widget)
        && frame.original.contains(inner.original);
}

QSize fitChildren(QWidget* container);

int pushButtonTextRoom(QPushButton* button)
{
    // What the style draws around a button's text, as it sizes buttons: the
    // bevel, the margin, and the default-button ring where there is one.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.features
        = button->autoDefault() ? QStyleOptionButton::AutoDefaultButton : QStyleOptionButton::None;
    const QStyle* style = button->style();
    int room = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button)
        + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
    if (button->autoDefault())
        room += 2 * style->pixelMetric(QStyle::PM_ButtonDefaultIndicator, &option, button);
    return room;
}

QSize neededLeafSize(QWidget* widget)
{
    widget->ensurePolished();
    QSize size = widget->size();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty())
            return size;
        if (label->wordWrap()) {
            size.setWidth(std::max(size.width(), label->minimumSizeHint().width()));
            size.setHeight(std::max(size.height(), label->heightForWidth(size.width())));
        } else {
            size = size.expandedTo(QSize(label->sizeHint().width(), label->fontMetrics().height()));
        }
    } else if (auto* wrapping = dynamic_cast<WrappingCheckBox*>(widget)) {
        size.setHeight(std::max(size.height(), wrapping->heightForWidth(size.width())));
    } else if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
        size.setWidth(std::max(size.width(), widget->sizeHint().width()));
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        const int text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
        size.setWidth(std::max(size.width(), text + pushButtonTextRoom(button)));
    } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        for (QHeaderView* header : view->findChildren<QHeaderView*>()) {
            for (int section = 0; section < header->count(); ++section) {
                if (!header->isSectionHidden(section))
                    header->resizeSection(
                        section, std::max(header->sectionSize(section), header->sectionSizeHint(section)));
            }
        }
    }
    return size;
}

QSize neededTabAreaSize(QTabWidget* tabs)
{
    // The pages lie in the area below the tabs: whatever a page needs more,
    // the tab area needs more.
    QSize more(0, 0);
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget* page = tabs->widget(i);
        more = more.expandedTo(fitChildren(page) - page->size());
    }
    // The tab bar takes what the area leaves it, which is a little less than
    // its width: widen until every tab has its full width, and the last one
    // room before the area's edge for the wider frame of a selected tab.
    constexpr int SelectedTabSpare = 3;
    const QSize original = tabs->size();
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QTabBar* bar = tabs->tabBar();
        const int missing = std::max(bar->sizeHint().width() - bar->width(),
            bar->x() + bar->sizeHint().width() + SelectedTabSpare - tabs->width());
        if (missing <= 0)
            break;
        tabs->resize(tabs->width() + missing, tabs->height());
    }
    const QSize forTabs = tabs->size();
    tabs->resize(original);
    return forTabs.expandedTo(original + more);
}

QSize neededSize(QWidget* widget)
{
    if (auto* tabs = qobject_cast<QTabWidget*>(widget))
        return neededTabAreaSize(tabs);
    QSize size = neededLeafSize(widget);
    if (!widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).isEmpty()
        && (qobject_cast<QGroupBox*>(widget) || widget->metaObject() == &QWidget::staticMetaObject))
        size = size.expandedTo(fitChildren(widget));
    if (auto* frame = qobject_cast<QGroupBox*>(widget))
        size.setWidth(std::max(size.width(), frame->minimumSizeHint().width()));
    return size;
}

// Moves and widens along one axis until every rule holds: a control that
// stood beyond another (with overlap across the axis) keeps its distance to
// it, controls that started at one line (a column of a form) still do, and
// a frame keeps its margins around what it holds. Every step only moves or
// grows, and each rule looks only at controls that stood before, so the
// rounds end.
void place(QList<Placed>& items, const Axis& axis)
{
    bool moved = true;
    for (int round = 0; moved && round <= 4 * items.size() + 4; ++round) {
        moved = false;
        const auto atLeast = [&moved](int& value, int wanted) {
            if (wanted > value) {
                value = wanted;
                moved = true;
            }
        };
        for (Placed& item : items) {
            int start = startOf(item.fitted, axis);
            int length = (item.fitted.*axis.length)();
            for (const Placed& other : items) {
                if (other.widget == item.widget)
                    continue;
                const int originalGap = startOf(item.original, axis) - endOf(other.original, axis);
                if (isFrameOf(other, item)) {
                    atLeast(start,
                        startOf(other.fitted, axis) + startOf(item.original, axis)
                            - startOf(other.original, axis));
                } else if (isFrameOf(item, other)) {
                    const int margin = endOf(item.original, axis) - endOf(other.original, axis);
                    atLeast(length, endOf(other.fitted, axis) + margin - start);
                } else if (originalGap >= 0 && overlapAcross(item.original, other.original, axis)) {
                    atLeast(start, endOf(other.fitted, axis) + originalGap);
                } else if (startOf(item.original, axis) == startOf(other.original, axis)) {
                    atLeast(start, startOf(other.fitted, axis));
                }
            }
            (item.fitted.*axis.moveStart)(start);
            (item.fitted.*axis.setLength)(length);
        }
    }
}

QSize fitChildren(QWidget* container)
{
    QList<Placed> items;
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && !child->isHidden())
            items.append({ child, child->geometry(), child->geometry() });
    }
    for (Placed& item : items)
        item.fitted.setSize(neededSize(item.widget).expandedTo(item.original.size()));
    place(items, Horizontal);
    // A text that wraps may need other heights at the width it got.
    for (Placed& item : items) {
        if (item.fitted.width() != item.original.width() && item.widget->hasHeightForWidth())
            item.fitted.setHeight(
                std::max(item.fitted.height(), item.widget->heightForWidth(item.fitted.width())));
    }
    place(items, Vertical);

    QSize needed = container->size();
    for (const Placed& item : items) {
        item.widget->setGeometry(item.fitted);
        needed = needed.expandedTo(QSize(item.fitted.right() + container->width() - item.original.right(),
            item.fitted.bottom() + container->height() - item.original.bottom()));
    }
    return needed;
}
}

void growToFitTexts(QWidget* window)
{
    const QSize needed = fitChildren(window);
    if (needed == window->size())
        return;
    if (window->minimumSize() == window->maximumSize())
        window->setFixedSize(needed);
    else
        window->resize(needed.expandedTo(window->size()));
}
