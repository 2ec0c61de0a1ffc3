#include "ListChoice.h"

#include <QComboBox>

void selectMatching(QComboBox* list, const QByteArray& value)
{
    if (value.isEmpty()) {
        list->setCurrentIndex(-1);
        return;
    }
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemData(i).toByteArray().compare(value, Qt::CaseInsensitive) == 0) {
            list->setCurrentIndex(i);
            return;
        }
    }
}

QByteArray chosenEntry(const QComboBox* list)
{
    // No chosen entry has no data.
    return list->currentData().toByteArray();
}
