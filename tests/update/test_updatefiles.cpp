// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/ReleaseStatement.h"
#include "update/UpdateFiles.h"
#include "update/VersionNumber.h"

#include "SigningKey.h"
#include "TempDataDir.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTest>

#include <sodium.h>

// Tests the functions the update is built from one at a time, on files in a temporary directory
// and without a server. One key pair, m_key, serves the whole run: signatures and statements are
// made with it and then read back under its public key, intact or spoiled in one way. The
// table-driven tests take their rows from the function of the same name ending in _data.
class TestUpdateFiles : public QObject
{
    Q_OBJECT

    SigningKey m_key;

private Q_SLOTS:
    void fingerprint()
    {
        TempDataDir dir;
        dir.writeFile(QStringLiteral("abc"), "abc");
        // The well-known MD5 test value for "abc", so the expected digest does not come from the
        // Qt code used below.
        QCOMPARE(md5FileFingerprint(dir.filePath(QStringLiteral("abc"))),
            QByteArray("900150983cd24fb0d6963f7d28e17f72"));
        // Past the block size of the reader.
        dir.writeFile(QStringLiteral("big"), QByteArray(2500000, 'x'));
        QCOMPARE(md5FileFingerprint(dir.filePath(QStringLiteral("big"))),
            QCryptographicHash::hash(QByteArray(2500000, 'x'), QCryptographicHash::Md5).toHex());
        // A file that cannot be read gives an empty result, which differs from the 32 digits an
        // empty file would give.
        QCOMPARE(md5FileFingerprint(dir.filePath(QStringLiteral("missing"))), QByteArray());
    }

