// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTreeView>

// The view of the channel list. Every row of the list changes at once now
// and then (the watched channel's highlight, the details that arrive after
// the start), and Qt's view would walk each row of such a change to find
// where it shows: a million rows take it a tenth of a second. Here only the
// rows on the screen are told of it.
class ChannelTreeView : public QTreeView
{
    Q_OBJECT

public:
    using QTreeView::QTreeView;

protected:
    void dataChanged(
        const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles = {}) override;
};
