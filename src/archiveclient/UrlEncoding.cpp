// SPDX-License-Identifier: GPL-3.0-or-later
#include "UrlEncoding.h"

#include <algorithm>

// Prepares values for a query or form body: a value is encoded first, then joined to its key,
// which goes in as it stands.
QByteArray urlEncode(QByteArrayView text)
{
    // Qt leaves the unreserved marks alone unless asked to encode them.
    return text.toByteArray().toPercentEncoding({}, "-._~");
}

QByteArray encodeId(QByteArrayView id)
{
    // One leading minus is set aside, so "-1" passes as a number, while "-" alone and "--1" are
    // encoded.
    const QByteArrayView digits = id.startsWith('-') ? id.sliced(1) : id;
    const bool isNumber = !digits.isEmpty()
        && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    return isNumber ? id.toByteArray() : urlEncode(id);
}

QByteArray formField(const char* key, QByteArrayView encodedValue)
{
    QByteArray field(key);
    field.append('=').append(encodedValue);
    return field;
}
