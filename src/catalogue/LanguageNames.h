// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>

// The English names of the three-letter language codes (ISO 639-3, and the
// older bibliographic ones) that channel lists carry.

// The name of a code in lower case, or the empty text for an unknown one.
QByteArrayView languageName(QByteArrayView code);
// The code of a name, letter case ignored, or the empty text.
QByteArrayView languageCode(QByteArrayView name);

// Every code the table knows, by code.
qsizetype languageCount();
QByteArrayView languageCodeAt(qsizetype index);
