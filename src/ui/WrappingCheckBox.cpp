// SPDX-License-Identifier: GPL-3.0-or-later
#include "WrappingCheckBox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

// Paints a check box's indicator and label separately and works out the height the label needs at
// a given width. Measuring and painting both place the label through textArea(), which starts from
// indicatorRect(), so the two stay in step.
QRect WrappingCheckBox::indicatorRect(const QStyleOptionButton& option) const
{
    return style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
}

QRect WrappingCheckBox::textArea(const QRect& box, const QStyleOptionButton& option) const
{
    QRect area = box;
    // right() is the last column inside, hence the + 1: an indicator over columns 0 to 15 and a
    // spacing of 6 start the text at 22.
    area.setLeft(indicatorRect(option).right() + 1
        + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this));
    return area;
}

int WrappingCheckBox::heightForWidth(int width) const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect area = textArea(QRect(0, 0, width, QWIDGETSIZE_MAX), option);
    const int textHeight = fontMetrics().boundingRect(area, TextFlags & ~Qt::AlignVCenter, text()).height();
    // A label lower than the indicator must not cut it off.
    return std::max(textHeight, indicatorRect(option).height());
}

void WrappingCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString text = option.text;
    option.text.clear();

    QStyleOptionButton indicator = option;
    indicator.rect = indicatorRect(option);
    painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, indicator);

    const QRect area = textArea(rect(), option);
    painter.drawItemText(area, TextFlags, palette(), isEnabled(), text, QPalette::WindowText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // One pixel wider than the text on either side, clipped to the widget.
        focus.rect = fontMetrics().boundingRect(area, TextFlags, text).adjusted(-1, 0, 1, 0) & rect();
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

// Clicks count anywhere in the widget, even beside the label.
bool WrappingCheckBox::hitButton(const QPoint& position) const
{
    return rect().contains(position);
}
