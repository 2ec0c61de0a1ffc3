// SPDX-License-Identifier: GPL-3.0-or-later
#include "VersionNumber.h"

#include <algorithm>

namespace {
constexpr qsizetype MaximumNumbers = 8;
// The largest part, 999999999, stays below 4294967295, so toUInt in parse cannot overflow.
constexpr qsizetype MaximumDigits = 9; // fits quint32

bool isDigits(QByteArrayView text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empty identifiers and further dashes are refused, so "1.0-", "1.0-rc..1" and "1.0-rc-1" are no
// versions.
bool isIdentifier(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// Digits compared by their value, so that rc10 comes after rc2.
std::strong_ordering compareNumbers(QByteArrayView a, QByteArrayView b)
{
    // The last digit stays, so "000" becomes "0" and not an empty text.
    while (a.size() > 1 && a.front() == '0')
        a = a.sliced(1);
    while (b.size() > 1 && b.front() == '0')
        b = b.sliced(1);
    // Without leading zeros the longer run is the larger number, and runs of equal length sort as
    // text. Nothing is converted, so a run of any length compares without overflow.
    if (a.size() != b.size())
        return a.size() <=> b.size();
    return QByteArrayView(a).compare(b) <=> 0;
}

// Zero when the character at `from` is no digit.
qsizetype digitRun(QByteArrayView text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end - from;
}

// Pre-release identifiers compare as in Semantic Versioning, numbers by
// value and below words, except that the numbers within words count by
// value too (rc2 before rc10), as people number their release candidates.
std::strong_ordering compareIdentifiers(const QByteArray& a, const QByteArray& b)
{
    const bool aNumber = isDigits(a);
    const bool bNumber = isDigits(b);
    if (aNumber != bNumber)
        return aNumber ? std::strong_ordering::less : std::strong_ordering::greater;
    qsizetype i = 0;
    qsizetype j = 0;
    // For rc10 and rc2, "r" and "c" match one by one, then the runs 10 and 2 compare by value and
    // rc10 is the later one.
    while (i < a.size() && j < b.size()) {
        const qsizetype aDigits = digitRun(a, i);
        const qsizetype bDigits = digitRun(b, j);
        if (aDigits > 0 && bDigits > 0) {
            const auto order
                = compareNumbers(QByteArrayView(a).sliced(i, aDigits), QByteArrayView(b).sliced(j, bDigits));
            if (order != 0)
                return order;
            // Runs of equal value can differ in length, as in rc01 and rc1, so each text moves on
            // by its own run.
            i += aDigits;
            j += bDigits;
            continue;
        }
        if (a[i] != b[j])
            return a[i] <=> b[j];
        ++i;
        ++j;
    }
    // What is left over decides: rc against rc1 leaves 0 and 1 characters, so rc comes first.
    return (a.size() - i) <=> (b.size() - j);
}
}

std::optional<VersionNumber> VersionNumber::parse(QByteArrayView text)
{
    // One leading "v" is allowed, as in v1.2.0; a second one fails as a letter among the digits.
    if (text.startsWith('v'))
        text = text.sliced(1);
    QByteArrayView numbers = text;
    VersionNumber version;
    // The first dash ends the numbers. For 1.2.0-rc.1 they are 1.2.0, and the identifiers are "rc"
    // and "1".
    const qsizetype dash = text.indexOf('-');
    if (dash >= 0) {
        numbers = text.first(dash);
        for (const QByteArray& identifier : text.sliced(dash + 1).toByteArray().split('.')) {
            if (!isIdentifier(identifier))
                return std::nullopt;
            version.m_preRelease.append(identifier);
        }
    }
    // An empty text still splits into one empty part, which isDigits refuses, so "" and "-rc1"
    // give nullopt.
    const QList<QByteArray> parts = numbers.toByteArray().split('.');
    if (parts.size() > MaximumNumbers)
        return std::nullopt;
    for (const QByteArray& part : parts) {
        if (!isDigits(part) || part.size() > MaximumDigits)
            return std::nullopt;
        version.m_numbers.append(part.toUInt());
    }
    return version;
}

// Versions can be equal without holding the same lists: 1.1 and 1.1.0 compare as equal, and
// operator== follows this.
std::strong_ordering VersionNumber::operator<=>(const VersionNumber& other) const
{
    const qsizetype count = std::max(m_numbers.size(), other.m_numbers.size());
    for (qsizetype i = 0; i < count; ++i) {
        const auto order = m_numbers.value(i, 0) <=> other.m_numbers.value(i, 0);
        if (order != 0)
            return order;
    }
    // A release is newer than any of its pre-releases.
    if (m_preRelease.isEmpty() || other.m_preRelease.isEmpty())
        return m_preRelease.isEmpty() <=> other.m_preRelease.isEmpty();
    const qsizetype identifiers = std::min(m_preRelease.size(), other.m_preRelease.size());
    for (qsizetype i = 0; i < identifiers; ++i) {
        const auto order = compareIdentifiers(m_preRelease[i], other.m_preRelease[i]);
        if (order != 0)
            return order;
    }
    // With the shared identifiers equal, the longer list is newer: 1.0-rc comes before 1.0-rc.1.
    return m_preRelease.size() <=> other.m_preRelease.size();
}
