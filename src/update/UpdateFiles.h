// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The MD5 digest of a file as 32 lower-case hexadecimal digits; empty when
// the file cannot be read.
QByteArray md5FileFingerprint(const QString& path);

// version.txt on the maker's site: "1.1.1|<md5>|<size in thousands of bytes>".
struct VersionAnnouncement
{
    QByteArray version;
    QByteArray digest;
    qint32 sizeInThousands = 0;

    static VersionAnnouncement parse(const QByteArray& reply);
};

// A downloaded program is started only when the maker's Ed25519 key signed
// it: the digest in version.txt comes over the same connection as the file
// and proves nothing on its own.
bool verifyDetachedSignature(
    const QString& filePath, const QByteArray& signature, const QByteArray& publicKey);

// The maker's public key, built in (hexadecimal in the build settings).
QByteArray updatePublicKey();
// Whether this build replaces its own program file (off in distribution packages).
bool selfUpdateEnabled();

// The downloaded program, in the data folder, until the update completes.
inline constexpr char UpdateFileName[] = "Update.exe";

// The new program's side of an update: replaces the old program file by
// Update.exe from the data folder, keeping the old file's permissions.
// False when the old file could not be deleted or the new one not moved.
bool replaceProgramFile(const QString& updateFile, const QString& oldProgramFile);
