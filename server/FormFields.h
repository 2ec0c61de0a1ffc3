// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

// The fields of a URL-encoded form body or query string, decoded to bytes.
// The program encodes every byte that is not a letter or digit, so values
// arrive in any 8-bit code page and are kept exactly; "+" stands for a space
// as in every browser's form.
class FormFields
{
public:
    FormFields() = default;
    explicit FormFields(QByteArrayView encoded);

    bool contains(QByteArrayView key) const { return m_values.contains(QByteArray(key.data(), key.size())); }
    // The first value given for the key, or the empty text.
    QByteArray value(QByteArrayView key) const { return m_values.value(QByteArray(key.data(), key.size())); }

    static QByteArray percentDecode(QByteArrayView encoded);

private:
    QHash<QByteArray, QByteArray> m_values;
};
