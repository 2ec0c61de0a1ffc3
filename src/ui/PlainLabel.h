// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// Labels guess rich text from their content; texts from language files and
// servers must never be taken as markup.
inline QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}
