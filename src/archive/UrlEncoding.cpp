/*
 * Turns raw bytes into text for a query or form body: ASCII letters and digits pass, and every
 * other byte becomes %XX. encodeId leaves a decimal number, with or without a leading minus, as it
 * is and hands anything else to urlEncode.
 */
#include "UrlEncoding.h"

#include <algorithm>

namespace {
bool isAsciiAlphanumeric(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
}

QByteArray urlEncode(QByteArrayView text)
{
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    QByteArray encoded;
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        if (isAsciiAlphanumeric(c)) {
            encoded.append(c);
        } else if (c == ' ') {
            encoded.append("%20");
        } else {
            // Without the cast, a byte from 0x80 up could be negative where char is signed and
            // index outside HexDigits; 0xE9 gives %E9.
            const auto byte = static_cast<unsigned char>(c);
            encoded.append('%');
            encoded.append(HexDigits[byte >> 4]);
            encoded.append(HexDigits[byte & 0x0F]);
        }
    }
    return encoded;
}

QByteArray encodeId(QByteArrayView id)
{
    const QByteArrayView digits = id.startsWith('-') ? id.sliced(1) : id;
    // all_of is true for an empty range, so the isEmpty test keeps "" and "-" from counting as
    // numbers.
    const bool isNumber = !digits.isEmpty()
        && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    return isNumber ? id.toByteArray() : urlEncode(id);
}
