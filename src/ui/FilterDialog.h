// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ToolDialog.h"

#include <array>

class AppCore;
class IconStrip;
class QCheckBox;

// Hides the channels of chosen flag states from every country view.
class FilterDialog : public ToolDialog
{
    Q_OBJECT

public:
    FilterDialog(AppCore& core, QWidget* owner, const IconStrip& icons);

    void apply();

private:
    AppCore& m_core;
    std::array<QCheckBox*, 6> m_boxes {};
    QCheckBox* m_hideFailing = nullptr;
};
