// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>

class ChannelGuide;
class ChannelList;
class ChannelTableModel;
class Clock;
class QAbstractItemView;

// Keeps the "Now" column true: at the next programme boundary among the
// rows in view, and only for those rows, the model tells the view that
// their programmes changed. Scrolling, a resize, a fill or a new guide look
// for the next boundary again.
class NowColumnTicker : public QObject
{
    Q_OBJECT

public:
    // A check at least this often, so that a clock set forward or a
    // suspended computer is caught up with soon.
    static constexpr int LongestWaitMs = 60 * 1000;

    NowColumnTicker(QAbstractItemView* view, ChannelTableModel* model, const ChannelList& list,
        const ChannelGuide& guide, const Clock& clock);

    // Looks for the next boundary among the rows now in view.
    void rearm();
    // The rows in view, -1 when none.
    int firstVisibleRow() const;
    int lastVisibleRow() const;
    int remainingMs() const { return m_timer.isActive() ? m_timer.remainingTime() : -1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();

    QAbstractItemView* m_view;
    ChannelTableModel* m_model;
    const ChannelList& m_list;
    const ChannelGuide& m_guide;
    const Clock& m_clock;
    QTimer m_timer;
    qint64 m_due = 0; // the boundary the timer waits for; 0 for none
};
