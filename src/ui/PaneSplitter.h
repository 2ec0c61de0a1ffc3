// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <algorithm>

// Two panes side by side with a 4-pixel bar between them. The position is
// the left pane's width. When the splitter is resized the right pane keeps
// its width and the left pane takes the change; neither pane has a minimum
// width. QSplitter spreads size changes over both panes and honours size
// hints, which is not how the channel panel should behave.
class PaneSplitter : public QWidget
{
    Q_OBJECT

public:
    static constexpr int BarWidth = 4;

    explicit PaneSplitter(QWidget* parent = nullptr);

    void setPanes(QWidget* left, QWidget* right);
    // Gives the panes back to the caller's widget.
    void releasePanes(QWidget* newParent);

    int position() const { return m_position; }
    void setPosition(int position);
    // The right pane's width, and the position that gives it that width.
    int rightWidth() const { return std::max(0, width() - BarWidth - m_position); }
    void setRightWidth(int rightWidth) { setPosition(width() - BarWidth - rightWidth); }
    QWidget* bar() const { return m_bar; }

Q_SIGNALS:
    // The panes changed size: the bar moved or the splitter was resized.
    void panesResized();
    // The user moved the bar.
    void dragged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutPanes();

    QWidget* m_left = nullptr;
    QWidget* m_right = nullptr;
    QWidget* m_bar = nullptr;
    int m_position = 0;
    int m_dragOffset = 0;
};
