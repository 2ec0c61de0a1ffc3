// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReleaseStatement.h"

#include "VersionNumber.h"

#include <QDate>
#include <QList>

#include <sodium.h>

#include <algorithm>

namespace {
// These texts serve signedText for writing and readSigned for reading, so a change to one alters
// the signed bytes, and statements signed before it no longer verify.
constexpr char Title[] = "Telvoran release";
constexpr char VersionKey[] = "version: ";
constexpr char DateKey[] = "date: ";
constexpr char SizeKey[] = "size: ";
constexpr char Sha256Key[] = "sha256: ";
constexpr char SignatureKey[] = "signature: ";
constexpr qsizetype Sha256HexDigits = 64;
constexpr qsizetype MaximumVersionLength = 100;
// Checked before the text is split into lines. The longest statement that passes the other checks
// has 383 bytes, well below this.
constexpr qsizetype MaximumStatementLength = 1024;

// Capital letters are refused, so a digest has a single spelling and can be compared as text.
bool isLowerHex(QByteArrayView text, qsizetype digits)
{
    return text.size() == digits && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// The value of a line "key: value", or nullopt when the line is another.
std::optional<QByteArrayView> valueOf(QByteArrayView line, const char* key)
{
    const QByteArrayView prefix(key);
    if (!line.startsWith(prefix))
        return std::nullopt;
    // This is a view into the line, so it must not outlive the line's bytes.
    return line.sliced(prefix.size());
}
}

QByteArray ReleaseStatement::signedText() const
{
    return QByteArray(Title) + '\n' + VersionKey + version + '\n' + DateKey + date + '\n' + SizeKey
        + QByteArray::number(size) + '\n' + Sha256Key + sha256 + '\n';
}

std::optional<ReleaseStatement> ReleaseStatement::verified(
    QByteArrayView signedFile, QByteArrayView publicKey)
{
    QByteArray signature;
    std::optional<ReleaseStatement> statement = readSigned(signedFile, &signature);
    // The key's length has to be checked here, as libsodium takes a bare pointer and reads
    // crypto_sign_PUBLICKEYBYTES from it. sodium_init returns 1 when it ran before, so only a
    // negative result is a failure.
    if (!statement || publicKey.size() != crypto_sign_PUBLICKEYBYTES || sodium_init() < 0)
        return std::nullopt;
    const QByteArray text = statement->signedText();
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
            reinterpret_cast<const unsigned char*>(text.constData()), quint64(text.size()),
            reinterpret_cast<const unsigned char*>(publicKey.data()))
        != 0)
        return std::nullopt;
    return statement;
}

std::optional<ReleaseStatement> ReleaseStatement::read(QByteArrayView signedFile)
{
    QByteArray signature;
    return readSigned(signedFile, &signature);
}

std::optional<ReleaseStatement> ReleaseStatement::readSigned(QByteArrayView signedFile, QByteArray* signature)
{
    // The last LF is required and then taken off; left in place it would make the split give a
    // seventh, empty line.
    if (signedFile.size() > MaximumStatementLength || !signedFile.endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> lines = signedFile.first(signedFile.size() - 1).toByteArray().split('\n');
    if (lines.size() != 6 || lines[0] != Title)
        return std::nullopt;
    // These are views into `lines`, which must stay unchanged while they are in use. Each key is
    // looked for at one position, so the order of the lines is fixed.
    const auto version = valueOf(lines[1], VersionKey);
    const auto date = valueOf(lines[2], DateKey);
    const auto size = valueOf(lines[3], SizeKey);
    const auto sha256 = valueOf(lines[4], Sha256Key);
    const auto signatureHex = valueOf(lines[5], SignatureKey);
    if (!version || !date || !size || !sha256 || !signatureHex)
        return std::nullopt;
    ReleaseStatement statement;
    statement.version = version->toByteArray();
    statement.date = date->toByteArray();
    statement.sha256 = sha256->toByteArray();
    bool sizeRead = false;
    statement.size = size->toLongLong(&sizeRead);
    // The size is written back and compared because toLongLong takes other spellings too: "0042"
    // reads as 42, comes back as "42" and is refused.
    if (statement.version.size() > MaximumVersionLength || !VersionNumber::parse(statement.version)
        || !QDate::fromString(QString::fromLatin1(statement.date), Qt::ISODate).isValid()
        || statement.date.size() != 10 || !sizeRead || statement.size < 0
        || QByteArray::number(statement.size) != *size || !isLowerHex(*sha256, Sha256HexDigits)
        || !isLowerHex(*signatureHex, 2 * crypto_sign_BYTES))
        return std::nullopt;
    // The signed bytes are the statement as written, so that a statement
    // read one way can never have been signed meaning another.
    const QByteArray text = statement.signedText();
    // After the signed text there is room for the signature line and its LF, and for nothing else.
    if (!signedFile.startsWith(text) || signedFile.size() != text.size() + lines[5].size() + 1)
        return std::nullopt;
    *signature = QByteArray::fromHex(signatureHex->toByteArray());
    return statement;
}
