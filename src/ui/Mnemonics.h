// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// Keyboard mnemonics for the entries of one menu (or the titles of the menu
// bar), made from the texts themselves so that every language gets its own.
// Each text gets the first letter of one of its words that no earlier entry
// took, else any other free letter or digit; a text without a free character
// gets none. Letters compare without regard to case. Ampersands that a text
// holds are shown as they are, and the shortcut column after a tab is left
// alone.
QStringList withMnemonics(const QStringList& texts);

// The text as a menu shows it: the mnemonic marker gone, "&&" a single "&".
QString withoutMnemonic(const QString& text);
