// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHeaderView>

// The channel list's header, which the keyboard reaches as well as the
// mouse: Tab stops on it, the arrows pick a column (framed while the header
// has the keyboard), Space or Enter sorts by it as a click does, and the
// context-menu key (or Shift+F10) asks for the header's menu below it.
class ChannelHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit ChannelHeader(QWidget* parent = nullptr);

    // The column the keys work on, a logical index; -1 before any shows.
    int focusedSection() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    // The shown column at a visual place, counted from the left, or -1.
    int shownSectionAt(int visualPlace) const;
    void moveFocus(int step);
    void focusSection(int logicalIndex);
    void requestMenu();

    int m_focused = -1;
};
