// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveFixture.h"
#include "ArchiveSchema.h"
#include "ArchiveProcess.h"
#include "ArchiveSchema.h"
#include "update/ReleaseStatement.h"

#include "TempDataDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <QScopeGuard>

#include <algorithm>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString list(const char* adult = "1")
{
    return QStringLiteral("/scripts/tv/get3.php?adult=") + QLatin1String(adult);
}

// A value of /proc/PID/status, such as VmRSS in kilobytes; -1 when unknown.
qint64 processStatus(qint64 pid, const QByteArray& key)
{
    const QByteArray status = readWholeFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The processor time a process has used so far, in clock ticks.
qint64 processorTicks(qint64 pid)
{
    const QByteArray stat = readWholeFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The fields after the command name, which is in parentheses.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong(); // utime, stime
}

QStringList tablesOf(const QString& path)
{
    QStringList tables;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open()
            && query.exec(
                QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
            while (query.next())
                tables.append(query.value(0).toString());
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return tables;
}
}

// The real telvoran-archive program, run as a moderator runs it.
class TestArchiveCommandLine : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_archive; // an archive with the fixture catalogue
    QString m_catalogue;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_archive = m_dir.filePath(
            QStringLiteral("archive-%1.db").arg(QLatin1String(QTest::currentTestFunction())));
        QFile::remove(m_archive);
        m_catalogue = m_dir.filePath(QStringLiteral("catalogue.txt"));
        QVERIFY(writeWholeFile(m_catalogue, fixtureCatalogue()));
        const ArchiveRun imported
            = runArchive({ QStringLiteral("import"), QStringLiteral("--db"), m_archive, m_catalogue });
        QCOMPARE(imported.err, QByteArray());
        QCOMPARE(imported.out, QByteArray("Imported 5 channels: 5 added, 0 replaced.\n"));
        QCOMPARE(imported.exitCode, 0);
    }

    void help_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("usage");
        QTest::newRow("--help") << QStringList { QStringLiteral("--help") }
                                << QByteArray("usage: telvoran-archive <command> [options]\n");
        QTest::newRow("help") << QStringList { QStringLiteral("help") }
                              << QByteArray("usage: telvoran-archive <command> [options]\n");
        for (const char* command : { "serve", "import", "import-guide", "export", "pending", "approve",
                 "reject", "health", "check", "backup", "restore", "announce" }) {
            const QString name = QLatin1String(command);
            const QByteArray usage = "usage: telvoran-archive " + QByteArray(command) + " --db DB";
            QTest::addRow("%s --help", command) << QStringList { name, QStringLiteral("--help") } << usage;
            QTest::addRow("help %s", command) << QStringList { QStringLiteral("help"), name } << usage;
        }
        QTest::newRow("help after other options") << QStringList {
            QStringLiteral("import"), QStringLiteral("--db"), QStringLiteral("x.db"), QStringLiteral("-h")
        } << QByteArray("usage: telvoran-archive import --db DB FILE\n");
    }

    void help()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, usage);
        const ArchiveRun run = runArchive(arguments);
        QVERIFY2(run.out.startsWith(usage), run.out.constData());
        QVERIFY(run.out.count('\n') >= 3); // usage, a blank line, a description
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.exitCode, 0);
    }

    void errors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message"); // a pattern; %DB% is the fixture archive

        const QString db = QStringLiteral("--db");
        const QString archive = QStringLiteral("%DB%");
        QTest::newRow("no command")
            << QStringList() << 2
            << QStringLiteral("telvoran-archive: no command given \\(see telvoran-archive --help\\)");
        QTest::newRow("unknown command")
            << QStringList { QStringLiteral("frob") } << 2
            << QStringLiteral("telvoran-archive: unknown command \"frob\" \\(see "
                              "telvoran-archive --help\\)");
        QTest::newRow("unknown option")
            << QStringList { QStringLiteral("serve"), QStringLiteral("--bogus"), QStringLiteral("1") } << 2
            << QStringLiteral(
                   "telvoran-archive serve: unknown option --bogus \\(see telvoran-archive serve --help\\)");
        QTest::newRow("option without value") << QStringList { QStringLiteral("pending"),
            db } << 2 << QStringLiteral("telvoran-archive pending: the option --db needs a value .*");
        QTest::newRow("option twice") << QStringList { QStringLiteral("pending"), db, archive, db,
            archive } << 2 << QStringLiteral("telvoran-archive pending: the option --db is given twice .*");
        QTest::newRow("missing file") << QStringList { QStringLiteral("import"), db, archive } << 2
                                      << QStringLiteral("telvoran-archive import: missing FILE .*");
        QTest::newRow("file and playlist")
            << QStringList { QStringLiteral("import"), db, archive, QStringLiteral("--m3u"),
                   QStringLiteral("%DIR%/a.m3u"), QStringLiteral("%DIR%/catalogue.txt") }
            << 2 << QStringLiteral("telvoran-archive import: give FILE or --m3u PLAYLIST, not both .*");
        QTest::newRow("country without playlist")
            << QStringList { QStringLiteral("import"), db, archive, QStringLiteral("--country"),
                   QStringLiteral("Peru"), QStringLiteral("%DIR%/catalogue.txt") }
            << 2 << QStringLiteral("telvoran-archive import: --country goes with --m3u .*");
        QTest::newRow("channel file as playlist")
            << QStringList { QStringLiteral("import"), db, archive, QStringLiteral("--m3u"),
                   QStringLiteral("%DIR%/catalogue.txt") }
            << 1 << QStringLiteral("telvoran-archive: .*/catalogue.txt is not an M3U playlist");
        QTest::newRow("empty playlist") << QStringList { QStringLiteral("import"), db, archive,
            QStringLiteral("--m3u"), QStringLiteral("/dev/null") }
                                        << 1 << QStringLiteral("telvoran-archive: /dev/null is empty");
        QTest::newRow("unreadable playlist")
            << QStringList { QStringLiteral("import"), db, archive, QStringLiteral("--m3u"),
                   QStringLiteral("/nonexistent/list.m3u") }
            << 1 << QStringLiteral("telvoran-archive: cannot read /nonexistent/list.m3u: .+");
        QTest::newRow("extra argument")
            << QStringList { QStringLiteral("pending"), db, archive, QStringLiteral("x") } << 2
            << QStringLiteral("telvoran-archive pending: unexpected argument \"x\" .*");
        QTest::newRow("no database") << QStringList { QStringLiteral("pending") } << 1
                                     << QStringLiteral("telvoran-archive: the option --db is required");
        QTest::newRow("unreadable file") << QStringList {
            QStringLiteral("import"), db, archive, QStringLiteral("/nonexistent/channels.txt")
        } << 1 << QStringLiteral("telvoran-archive: cannot read /nonexistent/channels.txt: .+");
        QTest::newRow("archive missing")
            << QStringList { QStringLiteral("export"), db, QStringLiteral("%DIR%/none.db"),
                   QStringLiteral("-") }
            << 1
            << QStringLiteral(
                   "telvoran-archive: cannot open the archive .*/none.db: there is no archive at .*");
        QTest::newRow("folder missing")
            << QStringList { QStringLiteral("serve"), db, QStringLiteral("/nonexistent/archive.db") } << 1
            << QStringLiteral("telvoran-archive: cannot open the archive /nonexistent/archive.db: the folder "
                              "/nonexistent does not exist");
        QTest::newRow("not a database")
            << QStringList { QStringLiteral("pending"), db, QStringLiteral("%DIR%/catalogue.txt") } << 1
            << QStringLiteral("telvoran-archive: cannot open the archive .*");
        QTest::newRow("submission number")
            << QStringList { QStringLiteral("approve"), db, archive, QStringLiteral("x1") } << 1
            << QStringLiteral("telvoran-archive: \"x1\" is not a submission number");
        QTest::newRow("unknown submission")
            << QStringList { QStringLiteral("reject"), db, archive, QStringLiteral("7") } << 1
            << QStringLiteral("telvoran-archive: cannot reject submission 7: there is no submission 7");
        QTest::newRow("listen address") << QStringList {
            QStringLiteral("serve"), db, archive, QStringLiteral("--listen"), QStringLiteral("everywhere")
        } << 1 << QStringLiteral("telvoran-archive: cannot listen on \"everywhere\": .*");
        QTest::newRow("trusted proxy")
            << QStringList { QStringLiteral("serve"), db, archive, QStringLiteral("--trusted-proxy"),
                   QStringLiteral("lb.example") }
            << 1 << QStringLiteral("telvoran-archive: the trusted proxy \"lb.example\" is not an IP address");
        QTest::newRow("announce without anything") << QStringList { QStringLiteral("announce"), db,
            archive } << 2 << QStringLiteral("telvoran-archive announce: missing .*");
        QTest::newRow("version with a bar")
            << QStringList { QStringLiteral("announce"), db, archive, QStringLiteral("1.1|2"),
                   QStringLiteral("%DIR%/catalogue.txt"), QStringLiteral("%DIR%/catalogue.txt") }
            << 1 << QStringLiteral("telvoran-archive: the version \"1.1\\|2\" must be .*");
        QTest::newRow("PostgreSQL address without database")
            << QStringList { QStringLiteral("pending"), db,
                   QStringLiteral("postgresql://user:secret@127.0.0.1:1") }
            << 1
            << QStringLiteral("telvoran-archive: cannot open the archive postgresql://user@127.0.0.1:1: .*");
        QTest::newRow("PostgreSQL unreachable")
            << QStringList { QStringLiteral("pending"), db,
                   QStringLiteral("postgresql://user:secret@127.0.0.1:1/archive") }
            << 1
            << QStringLiteral(
                   "telvoran-archive: cannot open the archive postgresql://user@127.0.0.1:1/archive: cannot "
                   "connect to .*");
        QTest::newRow("PostgreSQL setting") << QStringList { QStringLiteral("pending"), db,
            QStringLiteral("postgresql://u@h/a?options=-c%20x") }
                                            << 1 << QStringLiteral(".*unknown setting \"options\"");
    }

    void errors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        arguments.replaceInStrings(QStringLiteral("%DB%"), m_archive);
        arguments.replaceInStrings(QStringLiteral("%DIR%"), m_dir.path());
        const ArchiveRun run = runArchive(arguments);
        QCOMPARE(run.out, QByteArray());
        QVERIFY2(run.err.endsWith('\n') && run.err.count('\n') == 1, run.err.constData());
        const QString line = QString::fromUtf8(run.err.chopped(1));
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(message)).match(line).hasMatch(),
            qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("secret")), qPrintable(line));
        QCOMPARE(run.exitCode, exitCode);
    }

    void importAndExportKeepTheChannelFile()
    {
        const QString exported = m_dir.filePath(QStringLiteral("exported.txt"));
        ArchiveRun run
            = runArchive({ QStringLiteral("export"), QStringLiteral("--db"), m_archive, exported });
        QCOMPARE(run.out, QByteArray("Exported 5 channels to ") + exported.toUtf8() + ".\n");
        QCOMPARE(readWholeFile(exported), fixtureCatalogue());

        // The same file again replaces every channel; lines without a name or
        // a stream address are left out, a line without an id gets a new one
        // and the last line counts without its line end.
        QVERIFY(writeWholeFile(m_catalogue,
            fixtureCatalogue()
                + "\n7||http://x/7|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                  "8|No stream|x|0|mp||Peru|News||0|0|0|0|0|0|0\r\n"
                  "0|Fresh|rtmp://f/1|0|mp||Peru|News||0|0|0|0|0|0|0"));
        run = runArchive({ QStringLiteral("import"), QStringLiteral("--db"), m_archive, m_catalogue });
        QCOMPARE(run.out,
            QByteArray("Imported 6 channels: 1 added, 5 replaced; 2 lines without a name or stream address "
                       "skipped.\n"));
        run = runArchive(
            { QStringLiteral("export"), QStringLiteral("--db"), m_archive, QStringLiteral("-") });
        QCOMPARE(run.out, fixtureCatalogue() + "6|Fresh|rtmp://f/1|0|mp||Peru|News||0|0|0|0|0|0|0\n");
        QCOMPARE(run.exitCode, 0);
    }

    // A playlist seeds or updates an archive: a known stream address keeps
    // its channel (id, votes, flags), groups become categories, and entries
    // no player should be sent to are skipped and reported, never imported.
    void importPlaylist()
    {
        const QString playlist = m_dir.filePath(QStringLiteral("channels.m3u"));
        QVERIFY(writeWholeFile(playlist,
            "#EXTM3U\r\n"
            "#EXTINF:-1 tvg-id=\"77\" group-title=\"News\" tvg-country=\"Germany\",Alpha News HD\r\n"
            "http://a.example/1\r\n"
            "#EXTINF:-1 group-title=\"Kids\",Toon Time\n"
            "http://t.example/toon\n"
            "#EXTINF:-1,Local file\n"
            "file:///etc/passwd\n"
            "#EXTINF:-1,Script\n"
            "javascript:alert(1)\n"
            "#EXTINF:-1,Toon Again\n"
            "http://t.example/toon\n"
            "#EXTINF:-1,Broken \xff\xfe name\n"
            "http://broken.example/\n"
            "#EXTINF:-1 group-title=\"Kids\",\n"
            "http://nameless.example/\n"
            "#EXTINF:-1,"
                + QByteArray(300, 'L')
                + "\n"
                  "http://long.example/\n"
                  "#EXTINF:-1 tvg-country=\"France\",Radio One\n"
                  "rtsp://r.example/one"));
        ArchiveRun run = runArchive({ QStringLiteral("import"), QStringLiteral("--db"), m_archive,
            QStringLiteral("--m3u"), playlist, QStringLiteral("--country"), QStringLiteral("Peru") });
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.out,
            "Imported 4 channels from " + playlist.toUtf8()
                + ": 3 added, 1 updated; skipped 1 repeating an address given before; 1 with a text longer "
                  "than the archive keeps; 1 without a channel name (the first on line 14); 2 with an "
                  "address "
                  "that is not http, https, rtsp, rtmp, rtmps, mms, mmsh, udp, rtp or srt (the first on line "
                  "7).\n");
        QCOMPARE(run.exitCode, 0);
        run = runArchive(
            { QStringLiteral("export"), QStringLiteral("--db"), m_archive, QStringLiteral("-") });
        QCOMPARE(run.out,
            "1|Alpha News HD|http://a.example/1|300|mp|http://alpha.example/|Germany|News|German "
            "news|0|0|0|0|0|0|0\n"
                + fixtureCatalogue().mid(fixtureCatalogue().indexOf('\n') + 1)
                + "6|Toon Time|http://t.example/toon|0|mp||Peru|Children||0|0|0|0|0|0|0\n"
                  "7|Broken \xc3\xbf\xc3\xbe name|http://broken.example/|0|mp||Peru|Unknown||0|0|0|0|0|0|0\n"
                  "8|Radio One|rtsp://r.example/one|0|mp||France|Unknown||0|0|0|0|0|0|0\n");
    }

    void moderationThroughTheCommandLine()
    {
        ServeProcess server;
        QVERIFY(server.start(m_archive));
        QNetworkAccessManager network;
        const auto post = [&](const char* script, const QByteArray& body) {
            return httpExchange(
                network, server.port(), "POST", QStringLiteral("/scripts/tv/") + QLatin1String(script), body)
                .status;
        };
        const QByteArray newChannel
            = "name=Local%20One&stream=http%3A%2F%2F127%2E0%2E0%2E1%2Fone&bitrate=0&type=mp"
              "&homepage=&country=Peru&genre=News&comment=";
        QCOMPARE(post("submit.php", newChannel), 200);
        QCOMPARE(post("update.php",
                     "name=Beta%20Kids&stream=http%3A%2F%2Fb%2Eexample%2F2b&bitrate=0&type=mp&homepage="
                     "&country=Germany&genre=Children&comment=moved&id=2"),
            200);
        QCOMPARE(post("submit.php",
                     "name=Clip%20Channel&stream=http%3A%2F%2Fclips%2Eexample%2Fa&bitrate=0&type=mp"
                     "&homepage=&country=Peru&genre=Music&comment="),
            200);

        ArchiveRun run = runArchive({ QStringLiteral("pending"), QStringLiteral("--db"), m_archive });
        QCOMPARE(run.out,
            QByteArray(
                "id\tkind\tchannel\trating\tname\tstream\tbitrate\ttype\thomepage\tcountry\tcategory\t"
                "description\taddress\n"
                "1\tnew\t-\t0\tLocal One\thttp://127.0.0.1/one\t0\tmp\t\tPeru\tNews\t\t127.0.0.1\n"
                "2\tcorrection\t2\t0\tBeta Kids\thttp://b.example/2b\t0\tmp\t\tGermany\tChildren\tmoved\t"
                "127.0.0.1\n"
                "3\tnew\t-\t0\tClip Channel\thttp://clips.example/a\t0\tmp\t\tPeru\tMusic\t\t127.0.0.1\n"));

        run = runArchive(
            { QStringLiteral("approve"), QStringLiteral("--db"), m_archive, QStringLiteral("1") });
        QCOMPARE(run.out, QByteArray("Approved submission 1: channel 6.\n"));
        run = runArchive(
            { QStringLiteral("approve"), QStringLiteral("--db"), m_archive, QStringLiteral("2") });
        QCOMPARE(run.out, QByteArray("Approved submission 2: channel 2.\n"));
        run = runArchive(
            { QStringLiteral("reject"), QStringLiteral("--db"), m_archive, QStringLiteral("3") });
        QCOMPARE(run.out, QByteArray("Rejected submission 3.\n"));
        run = runArchive(
            { QStringLiteral("approve"), QStringLiteral("--db"), m_archive, QStringLiteral("3") });
        QCOMPARE(run.err,
            QByteArray("telvoran-archive: cannot approve submission 3: submission 3 was already rejected\n"));
        QCOMPARE(run.exitCode, 1);
        run = runArchive({ QStringLiteral("pending"), QStringLiteral("--db"), m_archive });
        QCOMPARE(run.out, QByteArray("Nothing is waiting for a moderator.\n"));

        // The running server notices the moderator's changes by itself.
        const QByteArray expected = fixtureLine(1)
            + "2|Beta Kids|http://b.example/2b|0|mp||Germany|Children|moved|0|0|0|0|0|0|0\n" + fixtureLine(3)
            + fixtureLine(4) + fixtureLine(5)
            + "6|Local One|http://127.0.0.1/one|0|mp||Peru|News||0|0|0|0|0|0|0\n";
        QTRY_COMPARE(httpExchange(network, server.port(), "GET", list()).body, expected);
        QCOMPARE(httpExchange(
                     network, server.port(), "GET", QStringLiteral("/scripts/tv/get_updates.php?channel=2"))
                     .body,
            QByteArray());

        server.process().terminate();
        QVERIFY(server.process().waitForFinished(10000));
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
    }

    void announceThroughTheCommandLine()
    {
        const QString program = m_dir.filePath(QStringLiteral("Telvoran-1.1.1"));
        const QString signature = m_dir.filePath(QStringLiteral("Telvoran-1.1.1.sig"));
        const QByteArray programBytes = QByteArray(250000, 'T') + "end";
        QVERIFY(writeWholeFile(program, programBytes));
        QVERIFY(writeWholeFile(signature, QByteArray(64, '\x01')));
        ArchiveRun run = runArchive(
            { QStringLiteral("announce"), QStringLiteral("--db"), m_archive, QStringLiteral("1.1.1"), program,
                signature, QStringLiteral("--message"), QStringLiteral("Version 1.1.1 is out") });
        const QByteArray md5 = QCryptographicHash::hash(programBytes, QCryptographicHash::Md5).toHex();
        QCOMPARE(run.out,
            "Announced version 1.1.1: 250003 bytes, MD5 " + md5
                + ".\nThe start page's message is now: Version 1.1.1 is out\n");
        QCOMPARE(run.exitCode, 0);

        ServeProcess server;
        QVERIFY(server.start(m_archive));
        QNetworkAccessManager network;
        const auto get = [&](const char* path) {
            return httpExchange(network, server.port(), "GET", QLatin1String(path)).body;
        };
        QCOMPARE(get("/updates/telvoran_beta/version.txt"), "1.1.1|" + md5 + "|250");
        QCOMPARE(get("/updates/telvoran_beta/Telvoran.exe"), programBytes);
        QCOMPARE(get("/updates/telvoran_beta/Telvoran.exe.sig"), QByteArray(64, '\x01'));
        QVERIFY(get("/message.php").contains("<body>Version 1.1.1 is out</body>"));

        // A new announcement replaces the old one in the running server.
        QVERIFY(writeWholeFile(program, "v2"));
        run = runArchive({ QStringLiteral("announce"), QStringLiteral("--db"), m_archive,
            QStringLiteral("1.2.0"), program, signature });
        QCOMPARE(run.exitCode, 0);
        QTRY_COMPARE(get("/updates/telvoran_beta/Telvoran.exe"), QByteArray("v2"));
        QVERIFY(get("/message.php").contains("<body>Version 1.1.1 is out</body>"));
    }

    // The signed statement of the release goes out byte for byte as
    // version.sig; one of another release is refused before it could make
    // every program refuse the update.
    void announceWithTheStatementOfTheRelease()
    {
        const QString program = m_dir.filePath(QStringLiteral("Telvoran-1.2.0"));
        const QString signature = m_dir.filePath(QStringLiteral("Telvoran-1.2.0.sig"));
        const QString statementFile = m_dir.filePath(QStringLiteral("version.sig"));
        const QByteArray programBytes = "the program of 1.2.0";
        QVERIFY(writeWholeFile(program, programBytes));
        QVERIFY(writeWholeFile(signature, QByteArray(64, '\x01')));
        ReleaseStatement release;
        release.version = "1.2.0";
        release.date = "2025-06-01";
        release.size = programBytes.size();
        release.sha256 = QCryptographicHash::hash(programBytes, QCryptographicHash::Sha256).toHex();
        // The archive has no key to check the signature with, only the form.
        const QByteArray statement = release.signedText() + "signature: " + QByteArray(128, 'a') + '\n';
        QVERIFY(writeWholeFile(statementFile, statement));
        const auto announce = [&](const char* version) {
            return runArchive({ QStringLiteral("announce"), QStringLiteral("--db"), m_archive,
                QLatin1String(version), program, signature, statementFile });
        };
        QCOMPARE(announce("1.2.0").exitCode, 0);

        const ArchiveRun mismatch = announce("1.3.0");
        QCOMPARE(mismatch.exitCode, 1);
        QVERIFY2(mismatch.err.contains("states the release of version 1.2.0 in another file"), mismatch.err);
        QVERIFY(writeWholeFile(statementFile, "1.2.0|" + QByteArray(32, '0') + "|1"));
        const ArchiveRun notAStatement = announce("1.2.0");
        QCOMPARE(notAStatement.exitCode, 1);
        QVERIFY2(notAStatement.err.contains("is no signed statement of a release"), notAStatement.err);

        ServeProcess server;
        QVERIFY(server.start(m_archive));
        QNetworkAccessManager network;
        const HttpAnswer served = httpExchange(
            network, server.port(), "GET", QStringLiteral("/updates/telvoran_beta/version.sig"));
        QCOMPARE(served.status, 200);
        QCOMPARE(served.body, statement);
        QCOMPARE(
            httpExchange(network, server.port(), "GET", QStringLiteral("/updates/telvoran_beta/version.txt"))
                .body,
            "1.2.0|" + QCryptographicHash::hash(programBytes, QCryptographicHash::Md5).toHex() + "|0");
    }

    // A damaged archive file is refused by every command before it reads or
    // writes anything: served or exported it would be a shorter catalogue.
    void damagedArchiveIsRefused_data()
    {
        QTest::addColumn<QStringList>("command"); // before --db; %OUT% is a file to write
        QTest::addColumn<Damage>("damage");
        QTest::newRow("serve, zeroed page") << QStringList { QStringLiteral("serve") } << Damage::ZeroedPage;
        QTest::newRow("serve, flipped page header")
            << QStringList { QStringLiteral("serve") } << Damage::FlippedPageHeader;
        QTest::newRow("export, zeroed page")
            << QStringList { QStringLiteral("export"), QStringLiteral("%OUT%") } << Damage::ZeroedPage;
        QTest::newRow("export, flipped page header")
            << QStringList { QStringLiteral("export"), QStringLiteral("-") } << Damage::FlippedPageHeader;
        QTest::newRow("pending, zeroed page")
            << QStringList { QStringLiteral("pending") } << Damage::ZeroedPage;
        QTest::newRow("import, flipped page header") << QStringList { QStringLiteral("import"),
            QStringLiteral("%CATALOGUE%") } << Damage::FlippedPageHeader;
        QTest::newRow("announce, zeroed page") << QStringList { QStringLiteral("announce"),
            QStringLiteral("--message"), QStringLiteral("Hello") }
                                               << Damage::ZeroedPage;
    }

    void damagedArchiveIsRefused()
    {
        QFETCH(QStringList, command);
        QFETCH(Damage, damage);
        QVERIFY(writeWholeFile(m_catalogue, numberedCatalogue(3000)));
        QCOMPARE(
            runArchive({ QStringLiteral("import"), QStringLiteral("--db"), m_archive, m_catalogue }).exitCode,
            0);
        QVERIFY(damagePageHolding(m_archive, "Channel 01500http://s.example/01500", damage));
        const QString exported = m_dir.filePath(QStringLiteral("exported.txt"));
        QFile::remove(exported);
        command.replaceInStrings(QStringLiteral("%OUT%"), exported);
        command.replaceInStrings(QStringLiteral("%CATALOGUE%"), m_catalogue);
        const ArchiveRun run = runArchive(
            command.mid(0, 1) + QStringList { QStringLiteral("--db"), m_archive } + command.mid(1));
        QCOMPARE(run.out, QByteArray());
        const QString expected
            = QStringLiteral("telvoran-archive: cannot open the archive %1: the file is damaged "
                             "\\(.+\\); restore it from a backup\n")
                  .arg(QRegularExpression::escape(m_archive));
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(expected))
                     .match(QString::fromUtf8(run.err))
                     .hasMatch(),
            run.err.constData());
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!QFile::exists(exported));
    }

    // A database of another program given by mistake is left alone.
    void foreignDatabaseIsLeftAlone_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("serve") << QStringList { QStringLiteral("serve") };
        QTest::newRow("import") << QStringList { QStringLiteral("import"), QStringLiteral("%CATALOGUE%") };
        QTest::newRow("pending") << QStringList { QStringLiteral("pending") };
    }

    void foreignDatabaseIsLeftAlone()
    {
        QFETCH(QStringList, command);
        const QString path = m_dir.filePath(QStringLiteral("notes.db"));
        QFile::remove(path);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("notes"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("CREATE TABLE notes (text TEXT)")));
            QVERIFY(query.exec(QStringLiteral("CREATE TABLE todo (text TEXT)")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("notes"));
        command.replaceInStrings(QStringLiteral("%CATALOGUE%"), m_catalogue);
        const ArchiveRun run
            = runArchive(command.mid(0, 1) + QStringList { QStringLiteral("--db"), path } + command.mid(1));
        QCOMPARE(run.err,
            "telvoran-archive: cannot open the archive " + path.toUtf8()
                + ": the file is not a Telvoran archive: it holds the tables notes, todo\n");
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(tablesOf(path), (QStringList { QStringLiteral("notes"), QStringLiteral("todo") }));
    }

    // A text longer than the archive keeps would freeze every client's list
    // when imported; its line is left out and counted.
    void importLeavesOutOversizedTexts_data()
    {
        QTest::addColumn<int>("field"); // of the channel line
        QTest::addColumn<int>("limit");
        QTest::newRow("name") << 1 << 200;
        QTest::newRow("stream") << 2 << 4096;
        QTest::newRow("media type") << 4 << 16;
        QTest::newRow("homepage") << 5 << 1024;
        QTest::newRow("country") << 6 << 100;
        QTest::newRow("category") << 7 << 100;
        QTest::newRow("description") << 8 << 500;
    }

    void importLeavesOutOversizedTexts()
    {
        QFETCH(int, field);
        QFETCH(int, limit);
        const auto lineWith = [field](qsizetype size) {
            QList<QByteArray> fields
                = QByteArray("0|Long|http://long.example/|0|mp||Peru|News||0|0|0|0|0|0|0").split('|');
            const QByteArray prefix = field == 2 ? QByteArray("http://") : QByteArray();
            fields[field] = prefix + QByteArray(size - prefix.size(), 'x');
            return fields.join('|') + '\n';
        };
        QVERIFY(writeWholeFile(m_catalogue, lineWith(limit) + lineWith(limit + 1)));
        ArchiveRun run
            = runArchive({ QStringLiteral("import"), QStringLiteral("--db"), m_archive, m_catalogue });
        QCOMPARE(run.out,
            QByteArray(
                "Imported 1 channels: 1 added, 0 replaced; 1 lines with a text longer than the archive "
                "keeps skipped.\n"));
        QCOMPARE(run.exitCode, 0);
        run = runArchive(
            { QStringLiteral("export"), QStringLiteral("--db"), m_archive, QStringLiteral("-") });
        QCOMPARE(run.out, fixtureCatalogue() + '6' + lineWith(limit).mid(1));
    }

    // Submissions reach a moderator's terminal; none of them, and nothing
    // typed on the command line, may steer it.
    void controlCharactersAreShownEscaped()
    {
        ServeProcess server;
        QVERIFY(server.start(m_archive));
        QNetworkAccessManager network;
        // Moves the cursor up, erases the line and writes a harmless address
        // where a spam one stands; the C1 form of the same in the comment.
        const QByteArray body
            = "name=Good%1B%5B1A%1B%5B2KTV&stream=http%3A%2F%2Fspam%2Eexample%2Fa&bitrate=0&type=mp"
              "&homepage=&country=Peru&genre=News&comment=a%C2%9B2Kb%5Cc%07";
        QCOMPARE(httpExchange(network, server.port(), "POST", QStringLiteral("/scripts/tv/submit.php"), body)
                     .status,
            200);
        ArchiveRun run = runArchive({ QStringLiteral("pending"), QStringLiteral("--db"), m_archive });
        QCOMPARE(run.out.split('\n').value(1),
            QByteArray("1\tnew\t-\t0\tGood\\x1b[1A\\x1b[2KTV\thttp://spam.example/a\t0\tmp\t\tPeru\tNews\t"
                       "a\\xc2\\x9b2Kb\\\\c\\x07\t127.0.0.1"));
        run = runArchive({ QStringLiteral("approve"), QStringLiteral("--db"), m_archive,
            QStringLiteral("\x1b]0;owned\x07") });
        QCOMPARE(
            run.err, QByteArray("telvoran-archive: \"\\x1b]0;owned\\x07\" is not a submission number\n"));
    }

    // Out of file descriptors, the server stops taking connections instead
    // of failing on every one, and takes them again once connections end.
    void serverWaitsWhenOutOfFileDescriptors()
    {
        ServeProcess server;
        server.process().setChildProcessModifier([] {
            const rlimit fewFiles { 64, 64 };
            ::setrlimit(RLIMIT_NOFILE, &fewFiles);
        });
        QVERIFY(server.start(m_archive));
        const qint64 pid = server.process().processId();
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 120; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            // Spread over addresses, so that the limit per address does not
            // turn them away first.
            idle.back()->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i % 10)));
            idle.back()->connectToHost(QHostAddress::LocalHost, server.port());
        }
        // Fixed waits on purpose: the test shows that the server does NOT
        // spin, which only a stretch of time can show. The first lets it
        // take what it can and run out; the second is the stretch measured.
        QTest::qWait(1000);
        const qint64 before = processorTicks(pid);
        QTest::qWait(2000);
        const qint64 used = processorTicks(pid) - before;
        QVERIFY2(used < sysconf(_SC_CLK_TCK) / 2, qPrintable(QStringLiteral("%1 ticks").arg(used)));
        idle.clear();
        QNetworkAccessManager network;
        QCOMPARE(httpExchange(network, server.port(), "GET", QStringLiteral("/message.php")).status, 200);
    }

    // Clients that ask for a large stream file and read it slowly hold a
    // little of it each, not the whole file.
    void slowReadersOfAStreamHoldLittleMemory()
    {
        const QString streams = m_dir.filePath(QStringLiteral("streams"));
        QVERIFY(QDir().mkpath(streams));
        QFile clip(streams + QStringLiteral("/clip.ts"));
        QVERIFY(clip.open(QIODevice::WriteOnly));
        constexpr qint64 ClipBytes = 48LL * 1024 * 1024;
        QVERIFY(clip.resize(ClipBytes));
        clip.close();
        ServeProcess server;
        QVERIFY(server.start(m_archive, { QStringLiteral("--streams"), streams }));
        const qint64 pid = server.process().processId();
        const qint64 before = processStatus(pid, "VmRSS");
        QVERIFY(before > 0);
        constexpr int Readers = 6;
        std::vector<std::unique_ptr<QTcpSocket>> readers;
        for (int i = 0; i < Readers; ++i) {
            readers.push_back(std::make_unique<QTcpSocket>());
            readers.back()->setReadBufferSize(64 * 1024);
            readers.back()->connectToHost(QHostAddress::LocalHost, server.port());
            QVERIFY(readers.back()->waitForConnected(10000));
            readers.back()->write("GET /streams/clip.ts HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        }
        for (const auto& reader : readers)
            QTRY_VERIFY(reader->bytesAvailable() > 0);
        // A fixed wait on purpose: the test shows that the server's memory
        // does NOT grow while it sends what the connections take, which only
        // a stretch of time can show.
        QTest::qWait(1000);
        const qint64 grownKb = processStatus(pid, "VmRSS") - before;
        QVERIFY2(grownKb < 64 * 1024, qPrintable(QStringLiteral("%1 kB").arg(grownKb)));
        // They still get the whole file once they read.
        QByteArray received;
        QTcpSocket* first = readers.front().get();
        first->setReadBufferSize(0);
        const auto complete = [&] {
            received += first->readAll();
            const qsizetype headEnd = received.indexOf("\r\n\r\n");
            return headEnd >= 0 && received.size() - headEnd - 4 >= ClipBytes;
        };
        QVERIFY(QTest::qWaitFor(complete, 60000));
        QCOMPARE(received.size() - received.indexOf("\r\n\r\n") - 4, ClipBytes);
    }

    // The channels' details go in beside the channel file, in the form of
    // the public catalogue-details files, and come out the same way; what
    // no player should get, and lines of channels the archive lacks, are
    // left out and counted.
    void detailsComeBackThroughExportAndImport()
    {
        const QString details = m_dir.filePath(QStringLiteral("details.tsv"));
        QVERIFY(writeWholeFile(details,
            "id\ttvg_id\tlogo\tlanguages\tquality\tlabels\tuser_agent\treferrer\n"
            "1\tAlphaNews.de@SD\thttps://i.example/a.png\tdeu\t720p\t\tMozilla/5.0 "
            "(X11)\thttps://alpha.example/\n"
            "3\tGamma.fr@SD\tjavascript:alert(1)\tfra\t\tGeo-blocked\t\t\n"
            "42\tGone.xx@SD\t\t\t\t\t\t\n"
            "-1\tLocal.xx@SD\t\t\t\t\t\t\n"));
        ArchiveRun run = runArchive({ QStringLiteral("import"), QStringLiteral("--db"), m_archive,
            QStringLiteral("--details"), details, m_catalogue });
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.out,
            "Imported 5 channels: 0 added, 5 replaced.\nImported the details of 2 channels from "
                + details.toUtf8()
                + "; skipped 1 of channels the archive does not have; 1 lines without an archive id or too "
                  "long; left out 1 values no player should get "
                  "(addresses that are not http or https, control characters, texts too long).\n");
        const QByteArray expected
            = "id\ttvg_id\tlogo\tlanguages\tquality\tlabels\tuser_agent\treferrer\torigin\n"
              "1\tAlphaNews.de@SD\thttps://i.example/a.png\tdeu\t720p\t\tMozilla/5.0 "
              "(X11)\thttps://alpha.example/\t\n"
              "3\tGamma.fr@SD\t\tfra\t\tGeo-blocked\t\t\t\n";
        const QString exported = m_dir.filePath(QStringLiteral("exported.txt"));
        const QString exportedDetails = m_dir.filePath(QStringLiteral("exported-details.tsv"));
        run = runArchive({ QStringLiteral("export"), QStringLiteral("--db"), m_archive,
            QStringLiteral("--details"), exportedDetails, exported });
        QCOMPARE(run.out,
            "Exported 5 channels to " + exported.toUtf8() + ".\nExported the details of 2 channels to "
                + exportedDetails.toUtf8() + ".\n");
        QCOMPARE(readWholeFile(exported), fixtureCatalogue());
        QCOMPARE(readWholeFile(exportedDetails), expected);

        // Into a fresh archive, details alone after the channels.
        const QString fresh = m_dir.filePath(QStringLiteral("fresh.db"));
        QCOMPARE(
            runArchive({ QStringLiteral("import"), QStringLiteral("--db"), fresh, exported }).exitCode, 0);
        run = runArchive({ QStringLiteral("import"), QStringLiteral("--db"), fresh,
            QStringLiteral("--details"), exportedDetails });
        QCOMPARE(run.out, "Imported the details of 2 channels from " + exportedDetails.toUtf8() + ".\n");
        const QString again = m_dir.filePath(QStringLiteral("again.tsv"));
        QCOMPARE(runArchive({ QStringLiteral("export"), QStringLiteral("--db"), fresh,
                                QStringLiteral("--details"), again, QStringLiteral("-") })
                     .out,
            fixtureCatalogue());
        QCOMPARE(readWholeFile(again), expected);

        // What is no details file changes nothing.
        QVERIFY(writeWholeFile(details, "<html>Not found</html>\n"));
        run = runArchive({ QStringLiteral("import"), QStringLiteral("--db"), fresh,
            QStringLiteral("--details"), details, exported });
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains("is not a details file"));
    }

    // A playlist's headers, guide ids, logos and languages become the
    // channels' details, over what a known channel had; the archive's own
    // playlist carries them to the next archive whole.
    void detailsComeBackThroughAPlaylist()
    {
        const QString playlist = m_dir.filePath(QStringLiteral("details.m3u"));
        QVERIFY(writeWholeFile(playlist,
            "#EXTM3U\n"
            "#EXTINF:-1 tvg-id=\"AlphaNews.de@SD\" tvg-logo=\"https://i.example/a.png\" "
            "tvg-language=\"German\","
            "Alpha News\n"
            "#EXTVLCOPT:http-referrer=https://alpha.example/\n"
            "http://a.example/1\n"
            "#EXTINF:-1 tvg-id=\"Fresh.pe@SD\",Fresh\n"
            "http://fresh.example/live|User-Agent=Fresh%2F2.0\n"));
        ArchiveRun run = runArchive({ QStringLiteral("import"), QStringLiteral("--db"), m_archive,
            QStringLiteral("--m3u"), playlist });
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.exitCode, 0);
        const QString exportedDetails = m_dir.filePath(QStringLiteral("playlist-details.tsv"));
        const QString exported = m_dir.filePath(QStringLiteral("exported.txt"));
        run = runArchive({ QStringLiteral("export"), QStringLiteral("--db"), m_archive,
            QStringLiteral("--details"), exportedDetails, exported });
        const QByteArray details = readWholeFile(exportedDetails);
        QCOMPARE(details,
            "id\ttvg_id\tlogo\tlanguages\tquality\tlabels\tuser_agent\treferrer\torigin\n"
            "1\tAlphaNews.de@SD\thttps://i.example/a.png\tdeu\t\t\t\thttps://alpha.example/\t\n"
            "6\tFresh.pe@SD\t\t\t\t\tFresh/2.0\t\t\n");

        // The archive's playlist into a fresh archive gives the same details.
        ServeProcess server;
        QVERIFY(server.start(m_archive));
        QNetworkAccessManager network;
        const HttpAnswer served
            = httpExchange(network, server.port(), "GET", QStringLiteral("/playlist.m3u?adult=1"));
        QCOMPARE(served.status, 200);
        QVERIFY(writeWholeFile(playlist, served.body));
        const QString fresh = m_dir.filePath(QStringLiteral("from-playlist.db"));
        QCOMPARE(runArchive({ QStringLiteral("import"), QStringLiteral("--db"), fresh,
                                QStringLiteral("--m3u"), playlist })
                     .exitCode,
            0);
        const QString freshDetails = m_dir.filePath(QStringLiteral("from-playlist.tsv"));
        QCOMPARE(runArchive({ QStringLiteral("export"), QStringLiteral("--db"), fresh,
                                QStringLiteral("--details"), freshDetails, QStringLiteral("-") })
                     .exitCode,
            0);
        QCOMPARE(readWholeFile(freshDetails), details);
    }

    // A moderator sees the details a submission gives, escaped as the rest.
    void pendingShowsTheDetailsASubmissionGives()
    {
        ServeProcess server;
        QVERIFY(server.start(m_archive));
        QNetworkAccessManager network;
        QCOMPARE(httpExchange(network, server.port(), "POST", QStringLiteral("/scripts/tv/update.php"),
                     "name=Beta%20Kids&stream=http%3A%2F%2Fb%2Eexample%2F2&bitrate=0&type=mp&homepage="
                     "&country=Germany&genre=Children&comment=&id=2&user_agent=Beta%2F1%2E0%20%5C&referrer=")
                     .status,
            200);
        const ArchiveRun run = runArchive({ QStringLiteral("pending"), QStringLiteral("--db"), m_archive });
        QCOMPARE(run.out,
            QByteArray("id\tkind\tchannel\trating\tname\tstream\tbitrate\ttype\thomepage\tcountry\tcategory\t"
                       "description\taddress\n"
                       "1\tcorrection\t2\t0\tBeta Kids\thttp://b.example/2\t0\tmp\t\tGermany\tChildren\t\t"
                       "127.0.0.1\n"
                       "\tdetails\tuser_agent=Beta/1.0 \\\\\treferrer=\n"));
    }

    // An archive of the version before the details keeps every channel,
    // vote, flag and submission when it is opened, and takes details then.
    void archiveWithoutDetailsKeepsEverything()
    {
        {
            ServeProcess server;
            QVERIFY(server.start(m_archive));
            QNetworkAccessManager network;
            const auto post = [&](const char* script, const QByteArray& body) {
                return httpExchange(network, server.port(), "POST",
                    QStringLiteral("/scripts/tv/") + QLatin1String(script), body)
                    .status;
            };
            QCOMPARE(post("rate.php", "id=1&rating=4"), 200);
            QCOMPARE(post("flag.php", "id=2&flag=notworking"), 200);
            QCOMPARE(
                post("submit.php",
                    "name=Waiting&stream=http%3A%2F%2Fw%2Eexample%2F&bitrate=0&type=mp&homepage=&country=Peru"
                    "&genre=News&comment="),
                200);
        }
        const auto state = [this] {
            return runArchive(
                       { QStringLiteral("export"), QStringLiteral("--db"), m_archive, QStringLiteral("-") })
                       .out
                + runArchive({ QStringLiteral("pending"), QStringLiteral("--db"), m_archive }).out;
        };
        const QByteArray before = state();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("edit"));
            db.setDatabaseName(m_archive);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("DROP TABLE channel_details")));
            QVERIFY(query.exec(QStringLiteral("DROP TABLE submission_details")));
            QVERIFY(query.exec(QStringLiteral("UPDATE meta SET value = %1 WHERE key = 'schema_version'")
                                   .arg(ArchiveSchema::DetailsVersion - 1)));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("edit"));
        QCOMPARE(state(), before);
        QVERIFY(tablesOf(m_archive).contains(QStringLiteral("channel_details")));
        const QString details = m_dir.filePath(QStringLiteral("details.tsv"));
        QVERIFY(writeWholeFile(details, "id\tuser_agent\n2\tBeta/1.0\n"));
        QCOMPARE(runArchive({ QStringLiteral("import"), QStringLiteral("--db"), m_archive,
                                QStringLiteral("--details"), details })
                     .exitCode,
            0);
        QCOMPARE(state(), before);
    }

    // A stop signal: the server takes no new connection, the answers
    // underway go out whole (a long download, a vote on a connection kept
    // alive, which then ends), and the process ends by itself.
    void stopSignalLetsAnswersUnderwayFinish()
    {
        const QString streams = m_dir.filePath(QStringLiteral("streams"));
        QVERIFY(QDir().mkpath(streams));
        QFile clip(streams + QStringLiteral("/clip.ts"));
        QVERIFY(clip.open(QIODevice::WriteOnly));
        constexpr qint64 ClipBytes = 24LL * 1024 * 1024;
        QVERIFY(clip.resize(ClipBytes));
        clip.close();
        ServeProcess server;
        QVERIFY(server.start(m_archive, { QStringLiteral("--streams"), streams }));
        QTcpSocket download;
        download.setReadBufferSize(64 * 1024); // so the download is still underway at the signal
        download.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(download.waitForConnected(10000));
        download.write("GET /streams/clip.ts HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTRY_VERIFY(download.bytesAvailable() > 0);
        QTcpSocket kept;
        kept.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(kept.waitForConnected(10000));
        const QByteArray vote
            = "POST /scripts/tv/rate.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 13\r\n\r\n";
        kept.write(vote + "id=1&rating=4");
        QByteArray keptReceived;
        QTRY_VERIFY((keptReceived += kept.readAll()).endsWith("Thank you for rating this channel."));
        keptReceived.clear();

        // The vote is on its way as the signal comes.
        kept.write(vote + "id=2&rating=4");
        QVERIFY(kept.waitForBytesWritten(5000));
        ::kill(pid_t(server.process().processId()), SIGTERM);
        QTRY_VERIFY((keptReceived += kept.readAll()).endsWith("Thank you for rating this channel.")
            || kept.state() == QAbstractSocket::UnconnectedState);
        keptReceived += kept.readAll();
        QVERIFY2(keptReceived.startsWith("HTTP/1.1 200 OK\r\n"), keptReceived.constData());
        QTRY_COMPARE(kept.state(), QAbstractSocket::UnconnectedState);
        // No new connection is taken.
        QTcpSocket late;
        late.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(!late.waitForConnected(2000) || late.waitForDisconnected(2000));

        QByteArray received;
        download.setReadBufferSize(0);
        const auto complete = [&] {
            received += download.readAll();
            return download.state() == QAbstractSocket::UnconnectedState;
        };
        QVERIFY(QTest::qWaitFor(complete, 30000));
        received += download.readAll();
        QCOMPARE(received.size() - received.indexOf("\r\n\r\n") - 4, ClipBytes);
        // It may have ended already.
        QVERIFY(server.process().state() == QProcess::NotRunning || server.process().waitForFinished(10000));
        QCOMPARE(server.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.process().exitCode(), 0);
    }

    // Many clients at once (a balancer opening its connections) wait in
    // the system's queue while the server is busy, instead of being dropped
    // and trying again a second later.
    void manyConnectionsAtOnceWaitForTheServer()
    {
        constexpr int Clients = 200;
        if (readWholeFile(QStringLiteral("/proc/sys/net/core/somaxconn")).trimmed().toInt() < Clients)
            QSKIP("the system holds fewer waiting connections than the test opens");
        ServeProcess server;
        QVERIFY(server.start(m_archive));
        const pid_t pid = pid_t(server.process().processId());
        ::kill(pid, SIGSTOP);
        const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
        std::vector<int> sockets;
        const auto closeAll = qScopeGuard([&sockets] {
            for (int fd : sockets)
                ::close(fd);
        });
        for (int i = 0; i < Clients; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_port = htons(server.port());
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            sockets.push_back(fd);
        }
        // A dropped connection is tried again after a second at the
        // earliest; the ones in the queue are taken at once.
        QElapsedTimer clock;
        clock.start();
        int connected = 0;
        std::vector<bool> done(sockets.size(), false);
        while (connected < Clients && clock.elapsed() < 700) {
            std::vector<pollfd> polls;
            for (size_t i = 0; i < sockets.size(); ++i) {
                if (!done[i])
                    polls.push_back({ sockets[i], POLLOUT, 0 });
            }
            ::poll(polls.data(), polls.size(), 50);
            for (const pollfd& p : polls) {
                int error = 0;
                socklen_t length = sizeof error;
                if ((p.revents & POLLOUT) && ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                    && error == 0) {
                    ++connected;
                    done[size_t(std::find(sockets.begin(), sockets.end(), p.fd) - sockets.begin())] = true;
                }
            }
        }
        QCOMPARE(connected, Clients);
    }

    // What the server says goes out as records of one line with a time,
    // and the access log tells every answered request when asked for.
    void serverWritesOneLineRecords()
    {
        ServeProcess server;
        QVERIFY(server.start(m_archive, { QStringLiteral("--access-log"), QStringLiteral("-") }));
        QNetworkAccessManager network;
        QCOMPARE(httpExchange(network, server.port(), "GET", QStringLiteral("/message.php")).status, 200);
        QCOMPARE(httpExchange(
                     network, server.port(), "POST", QStringLiteral("/scripts/tv/rate.php"), "id=1&rating=4")
                     .status,
            200);
        server.process().terminate();
        QVERIFY(server.process().waitForFinished(10000));
        QCOMPARE(server.process().exitCode(), 0);
        const QList<QByteArray> requests = server.process().readAllStandardOutput().trimmed().split('\n');
        const QString time = QStringLiteral("time=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z");
        const QRegularExpression access(time
            + QStringLiteral(
                " level=info msg=request client=127\\.0\\.0\\.1 method=(GET|POST) target=(\\S+) status=200"
                " bytes=\\d+ ms=\\d+\\.\\d\\d$"));
        QCOMPARE(requests.size(), 2);
        const QRegularExpressionMatch get = access.match(QString::fromUtf8(requests[0]));
        QVERIFY2(get.hasMatch(), requests[0].constData());
        QCOMPARE(get.captured(2), QStringLiteral("/message.php"));
        const QRegularExpressionMatch post = access.match(QString::fromUtf8(requests[1]));
        QVERIFY2(post.hasMatch(), requests[1].constData());
        QCOMPARE(post.captured(2), QStringLiteral("/scripts/tv/rate.php"));
        const QList<QByteArray> records = server.process().readAllStandardError().trimmed().split('\n');
        const QRegularExpression record(
            time + QStringLiteral(" level=(info|warning|error) msg=(\\S+|\"([^\"\\\\]|\\\\.)*\")$"));
        QVERIFY(!records.isEmpty());
        for (const QByteArray& line : records)
            QVERIFY2(record.match(QString::fromUtf8(line)).hasMatch(), line.constData());
        QVERIFY(records.last().contains(
            "msg=\"shutting down: no new connections, the answers underway go out\""));
    }

    // A backup keeps everything the archive holds and restores into a new
    // archive exactly: the votes of the one-a-day rule and the counts, the
    // flags, the submissions and their judgements, the announcement and the
    // message. A restore goes only into an empty archive, a backup only
    // into a new file.
    void backupRestoresTheArchiveExactly()
    {
        {
            ServeProcess server;
            QVERIFY(
                server.start(m_archive, { QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1") }));
            QNetworkAccessManager network;
            const auto post = [&](const QByteArray& from, const char* script, const QByteArray& body) {
                return httpExchange(network, server.port(), "POST",
                    QStringLiteral("/scripts/tv/") + QLatin1String(script), body,
                    { { "X-Forwarded-For", from } })
                    .body;
            };
            for (const QByteArray from : { "10.0.0.1", "10.0.0.2", "10.0.0.3" })
                QCOMPARE(post(from, "rate.php", "id=1&rating=4"),
                    QByteArray("Thank you for rating this channel."));
            QCOMPARE(post("10.0.0.1", "flag.php", "id=2&flag=notworking"),
                QByteArray("Thank you for reporting on this channel."));
            const QByteArray channel
                = "name=Kept&stream=http%3A%2F%2Fk%2Eexample%2F&bitrate=0&type=mp&homepage=&country=Peru"
                  "&genre=News&comment=";
            QVERIFY(post("10.0.0.4", "submit.php", channel).startsWith("Thank you!"));
            QVERIFY(post("10.0.0.5", "update.php", channel + "&id=1").startsWith("Thank you!"));
            QCOMPARE(post("10.0.0.6", "rate_update.php", "id=2&rating=1"),
                QByteArray("Thank you for your judgement."));
        }
        QCOMPARE(runArchive({ QStringLiteral("announce"), QStringLiteral("--db"), m_archive,
                                QStringLiteral("--message"), QStringLiteral("Kept too") })
                     .exitCode,
            0);
        const QString backup = m_dir.filePath(QStringLiteral("backup.db"));
        ArchiveRun run = runArchive({ QStringLiteral("backup"), QStringLiteral("--db"), m_archive, backup });
        QCOMPARE(run.err, QByteArray());
        QVERIFY2(run.out.startsWith(
                     "Backed up 5 channels, 3 votes, 1 flags, 2 submissions, 1 judgements, 0 announcement,"
                     " 1 site message,"),
            run.out.constData());
        QCOMPARE(run.exitCode, 0);
        const QString restored = m_dir.filePath(QStringLiteral("restored.db"));
        run = runArchive({ QStringLiteral("restore"), QStringLiteral("--db"), restored, backup });
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.exitCode, 0);

        const QByteArray original = archiveDump(m_archive);
        QVERIFY2(original.count("\nvotes|") == 3 && original.contains("rating_sum=12|rating_count=3|"),
            original.constData());
        QCOMPARE(archiveDump(restored), original);
        QCOMPARE(archiveDump(backup), original);
        const auto exported = [](const QString& archive) {
            return runArchive(
                       { QStringLiteral("export"), QStringLiteral("--db"), archive, QStringLiteral("-") })
                       .out
                + runArchive({ QStringLiteral("pending"), QStringLiteral("--db"), archive }).out;
        };
        QCOMPARE(exported(restored), exported(m_archive));

        run = runArchive({ QStringLiteral("restore"), QStringLiteral("--db"), restored, backup });
        QCOMPARE(run.err,
            "telvoran-archive: the archive " + restored.toUtf8()
                + " holds channels or votes already; restore into a new one\n");
        QCOMPARE(run.exitCode, 1);
        run = runArchive({ QStringLiteral("backup"), QStringLiteral("--db"), m_archive, backup });
        QCOMPARE(run.err,
            "telvoran-archive: " + backup.toUtf8() + " exists already; a backup goes into a new file\n");
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(archiveDump(restored), original);
    }

    void newerArchiveIsRefused()
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("edit"));
            db.setDatabaseName(m_archive);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("UPDATE meta SET value = 99 WHERE key = 'schema_version'")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("edit"));
        const ArchiveRun run = runArchive(
            { QStringLiteral("export"), QStringLiteral("--db"), m_archive, QStringLiteral("-") });
        QCOMPARE(run.err,
            "telvoran-archive: cannot open the archive " + m_archive.toUtf8()
                + ": the archive was written by a newer telvoran-archive (schema 99, this one knows "
                + QByteArray::number(ArchiveSchema::currentVersion()) + ")\n");
        QCOMPARE(run.exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(TestArchiveCommandLine)
#include "test_archivecli.moc"