    void announcement_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("digest");
        QTest::addColumn<int>("size");
        QTest::newRow("three fields")
            << QByteArray("1.1.1|0123abcd|870") << QByteArray("1.1.1") << QByteArray("0123abcd") << 870;
        QTest::newRow("line end after the size")
            << QByteArray("1.2|ff|12\r\n") << QByteArray("1.2") << QByteArray("ff") << 12;
        QTest::newRow("missing fields are empty")
            << QByteArray("2.0") << QByteArray("2.0") << QByteArray() << 0;
        // Parsing never reports an error: text without a bar becomes the version as a whole.
        // Telling that it is none is left to VersionNumber::parse, which refuses "<html>".
        QTest::newRow("an error page")
            << QByteArray("<html>404</html>") << QByteArray("<html>404</html>") << QByteArray() << 0;
    }
    void announcement()
    {
        QFETCH(QByteArray, reply);
        const VersionAnnouncement parsed = VersionAnnouncement::parse(reply);
        QTEST(parsed.version, "version");
        QTEST(parsed.digest, "digest");
        // The cast gives the value the type of the "size" column, as QTEST compares only equal
        // types.
        QTEST(int(parsed.sizeInThousands), "size");
    }

    void signature_data()
    {
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<bool>("useOtherKey");
        QTest::addColumn<bool>("valid");
        QTest::newRow("signed file") << QByteArray("program bytes") << false << true;
        QTest::newRow("one byte changed") << QByteArray("program bytez") << false << false;
        QTest::newRow("truncated") << QByteArray("program") << false << false;
        QTest::newRow("signed with another key") << QByteArray("program bytes") << true << false;
    }
    // The signature is made over "program bytes" in every row; what varies is the file on disk or
    // the key.
    void signature()
    {
        QFETCH(QByteArray, onDisk);
        QFETCH(bool, useOtherKey);
        QFETCH(bool, valid);
        TempDataDir dir;
        dir.writeFile(QStringLiteral("Update.exe"), onDisk);
        QByteArray key = m_key.publicKey();
        // Flipping the lowest bit of the first byte leaves a key of the right length that no
        // longer belongs to the signature. It is done on a copy, so m_key stays as it is.
        if (useOtherKey)
            key[0] = char(key[0] ^ 1);
        QCOMPARE(verifyDetachedSignature(
                     dir.filePath(QStringLiteral("Update.exe")), m_key.sign("program bytes"), key),
            valid);
    }

    void malformedSignaturesAreRefused()
    {
        TempDataDir dir;
        dir.writeFile(QStringLiteral("Update.exe"), "program bytes");
        const QString path = dir.filePath(QStringLiteral("Update.exe"));
        QVERIFY(!verifyDetachedSignature(path, QByteArray(), m_key.publicKey()));
        // One byte short of 64. libsodium takes signature and key as bare pointers without a
        // length, so both lengths have to be checked before it is called.
        QVERIFY(!verifyDetachedSignature(path, m_key.sign("program bytes").left(63), m_key.publicKey()));
        QVERIFY(!verifyDetachedSignature(path, m_key.sign("program bytes"), QByteArray()));
        QVERIFY(!verifyDetachedSignature(
            dir.filePath(QStringLiteral("missing")), m_key.sign("program bytes"), m_key.publicKey()));
        QCOMPARE(updatePublicKey().size(), crypto_sign_PUBLICKEYBYTES);
    }

    void versionsCompareAsVersions_data()
    {
        QTest::addColumn<QByteArray>("older");
        QTest::addColumn<QByteArray>("newer");
        QTest::newRow("patch") << QByteArray("1.1.0") << QByteArray("1.1.1");
        // Compared as text, 1.10 would come before 1.9.
        QTest::newRow("ten after nine, not before") << QByteArray("1.9") << QByteArray("1.10");
        QTest::newRow("a number more") << QByteArray("1.1") << QByteArray("1.1.0.1");
        QTest::newRow("major") << QByteArray("1.99.99") << QByteArray("2");
        QTest::newRow("pre-release before its release") << QByteArray("1.2.0-rc1") << QByteArray("1.2.0");
        // Digits after letters count as a number too: 2 comes before 10, whereas plain text order
        // puts rc10 before rc2.
        QTest::newRow("pre-releases by number") << QByteArray("1.2.0-rc2") << QByteArray("1.2.0-rc10");
        QTest::newRow("numbered pre-release before a named one")
            << QByteArray("1.2.0-1") << QByteArray("1.2.0-beta");
        QTest::newRow("shorter pre-release first") << QByteArray("1.2.0-beta") << QByteArray("1.2.0-beta.2");
        QTest::newRow("as the title shows it") << QByteArray("v1.1.0") << QByteArray("1.1.1");
    }
    void versionsCompareAsVersions()
    {
        QFETCH(QByteArray, older);
        QFETCH(QByteArray, newer);
        const std::optional<VersionNumber> a = VersionNumber::parse(older);
        const std::optional<VersionNumber> b = VersionNumber::parse(newer);
        // Both must have parsed before they are dereferenced below.
        QVERIFY(a && b);
        // Both directions are asked, so that the two operators cannot disagree about a pair.
        QVERIFY(*a < *b);
        QVERIFY(*b > *a);
        QVERIFY(*a == *VersionNumber::parse(older));
    }

    void equalVersionsAndNoVersions()
    {
        QVERIFY(*VersionNumber::parse("1.1") == *VersionNumber::parse("1.1.0"));
        QVERIFY(*VersionNumber::parse("v1.1.0") == *VersionNumber::parse("1.1.0"));
        // Among these are empty parts, a dash with nothing after it, nine numbers in a row, a
        // number too large for 32 bits and a leading space. The text is passed along as the
        // failure message, to show which one was accepted.
        for (const char* text : { "", "<html>", "1..1", "1.1.", ".1", "1.1-", "1.1-rc!", "1.a", "-1",
                 "1.1.1.1.1.1.1.1.1", "99999999999", " 1.1" })
            QVERIFY2(!VersionNumber::parse(text), text);
    }

    void releaseStatementIsReadOnlyAsSigned()
    {
        const QByteArray program = "the new program";
        const QByteArray signedFile = m_key.signRelease("1.2.0", program, "2025-06-01");
        // signRelease builds its text with the same signedText() that the program has, so only
        // this written-out copy notices a change of the format, which would make statements signed
        // earlier unreadable.
        QCOMPARE(signedFile.left(signedFile.indexOf("signature: ")),
            QByteArray("Telvoran release\nversion: 1.2.0\ndate: 2025-06-01\nsize: 15\nsha256: "
                + QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex() + '\n'));
        const std::optional<ReleaseStatement> statement
            = ReleaseStatement::verified(signedFile, m_key.publicKey());
        QVERIFY(statement);
        QCOMPARE(statement->version, QByteArray("1.2.0"));
        QCOMPARE(statement->date, QByteArray("2025-06-01"));
        QCOMPARE(statement->size, qint64(15));
        QCOMPARE(statement->sha256, QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex());

        // Any byte changed, dropped or added makes it no statement.
        for (qsizetype i = 0; i < signedFile.size(); ++i) {
            // The loop runs over the whole file, signature line included. Flipping the lowest bit
            // turns '1' into '0', for example, so the result often still looks like a proper
            // statement.
            QByteArray changed = signedFile;
            changed[i] = char(changed[i] ^ 0x01);
            QVERIFY2(!ReleaseStatement::verified(changed, m_key.publicKey()), QByteArray::number(i));
            // remove() works in place, hence the copy.
            QVERIFY(!ReleaseStatement::verified(QByteArray(signedFile).remove(i, 1), m_key.publicKey()));
        }
        // The signature covers only the lines above it, so it cannot notice an added or missing
        // line end after itself; the strict form has to.
        QVERIFY(!ReleaseStatement::verified(signedFile + '\n', m_key.publicKey()));
        QVERIFY(!ReleaseStatement::verified(signedFile.chopped(1), m_key.publicKey()));
        QVERIFY(!ReleaseStatement::verified(QByteArray(signedFile).replace('\n', "\r\n"), m_key.publicKey()));
        QVERIFY(!ReleaseStatement::verified(signedFile, SigningKey().publicKey()));
        QVERIFY(!ReleaseStatement::verified(signedFile, QByteArray()));
        // Signed, but not in the statement's form.
        QVERIFY(!ReleaseStatement::verified(m_key.signRelease("1.2.0 beta", program), m_key.publicKey()));
        // signRelease signs whatever it is given, so the signature is good and the date itself
        // must be refused: February has no day 30.
        QVERIFY(!ReleaseStatement::verified(
            m_key.signRelease("1.2.0", program, "2025-02-30"), m_key.publicKey()));
        QVERIFY(
            !ReleaseStatement::verified(m_key.signRelease("1.2.0", program, "25-6-1"), m_key.publicKey()));
    }

    void replacementKeepsTheOldMode()
    {
        TempDataDir dir;
        dir.writeFile(QStringLiteral("telvoran"), "old");
        dir.writeFile(QStringLiteral("Update.exe"), "new");
        const auto executable
            = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup;
        QFile::setPermissions(dir.filePath(QStringLiteral("telvoran")), executable);
        // The update may not be executed by anyone at first, so the execute bits found after the
        // replacement can only come from the old program.
        QFile::setPermissions(
            dir.filePath(QStringLiteral("Update.exe")), QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(replaceProgramFile(
            dir.filePath(QStringLiteral("Update.exe")), dir.filePath(QStringLiteral("telvoran"))));
        QCOMPARE(dir.readFile(QStringLiteral("telvoran")), QByteArray("new"));
        // The update is moved into place, not copied.
        QVERIFY(!dir.exists(QStringLiteral("Update.exe")));
        // Masked because permissions() can also report the rights of the current user, which were
        // not set here.
        QCOMPARE(QFile::permissions(dir.filePath(QStringLiteral("telvoran"))) & executable, executable);

        // Nothing to replace: the update stays where it is.
        dir.writeFile(QStringLiteral("Update.exe"), "newer");
        // The directory "gone" does not exist, so the replacement fails, and the update must
        // survive that.
        QVERIFY(!replaceProgramFile(
            dir.filePath(QStringLiteral("Update.exe")), dir.filePath(QStringLiteral("gone/telvoran"))));
        QVERIFY(dir.exists(QStringLiteral("Update.exe")));
    }
};

QTEST_GUILESS_MAIN(TestUpdateFiles)
#include "test_updatefiles.moc"
