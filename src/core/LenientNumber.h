// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// Numbers in the program's files are read the way the C library's atoi reads
// them: leading blanks, an optional sign, digits up to the first other byte,
// 0 without digits. Nothing is rejected; a value too large for 32 bits wraps.
enum class LeadingBlanks { SpacesAndTabs, AnyWhitespace };

qint32 parseLenientInt(QByteArrayView text, LeadingBlanks blanks = LeadingBlanks::SpacesAndTabs);

// Whether the number parseLenientInt reads from `text` fits 32 bits, so
// that it needs no wrapping.
bool lenientIntFits(QByteArrayView text, LeadingBlanks blanks = LeadingBlanks::SpacesAndTabs);
