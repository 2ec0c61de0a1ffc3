// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// What the maker signs for each release, so that no signed file can be
// offered again as something it is not (an older release as the newest,
// say): the version, the date, and the size and SHA-256 of the program
// file. It is published beside version.txt as version.sig:
//
//     Telvoran release
//     version: 1.1.1
//     date: 2025-06-01
//     size: 4183112
//     sha256: <64 lower-case hexadecimal digits>
//     signature: <128 lower-case hexadecimal digits>
//
// every line ended by LF; the Ed25519 signature covers every byte before
// "signature: ". telvoran-sign writes it ("telvoran-sign release").
struct ReleaseStatement
{
    QByteArray version;
    QByteArray date; // YYYY-MM-DD
    qint64 size = 0;
    QByteArray sha256; // lower-case hexadecimal

    // The signed part: the lines above without the signature line.
    QByteArray signedText() const;

    // The statement of a signed file, when the maker's key signed it and it
    // is in the form above to the byte; nullopt otherwise.
    static std::optional<ReleaseStatement> verified(QByteArrayView signedFile, QByteArrayView publicKey);
    // The same without the signature check, for those who publish a
    // statement without the maker's key: the form alone.
    static std::optional<ReleaseStatement> read(QByteArrayView signedFile);

private:
    static std::optional<ReleaseStatement> readSigned(QByteArrayView signedFile, QByteArray* signature);
};

// The file name beside version.txt.
inline constexpr char ReleaseStatementName[] = "version.sig";
