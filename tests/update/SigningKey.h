// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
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

private:
    QByteArray m_publicKey { crypto_sign_PUBLICKEYBYTES, '\0' };
    QByteArray m_secretKey { crypto_sign_SECRETKEYBYTES, '\0' };
};
