// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveCommandLine.h"
#include "ArchiveFixture.h"
#include "ArchiveProcess.h"
#include "ArchiveDatabase.h"
#include "GuideStore.h"
#include "TestHttpServer.h"
#include "TempDataDir.h"
#include "guide/GuideFormat.h"
#include "guide/XmltvTime.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {
// Channels of the samples' kind: two of them by name in the US, one of the
// same name elsewhere.
const QByteArray Catalogue = "0|Channel 1|http://a/1|0|mp||USA [a-l]|General||0|0|0|0|0|0|0\n"
                             "0|Channel 3|http://a/3|0|mp||USA [a-l]|General||0|0|0|0|0|0|0\n"
                             "0|Other|http://a/4|0|mp||Germany|General||0|0|0|0|0|0|0\n";

// Joins the path at compile time, so TELVORAN_GUIDE_DATA has to be a string literal that the build
// defines. The name is appended as Latin-1, which is enough for the plain ASCII file names used
// here.
QString sample(const char* name)
{
    return QStringLiteral(TELVORAN_GUIDE_DATA "/epg/") + QLatin1String(name);
}

// What one call of the command line left behind. Tests look at both streams, since reports go to
// out and refusals to err, and a successful import is expected to leave err empty.
struct Run
{
    int exitCode = 0;
    QByteArray out;
    QByteArray err;
};

// The command line in this process, so that a test server on this thread
// answers while it waits.
Run runInProcess(const QStringList& arguments)
{
    // The buffers stand in for standard output and standard error. They have to be open for
    // writing before the command line gets them, as a closed QBuffer takes no data.
    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    ArchiveCommandLine commandLine(&out, &err);
    Run run;
    // The program's name goes first, where a real process has its argv[0], and the caller's
    // arguments follow it.
    run.exitCode = commandLine.run(QStringList { QStringLiteral("telvoran-archive") } + arguments);
    run.out = out.data();
    run.err = err.data();
    return run;
}

// The smallest guide that reaches the catalogue: one channel whose id, 140, is unknown there but
// whose display name matches "Channel 1", with one programme. The default times, 04:30 to 07:10
// UTC on 20 October 2022, lie before m_at on the same day and are still kept, so the window
// reaches back as well as ahead. The title goes in unescaped, so it must be valid XML text. Some
// tests cut the last five characters to lose exactly the closing tv tag.
QByteArray guideWith(QByteArrayView title, QByteArrayView start = "20221020043000 +0000",
    QByteArrayView stop = "20221020071000 +0000")
{
    return "<tv><channel id=\"140\"><display-name>Channel 1</display-name></channel>"
           "<programme start=\""
        + start.toByteArray() + "\" stop=\"" + stop.toByteArray() + "\" channel=\"140\"><title>"
        + title.toByteArray() + "</title></programme></tv>";
}
}

