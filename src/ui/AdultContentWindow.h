// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ToolDialog.h"

#include <functional>

class AppCore;
class QCheckBox;

// Turns adult content on or off; a change downloads the channel list again
// with the new choice.
class AdultContentWindow : public ToolDialog
{
    Q_OBJECT

public:
    AdultContentWindow(AppCore& core, QWidget* owner, std::function<void()> reloadAfterChange);

    void confirm();

private:
    AppCore& m_core;
    std::function<void()> m_reloadAfterChange;
    QCheckBox* m_enabled = nullptr;
};
