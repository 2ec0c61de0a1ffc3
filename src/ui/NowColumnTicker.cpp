// SPDX-License-Identifier: GPL-3.0-or-later
#include "NowColumnTicker.h"

#include "ChannelTableModel.h"
#include "catalogue/ChannelList.h"
#include "core/Clock.h"
#include "guide/ChannelGuide.h"

#include <QEvent>
#include <QAbstractItemView>
#include <QScrollBar>

#include <limits>

// Keeps the programmes in the visible rows current with one single-shot timer. rearm finds the
// earliest programme change among those rows and starts the timer for it; tick has the model
// refresh the rows once that moment has come and arms again. Scrolling, resizing, showing and
// changes to the model's rows rearm as well, since they can alter which rows are in view. m_due
// holds the awaited moment in seconds since the epoch, or 0 while none is known.
NowColumnTicker::NowColumnTicker(QAbstractItemView* view, ChannelTableModel* model, const ChannelList& list,
    const ChannelGuide& guide, const Clock& clock)
    : QObject(view)
    , m_view(view)
    , m_model(model)
    , m_list(list)
    , m_guide(guide)
    , m_clock(clock)
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire a little before the boundary it waits for.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &NowColumnTicker::tick);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &NowColumnTicker::rearm);
    connect(model, &QAbstractItemModel::modelReset, this, &NowColumnTicker::rearm);
    connect(model, &QAbstractItemModel::layoutChanged, this, &NowColumnTicker::rearm);
    connect(model, &QAbstractItemModel::rowsInserted, this, &NowColumnTicker::rearm);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &NowColumnTicker::rearm);
    view->viewport()->installEventFilter(this);
    rearm();
}

bool NowColumnTicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        rearm();
    return QObject::eventFilter(watched, event);
}

int NowColumnTicker::firstVisibleRow() const
{
    return m_model->rowCount() == 0 ? -1 : std::max(0, m_view->indexAt(QPoint(0, 0)).row());
}

int NowColumnTicker::lastVisibleRow() const
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return -1;
    const int last = m_view->indexAt(QPoint(0, m_view->viewport()->height() - 1)).row();
    // No row at the bottom edge means that the list ends above it, so its last row is in view.
    return last < 0 ? rows - 1 : last;
}

void NowColumnTicker::rearm()
{
    const int first = firstVisibleRow();
    const int last = lastVisibleRow();
    const qint64 now = m_clock.now().toSecsSinceEpoch();
    // A boundary that passed while something else asked for a new look
    // still changes the rows.
    if (m_due > 0 && now >= m_due && first >= 0)
        m_model->programmesChanged(first, last);
    m_due = 0;
    qint64 next = std::numeric_limits<qint64>::max();
    // An empty list gives -1 for first, and the loop is skipped.
    for (int row = first; row >= 0 && row <= last; ++row) {
        const qint64 change = m_guide.nextChange(m_list.catalogueIndex(row), now);
        if (change > now)
            next = std::min(next, change);
    }
    // With now at 1000 and the next change at 1060 the wait is 60000 ms. Without a known change
    // the timer still runs for LongestWaitMs, and the guide is then asked again.
    const qint64 waitMs = next == std::numeric_limits<qint64>::max() ? LongestWaitMs : (next - now) * 1000;
    if (next != std::numeric_limits<qint64>::max())
        m_due = next;
    // Clamped while still 64 bits wide, before the cast to int. A change further off than
    // LongestWaitMs is reached in several waits.
    m_timer.start(int(std::clamp<qint64>(waitMs, 0, LongestWaitMs)));
}

void NowColumnTicker::tick()
{
    const int first = firstVisibleRow();
    const int last = lastVisibleRow();
    // After a shortened wait the moment has not come yet; nothing is refreshed, and rearm works
    // out the rest of the wait.
    if (first >= 0 && m_due > 0 && m_clock.now().toSecsSinceEpoch() >= m_due)
        m_model->programmesChanged(first, last);
    m_due = 0;
    rearm();
}
