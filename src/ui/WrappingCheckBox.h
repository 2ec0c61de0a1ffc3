// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCheckBox>

class QStyleOptionButton;

// A check box whose text goes on over further lines instead of being cut
// off at its right edge. A click anywhere on it toggles it. Its text is
// never taken as markup, like any check box's.
class WrappingCheckBox : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    static constexpr int TextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
    QRect indicatorRect(const QStyleOptionButton& option) const;
    // Beside the indicator, the whole height of the box.
    QRect textArea(const QRect& box, const QStyleOptionButton& option) const;
};
