// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// Makes a text safe inside a quoted attribute value, single or double
// quoted, and as the text of an element. Bytes other than the five that
// HTML gives a meaning pass unchanged, 8-bit ones included.
QByteArray escapeAttribute(const QByteArray& text);
