#pragma once

#include <QByteArrayView>

class ChannelList;

// A search text matches a name when it starts the name or any of its words
// (split at single spaces), letter case ignored for A-Z and the Latin-1
// capitals. An empty text matches every name.
bool nameMatches(QByteArrayView name, QByteArrayView text);

// The first row at or after `from` whose channel name matches, or -1.
qsizetype findMatchingRow(const ChannelList& list, QByteArrayView text, qsizetype from);
