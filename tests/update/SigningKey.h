// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "update/ReleaseStatement.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QtGlobal>

#include <sodium.h>

// An Ed25519 key pair made for one test run, as the maker makes one with
// telvoran-sign.
class SigningKey
{
public:
    SigningKey()
    {
        if (sodium_init() < 0)
            qFatal("libsodium cannot be initialised");
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(m_publicKey.data()),
            reinterpret_cast<unsigned char*>(m_secretKey.data()));
    }

    const QByteArray& publicKey() const { return m_publicKey; }

    // The detached signature of `content`.
    QByteArray sign(const QByteArray& content) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
            reinterpret_cast<const unsigned char*>(content.constData()), quint64(content.size()),
            reinterpret_cast<const unsigned char*>(m_secretKey.constData()));
        return signature;
    }

    // version.sig for `program` released as `version`, as telvoran-sign
    // writes it.
    QByteArray signRelease(const QByteArray& version, const QByteArray& program,
        const QByteArray& date = QByteArrayLiteral("2025-06-01")) const
    {
        ReleaseStatement statement;
        statement.version = version;
        statement.date = date;
        statement.size = program.size();
        statement.sha256 = QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex();
        const QByteArray text = statement.signedText();
        return text + "signature: " + sign(text).toHex() + '\n';
    }

private:
    QByteArray m_publicKey { crypto_sign_PUBLICKEYBYTES, '\0' };
    QByteArray m_secretKey { crypto_sign_SECRETKEYBYTES, '\0' };
};
