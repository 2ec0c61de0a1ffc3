// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/ReleaseStatement.h"
#include "update/UpdateFiles.h"

#include "TempDataDir.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Runs the signing tool as a separate process and hands what it prints and writes to the program's
// own verifying functions, so that the two sides are tested against each other. A test begins with
// keygen in a temporary directory of its own; the secret key file it leaves there is the input of
// the later sign and release runs. The public key comes from keygen's standard output. ToolRun
// carries the result of one run from runTool back to the test.
struct ToolRun
{
    // Stays -1 if the tool did not start, timed out or crashed, so a comparison with 0 or 1 fails
    // then.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(TELVORAN_SIGN_PROGRAM), arguments);
    ToolRun run;
    // A crashed process has finished too, so the exit status is asked as well; only after a normal
    // exit do the exit code and output count.
    if (tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit) {
        run.exitCode = tool.exitCode();
        run.out = tool.readAllStandardOutput();
        run.err = tool.readAllStandardError();
    }
    return run;
}

}

// The maker's signing tool: its key and signatures are the ones the
// program's update check accepts, and its secret key is kept safe.
class TestSignTool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyAndSignatureAreAcceptedByTheProgram()
    {
        QTemporaryDir dir;
        const QString secret = dir.filePath(QStringLiteral("update.key"));
        const ToolRun keygen = runTool({ QStringLiteral("keygen"), secret });
        QCOMPARE(keygen.exitCode, 0);
        const QByteArray publicKey = QByteArray::fromHex(keygen.out.trimmed());
        // fromHex skips characters that are not hex digits instead of failing, so the length is
        // what shows a whole key was printed: 64 digits give 32 bytes.
        QCOMPARE(publicKey.size(), 32);
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // None of the six group and other bits may be set on the secret key file.
        QCOMPARE(QFile::permissions(secret) & others, QFile::Permissions());
        QVERIFY(QFile::permissions(secret) & QFile::ReadOwner);

        const QString program = dir.filePath(QStringLiteral("Update.exe"));
        QVERIFY(writeWholeFile(program, "the new program"));
        const QString signature = dir.filePath(QStringLiteral("Telvoran.exe.sig"));
        QCOMPARE(runTool({ QStringLiteral("sign"), secret, program, signature }).exitCode, 0);
        QVERIFY(verifyDetachedSignature(program, readWholeFile(signature), publicKey));
        // The same file and signature must fail under the key built into the program, which shows
        // that the result depends on the key.
        QVERIFY(!verifyDetachedSignature(program, readWholeFile(signature), updatePublicKey()));
    }

    // The statement of a release, as the program's update check reads it.
    void releaseStatementIsAcceptedByTheProgram()
    {
        QTemporaryDir dir;
        const QString secret = dir.filePath(QStringLiteral("update.key"));
        const ToolRun keygen = runTool({ QStringLiteral("keygen"), secret });
        QCOMPARE(keygen.exitCode, 0);
        const QByteArray publicKey = QByteArray::fromHex(keygen.out.trimmed());
        const QString program = dir.filePath(QStringLiteral("telvoran"));
        QVERIFY(writeWholeFile(program, "the new program"));
        const QString statementFile = dir.filePath(QStringLiteral("version.sig"));

        QCOMPARE(runTool({ QStringLiteral("release"), secret, QStringLiteral("1.2.0"), program, statementFile,
                             QStringLiteral("2025-06-01") })
                     .exitCode,
            0);
        std::optional<ReleaseStatement> statement
            = ReleaseStatement::verified(readWholeFile(statementFile), publicKey);
        QVERIFY(statement);
        QCOMPARE(statement->version, QByteArray("1.2.0"));
        QCOMPARE(statement->date, QByteArray("2025-06-01"));
        // "the new program" is 15 bytes long.
        QCOMPARE(statement->size, qint64(15));
        QCOMPARE(statement->sha256,
            QCryptographicHash::hash("the new program", QCryptographicHash::Sha256).toHex());

        // Dated today unless told otherwise.
        QCOMPARE(
            runTool({ QStringLiteral("release"), secret, QStringLiteral("1.2.1"), program, statementFile })
                .exitCode,
            0);
        statement = ReleaseStatement::verified(readWholeFile(statementFile), publicKey);
        QVERIFY(statement);
        // The expected day is taken in UTC, not local time, and written like 2025-06-01.
        QCOMPARE(statement->date, QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate).toLatin1());

        // What the program would refuse is not written.
        QVERIFY(QFile::remove(statementFile));
        // "1.2 beta" has a space in it and is no version. The statement of the run before was
        // removed first, so a file found afterwards could only come from this run.
        const ToolRun refused = runTool(
            { QStringLiteral("release"), secret, QStringLiteral("1.2 beta"), program, statementFile });
        QCOMPARE(refused.exitCode, 1);
        QVERIFY(refused.err.contains("the version must be a version"));
        QVERIFY(!QFile::exists(statementFile));
    }

    void keygenNeverReplacesAKey()
    {
        QTemporaryDir dir;
        const QString secret = dir.filePath(QStringLiteral("update.key"));
        QCOMPARE(runTool({ QStringLiteral("keygen"), secret }).exitCode, 0);
        const QByteArray kept = readWholeFile(secret);
        const ToolRun again = runTool({ QStringLiteral("keygen"), secret });
        QCOMPARE(again.exitCode, 1);
        // A public key printed here would not belong to the secret key that was kept.
        QVERIFY(again.out.isEmpty());
        QCOMPARE(again.err,
            QByteArray("telvoran-sign: the secret key file already exists; keygen never replaces a key\n"));
        QCOMPARE(readWholeFile(secret), kept);
    }
};

QTEST_GUILESS_MAIN(TestSignTool)
#include "test_signtool.moc"
