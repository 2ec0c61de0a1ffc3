// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

class ChannelCatalogue;
class ChannelList;

// A search text matches a name when it starts the name or any of its words
// (split at single spaces), letter case ignored for A-Z and the Latin-1
// capitals. An empty text matches every name.
bool nameMatches(QByteArrayView name, QByteArrayView text);

// The filter above the list: the text matches a channel when it matches its
// name, its category or its comment the way Search matches names.
bool channelMatches(const ChannelCatalogue& catalogue, qsizetype channel, QByteArrayView text);

// The text as the matcher compares it: A-Z and the Latin-1 capitals lower-cased.
// Whatever matches a text also matches every text it starts with once both
// are folded.
QByteArray foldedText(QByteArrayView text);

// The first row at or after `from` whose channel name matches, or -1.
qsizetype findMatchingRow(const ChannelList& list, QByteArrayView text, qsizetype from);

// Search and Find next over the rows of the current view. The search text
// and the last match survive refills, sorts and reloads: Find next goes on
// from the same row index in whatever rows are shown then.
class ChannelSearch
{
public:
    // The first matching row, or -1 (the last match stays where it was).
    qsizetype search(const ChannelList& list, const QByteArray& text);
    // The next matching row after the last match, or -1 when there is none
    // below it; the search then starts again from the top.
    qsizetype findNext(const ChannelList& list);

    const QByteArray& searchText() const { return m_text; }
    // -1 once Find next has wrapped around.
    qsizetype lastMatchIndex() const { return m_lastMatch; }

private:
    QByteArray m_text;
    qsizetype m_lastMatch = 0;
};
