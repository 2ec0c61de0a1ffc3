// SPDX-License-Identifier: GPL-3.0-or-later
#include "ListChoice.h"

#include "DisplayText.h"

#include <QComboBox>

// Finds, adds and reads entries of a drop-down list by the bytes in their item data, not by the
// label shown.
bool selectMatching(QComboBox* list, const QByteArray& value)
{
    if (value.isEmpty()) {
        list->setCurrentIndex(-1);
        return true;
    }
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemData(i).toByteArray().compare(value, Qt::CaseInsensitive) == 0) {
            list->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void selectOrAdd(QComboBox* list, const QByteArray& value)
{
    if (selectMatching(list, value))
        return;
    // The label may be shortened; the data keeps the whole value for later matching.
    list->addItem(displayLine(value), value);
    list->setCurrentIndex(list->count() - 1);
}

QByteArray chosenEntry(const QComboBox* list)
{
    // No chosen entry has no data.
    return list->currentData().toByteArray();
}
