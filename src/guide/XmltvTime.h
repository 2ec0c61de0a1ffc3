// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// Times of a guide: "YYYYMMDDhhmmss +hhmm", where the seconds, the minutes
// and the hours may be left off from the right and the zone may be missing
// (the time is then UTC). Anything else, a zone like "CET" or "+2500"
// included, is no time: a programme that starts at a guessed hour is worse
// than one left out.
std::optional<qint64> parseXmltvTime(QByteArrayView text);

// The same time back in that form, in UTC ("20270101063000 +0000").
QByteArray xmltvTime(qint64 secondsSinceEpoch);
