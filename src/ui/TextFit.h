// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

// Lets the controls of a window laid out by pixel positions grow until their
// texts show whole, in whatever font and language: a label, button, check
// box, option button or frame title widens (a wrapping text grows taller), a
// tab area widens to show every tab, and a list's header sections widen to
// their titles. Controls keep the places the layout gave them as far as they
// can: whatever stood to the right of a control that grew, or below it,
// moves along by as much, controls that stood in one column or row stay in
// it, frames grow around their contents and the window grows around
// everything. Nothing ever shrinks. The window's geometry must be final and
// its children shown, so the tab areas have laid themselves out.
void growToFitTexts(QWidget* window);
