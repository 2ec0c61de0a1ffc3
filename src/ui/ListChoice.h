// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

class QComboBox;

// Drop-down lists whose entries keep their texts as bytes in the item data.

// Chooses the entry whose text equals `value` without regard to letter case;
// an empty value chooses no entry; no match leaves the choice as it was and
// gives false.
bool selectMatching(QComboBox* list, const QByteArray& value);

// Like selectMatching, but a value that no entry matches becomes a new last
// entry and is chosen.
void selectOrAdd(QComboBox* list, const QByteArray& value);

// The text of the chosen entry; empty when none is chosen.
QByteArray chosenEntry(const QComboBox* list);
