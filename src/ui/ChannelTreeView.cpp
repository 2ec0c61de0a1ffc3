// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelTreeView.h"

#include <algorithm>

void ChannelTreeView::dataChanged(
    const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    const QModelIndex firstShown = indexAt(QPoint(0, 0));
    if (!topLeft.isValid() || !bottomRight.isValid() || !firstShown.isValid() || topLeft.parent().isValid()
        || topLeft.row() == bottomRight.row()) {
        QTreeView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    const QModelIndex lastShown = indexAt(QPoint(0, viewport()->height() - 1));
    const int first = std::max(topLeft.row(), firstShown.row());
    const int last = std::min(bottomRight.row(), lastShown.isValid() ? lastShown.row() : bottomRight.row());
    // The height of every row is the first row's: the view looks at it again
    // when a change starts there.
    if (topLeft.row() == 0 && first > 0)
        QTreeView::dataChanged(topLeft, topLeft.siblingAtColumn(bottomRight.column()), roles);
    if (first <= last)
        QTreeView::dataChanged(topLeft.siblingAtRow(first), bottomRight.siblingAtRow(last), roles);
}
