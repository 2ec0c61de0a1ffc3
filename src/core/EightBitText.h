// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

// The program's 8-bit texts are UTF-8 when they are valid UTF-8; older
// files written on Windows are read as Windows-1252 instead of showing
// replacement characters.
QString decodeEightBitText(QByteArrayView bytes);
