#pragma once

#include <QCheckBox>

// A check box whose text goes on over further lines instead of being cut
// off at its right edge. A click anywhere on it toggles it. Its text is
// never taken as markup, like any check box's.
class WrappingCheckBox : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
};
