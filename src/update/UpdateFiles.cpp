// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpdateFiles.h"

#include "core/LenientNumber.h"

#include <QCryptographicHash>
#include <QFile>

#include <sodium.h>

// Reads the maker's announcement, checks downloaded program files by digest and signature, and
// puts a new program in the place of the old one. The digest is compared with the one that
// VersionAnnouncement::parse takes from version.txt, and the signature is checked against a key
// like the one updatePublicKey decodes from the build settings. The functions share no state, and
// those that touch files report failure by an empty or false result.
QByteArray md5FileFingerprint(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    while (!file.atEnd()) {
        const QByteArray block = file.read(1000000);
        // An empty block alone is no failure; with an error set, the digest would cover only part
        // of the file.
        if (block.isEmpty() && file.error() != QFileDevice::NoError)
            return {};
        hash.addData(block);
    }
    return hash.result().toHex();
}

VersionAnnouncement VersionAnnouncement::parse(const QByteArray& reply)
{
    const QList<QByteArray> fields = reply.split('|');
    VersionAnnouncement announcement;
    // value() gives an empty text for a field that is not there, so a reply without bars becomes a
    // version with an empty digest.
    announcement.version = fields.value(0);
    announcement.digest = fields.value(1);
    announcement.sizeInThousands = parseLenientInt(fields.value(2));
    return announcement;
}

bool verifyDetachedSignature(
    const QString& filePath, const QByteArray& signature, const QByteArray& publicKey)
{
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES
        || sodium_init() < 0)
        return false;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.readAll();
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(content.constData()), quint64(content.size()),
               reinterpret_cast<const unsigned char*>(publicKey.constData()))
        == 0;
}

QByteArray updatePublicKey()
{
    return QByteArray::fromHex(QByteArrayLiteral(TELVORAN_UPDATE_PUBLIC_KEY));
}

bool selfUpdateEnabled()
{
    return TELVORAN_SELF_UPDATE != 0;
}

bool replaceProgramFile(const QString& updateFile, const QString& oldProgramFile)
{
    // Read before the old file is deleted, as its permissions go with it.
    const QFileDevice::Permissions mode = QFile::permissions(oldProgramFile);
    if (!QFile::remove(oldProgramFile))
        return false;
    // QFile::rename does not overwrite an existing file, hence the removal first.
    if (!QFile::rename(updateFile, oldProgramFile))
        return false;
    QFile::setPermissions(oldProgramFile, mode);
    return true;
}
