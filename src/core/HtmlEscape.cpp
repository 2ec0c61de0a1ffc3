// SPDX-License-Identifier: GPL-3.0-or-later
#include "HtmlEscape.h"

// Builds an escaped copy byte by byte, replacing the five characters special to HTML with
// entities. An ampersand already in the text is escaped too, so escaping a text twice changes it
// again: "&lt;" becomes "&amp;lt;".
QByteArray escapeAttribute(const QByteArray& text)
{
    QByteArray escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}
