// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class XmltvReader;

// Hands a guide to the reader as it arrives: a file, the standard input
// ("-"), or an http or https address, whose answer may be packed by a
// Content-Encoding. An address that sends nothing for stallMilliseconds is
// given up. False with the reason when the guide did not arrive whole or
// the reader refused it.
bool readGuideSource(const QString& source, XmltvReader* reader, int stallMilliseconds, QString* error);

bool isGuideAddress(const QString& source);
