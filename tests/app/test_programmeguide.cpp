// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgrammeGuide.h"
#include "guide/GuideFormat.h"

#include "ProgramCore.h"
#include "TestHttpServer.h"

#include <QTest>

using namespace GuideFormat;

namespace {
constexpr qint64 Noon = 1798804800; // 2027-01-01 12:00 UTC
constexpr qint64 Hour = 3600;
// Both the path that answers are queued for and the one guideRequests() counts; it carries no
// query, since that varies with the list shown.
const QByteArray GuidePath = "/scripts/tv/guide.php";

// Rows of "All countries" are in file order: Alpha 0, Beta 1, Own one 2.
const QByteArray Channels = "123|Alpha|mms://a|0|mp||Peru|News||0|0|0|0|0|0|0\n"
                            "124|Beta|mms://b|0|mp||Peru|Music||0|0|0|0|0|0|0\n"
                            "-1|Own one|mms://o1|0|rp||Chile|News||0|0|0|0|0|0|0\n";

// Four programmes of an hour from 10:00, named after `title`, and one of
// two days after them, for the channel of each key.
QByteArray guideFor(const QList<std::pair<KeyKind, QByteArray>>& keys, const QByteArray& title)
{
    // Each key gets a schedule of its own: addSchedule() returns the handle that addKey() then
    // ties to the key, so a document made for two keys holds two schedules. The merge test counts
    // on this.
    GuideDocumentWriter writer;
    for (const auto& [kind, key] : keys) {
        ScheduleBuilder builder;
        // h = 0 gives 10:00 to 11:00 and h = 3 gives 13:00 to 14:00, so the number in a title is
        // its starting hour. At Noon the running programme is "<title> 12".
        for (int h = 0; h < 4; ++h)
            builder.add(
                Noon + (h - 2) * Hour, Noon + (h - 1) * Hour, title + ' ' + QByteArray::number(10 + h), {});
        // Runs from 14:00 to 14:00 two days later, so a clock moved on by several hours still
        // finds a programme. Its end, Noon + 50 hours, is also the end of the whole schedule.
        builder.add(Noon + 2 * Hour, Noon + 50 * Hour, title + " late", {});
        writer.addKey(writer.addSchedule(builder.finish()), kind, key);
    }
    return writer.finish(Noon);
}

// The tag goes into the ETag header as it stands, so callers pass it with its own double quotes.
// Content-Length is taken from the document because the body is binary and has no other end mark.
TestHttpServer::Reply guideAnswer(const QByteArray& document, const QByteArray& tag)
{
    return TestHttpServer::raw("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nETag: " + tag
        + "\r\nContent-Length: " + QByteArray::number(document.size()) + "\r\n\r\n" + document);
}

// A ProgramCore whose clock stands at Noon, with a local archive and the guide under test. Tests
// queue answers on the server before start(), because starting the guide may already send the
// request, and then move the clock by hand.
struct Program : ProgramCore
{
    Program()
        : ProgramCore(QDateTime::fromSecsSinceEpoch(Noon, Qt::UTC))
    {
    }
    TestHttpServer server;
    // Declared after the server and held outside the base, so it is destroyed before both; it was
    // built from the base's core, transport and clock.
    std::unique_ptr<ProgrammeGuide> guide;

    bool start(const QByteArray& config, bool reachable = true)
    {
        if (!server.listen())
            return false;
        // The server has to listen before its host and port can be read. When not reachable, the
        // program is pointed at a closed port instead, so any title it shows must come from files
        // on disk.
        const QByteArray host = reachable ? server.hostAndPort()
                                          : "127.0.0.1:" + QByteArray::number(TestHttpServer::closedPort());
        if (!ProgramCore::start(ServerAddresses(host, "http://maker", "mail@x", true), config, Channels))
            return false;
        guide = std::make_unique<ProgrammeGuide>(*core, *transport, clock);
        // Connected after ProgramCore::start() has returned, so list resets during that call do
        // not reach the guide; guide->start() begins its work, and later resets go to
        // followList().
        QObject::connect(
            &core->channelList(), &ChannelList::rowsReset, guide.get(), &ProgrammeGuide::followList);
        guide->start();
        return true;
    }
    QByteArray nowOn(qsizetype row) const
    {
        // The guide is indexed by catalogue position, not by visible row, so the row is translated
        // first. The time comes from the test clock, which lets a test change the answer by
        // advancing it.
        const ChannelGuide::Programme now
            = guide->guide().now(core->channelList().catalogueIndex(row), clock.now().toSecsSinceEpoch());
        // A channel with nothing on gives "(none)", which cannot be mistaken for a programme with
        // an empty title.
        return now.isValid() ? now.title.toByteArray() : QByteArray("(none)");
    }
    int guideRequests() const
    {
        // Compares the path without its query, so guide requests count whatever country or ids
        // they ask for, and requests for other paths do not.
        int count = 0;
        for (const TestHttpServer::Request& request : server.requests())
            count += TestHttpServer::pathOf(request.target) == GuidePath ? 1 : 0;
        return count;
    }
};
}