// Runs guide imports against an archive file and then reads that file back, so a test compares
// both what the import reports and what it really stored. Most tests call the command line in this
// process with a fixed time; those about the server start it as a process of its own, which goes
// by the real clock and so needs programmes around the present. init() has to set up the archive
// first, because the helpers work on the path it leaves in m_db.
class TestGuideImport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The archive of the running test, set by init() and named after the test function.
    QString m_db;
    // Passed as --at, so that the samples' programmes from 2022 fall inside the time kept whatever
    // the day the tests run.
    const QString m_at = QStringLiteral("20221020120000 +0000");

    // Titles of the programmes each channel of the archive has, by name.
    QHash<QByteArray, QList<QByteArray>> storedTitles()
    {
        // A channel gets an entry only once a title is appended, so one that is linked to an empty
        // schedule does not show among the keys. Two channels of the same name would share an
        // entry.
        QHash<QByteArray, QList<QByteArray>> titles;
        ArchiveDatabase database;
        QString error;
        // Opens the file anew on each call, so it sees what another process has written by then.
        // When that fails, the result is empty, which a polling caller simply tries again.
        if (!database.open(m_db, ArchiveDatabase::Creation::OpenExisting, &error))
            return titles;
        GuideStore store(&database);
        QList<GuideStore::CatalogueChannel> channels;
        std::vector<GuideStore::Link> links;
        store.catalogueChannels(&channels);
        store.links(&links);
        // Links tie a channel to its schedule by id. The schedules are stored apart from the
        // channels, so both have to be followed to get from a name to its titles.
        for (const GuideStore::Link& link : links) {
            QByteArray data;
            store.scheduleData(link.schedule, &data);
            // A stored schedule is not a document by itself. The writer wraps this one in a
            // document of its own, which is why it is read back below as schedule 0.
            GuideDocumentWriter writer;
            writer.addSchedule(data);
            GuideDocument document;
            if (!document.load(writer.finish(0)))
                continue;
            // Links carry only the channel's id, so the name comes from a search through the
            // catalogue. If no channel has that id, the name stays empty and the titles end up
            // under an empty key.
            QByteArray name;
            for (const auto& c : channels) {
                if (c.id == link.channel)
                    name = c.name;
            }
            const GuideSchedule schedule = document.schedule(0);
            for (qsizetype i = 0; i < schedule.count(); ++i)
                titles[name].append(schedule.title(i).toByteArray());
        }
        return titles;
    }

    // Options go after the fixed ones and before the sources, so a test can add, say, a stall
    // timeout. Several sources are imported in a single run and share one report.
    Run importGuide(const QStringList& sources, const QStringList& options = {})
    {
        return runInProcess(QStringList { QStringLiteral("import-guide"), QStringLiteral("--db"), m_db,
                                QStringLiteral("--at"), m_at }
            + options + sources);
    }

    QString writeGuide(const QByteArray& guide)
    {
        // The count runs on through all tests, as they share m_dir. A guide therefore keeps its
        // own path, and two of them can be handed to the same import without one overwriting the
        // other.
        static int count = 0;
        const QString path = m_dir.filePath(QStringLiteral("guide-%1.xml").arg(++count));
        writeWholeFile(path, guide);
        return path;
    }

    // Whether an import-guide process of this archive is still running.
    bool importRunning() const
    {
        // On Linux /proc has a directory for each process, named by its pid. Directories that are
        // no process have no cmdline file, so opening it fails and they are passed over, as is a
        // process that ended since the listing.
        QDir processes(QStringLiteral("/proc"));
        for (const QString& pid : processes.entryList(QDir::Dirs)) {
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (commandLine.open(QIODevice::ReadOnly)) {
                const QByteArray arguments = commandLine.readAll();
                // The arguments in cmdline are separated by zero bytes, which does not disturb a
                // search within them. Asking for the archive's path as well keeps imports into
                // other archives from counting.
                if (arguments.contains("import-guide") && arguments.contains(m_db.toUtf8()))
                    return true;
            }
        }
        return false;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and, where there is a data table, before each
    // of its rows. So a row starts from a catalogue without guides, whatever the row before
    // stored.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(QStringLiteral("%1.db").arg(QLatin1String(QTest::currentTestFunction())));
        // All rows of a test function share one file name, so the archive of the row before has to
        // go first. On the first row there is nothing to remove, and the failure is of no matter.
        QFile::remove(m_db);
        const QString catalogue = m_dir.filePath(QStringLiteral("catalogue.txt"));
        QVERIFY(writeWholeFile(catalogue, Catalogue));
        QCOMPARE(
            runInProcess({ QStringLiteral("import"), QStringLiteral("--db"), m_db, catalogue }).exitCode, 0);
    }

    // Each report starts after "Imported" and the file's path. The guide channels it counts are
    // the matched ones plus those listed as unmatched: in the first row 4 are 2 matched and 2
    // listed. Matches are by name throughout, because init() imports no details that would give
    // the catalogue guide ids.
    void importsTheSamplesWithTheirCounts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QByteArray>("unmatched");
        QTest::addColumn<QByteArrayList>("withProgrammes");
        // In sorted order, as the test sorts the stored names before it compares.
        const QByteArrayList oneAndThree { "Channel 1", "Channel 3" };
        QTest::newRow("base") << sample("base.guide.xml")
                              << QByteArray(
                                     ": 4 guide channels, 6 programmes; 2 guide channels matched 2 channels"
                                     " (0 by guide id, 0 by guide id without feed, 2 by name); 4 programmes"
                                     " stored.\n")
                              << QByteArray("  Channel1.us@HD (Channel 1)\n  Channel2.us (Channel 2)\n")
                              << oneAndThree;
        QTest::newRow("gzip") << sample("gzip-guide.xml.gz")
                              << QByteArray(
                                     ": 3 guide channels, 3 programmes; 2 guide channels matched 2 channels"
                                     " (0 by guide id, 0 by guide id without feed, 2 by name); 2 programmes"
                                     " stored.\n")
                              << QByteArray("  Channel4.us@HD (Channel 4)\n") << oneAndThree;
        // Three guide channels are called "Channel 1", but only one can have the catalogue's
        // channel of that name. The other two are listed as unmatched along with channels 4 and 2,
        // so 6 guide channels are 2 matched and 4 listed.
        QTest::newRow("several channels")
            << sample("multiple_channels.guide.xml")
            << QByteArray(
                   ": 6 guide channels, 12 programmes; 2 guide channels matched 2 channels (0 by guide id, 0"
                   " by guide id without feed, 2 by name); 4 programmes stored.\n")
            << QByteArray("  Channel1.us@HD (Channel 1)\n  Channel4.us@HD (Channel 4)\n  140 (Channel 1)\n"
                          "  Channel2.us (Channel 2)\n")
            << oneAndThree;
        // Channel1.us is declared twice; it counts once, by its first name.
        QTest::newRow("custom channels")
            << sample("custom_channels.guide.xml")
            << QByteArray(
                   ": 5 guide channels, 10 programmes; 2 guide channels matched 2 channels (0 by guide id, 0"
                   " by guide id without feed, 2 by name); 4 programmes stored.\n")
            << QByteArray("  Channel1.us (Custom Channel 1)\n  Channel4.us@HD (Channel 4)\n"
                          "  Channel2.us (Custom Channel 2)\n")
            << oneAndThree;
        // An empty list of unmatched channels makes the test check that the report has no such
        // section at all.
        QTest::newRow("French") << sample("lang-fr-guide.xml")
                                << QByteArray(
                                       ": 1 guide channels, 2 programmes; 1 guide channels matched 1 channels"
                                       " (0 by guide id, 0 by guide id without feed, 1 by name); 2"
                                       " programmes stored.\n")
                                << QByteArray() << QByteArrayList { "Channel 1" };
        QTest::newRow("several languages")
            << sample("multilang.guide.xml")
            << QByteArray(
                   ": 2 guide channels, 4 programmes; 2 guide channels matched 2 channels (0 by guide id,"
                   " 0 by guide id without feed, 2 by name); 4 programmes stored.\n")
            << QByteArray() << oneAndThree;
    }

    void importsTheSamplesWithTheirCounts()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, report);
        QFETCH(QByteArray, unmatched);
        QFETCH(QByteArrayList, withProgrammes);
        const Run run = importGuide({ file });
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.exitCode, 0);
        // Only the beginning and the end of the report are compared, which leaves room for other
        // lines between them. The whole output is shown when a check fails.
        QVERIFY2(run.out.startsWith("Imported " + file.toUtf8() + report), run.out.constData());
        if (unmatched.isEmpty())
            QVERIFY2(!run.out.contains("matched nothing"), run.out.constData());
        else
            QVERIFY2(run.out.endsWith(unmatched), run.out.constData());
        // QHash gives its keys in no particular order, so they are sorted before the comparison.
        QByteArrayList stored = storedTitles().keys();
        std::sort(stored.begin(), stored.end());
        QCOMPARE(stored, withProgrammes);
    }

    // The three ways to match are tried in order: the same guide id, the guide id without the feed
    // after its "@", and the name. Once the catalogue has guide ids, the same sample that matched
    // twice by name matches once by each of the first two ways and not by name.
    void matchesByGuideIdBeforeName()
    {
        const QString details = m_dir.filePath(QStringLiteral("details.tsv"));
        // The ids are those of the catalogue's channels in the order init() imported them. Channel
        // 1 has its guide id in the sample as it stands here, while Channel3.us@SD matches only
        // with "@SD" left out of account.
        QVERIFY(writeWholeFile(details, "id\ttvg_id\n1\tChannel1.us@HD\n2\tChannel3.us@SD\n3\tOther.de\n"));
        // A second import with only a details file adds the guide ids to the channels that are
        // already in the archive.
        QCOMPARE(runInProcess({ QStringLiteral("import"), QStringLiteral("--db"), m_db,
                                  QStringLiteral("--details"), details })
                     .exitCode,
            0);
        const QString file = sample("multiple_channels.guide.xml");
        const Run run = importGuide({ file });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(
            run.out.startsWith("Imported " + file.toUtf8()
                + ": 6 guide channels, 12 programmes; 2 guide channels matched 2 channels (1 by guide id, 1"
                  " by guide id without feed, 0 by name); 4 programmes stored.\n"),
            run.out.constData());
        // "140" is called "Channel 1" too, but the guide id comes first.
        QVERIFY2(
            run.out.endsWith("  Channel1.us (Channel 1)\n  Channel4.us@HD (Channel 4)\n  140 (Channel 1)\n"
                             "  Channel2.us (Channel 2)\n"),
            run.out.constData());
        // The English programmes of Channel1.us@HD, not the French ones of
        // Channel1.us.
        QCOMPARE(storedTitles().value("Channel 1"),
            (QList<QByteArray> { "Program1 (example.com)", "Program1 (example.com)" }));
    }

    // A new guide replaces a channel's schedule instead of adding to it, and only for channels the
    // guide has programmes for.
    void keepsTheWindowAndReplacesWhatAChannelHad()
    {
        const QString first = writeGuide(guideWith("Old news"));
        QCOMPARE(importGuide({ first }).exitCode, 0);
        QCOMPARE(storedTitles().value("Channel 1"), QList<QByteArray> { "Old news" });
        // The next guide replaces it; one starting 9 days on is outside the
        // eight days kept.
        const QString second = writeGuide(guideWith("New news"));
        // Starts on 29 October at 12:00, exactly nine days after m_at, while the eight days kept
        // end on 28 October at 12:00.
        const QString far
            = writeGuide(guideWith("Far ahead", "20221029120000 +0000", "20221029130000 +0000"));
        // Both guides are for Channel 1. The one with nothing to keep must not empty the schedule
        // that the other one fills in the same run, and its programme is still counted in the
        // report.
        const Run run = importGuide({ second, far });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("Left out programmes: 1 outside the time kept."), run.out.constData());
        QCOMPARE(storedTitles().value("Channel 1"), QList<QByteArray> { "New news" });
        // A guide for other channels leaves this one's as it is.
        const QString other
            = writeGuide("<tv><channel id=\"x\"><display-name>Channel 3</display-name></channel>"
                         "<programme start=\"20221020100000 +0000\" stop=\"20221020110000 +0000\""
                         " channel=\"x\"><title>Three</title></programme></tv>");
        QCOMPARE(importGuide({ other }).exitCode, 0);
        QCOMPARE(storedTitles().value("Channel 1"), QList<QByteArray> { "New news" });
        QCOMPARE(storedTitles().value("Channel 3"), QList<QByteArray> { "Three" });
    }

    // An empty leftOut means that the programme has to be kept and that the report does not
    // mention any left out.
    void leavesOutProgrammesItCannotKeep_data()
    {
        QTest::addColumn<QByteArray>("guide");
        QTest::addColumn<QByteArray>("leftOut");
        QTest::newRow("stop before start") << guideWith("Backwards", "20221020080000 +0000",
            "20221020070000 +0000") << QByteArray("1 that end before they start");
        // An offset such as +0000 can be read, but the name of a zone cannot, so the programme is
        // dropped rather than stored at a guessed time.
        QTest::newRow("zone by name") << guideWith("Zoned", "20221020080000 CET", "20221020090000 CET")
                                      << QByteArray("1 with a time that is no time");
        QTest::newRow("no zone is UTC")
            << guideWith("Plain", "20221020080000", "20221020090000") << QByteArray();
        // The title is 10,485,760 bytes long. Only the programme is dropped for it; the import
        // still ends with exit code 0.
        QTest::newRow("10 MB title") << guideWith(QByteArray(10 * 1024 * 1024, 'T'))
                                     << QByteArray("1 with a text longer than the archive keeps");
        // A runs from 08:00 to 09:00 and the French one also starts at 08:00, so the second of the
        // two is left out. B starts at 08:30, within A, but is kept, and A is cut to end at 08:30
        // instead. C starts at 09:30, just when B ends, and needs no change.
        QByteArray overlaps = "<tv><channel id=\"140\"><display-name>Channel 1</display-name></channel>";
        // Each string holds start, stop and title, split at the bars; the date and the zone are
        // added around them.
        for (const char* p :
            { "080000|090000|A", "080000|083000|A in French", "083000|093000|B", "093000|100000|C" })
            overlaps += "<programme start=\"20221020" + QByteArray(p).split('|')[0]
                + " +0000\" stop=\"20221020" + QByteArray(p).split('|')[1]
                + " +0000\" channel=\"140\"><title>" + QByteArray(p).split('|')[2] + "</title></programme>";
        QTest::newRow("overlaps") << overlaps + "</tv>"
                                  << QByteArray("1 starting with or within another one");
    }

    void leavesOutProgrammesItCannotKeep()
    {
        QFETCH(QByteArray, guide);
        QFETCH(QByteArray, leftOut);
        // Programmes that cannot be kept are no failure of the import, so the exit code is 0 in
        // all rows.
        const Run run = importGuide({ writeGuide(guide) });
        QCOMPARE(run.exitCode, 0);
        if (leftOut.isEmpty())
            QVERIFY2(!run.out.contains("Left out"), run.out.constData());
        else
            QVERIFY2(run.out.contains("Left out programmes: " + leftOut + '.'), run.out.constData());
        // currentDataTag() returns a plain char pointer. Comparing it with a QByteArray compares
        // the text and not the addresses.
        if (QTest::currentDataTag() == QByteArray("overlaps")) {
            QCOMPARE(storedTitles().value("Channel 1"), (QList<QByteArray> { "A", "B", "C" }));
            QVERIFY(run.out.contains("1 programmes that ran into the next one now end where it starts."));
        }
    }

    // The messages are only the part that tells the reasons apart; the test itself checks the
    // program's name, the path and the closing words around them.
    void refusesHostileGuidesAndKeepsWhatItHad_data()
    {
        QTest::addColumn<QByteArray>("guide");
        QTest::addColumn<QString>("message");
        // Here b would expand to ten times the ten letters of a, 100 characters in all. That is
        // harmless in size, so it is the declaration that has to be refused and not the length of
        // the result.
        QTest::newRow("billion laughs") << QByteArray(
            "<!DOCTYPE tv [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
            "<tv><programme start=\"20221020080000\" channel=\"140\"><title>&b;</title></programme></tv>")
                                        << QStringLiteral("declares entities of its own");
        // The entity is declared but not used anywhere in the guide, and the declaration alone is
        // enough for a refusal.
        QTest::newRow("external entity")
            << QByteArray("<!DOCTYPE tv [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><tv></tv>")
            << QStringLiteral("declares entities of its own");
        // Without the last five characters the programme is still complete. It must not be stored
        // all the same, as a guide that was cut off may lack more than its end tag.
        QTest::newRow("tv never closes") << guideWith("Cut").chopped(5) << QStringLiteral("before its </tv>");
        QTest::newRow("not a guide") << QByteArray("<html></html>") << QStringLiteral("not an XMLTV guide");
        // 128 MB of blanks in about 128 KB, as gzip members one after another.
        QTest::newRow("gzip bomb") << gzipped("<tv>") + gzipped(QByteArray(1024 * 1024, ' '), 128)
                + gzipped("</tv>") << QStringLiteral("gzip bomb");
    }

    void refusesHostileGuidesAndKeepsWhatItHad()
    {
        QFETCH(QByteArray, guide);
        QFETCH(QString, message);
        // Something has to be in the archive first, so that the last check can tell a refused
        // guide from one that wiped the channel's schedule.
        QCOMPARE(importGuide({ writeGuide(guideWith("Kept")) }).exitCode, 0);
        const QString path = writeGuide(guide);
        const Run run = importGuide({ path });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("telvoran-archive: " + path.toUtf8() + ": "), run.err.constData());
        QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
        // The message starts with the program's name and the path of the guide, gives the reason,
        // and ends with what became of the import.
        QVERIFY(run.err.endsWith("; the guide was not imported\n"));
        QCOMPARE(storedTitles().value("Channel 1"), QList<QByteArray> { "Kept" });
    }

    // The test server lives on this thread, so it can answer only because the command line runs an
    // event loop while it waits for the download.
    void readsGuidesFromAnAddress()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.enqueueFor("/guide.xml", TestHttpServer::gzipAnswer(gzipped(guideWith("Over the wire"))));
        const QString address = QStringLiteral("http://127.0.0.1:%1/guide.xml").arg(server.port());
        const Run run = importGuide({ address });
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(storedTitles().value("Channel 1"), QList<QByteArray> { "Over the wire" });

        // A server that stops sending halfway is given up, and changes nothing.
        const QByteArray guide = guideWith("Stalled");
        // Sends the first half of the body and then nothing more, with the connection left open.
        // Only the stall timeout can end such a download.
        server.enqueueFor("/stall.xml", TestHttpServer::stallInBody(guide, guide.size() / 2));
        // Half a second instead of the default keeps the test short, and the error message repeats
        // the value.
        const Run stalled
            = importGuide({ QStringLiteral("http://127.0.0.1:%1/stall.xml").arg(server.port()) },
                { QStringLiteral("--stall-timeout"), QStringLiteral("0.5") });
        QCOMPARE(stalled.exitCode, 1);
        QVERIFY2(stalled.err.contains("sent nothing for 0.5 seconds"), stalled.err.constData());
        QCOMPARE(storedTitles().value("Channel 1"), QList<QByteArray> { "Over the wire" });

        // The body of an error answer must not be taken for a guide; the status alone decides.
        server.enqueueFor("/missing.xml", TestHttpServer::status(404, "Not found"));
        const Run missing
            = importGuide({ QStringLiteral("http://127.0.0.1:%1/missing.xml").arg(server.port()) });
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.err.contains("answered with HTTP status 404"), missing.err.constData());
    }

    void serverImportsGuidesOnItsOwn()
    {
        TestHttpServer grabber;
        QVERIFY(grabber.listen());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The server takes no --at from here and goes by the real clock, so the programme runs
        // from an hour ago to an hour from now.
        grabber.enqueueFor("/grabbed.xml",
            TestHttpServer::ok(guideWith("Grabbed", xmltvTime(now - 3600), xmltvTime(now + 3600))));
        ServeProcess server;
        QVERIFY(server.start(m_db,
            { QStringLiteral("--guide"),
                QStringLiteral("http://127.0.0.1:%1/grabbed.xml").arg(grabber.port()),
                QStringLiteral("--guide-every"), QStringLiteral("6h") }));
        // With six hours between imports, a request within ten seconds shows that the first import
        // does not wait for the interval.
        QTRY_VERIFY_WITH_TIMEOUT(grabber.hasRequest("/grabbed.xml"), 10000);
        // The request arrives before the guide is stored, so the archive is polled. The test reads
        // the file while the server has it in use.
        QTRY_COMPARE_WITH_TIMEOUT(storedTitles().value("Channel 1"), QList<QByteArray> { "Grabbed" }, 10000);
        // The server answers with it while it goes on serving.
        QNetworkAccessManager network;
        // The answer may lag behind the archive for a moment, so the request is repeated for up to
        // five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(httpExchange(network, server.port(), "GET", QStringLiteral("/guide.xml"))
                                     .body.contains("Grabbed"),
            5000);
        QCOMPARE(httpExchange(network, server.port(), "GET", QStringLiteral("/scripts/tv/get3.php?adult=0"))
                     .status,
            200);
    }

    // The stalls column chooses how the grabber answers. In the last row the guide itself is
    // well-formed, and only its delivery stops halfway.
    void serverKeepsServingThroughABadGuide_data()
    {
        QTest::addColumn<QByteArray>("guide");
        QTest::addColumn<bool>("stalls");
        QTest::newRow("entities") << QByteArray("<!DOCTYPE tv [<!ENTITY a \"aaaaaaaaaa\">]><tv>&a;</tv>")
                                  << false;
        QTest::newRow("tv never closes") << guideWith("Cut").chopped(5) << false;
        QTest::newRow("stalls mid-guide") << guideWith("Stalled") << true;
    }

    // What the server had stays served, whatever its grabber sends, and the
    // server answers while an import hangs.
    void serverKeepsServingThroughABadGuide()
    {
        QFETCH(QByteArray, guide);
        QFETCH(bool, stalls);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QString kept = writeGuide(guideWith("Kept", xmltvTime(now - 3600), xmltvTime(now + 3600)));
        // Calls the command line directly and not through importGuide(), which would pass the time
        // from 2022 and so drop a programme of today.
        QCOMPARE(
            runInProcess({ QStringLiteral("import-guide"), QStringLiteral("--db"), m_db, kept }).exitCode, 0);
        TestHttpServer grabber;
        QVERIFY(grabber.listen());
        grabber.enqueueFor("/grabbed.xml",
            stalls ? TestHttpServer::stallInBody(guide, guide.size() / 2) : TestHttpServer::ok(guide));
        ServeProcess server;
        QVERIFY(server.start(m_db,
            { QStringLiteral("--guide"),
                QStringLiteral("http://127.0.0.1:%1/grabbed.xml").arg(grabber.port()),
                QStringLiteral("--guide-every"), QStringLiteral("6h") }));
        QTRY_VERIFY_WITH_TIMEOUT(grabber.hasRequest("/grabbed.xml"), 10000);
        // A guide that stalls gives no message to wait for: its import is meant to be still
        // hanging during the checks below.
        if (!stalls) {
            QByteArray log;
            // The expression is evaluated anew on each try, and a read returns only what came
            // since the last one. Adding it to the log finds the message even if it arrives in
            // pieces.
            QTRY_VERIFY_WITH_TIMEOUT(
                (log += server.process().readAllStandardError()).contains("the guide was not imported"),
                10000);
        }
        QNetworkAccessManager network;
        const auto guideXml = httpExchange(network, server.port(), "GET", QStringLiteral("/guide.xml"));
        QCOMPARE(guideXml.status, 200);
        QVERIFY2(guideXml.body.contains("<title>Kept</title>"), guideXml.body.constData());
        QCOMPARE(httpExchange(network, server.port(), "GET", QStringLiteral("/scripts/tv/get3.php?adult=0"))
                     .status,
            200);
        QCOMPARE(server.process().state(), QProcess::Running);
        QCOMPARE(storedTitles().value("Channel 1"), QList<QByteArray> { "Kept" });
        // Stopped, the server ends the import that hangs too.
        server.process().terminate();
        // terminate() sends SIGTERM on Unix. Exit code 0 shows that the server handled it and
        // ended in order instead of being killed by the signal.
        QVERIFY(server.process().waitForFinished(10000));
        QCOMPARE(server.process().exitCode(), 0);
        // Polled, as the import's process may take a moment longer to end than the server. An
        // import left behind would go on waiting for the grabber and could still write to the
        // archive.
        QTRY_VERIFY_WITH_TIMEOUT(!importRunning(), 5000);
    }

    // The address is not contacted, since the options are refused before the server starts. An
    // hour is long enough by itself, so the last row fails only for the missing --guide.
    void serverRefusesAnIntervalTooShort_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("seconds") << QStringList { QStringLiteral("--guide"), QStringLiteral("http://x/"),
            QStringLiteral("--guide-every"), QStringLiteral("5s") }
                                 << QByteArray("a minute or more");
        QTest::newRow("words") << QStringList { QStringLiteral("--guide"), QStringLiteral("http://x/"),
            QStringLiteral("--guide-every"), QStringLiteral("often") }
                               << QByteArray("a minute or more");
        QTest::newRow("without a guide") << QStringList { QStringLiteral("--guide-every"),
            QStringLiteral("1h") } << QByteArray("goes with --guide");
    }

    void serverRefusesAnIntervalTooShort()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, message);
        // Runs in this process, so the test relies on the refusal: a server that accepted the
        // options would go on serving and run() would not return.
        const Run run
            = runInProcess(QStringList { QStringLiteral("serve"), QStringLiteral("--db"), m_db } + options);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(message), run.err.constData());
    }
};

// Makes a QCoreApplication without a GUI, whose event loop the network code needs. The .moc file
// included after it holds the meta-object code of the class above, which moc generates for a
// Q_OBJECT class in a .cpp file.
QTEST_GUILESS_MAIN(TestGuideImport)
#include "test_guideimport.moc"
