// SPDX-License-Identifier: GPL-3.0-or-later
#include "LenientNumber.h"

namespace {
// Reads a decimal number from a byte text without needing a terminating zero. Both functions walk
// the text in the same steps, blanks, one sign, digits, so a change to one must be made in the
// other, or the check would judge a different number from the one parsed.
bool isBlank(char c, LeadingBlanks blanks)
{
    if (c == ' ' || c == '\t')
        return true;
    return blanks == LeadingBlanks::AnyWhitespace && (c == '\n' || c == '\v' || c == '\f' || c == '\r');
}
}

bool lenientIntFits(QByteArrayView text, LeadingBlanks blanks)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && isBlank(*p, blanks))
        ++p;
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    // The negative side reaches one further: -2147483648 fits, 2147483648 does not.
    const qint64 limit = negative ? qint64(1) << 31 : (qint64(1) << 31) - 1;
    qint64 value = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Leaving at the first excess also keeps the 64-bit value from overflowing, however many
        // digits follow.
        if (value > limit)
            return false;
    }
    return true;
}

qint32 parseLenientInt(QByteArrayView text, LeadingBlanks blanks)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end && isBlank(*p, blanks))
        ++p;
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    quint32 value = 0; // unsigned, so overflow wraps instead of being undefined
    for (; p != end && *p >= '0' && *p <= '9'; ++p)
        value = value * 10u + static_cast<quint32>(*p - '0');
    // Negating while unsigned handles the lowest number too: 2147483648 stays the same bit pattern
    // and converts to -2147483648. An oversized 4294967297 wraps to 1.
    if (negative)
        value = 0u - value;
    return static_cast<qint32>(value);
}