// Each network test runs a whole Program against the local server: the list shown decides the
// query, the answer becomes the titles nowOn() reads, and guide.dat and guide-sources.txt keep it
// for later starts. Fetches are asynchronous, so tests wait with QTRY macros and let isBusy() fall
// before they read the files or expect silence. The merge test needs no program and works on
// documents alone.
class TestProgrammeGuide : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The config picks the list at start and the request is the exact target expected for it, so
    // parameter order matters: adult comes first, then country.
    void fetchesTheGuideOfWhatTheListShows_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("every country") << QByteArray() << QByteArray("/scripts/tv/guide.php?adult=0");
        QTest::newRow("one country") << QByteArray("[Misc]\r\nLastCountry = 3\r\n")
                                     << QByteArray("/scripts/tv/guide.php?adult=0&country=Peru");
        QTest::newRow("adult content on") << QByteArray("[AdultOptions]\r\nAdultEnabled = 1\r\n")
                                          << QByteArray("/scripts/tv/guide.php?adult=1");
    }

    void fetchesTheGuideOfWhatTheListShows()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, request);
        Program program;
        program.server.enqueueFor(
            GuidePath, guideAnswer(guideFor({ { KeyKind::ChannelId, "123" } }, "Show"), "\"a\""));
        QVERIFY(program.start(config));
        QTRY_VERIFY(program.server.hasRequest(request));
        // Rows are looked up by name, because choosing a country changes which rows the list has
        // and where they stand.
        const qsizetype alpha = program.rowOf("Alpha");
        QTRY_COMPARE(program.nowOn(alpha), QByteArray("Show 12"));
        QCOMPARE(program.nowOn(program.rowOf("Beta")), QByteArray("(none)"));
        QTRY_VERIFY(!program.guide->isBusy());
        // Kept for the next start, with what it was fetched as.
        QVERIFY(program.dir.readFile(QStringLiteral("guide.dat")).startsWith("TVGUIDE1"));
        // mid(22) cuts off "/scripts/tv/guide.php?", 21 characters of path and the question mark,
        // leaving for example "adult=0&country=Peru". A source line begins with that query, then a
        // tab and the tag in its quotes.
        QVERIFY(program.dir.readFile(QStringLiteral("guide-sources.txt"))
                    .startsWith(request.mid(22) + "\t\"a\"\t"));
        // Following the list during start must not fetch the same guide twice.
        QCOMPARE(program.guideRequests(), 1);
    }

    void fetchesTheFavouritesByTheirIds()
    {
        Program program;
        // Stored as 124, -1, 123 but expected in the request as 123,124: the ids are put in
        // ascending order and -1 is left out.
        program.dir.writeFile(QStringLiteral("favorites.dat"), "124|-1|123|");
        program.server.enqueueFor(
            GuidePath, guideAnswer(guideFor({ { KeyKind::ChannelId, "124" } }, "Music"), "\"f\""));
        QVERIFY(program.start("[Misc]\r\nLastCountry = 0\r\n"));
        // The channels of this machine have no id the archive knows.
        QTRY_VERIFY(program.server.hasRequest("/scripts/tv/guide.php?adult=0&ids=123,124"));
        QTRY_COMPARE(program.nowOn(program.rowOf("Beta")), QByteArray("Music 12"));
    }

    void startsOfflineWithTheKeptGuide()
    {
        // Outlives the first program, whose files are copied here before the inner scope ends and
        // then into the second program's own folder.
        QTemporaryDir keep;
        {
            Program program;
            program.server.enqueueFor(GuidePath,
                guideAnswer(guideFor({ { KeyKind::ChannelId, "123" }, { KeyKind::Name, "Own one" } }, "Kept"),
                    "\"k\""));
            QVERIFY(program.start({}));
            QTRY_COMPARE(program.nowOn(program.rowOf("Alpha")), QByteArray("Kept 12"));
            QTRY_VERIFY(!program.guide->isBusy());
            QVERIFY(QFile::copy(program.dir.path() + QStringLiteral("/guide.dat"),
                keep.filePath(QStringLiteral("guide.dat"))));
            QVERIFY(QFile::copy(program.dir.path() + QStringLiteral("/guide-sources.txt"),
                keep.filePath(QStringLiteral("guide-sources.txt"))));
        }
        Program offline;
        // QFile::copy does not overwrite, and the guide reads its files at start, so both copies
        // have to be in place before offline.start().
        QVERIFY(QFile::copy(
            keep.filePath(QStringLiteral("guide.dat")), offline.dir.path() + QStringLiteral("/guide.dat")));
        QVERIFY(QFile::copy(keep.filePath(QStringLiteral("guide-sources.txt")),
            offline.dir.path() + QStringLiteral("/guide-sources.txt")));
        // At 13:00 the 12 o'clock programme is over and "Kept 13" runs, which shows that the kept
        // schedule is read against the current time.
        offline.clock.advanceSeconds(Hour);
        QVERIFY(offline.start({}, false));
        QTRY_COMPARE(offline.nowOn(offline.rowOf("Alpha")), QByteArray("Kept 13"));
        // A channel of this machine finds its schedule by its name.
        QCOMPARE(offline.nowOn(offline.rowOf("Own one")), QByteArray("Kept 13"));
    }

    void asksWhetherAnOldGuideChanged()
    {
        Program program;
        program.server.enqueueFor(
            GuidePath, guideAnswer(guideFor({ { KeyKind::ChannelId, "123" } }, "Show"), "\"v1\""));
        QVERIFY(program.start({}));
        QTRY_COMPARE(program.nowOn(program.rowOf("Alpha")), QByteArray("Show 12"));
        QTRY_VERIFY(!program.guide->isBusy());
        // Soon after, nothing is asked again.
        program.clock.advanceSeconds(Hour / 2);
        // Half an hour is less than RefreshSeconds, so following the list again must neither make
        // the guide busy nor put anything on the transport.
        program.guide->followList();
        QVERIFY(!program.guide->isBusy() && program.transport->isIdle());

        program.clock.advanceSeconds(ProgrammeGuide::RefreshSeconds);
        // A 304 has no body, so whatever the guide shows afterwards can only be what it already
        // had.
        program.server.enqueueFor(GuidePath,
            TestHttpServer::raw("HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\nContent-Length: 0\r\n\r\n"));
        program.guide->followList();
        QTRY_COMPARE(program.guideRequests(), 2);
        // The tag must come back exactly as the archive gave it, quotes included.
        QCOMPARE(program.server.requests().last().header("If-None-Match"), QByteArray("\"v1\""));
        QTRY_VERIFY(!program.guide->isBusy());
        // Unchanged: the kept guide stays and counts as fresh again.
        QCOMPARE(program.nowOn(program.rowOf("Alpha")), QByteArray("Show late")); // at 16:30
        // Back to 12:30, where the hourly programmes lie: the schedule still holds them after the
        // 304.
        program.clock.advanceSeconds(-ProgrammeGuide::RefreshSeconds);
        QCOMPARE(program.nowOn(program.rowOf("Alpha")), QByteArray("Show 12"));
    }

    void aDamagedKeptGuideIsFetchedAgain()
    {
        Program program;
        program.dir.writeFile(QStringLiteral("guide.dat"), "TVGUIDE1 and then nothing sound");
        // This line matches the query the program will make and carries a tag, so the tag is at
        // hand; it must go unused because guide.dat itself cannot be read.
        program.dir.writeFile(
            QStringLiteral("guide-sources.txt"), "adult=0\t\"x\"\t1798804000\t1798900000\n");
        program.server.enqueueFor(
            GuidePath, guideAnswer(guideFor({ { KeyKind::ChannelId, "123" } }, "Fresh"), "\"n\""));
        QVERIFY(program.start({}));
        QTRY_COMPARE(program.nowOn(program.rowOf("Alpha")), QByteArray("Fresh 12"));
        // A damaged file is no guide: nothing is asked "if changed".
        QVERIFY(program.server.requests().last().header("If-None-Match").isEmpty());
    }

    void aFailedFetchKeepsTheGuideAndTriesLater()
    {
        Program program;
        program.server.enqueueFor(GuidePath, TestHttpServer::status(503, "Busy"));
        QVERIFY(program.start({}));
        QTRY_COMPARE(program.guideRequests(), 1);
        QTRY_VERIFY(!program.guide->isBusy());
        // Following the list right after a failure must not ask again, or each change of the list
        // would press on an archive that is already busy.
        program.guide->followList();
        QVERIFY(!program.guide->isBusy() && program.transport->isIdle()); // not at once
        program.clock.advanceSeconds(ProgrammeGuide::RetrySeconds);
        program.server.enqueueFor(
            GuidePath, guideAnswer(guideFor({ { KeyKind::ChannelId, "123" } }, "Late"), "\"l\""));
        program.guide->followList();
        QTRY_COMPARE(program.nowOn(program.rowOf("Alpha")), QByteArray("Late 12"));
    }

    void readsTheGuideAnImportedPlaylistNames()
    {
        Program program;
        program.server.enqueueFor(
            GuidePath, guideAnswer(guideFor({ { KeyKind::ChannelId, "123" } }, "Show"), "\"a\""));
        QVERIFY(program.start({}));
        QTRY_COMPARE(program.nowOn(program.rowOf("Alpha")), QByteArray("Show 12"));
        QTRY_VERIFY(!program.guide->isBusy());
        // The programme runs from 11:00 to 13:00 and so covers Noon. The file's channel id means
        // nothing to the list; the display name is what ties it to "Own one".
        const QByteArray xmltv = "<tv><channel id=\"own.cl\"><display-name>Own one</display-name></channel>"
                                 "<programme start=\"20270101110000 +0000\" stop=\"20270101130000 +0000\""
                                 " channel=\"own.cl\"><title>Own show</title></programme></tv>";
        program.server.enqueueFor("/epg.xml.gz", TestHttpServer::ok(gzipped(xmltv)));
        program.guide->readXmltvGuide("http://" + program.server.hostAndPort() + "/epg.xml.gz");
        QTRY_COMPARE(program.nowOn(program.rowOf("Own one")), QByteArray("Own show"));
        // The archive's schedules stay beside it, and both are kept.
        QCOMPARE(program.nowOn(program.rowOf("Alpha")), QByteArray("Show 12"));
        QTRY_VERIFY(!program.guide->isBusy());
        // Loads the file afresh rather than asking the running guide, which proves that both
        // schedules were written: the archive's under its channel id and the playlist's under the
        // name.
        GuideDocument kept;
        QVERIFY(kept.load(program.dir.readFile(QStringLiteral("guide.dat"))));
        QCOMPARE(kept.scheduleCount(), 2);
        QVERIFY(kept.scheduleFor(KeyKind::Name, "Own one") >= 0);
    }

    void mergesAnAnswerIntoTheKeptGuide()
    {
        GuideDocument kept;
        QVERIFY(kept.load(guideFor({ { KeyKind::ChannelId, "1" }, { KeyKind::ChannelId, "2" } }, "Old")));
        GuideDocument answer;
        QVERIFY(answer.load(guideFor({ { KeyKind::ChannelId, "2" }, { KeyKind::ChannelId, "3" } }, "New")));
        GuideDocument merged;
        // Key 2 is in both documents, so the merge must hold three schedules, not four, and the
        // answer's version of 2 must win.
        QVERIFY(merged.load(ProgrammeGuide::merged(&kept, answer, Noon)));
        QCOMPARE(merged.scheduleCount(), 3);
        // Title 0 is the programme of 10:00, so the word before the 10 tells which document the
        // schedule came from.
        const auto titleOf = [&merged](const QByteArray& id) {
            return merged.schedule(merged.scheduleFor(KeyKind::ChannelId, id)).title(0).toByteArray();
        };
        QCOMPARE(titleOf("1"), QByteArray("Old 10"));
        QCOMPARE(titleOf("2"), QByteArray("New 10"));
        QCOMPARE(titleOf("3"), QByteArray("New 10"));
        // A kept schedule that is long over goes.
        GuideDocument later;
        // The schedules end at Noon + 50 hours, which is KeptPastSeconds and one hour before this
        // time. Kept key 1 is dropped for it, while 2 and 3 stay although they end at the same
        // moment, because they come from the answer.
        QVERIFY(later.load(
            ProgrammeGuide::merged(&kept, answer, Noon + ProgrammeGuide::KeptPastSeconds + 51 * Hour)));
        QCOMPARE(later.scheduleCount(), 2);
    }
};

// No GUI is needed, but the network tests need the event loop of the core application this macro
// creates.
QTEST_GUILESS_MAIN(TestProgrammeGuide)
#include "test_programmeguide.moc"
