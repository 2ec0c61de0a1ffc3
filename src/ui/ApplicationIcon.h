// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

// The program's own icon, as the desktop's menus show it, in every size it
// is drawn in; the windows carry it in their title bars and task bars.
QIcon applicationIcon();
