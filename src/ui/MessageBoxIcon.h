// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/UserPrompt.h"

#include <QPixmap>

class QWidget;

// The picture of a message box: the style's own (the desktop theme's, where
// there is one) whenever it has enough pixels for the box's screen; where it
// would be blown up into a blur, as the built-in pictures are on screens
// scaled by two, the same kind of picture drawn for the screen's pixels.
QPixmap messageBoxPixmap(MessageIcon icon, const QWidget* box);
