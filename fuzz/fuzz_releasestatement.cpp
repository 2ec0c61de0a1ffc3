// SPDX-License-Identifier: GPL-3.0-or-later
// What the update check reads besides version.txt: the signed statement of
// a release (version.sig) and the versions it compares. The input is read
// as a statement file as it stands, and its first lines also make the
// fields of a statement the target signs itself, so that signed statements
// of every odd form are tried: one is accepted exactly when its form is,
// and no byte of one can be read another way. Versions compare as an order
// does.

#include "FuzzSupport.h"

#include "update/ReleaseStatement.h"
#include "update/VersionNumber.h"

#include <QCryptographicHash>

#include <sodium.h>

namespace {
struct Key
{
    QByteArray publicKey { crypto_sign_PUBLICKEYBYTES, '\0' };
    QByteArray secretKey { crypto_sign_SECRETKEYBYTES, '\0' };
    Key()
    {
        if (sodium_init() < 0)
            std::abort();
        const QByteArray seed(crypto_sign_SEEDBYTES, '\x5a');
        crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
            reinterpret_cast<unsigned char*>(secretKey.data()),
            reinterpret_cast<const unsigned char*>(seed.constData()));
    }
    QByteArray sign(const QByteArray& text) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
            reinterpret_cast<const unsigned char*>(text.constData()), quint64(text.size()),
            reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return signature;
    }
};

void checkOrder(QByteArrayView a, QByteArrayView b)
{
    const std::optional<VersionNumber> x = VersionNumber::parse(a);
    const std::optional<VersionNumber> y = VersionNumber::parse(b);
    if (!x || !y)
        return;
    FUZZ_CHECK((*x < *y) == (*y > *x));
    FUZZ_CHECK((*x == *y) == (*y == *x));
    FUZZ_CHECK(*x == *x);
    FUZZ_CHECK((*x < *y) + (*x == *y) + (*x > *y) == 1);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Key key;
    const QByteArray input = fuzzBytes(data, size);

    // The input as a statement file.
    const std::optional<ReleaseStatement> read = ReleaseStatement::read(input);
    const std::optional<ReleaseStatement> verified = ReleaseStatement::verified(input, key.publicKey);
    FUZZ_CHECK(!verified || read);
    if (read) {
        FUZZ_CHECK(input.startsWith(read->signedText() + "signature: "));
        FUZZ_CHECK(VersionNumber::parse(read->version).has_value());
    }

    // Its lines as the fields of a statement signed by the maker's key.
    const QList<QByteArray> lines = input.split('\n');
    ReleaseStatement made;
    made.version = lines.value(0);
    made.date = lines.value(1);
    made.size = lines.value(2).toLongLong();
    made.sha256 = QCryptographicHash::hash(lines.value(3), QCryptographicHash::Sha256).toHex();
    const QByteArray text = made.signedText();
    // Signing costs time: only a statement in the right form is signed, and
    // any other is refused whoever signed it.
    const bool form = ReleaseStatement::read(text + "signature: " + QByteArray(128, '0') + '\n').has_value();
    if (form) {
        const QByteArray signedFile = text + "signature: " + key.sign(text).toHex() + '\n';
        const std::optional<ReleaseStatement> mine = ReleaseStatement::verified(signedFile, key.publicKey);
        FUZZ_CHECK(mine.has_value());
        FUZZ_CHECK(mine->version == made.version && mine->date == made.date && mine->size == made.size
            && mine->sha256 == made.sha256);
        // Any other key refuses it.
        QByteArray otherKey = key.publicKey;
        otherKey[0] = char(otherKey[0] ^ 1);
        FUZZ_CHECK(!ReleaseStatement::verified(signedFile, otherKey));
    }

    checkOrder(lines.value(0), lines.value(1));
    checkOrder(lines.value(0), lines.value(4));
    return 0;
}
