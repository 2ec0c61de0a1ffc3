// SPDX-License-Identifier: GPL-3.0-or-later
#include "XmltvWriter.h"

#include "XmltvTime.h"

namespace {
// Builds an XMLTV guide as bytes appended to the caller's buffer, keeping no state between calls.
// A whole document is head(), then the channels and programmes, then tail(); keeping that order is
// up to the caller. Ids, addresses and texts all pass through appendEscaped, which also replaces
// double quotes because it serves attribute values as well as element text. Times come from
// xmltvTime and need no escaping.
void appendEscaped(QByteArray* out, QByteArrayView text)
{
    for (const char c : text) {
        switch (c) {
        case '&':
            out->append("&amp;");
            break;
        case '<':
            out->append("&lt;");
            break;
        case '>':
            out->append("&gt;");
            break;
        case '"':
            out->append("&quot;");
            break;
        default:
            // Control characters other than tab and line ends are not
            // allowed in XML at all.
            if (quint8(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out->append(' ');
            else
                out->append(c);
        }
    }
}

void appendElement(QByteArray* out, const char* name, QByteArrayView text)
{
    // An empty text leaves out the whole element, so callers can pass optional fields without a
    // check.
    if (text.isEmpty())
        return;
    out->append('<').append(name).append('>');
    appendEscaped(out, text);
    out->append("</").append(name).append('>');
}
}

QByteArray XmltvWriter::head()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
        "<tv generator-info-name=\"telvoran-archive\">\n");
}

QByteArray XmltvWriter::tail()
{
    return QByteArrayLiteral("</tv>\n");
}

void XmltvWriter::appendChannel(
    QByteArray* out, QByteArrayView id, QByteArrayView displayName, QByteArrayView icon)
{
    out->append("<channel id=\"");
    appendEscaped(out, id);
    out->append("\">");
    appendElement(out, "display-name", displayName);
    if (!icon.isEmpty()) {
        out->append("<icon src=\"");
        appendEscaped(out, icon);
        out->append("\"/>");
    }
    out->append("</channel>\n");
}

void XmltvWriter::appendProgrammes(QByteArray* out, QByteArrayView channelId, const GuideSchedule& schedule)
{
    // Programmes are written in the schedule's own order, and an empty schedule adds nothing.
    for (qsizetype i = 0; i < schedule.count(); ++i) {
        out->append("<programme start=\"").append(xmltvTime(schedule.start(i)));
        out->append("\" stop=\"").append(xmltvTime(schedule.stop(i))).append("\" channel=\"");
        appendEscaped(out, channelId);
        out->append("\">");
        appendElement(out, "title", schedule.title(i));
        const ProgrammeDetails details = schedule.details(i);
        appendElement(out, "desc", details.description);
        appendElement(out, "category", details.category);
        appendElement(out, "episode-num", details.episode);
        // The check is needed here because appendElement would leave out only the inner value and
        // an empty rating element would remain.
        if (!details.rating.isEmpty()) {
            out->append("<rating>");
            appendElement(out, "value", details.rating);
            out->append("</rating>");
        }
        out->append("</programme>\n");
    }
}
