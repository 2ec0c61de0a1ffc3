// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormFields.h"

#include "ByteSplit.h"

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
}

// Splits at "&" and "=" before decoding, so an encoded "%26" or "%3D" inside a value cannot cut it
// short. The first value for a key wins: "a=1&&a=2&b" leaves a as "1" and b with an empty value.
FormFields::FormFields(QByteArrayView encoded)
{
    for (QByteArrayView pair : splitBytes(encoded, '&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        const QByteArray key = percentDecode(equals < 0 ? pair : pair.first(equals));
        const QByteArray value = equals < 0 ? QByteArray() : percentDecode(pair.sliced(equals + 1));
        if (!m_values.contains(key))
            m_values.insert(key, value);
    }
}

// hexValue gives -1 for anything but a hex digit, so "%" is decoded only when two hex digits
// follow: "%4a" becomes 4 * 16 + 10 = 74, "J", while "%4" and "%zz" pass through unchanged.
QByteArray FormFields::percentDecode(QByteArrayView encoded)
{
    QByteArray decoded;
    decoded.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            decoded.append(' ');
        } else if (c == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0
            && hexValue(encoded[i + 2]) >= 0) {
            decoded.append(char(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2])));
            i += 2;
        } else {
            decoded.append(c); // a stray "%" stays as it is
        }
    }
    return decoded;
}
