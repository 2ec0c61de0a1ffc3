// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiveclient/HttpTransport.h"
#include "i18n/UiText.h"
#include "update/UpdateChecker.h"
#include "update/UpdateFiles.h"

#include "ScriptedPrompt.h"
#include "SigningKey.h"
#include "TempDataDir.h"
#include "TestHttpServer.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

// A maker's site on 127.0.0.1 announcing a new program file signed with a
// key made for the test.
class TestUpdateChecker : public QObject
{
    Q_OBJECT

    SigningKey m_key;
    // Empty until initTestCase fills it; makeRun hands it to the transport and the checker, and
    // the messages compared in the tests come from it.
    UiText m_texts;
    // Its digest differs from that of the file makeRun writes, and 1.1.1 is above the running
    // 1.1.0, so announcing it leads to an offer.
    const QByteArray m_newProgram = "the new program, version 1.1.1";
    // Stands for a release below the running 1.1.0; the replay tests serve it with a genuine
    // signature.
    const QByteArray m_oldProgram = "the old program, version 1.0.0, with the faults 1.1.0 mended";

    // Everything one check needs, with the traces it leaves. Members are destroyed from last to
    // first, so the checker goes before the transport it uses, and the transport before the
    // network manager and prompt. Keep that order when adding a member that others refer to.
    struct Run
    {
        TempDataDir dir;
        TestHttpServer site;
        ScriptedPrompt prompt;
        QNetworkAccessManager network;
        std::unique_ptr<HttpTransport> transport;
        std::unique_ptr<UpdateChecker> checker;
        // The program and its arguments as passed to startProgram, in one list; empty as long as
        // nothing was started.
        QStringList started;
        int quits = 0;
        int pagesOpened = 0;
    };

    // Lower-case hex, the form the checker compares with;
    // upperCaseDigestOffersTheUpdateAndNoLeavesNothing shows that case matters.
    static QByteArray md5(const QByteArray& bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    }

    // Builds a checker against a local server, with callbacks that only record. A test queues the
    // server's replies and the prompt's answers on the result before it starts a check. With
    // selfReplace false the checker acts as it does in a packaged installation.
    std::unique_ptr<Run> makeRun(bool selfReplace = true)
    {
        auto run = std::make_unique<Run>();
        // These bytes are the running program as far as the digest goes: a test that announces
        // their MD5 announces no change.
        run->dir.writeFile(QStringLiteral("telvoran"), "the running program");
        // QVERIFY leaves the enclosing function with a plain return, which does not compile in a
        // function that returns a value. The lambda returns nothing and so gives it a place to
        // leave.
        [&] { QVERIFY(run->site.listen()); }();
        run->transport = std::make_unique<HttpTransport>(run->network, run->prompt, m_texts);
        run->transport->setTransferTimeout(3000);
        UpdateChecker::Setup setup;
        setup.programFile = run->dir.filePath(QStringLiteral("telvoran"));
        setup.dataDirectory = run->dir.path() + QLatin1Char('/');
        // Ends in a slash because the file names are put straight after it, as in
        // /updates/telvoran_beta/version.txt.
        setup.baseUrl = "http://" + run->site.hostAndPort() + "/updates/telvoran_beta/";
        // The test's own key replaces the one built into the program, so that m_key can sign what
        // the site serves.
        setup.publicKey = m_key.publicKey();
        setup.selfReplace = selfReplace;
        // The callbacks hold the plain pointer because the unique_ptr is moved out to the caller.
        // The Run itself stays where it is on the heap, and it owns the checker that keeps the
        // callbacks.
        Run* r = run.get();
        // Starts no process; it notes the call and returns true, as for a successful start.
        setup.startProgram = [r](const QString& program, const QStringList& arguments, const QString&) {
            r->started = QStringList { program } + arguments;
            return true;
        };
        setup.quit = [r] { ++r->quits; };
        setup.openMakerPage = [r] { ++r->pagesOpened; };
        run->checker = std::make_unique<UpdateChecker>(*run->transport, run->prompt, m_texts, setup);
        return run;
    }

    // The spy must exist before check() is called. Its wait() runs the event loop and counts only
    // signals that arrive meanwhile, so the result is false if finished does not come within ten
    // seconds.
    static bool checkAndWait(Run& run, bool silent)
    {
        QSignalSpy finished(run.checker.get(), &UpdateChecker::finished);
        run.checker->check(silent);
        return finished.wait(10000);
    }

    // Fields are split by a bar: version, digest, size. The line end after the size is there as a
    // text file on a server may have it.
    QByteArray announcement(const QByteArray& digest) const { return "1.1.1|" + digest + "|1\r\n"; }

private Q_SLOTS:
    // Qt Test calls this once, before the first test function and its data.
    void initTestCase() { m_texts.fillDefaults(); }

