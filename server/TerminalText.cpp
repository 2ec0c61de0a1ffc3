// SPDX-License-Identifier: GPL-3.0-or-later
#include "TerminalText.h"

namespace {
// The default range fits any continuation byte; utf8Length narrows it for the second byte after
// certain leads.
bool isContinuation(quint8 byte, quint8 low = 0x80, quint8 high = 0xBF)
{
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 character at text[i] (RFC 3629), or 0
// when none starts there.
qsizetype utf8Length(QByteArrayView text, qsizetype i)
{
    // Past the end this reads as 0, which is no continuation byte, so a character cut short by the
    // end of the text gets length 0.
    const auto at = [&text](qsizetype k) { return k < text.size() ? quint8(text[k]) : quint8(0); };
    const quint8 lead = at(i);
    if (lead >= 0xC2 && lead <= 0xDF)
        return isContinuation(at(i + 1)) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // encode a surrogate, from U+D800 up.
        const quint8 low = lead == 0xE0 ? 0xA0 : 0x80;
        const quint8 high = lead == 0xED ? 0x9F : 0xBF;
        return isContinuation(at(i + 1), low, high) && isContinuation(at(i + 2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // The same for four bytes: F0 below 90 is overlong, and F4 above 8F lies beyond U+10FFFF.
        const quint8 low = lead == 0xF0 ? 0x90 : 0x80;
        const quint8 high = lead == 0xF4 ? 0x8F : 0xBF;
        return isContinuation(at(i + 1), low, high) && isContinuation(at(i + 2)) && isContinuation(at(i + 3))
            ? 4
            : 0;
    }
    return 0;
}

bool isC1(quint8 byte)
{
    return byte >= 0x80 && byte <= 0x9F;
}
}

QByteArray escapedForTerminal(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    const auto hex = [&out](quint8 byte) {
        static const char digits[] = "0123456789abcdef";
        out += "\\x";
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    };
    for (qsizetype i = 0; i < text.size();) {
        const auto byte = quint8(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            hex(byte);
            ++i;
        } else if (byte == '\\') {
            out += "\\\\";
            ++i;
        } else if (byte < 0x80) {
            out += char(byte);
            ++i;
        } else if (const qsizetype length = utf8Length(text, i); length > 0) {
            // U+0080 to U+009F are the C1 controls again.
            const bool control = length == 2 && byte == 0xC2 && isC1(quint8(text[i + 1]));
            // Both bytes of a C1 character are escaped: C2 9B comes out as \xc2\x9b.
            for (qsizetype k = i; k < i + length; ++k) {
                if (control)
                    hex(quint8(text[k]));
                else
                    out += text[k];
            }
            i += length;
        } else {
            // Only this one byte is consumed, so the next is judged afresh: in E2 1B the E2 stays
            // and the 1B is still escaped.
            if (isC1(byte))
                hex(byte);
            else
                out += char(byte);
            ++i;
        }
    }
    return out;
}
