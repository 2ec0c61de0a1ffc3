// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <compare>
#include <optional>

// A program version such as 1.1.0 or 1.2.0-rc1, compared as versions are:
// number by number (1.10 is newer than 1.9; a missing number counts as 0),
// and a pre-release (after "-") older than its release.
class VersionNumber
{
public:
    // Nullopt for anything else: an empty text, letters, an error page.
    static std::optional<VersionNumber> parse(QByteArrayView text);

    std::strong_ordering operator<=>(const VersionNumber& other) const;
    bool operator==(const VersionNumber& other) const { return (*this <=> other) == 0; }

private:
    QList<quint32> m_numbers;
    QList<QByteArray> m_preRelease; // empty for a release
};