    void sameDigest_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("messages");
        QTest::newRow("silent check says nothing") << true << 0;
        QTest::newRow("interactive check says so") << false << 1;
    }
    // The announced 1.1.1 is above the running version, yet nothing is offered, because the
    // announced digest is that of the program file on disk. So an equal digest alone is enough to
    // end the check.
    void sameDigest()
    {
        QFETCH(bool, silent);
        QFETCH(int, messages);
        auto run = makeRun();
        run->site.enqueue(TestHttpServer::ok(announcement(md5("the running program"))));
        QVERIFY(checkAndWait(*run, silent));
        QCOMPARE(run->prompt.messages.size(), messages);
        if (messages)
            QCOMPARE(run->prompt.messages[0].text, QByteArray("No new version available!"));
        QCOMPARE(run->site.lastRequest().target, QByteArray("/updates/telvoran_beta/version.txt"));
        QCOMPARE(run->site.lastRequest().header("User-Agent"), QByteArray("TELVORAN"));
    }

    // The digests are compared with case, so the upper-case digest of the very same file counts as
    // a different one and leads to the question, even in a silent check. The answer no must end
    // the check there.
    void upperCaseDigestOffersTheUpdateAndNoLeavesNothing()
    {
        auto run = makeRun();
        run->site.enqueue(TestHttpServer::ok(announcement(md5("the running program").toUpper())));
        run->prompt.answers = { false };
        QVERIFY(checkAndWait(*run, true));
        QCOMPARE(run->prompt.messages.size(), 1);
        QCOMPARE(
            run->prompt.messages[0].text, QByteArray("New version available!\nVersion: 1.1.1\nUpdate now?"));
        // Only version.txt was fetched; the download waits for a yes.
        QCOMPARE(run->site.requests().size(), 1);
        QVERIFY(!run->dir.exists(QStringLiteral("Update.exe")));
    }

    void unreachableSite_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("messages");
        QTest::newRow("silent") << true << 0;
        QTest::newRow("interactive") << false << 1;
    }
    // The server does answer here, but with status 404, and that is reported in the same words as
    // a failed contact. A silent check keeps it to itself.
    void unreachableSite()
    {
        QFETCH(bool, silent);
        QFETCH(int, messages);
        auto run = makeRun();
        run->site.enqueue(TestHttpServer::status(404, "not here"));
        QVERIFY(checkAndWait(*run, silent));
        QCOMPARE(run->prompt.messages.size(), messages);
        if (messages)
            QCOMPARE(run->prompt.messages[0].text, QByteArray("Contact with server failed..."));
    }

    // The replies are queued in the order the checker asks for them: version.txt, the program, its
    // detached signature, then version.sig. All four must agree before the new program is started.
    void genuineUpdateStartsTheNewProgram()
    {
        auto run = makeRun();
        run->site.enqueue(TestHttpServer::ok(announcement(md5(m_newProgram))));
        run->site.enqueue(TestHttpServer::ok(m_newProgram));
        run->site.enqueue(TestHttpServer::ok(m_key.sign(m_newProgram)));
        run->site.enqueue(TestHttpServer::ok(m_key.signRelease("1.1.1", m_newProgram)));
        // The yes to "Update now?"; the second message only announces the restart.
        run->prompt.answers = { true };
        QVERIFY(checkAndWait(*run, false));
        QCOMPARE(run->prompt.messages.size(), 2);
        QCOMPARE(run->prompt.messages[1].text,
            QByteArray("Update successfylly downloaded, program will restart now!"));
        const QString updateFile = run->dir.filePath(QStringLiteral("Update.exe"));
        QCOMPARE(run->dir.readFile(QStringLiteral("Update.exe")), m_newProgram);
        // The checker has to set the execute permission itself, since a download carries none.
        QVERIFY(QFileInfo(updateFile).isExecutable());
        // The new program gets the word "update" and the path of the running program as its
        // arguments.
        QCOMPARE(run->started,
            (QStringList {
                updateFile, QStringLiteral("update"), run->dir.filePath(QStringLiteral("telvoran")) }));
        QCOMPARE(run->quits, 1);
        // The file is called Telvoran.exe on the site but is stored as Update.exe beside the
        // running program.
        QCOMPARE(run->site.requests()[1].target, QByteArray("/updates/telvoran_beta/Telvoran.exe"));
        QCOMPARE(run->site.requests()[2].target, QByteArray("/updates/telvoran_beta/Telvoran.exe.sig"));
    }

    // An empty "served" or "signature" means the genuine one, filled in by the test, so that each
    // row spoils a single thing.
    void tamperedDownloadsAreDeleted_data()
    {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<int>("signatureStatus");
        QTest::newRow("digest differs") << QByteArray("something else") << QByteArray() << 200;
        // The first 15 of the 30 bytes of m_newProgram.
        QTest::newRow("truncated file") << QByteArray("the new program") << QByteArray() << 200;
        // 64 bytes is the right length for an Ed25519 signature, so the length cannot be the
        // reason for refusing it.
        QTest::newRow("bad signature") << QByteArray() << QByteArray(64, 'x') << 200;
        QTest::newRow("missing signature") << QByteArray() << QByteArray("no such file") << 404;
    }
    void tamperedDownloadsAreDeleted()
    {
        QFETCH(QByteArray, served);
        QFETCH(QByteArray, signature);
        QFETCH(int, signatureStatus);
        auto run = makeRun();
        run->site.enqueue(TestHttpServer::ok(announcement(md5(m_newProgram))));
        run->site.enqueue(TestHttpServer::ok(served.isEmpty() ? m_newProgram : served));
        run->site.enqueue(TestHttpServer::status(
            signatureStatus, signature.isEmpty() ? m_key.sign(m_newProgram) : signature));
        run->prompt.answers = { true };
        QVERIFY(checkAndWait(*run, true));
        QVERIFY(!run->dir.exists(QStringLiteral("Update.exe")));
        // The last message is looked at because the first was the question. The failure is told
        // even though the check was silent, as the user had said yes by then.
        QCOMPARE(run->prompt.messages.last().text, QByteArray("Error while updating!"));
        QVERIFY(run->started.isEmpty());
        QCOMPARE(run->quits, 0);
    }

    // The second call joins the check under way instead of starting another: one request, one
    // finished signal. It also turns the silent check into a speaking one, hence the single
    // message that a silent check alone would not give.
    void secondRequestWhileRunningStartsNothingButGetsAnAnswer()
    {
        auto run = makeRun();
        // Sent slowly so that the first check is still running when the second call comes.
        run->site.enqueue(TestHttpServer::slow(announcement(md5("the running program")), 4, 50));
        // checkAndWait is of no use here, since both calls must be made before the event loop
        // runs.
        QSignalSpy finished(run->checker.get(), &UpdateChecker::finished);
        run->checker->check(true);
        run->checker->check(false); // the user asks while the silent check runs
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(run->site.requests().size(), 1);
        QCOMPARE(run->prompt.messages.size(), 1);
        QCOMPARE(run->prompt.messages[0].text, QByteArray("No new version available!"));
    }

    // A check asked for the moment the last one answered starts a new one,
    // while the last worker may still be tidying up.
    void checksOneRightAfterAnother()
    {
        auto run = makeRun();
        constexpr int Checks = 30;
        for (int i = 0; i < Checks; ++i)
            run->site.enqueue(TestHttpServer::ok(announcement(md5("the running program"))));
        for (int i = 0; i < Checks; ++i)
            QVERIFY(checkAndWait(*run, true));
        // As many requests as checks: no check may be taken for a second call during the one
        // before, which would make no request of its own.
        QCOMPARE(run->site.requests().size(), Checks);
        QVERIFY(run->prompt.messages.isEmpty());
    }

    // What was ever signed stays signed: an older release, or its file
    // announced as a newer one, is never offered or started. Only newer
    // versions are news, compared as versions.
    void olderAndReplayedReleasesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("announced"); // the version in version.txt
        QTest::addColumn<QByteArray>("statement"); // version.sig; empty: the check ends before it
        QTest::addColumn<int>("statementStatus");
        const QByteArray oldProgram = m_oldProgram;
        // A fresh random pair, so its signatures are well formed but do not verify under m_key.
        const SigningKey otherKey;
        QTest::newRow("the older release announced") << QByteArray("1.0.0") << QByteArray() << 200;
        QTest::newRow("the running version") << QByteArray("1.1.0") << QByteArray() << 200;
        // Missing numbers count as zero, so 1.1 equals the running 1.1.0 and is not news.
        QTest::newRow("the running version, shorter") << QByteArray("1.1") << QByteArray() << 200;
        QTest::newRow("no version at all") << QByteArray("<html>") << QByteArray() << 200;
        // The statement's signature holds, but it speaks of 1.0.0 while version.txt promised
        // 1.2.0.
        QTest::newRow("older release replayed as newer, its own statement")
            << QByteArray("1.2.0") << m_key.signRelease("1.0.0", oldProgram) << 200;
        // Version and signature are right here; the size and SHA-256 are those of other bytes than
        // the ones downloaded.
        QTest::newRow("statement of another file")
            << QByteArray("1.2.0") << m_key.signRelease("1.2.0", "another program") << 200;
        QTest::newRow("statement signed by another key")
            << QByteArray("1.2.0") << otherKey.signRelease("1.2.0", oldProgram) << 200;
        // The text is altered after signing, so the version now fits the announcement and only the
        // signature gives it away.
        QTest::newRow("statement changed after signing")
            << QByteArray("1.2.0") << m_key.signRelease("1.0.0", oldProgram).replace("1.0.0", "1.2.0") << 200;
        // The body must not be empty, as the test takes an empty statement to mean that
        // version.sig is never asked for.
        QTest::newRow("no statement") << QByteArray("1.2.0") << QByteArray("Not found") << 404;
    }
    void olderAndReplayedReleasesAreRefused()
    {
        QFETCH(QByteArray, announced);
        QFETCH(QByteArray, statement);
        QFETCH(int, statementStatus);
        auto run = makeRun();
        // A release older than the running 1.1.0, its file properly signed.
        run->site.enqueue(TestHttpServer::ok(announced + '|' + md5(m_oldProgram) + "|1"));
        run->site.enqueue(TestHttpServer::ok(m_oldProgram));
        run->site.enqueue(TestHttpServer::ok(m_key.sign(m_oldProgram)));
        run->site.enqueue(TestHttpServer::status(statementStatus, statement));
        // Queued for every row, though the rows that end at version.txt never come to the
        // question.
        run->prompt.answers = { true };
        QVERIFY(checkAndWait(*run, false));
        // Without a newer version the check ends after one request, although the announced digest
        // differs from the running program's.
        if (statement.isEmpty()) {
            QCOMPARE(run->site.requests().size(), 1);
            QCOMPARE(run->prompt.messages.size(), 1);
            QCOMPARE(run->prompt.messages[0].text, QByteArray("No new version available!"));
        } else {
            // The program matches its digest and its detached signature, so the check gets as far
            // as version.sig, the fourth request, and must fail there.
            QCOMPARE(run->site.requests().size(), 4);
            QCOMPARE(run->site.requests()[3].target, QByteArray("/updates/telvoran_beta/version.sig"));
            QCOMPARE(run->prompt.messages.last().text, QByteArray("Error while updating!"));
        }
        // Holds for both branches: either nothing was downloaded, or the download was deleted
        // again.
        QVERIFY(!run->dir.exists(QStringLiteral("Update.exe")));
        QVERIFY(run->started.isEmpty());
        QCOMPARE(run->quits, 0);
    }

    // A distribution package updates through its package manager: it says
    // so, and offers nothing that is not newer.
    void packagedProgramOffersNothingThatIsNotNewer_data()
    {
        QTest::addColumn<QByteArray>("announced");
        QTest::addColumn<bool>("silent");
        QTest::newRow("the running version, interactive") << QByteArray("1.1.0") << false;
        QTest::newRow("the running version, silent") << QByteArray("1.1.0") << true;
        QTest::newRow("an older version, interactive") << QByteArray("1.0.9") << false;
    }
    void packagedProgramOffersNothingThatIsNotNewer()
    {
        QFETCH(QByteArray, announced);
        QFETCH(bool, silent);
        auto run = makeRun(false);
        // The digest differs from the running program's, so only the version comparison can keep
        // the checker from telling of an update.
        run->site.enqueue(TestHttpServer::ok(announced + '|' + md5(m_newProgram) + "|1"));
        QVERIFY(checkAndWait(*run, silent));
        QCOMPARE(run->site.requests().size(), 1);
        // The maker's page is for a newer version only, even when the user asked.
        QCOMPARE(run->pagesOpened, 0);
        if (silent) {
            QVERIFY(run->prompt.messages.isEmpty());
        } else {
            QCOMPARE(run->prompt.messages.size(), 1);
            QCOMPARE(run->prompt.messages[0].icon, MessageIcon::Information);
            QCOMPARE(run->prompt.messages[0].text,
                QByteArray("No new version available!\n"
                           "Updates of this installation come from its package manager."));
        }
    }

    // No answer is queued, as the message is no question. The page is opened once, and version.txt
    // remains the only file requested.
    void packagedProgramOnlyTellsOfTheNewVersion()
    {
        auto run = makeRun(false);
        run->site.enqueue(TestHttpServer::ok(announcement(md5(m_newProgram))));
        QVERIFY(checkAndWait(*run, false));
        QCOMPARE(run->prompt.messages.size(), 1);
        QCOMPARE(run->prompt.messages[0].text,
            QByteArray("New version available!\nVersion: 1.1.1\n"
                       "Updates of this installation come from its package manager."));
        QCOMPARE(run->pagesOpened, 1);
        QCOMPARE(run->site.requests().size(), 1);
    }
};

// A QCoreApplication without a display is enough; it provides the event loop that the network and
// checkAndWait need.
QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "test_updatechecker.moc"
