// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ChannelDetailsStore.h"
#include "catalogue/ChannelFile.h"

#include "ProgramCore.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QRandomGenerator>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

// The data tables carry whole server replies in their columns. QTest stores column values as
// QVariant, so the type has to be declared here, at global scope and ahead of the first addColumn
// or QFETCH that names it.
Q_DECLARE_METATYPE(TestHttpServer::Reply)

namespace {
// The clock of each Program starts here, so the expected times in the tests are plain sums on this
// number. It leaves room for the qint32 of LastDownload: even 40 days later, 1700000000 + 3456000
// = 1703456000 is below 2147483647.
constexpr qint64 StartTime = 1700000000;

// Rows of the "All countries" view are in file order, so row i shows record i.
QByteArray fixtureChannels()
{
    // The tests depend on the details of these five records. Id 123 stands at index 0 and again at
    // index 4, id 124 at index 1, and the user's own channels at 2 and 3 share the id -1. So
    // neither 123 nor -1 names a single record. Alpha brings the rating 2, Beta the rating -4 and
    // a WorksFine flag. Peru has two channels and Chile three. Changing a line here shifts row
    // numbers, counts and request bodies expected further down.
    return "123|Alpha|mms://a|300|mp|http://a|Peru|News|ca|2|7|0|0|0|0|0\n"
           "124|Beta|mms://b|100|wa||Peru|Music|cb|-4|0|3|0|0|0|0\n"
           "-1|Own one|mms://o1|0|rp||Chile|News||0|0|0|0|0|0|0\n"
           "-1|Own two|mms://o2|0|rp||Chile|News||0|0|0|0|0|0|0\n"
           "123|Alpha again|mms://a2|0|mp||Chile|News||0|0|0|0|0|0|0\n";
}

// Its id 7 and its stream occur nowhere in the fixture, so a catalogue of one channel named Seven
// can only have come from a download.
const QByteArray NewList = "7|Seven|mms://7|0|mp||Peru|News||0|0|0|0|0|0|0\n";

SubmissionForm formOf(const Channel& channel)
{
    // Gives the form as it would stand before the user edits anything. The trip is not lossless
    // for each channel: the media type goes through an index, and Beta's "wa" comes back out of a
    // submitted form as "mp". An unchanged form of Alpha therefore equals its record, one of Beta
    // does not.
    SubmissionForm form;
    form.name = channel.name;
    form.description = channel.comment;
    form.homepage = channel.homepage;
    form.streamUrl = channel.streamUrl;
    form.country = channel.country;
    form.category = channel.category;
    form.mediaTypeIndex = Submission::mediaTypeIndex(channel.mediaType);
    form.bitrate = QByteArray::number(channel.bitrate);
    return form;
}

// The program's core against a test server: data folder, settings, catalogue.
struct Program : ProgramCore
{
    // The core gets a fixed time instead of the system's, and the tests move it with
    // clock.advanceSeconds. The 12 hour limit can thus be tried to the second without waiting.
    Program()
        : ProgramCore(QDateTime::fromSecsSinceEpoch(StartTime, Qt::UTC))
    {
    }
    TestHttpServer server;

    // The server has to listen before the core starts, because its address goes into
    // ServerAddresses. With an empty host the core talks to this server. A host given by the
    // caller takes its place, and then the server still listens but gets no request. Replies that
    // the start itself will ask for must be queued before this call.
    bool start(const QByteArray& config, const QByteArray& channels, QByteArray host = {})
    {
        if (!server.listen())
            return false;
        if (host.isEmpty())
            host = server.hostAndPort();
        return ProgramCore::start(ServerAddresses(host, "http://maker", "mail@x", true), config, channels);
    }
    ChannelCatalogue& catalogue() { return core->catalogue(); }
    ChannelList& list() { return core->channelList(); }
    // Goes from the row on screen to the record behind it, since the two numbers differ as soon as
    // the list shows one country or the favourites. The result is a view and owns no text, so
    // compare it at once and don't keep it over a reload.
    QByteArrayView nameOfRow(qsizetype row)
    {
        return catalogue().text(list().catalogueIndex(row), ChannelCatalogue::Name);
    }
    // These are the bytes as stored, still scrambled, so expected contents have to go through
    // scrambled() before they are compared.
    QByteArray onDisk() const { return dir.readFile(QStringLiteral("channels.dat")); }
    // "Update channel list" answered with `reply`, to its end.
    bool updateWith(const TestHttpServer::Reply& reply)
    {
        // The reply is queued first so that it is there when the request arrives. The result tells
        // that the requests came to an end, not that they succeeded: it is true after a 404 as
        // well, and the callers look at the messages and the file for the outcome.
        server.enqueue(reply);
        client->updateChannelList();
        return waitForRequests();
    }
};

// What a user votes on.
enum class Vote { Rating, Judgement };

// Nothing listens on this port, so a connection fails on this machine without an outside network
// or a name lookup.
QByteArray unreachableHost()
{
    return "127.0.0.1:" + QByteArray::number(TestHttpServer::closedPort());
}
}

// Each test builds its own Program, so the folder, settings, catalogue, clock, messages and
// request count start afresh and the tests don't depend on their order. Most follow one pattern:
// start, queue a reply, call the client, wait for the requests to end, then compare what the
// server got with what the user was told and what memory and disk hold. A slot whose name ends in
// _data supplies the rows for the slot named before that ending, which QTest runs once per row.
class TestArchiveClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
    }

    // ---- the channel list download

    void downloadReplacesScramblesAndReloads()
    {
        Program p;
        // Cable=0 switches one category off, and it is this line that puts the filter into the
        // query below. The name arrives there between two dots, as ".Cable.".
        QVERIFY(p.start("[GetCategories]\r\nCable=0\r\n", fixtureChannels()));
        p.server.enqueue(TestHttpServer::ok(NewList));
        p.client->updateChannelList();
        QVERIFY(p.waitForRequests());

        QCOMPARE(p.server.requests().size(), 1);
        // Qt's URL class writes percent-encoded unreserved characters ("%2E")
        // as the characters themselves; a server decodes both to ".Cable.".
        QCOMPARE(
            p.server.lastRequest().target, QByteArrayLiteral("/scripts/tv/get3.php?adult=0&filter=.Cable."));
        // The server sends the list in plain text and the file holds it scrambled, while the
        // catalogue below is read back from it. Comparing file, catalogue and rows shows that all
        // three moved on to the new list together.
        QCOMPARE(p.onDisk(), scrambled(NewList));
        QCOMPARE(p.catalogue().size(), 1);
        QCOMPARE(p.list().rowCount(), 1);
        QCOMPARE(p.nameOfRow(0), "Seven");
        QCOMPARE(p.prompt.messages.size(), 1);
        QCOMPARE(p.prompt.messages[0].icon, MessageIcon::Information);
        QCOMPARE(p.prompt.messages[0].title, QByteArrayLiteral("Done!"));
        QCOMPARE(p.prompt.messages[0].text, QByteArrayLiteral("Newest channel list downloaded!"));
        QCOMPARE(p.core->settings().LastDownload, qint32(StartTime));
    }

    void twelveHourRule_data()
    {
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<bool>("allowed");
        // The interval has to be exceeded, not just reached. 12 hours are 43200 seconds: a gap of
        // exactly 43200 is still refused, and 43201 is the first one allowed.
        QTest::newRow("43,199 seconds") << qint64(43199) << false;
        QTest::newRow("43,200 seconds") << qint64(43200) << false;
        QTest::newRow("43,201 seconds") << qint64(43201) << true;
    }
    void twelveHourRule()
    {
        QFETCH(qint64, gap);
        QFETCH(bool, allowed);
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        // This first download succeeds and sets LastDownload to StartTime, which is the point the
        // gap is measured from.
        p.server.enqueue(TestHttpServer::ok(NewList));
        p.client->updateChannelList();
        QVERIFY(p.waitForRequests());
        QCOMPARE(p.server.requests().size(), 1);

        p.clock.advanceSeconds(gap);
        p.prompt.messages.clear();
        // The reply is queued for the refused rows too. Should a request go out there by mistake,
        // it would be answered and show up as a second request and as five channels in place of
        // one.
        p.server.enqueue(TestHttpServer::ok(fixtureChannels()));
        p.client->updateChannelList();
        QVERIFY(p.waitForRequests());
        QCOMPARE(p.server.requests().size(), allowed ? 2 : 1);
        QCOMPARE(p.core->settings().LastDownload, qint32(allowed ? StartTime + gap : StartTime));
        if (!allowed) {
            QCOMPARE(p.prompt.messages.size(), 1);
            QCOMPARE(p.prompt.messages[0].title, QByteArrayLiteral("Info!"));
            QCOMPARE(p.prompt.messages[0].text,
                QByteArrayLiteral("You can only download the channel list once per day!"));
            QCOMPARE(p.catalogue().size(), 1); // nothing reloaded
        }
    }

    void storedLastDownload_data()
    {
        QTest::addColumn<qint64>("storedOffset"); // the time in config.ini, relative to now
        QTest::addColumn<bool>("allowed");
        // Offsets are added to StartTime, so -43199 is stored as 1699956801. A time ahead of the
        // clock makes the elapsed time negative, which is not more than 43200, and so the download
        // is refused however far ahead it lies.
        QTest::newRow("earlier run 43,199 s ago") << qint64(-43199) << false;
        QTest::newRow("earlier run 43,201 s ago") << qint64(-43201) << true;
        QTest::newRow("time in the future: clock set back") << qint64(1000) << false;
        QTest::newRow("far future") << qint64(40 * 86400) << false;
    }
    void storedLastDownload()
    {
        QFETCH(qint64, storedOffset);
        QFETCH(bool, allowed);
        Program p;
        QVERIFY(p.start("[Misc]\r\nLastDownload=" + QByteArray::number(StartTime + storedOffset) + "\r\n",
            fixtureChannels()));
        QCOMPARE(p.core->settings().LastDownload, 0); // read only when the command needs it
        p.server.enqueue(TestHttpServer::ok(NewList));
        p.client->updateChannelList();
        QVERIFY(p.waitForRequests());
        QCOMPARE(p.server.requests().size(), allowed ? 1 : 0);
        // After a refusal the setting holds the value from config.ini, so the time has been read
        // by then even though no request was sent. After a download it holds the clock's time
        // instead.
        QCOMPARE(p.core->settings().LastDownload, qint32(allowed ? StartTime : StartTime + storedOffset));
    }

    // A list that did not arrive whole leaves the old file and the 12 hours
    // as they were: the next try goes out at once, also after a restart.
    void failedDownloadKeepsTheFileAndAllowsAnotherTry_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::addColumn<QByteArray>("config");
        QTest::newRow("404") << TestHttpServer::status(404, "<html>Not found</html>") << QByteArray();
        QTest::newRow("break-off") << TestHttpServer::breakOff(NewList + NewList, 10) << QByteArray();
        QTest::newRow("stall") << TestHttpServer::stallInBody(NewList, 10) << QByteArray();
        // The three rows above start without a stored time. Here one exists, and at 86400 seconds
        // it is old enough for the request to go out. The row tells a failure that keeps the
        // stored time from one that resets it or puts the present time in its place.
        QTest::newRow("after a download a day ago") << TestHttpServer::status(
            503, "busy") << "[Misc]\r\nLastDownload=" + QByteArray::number(StartTime - 86400) + "\r\n";
    }
    void failedDownloadKeepsTheFileAndAllowsAnotherTry()
    {
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(QByteArray, config);
        Program p;
        QVERIFY(p.start(config, fixtureChannels()));
        // Both values are taken before the attempt, as the later checks compare against the state
        // of the disk and not against constants.
        const qint32 stored = readStoredLastDownload(p.dir.filePath(QStringLiteral("config.ini")));
        const QByteArray before = p.onDisk();
        QVERIFY(p.updateWith(reply));

        QCOMPARE(p.onDisk(), before);
        QCOMPARE(p.prompt.messages.size(), 1);
        QCOMPARE(p.prompt.messages[0].text, QByteArrayLiteral("Contact with server failed..."));
        QCOMPARE(p.catalogue().size(), 5); // reloaded from the old file
        QCOMPARE(p.list().rowCount(), 5);

        // What the exit writes keeps the time of the last list that came.
        QVERIFY(saveSettings(
            p.core->settings(), WindowSnapshot {}, p.dir.filePath(QStringLiteral("config.ini"))));
        QCOMPARE(readStoredLastDownload(p.dir.filePath(QStringLiteral("config.ini"))), stored);

        // 60 seconds are far less than the 43200 of the rule, so the second request can go out
        // only because the failure did not count as a download. The success then counts from its
        // own time, 1700000060.
        p.clock.advanceSeconds(60);
        p.prompt.messages.clear();
        QVERIFY(p.updateWith(TestHttpServer::ok(NewList)));
        QCOMPARE(p.server.requests().size(), 2);
        QCOMPARE(p.prompt.lastText(), QByteArrayLiteral("Newest channel list downloaded!"));
        QCOMPARE(p.core->settings().LastDownload, qint32(StartTime + 60));
    }

    // The list is downloaded beside the channel file and replaces it only
    // once scrambled; when it cannot replace it, nothing claims success.
    void downloadThatCannotReplaceTheChannelFile()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        p.server.enqueue(TestHttpServer::ok(NewList));
        // This helper reports the outcome as an optional bool: true for a list that was put in
        // place, false for one that was not. The test calls it twice without moving the clock, and
        // the second call still gets as far as the file error, so the 12 hours do not hold it
        // back.
        QCOMPARE(p.downloadChannelList(), std::optional<bool>(true));
        QCOMPARE(p.onDisk(), scrambled(NewList));
        QVERIFY(!p.dir.exists(QStringLiteral("channels.dat.download")));

        // A folder in the channel file's place cannot be replaced by a file.
        QVERIFY(QFile::remove(p.dir.filePath(QStringLiteral("channels.dat"))));
        // The inner folder keeps channels.dat from being empty, so it cannot simply give way to
        // the new file. The last check of the test sees that it is still there, and the one before
        // that the download's own file is cleared away after a failure as well.
        QVERIFY(QDir(p.dir.path()).mkpath(QStringLiteral("channels.dat/kept")));
        p.server.enqueue(TestHttpServer::ok(NewList));
        QCOMPARE(p.downloadChannelList(), std::optional<bool>(false));
        QCOMPARE(p.prompt.messages.last().icon, MessageIcon::Warning);
        QCOMPARE(p.prompt.lastText(), QByteArrayLiteral("Couldn't create file..."));
        QVERIFY(!p.dir.exists(QStringLiteral("channels.dat.download")));
        QVERIFY(QFileInfo(p.dir.filePath(QStringLiteral("channels.dat/kept"))).isDir());
    }

    // Only a whole channel list replaces the catalogue: whatever else comes
    // back with status 200 leaves channels.dat as it was, and the user is
    // told that the download failed.
    void onlyAWholeListReplacesTheCatalogue_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::addColumn<bool>("accepted");
        QByteArray noise(4096, Qt::Uninitialized);
        // The seed is fixed, so each run gets the same bytes and a failure can be repeated. The
        // buffer starts uninitialized, which is fine because the loop fills each byte before the
        // noise is used.
        QRandomGenerator generator(1234);
        for (char& byte : noise)
            byte = char(generator.bounded(256));
        noise.append('\n'); // ends like a list, so only its lines give it away
        const QByteArray twoLines = NewList + "8|Eight|mms://8|0|mp||Chile|News||0|0|0|0|0|0|0\n";
        QTest::newRow("empty body") << TestHttpServer::ok({}) << false;
        // The packed data breaks off after 40 bytes and goes on with text that is not part of it,
        // so unpacking has to fail although the transfer itself ends normally.
        QTest::newRow("corrupt gzip")
            << TestHttpServer::gzipAnswer(gzipped(twoLines).left(40) + "garbage") << false;
        // Chunk sizes are written in hexadecimal: 1a is 26, which matches the 26 bytes that
        // follow. The next size, "xyz", is no number, so the body cannot be read further. By then
        // a first part of the list has already arrived, and it must not be used.
        QTest::newRow("bad chunk") << TestHttpServer::raw(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
            "1a\r\n"
            + NewList.left(26) + "\r\nxyz\r\n" + NewList.mid(26) + "\r\n0\r\n\r\n")
                                   << false;
        QTest::newRow("random bytes") << TestHttpServer::ok(noise) << false;
        // Repeated line ends pack into very little data and unpack into a great deal, so a small
        // answer stands for a huge one. It also holds no channel.
        QTest::newRow("gzip bomb") << TestHttpServer::gzipAnswer(gzipped(QByteArray(1024 * 1024, '\n'), 200))
                                   << false;
        QTest::newRow("cut short without a length")
            << TestHttpServer::unannounced(TestHttpServer::breakOff(twoLines, NewList.size() + 20)) << false;
        // This line has 8 fields where the lines of a good list have 16. It ends with a line end
        // and arrives complete, so its field count is what gives it away.
        QTest::newRow("list of a line without all fields")
            << TestHttpServer::ok("7|Seven|mms://7|0|mp||Peru|News\n") << false;
        // Cut at the line end between the two channels, so that what came
        // looks like a shorter list.
        QList<qsizetype> flushPoints;
        // The call also fills flushPoints with the positions where the packed data was flushed.
        // Data cut at such a point unpacks cleanly up to there, which is what makes this case hard
        // to notice. The header below announces the full size while fewer bytes are sent, and the
        // end of the gzip stream is missing.
        const QByteArray flushed = gzippedAsServed(twoLines, &flushPoints);
        QTest::newRow("gzip flushed at line ends, cut at one") << TestHttpServer::raw(
            "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: "
            + QByteArray::number(flushed.size()) + "\r\nConnection: close\r\n\r\n"
            + flushed.first(flushPoints[0])) << false;
        // The body is a perfectly formed list of one channel. In an HTTP/1.0 answer without a
        // length, though, the end of the body is just the end of the connection, so a complete
        // list looks the same as one cut at a line end. It is refused because nothing proves that
        // it is whole.
        QTest::newRow("no length, cut at a line end")
            << TestHttpServer::raw("HTTP/1.0 200 OK\r\n\r\n" + NewList) << false;
        QTest::newRow("good list") << TestHttpServer::ok(twoLines) << true;
        QTest::newRow("good packed list") << TestHttpServer::gzipAnswer(gzipped(twoLines)) << true;
    }
    void onlyAWholeListReplacesTheCatalogue()
    {
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(bool, accepted);
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        const QByteArray before = p.onDisk();
        QVERIFY(p.updateWith(reply));

        QCOMPARE(p.prompt.messages.size(), 1);
        // Both accepted rows must leave the same file, so a packed list is stored unpacked and
        // then scrambled. In the refused rows the five old channels show that the catalogue still
        // has the contents of the old file.
        if (accepted) {
            QCOMPARE(p.prompt.messages[0].text, QByteArrayLiteral("Newest channel list downloaded!"));
            QCOMPARE(p.catalogue().size(), 2);
            QCOMPARE(p.onDisk(), scrambled(NewList + "8|Eight|mms://8|0|mp||Chile|News||0|0|0|0|0|0|0\n"));
        } else {
            QCOMPARE(p.prompt.messages[0].icon, MessageIcon::Warning);
            QCOMPARE(p.prompt.messages[0].text, QByteArrayLiteral("Contact with server failed..."));
            QCOMPARE(p.onDisk(), before);
            QCOMPARE(p.catalogue().size(), 5);
        }
        // The pattern also matches channels.dat.download, so one comparison shows that the file is
        // there and that nothing of the download stayed beside it, whether it was accepted or
        // refused.
        QCOMPARE(QDir(p.dir.path()).entryList({ QStringLiteral("channels.dat*") }, QDir::Files),
            QStringList { QStringLiteral("channels.dat") });
    }

    void unreachableServerKeepsTheFile()
    {
        Program p;
        // The third argument replaces the test server's address, so here the failure is the
        // connection itself and not a bad answer.
        QVERIFY(p.start({}, fixtureChannels(), unreachableHost()));
        const QByteArray before = p.onDisk();
        p.client->updateChannelList();
        QVERIFY(p.waitForRequests());
        QCOMPARE(p.onDisk(), before);
        QCOMPARE(p.prompt.lastText(), QByteArrayLiteral("Contact with server failed..."));
        QCOMPARE(p.catalogue().size(), 5);
    }

    void adultChangeDownloadsWhateverTheTime()
    {
        Program p;
        // The last download is set 10 seconds back, which would make updateChannelList refuse. The
        // two reloads below go out all the same, one straight after the other and with the clock
        // standing still.
        QVERIFY(p.start(
            "[Misc]\r\nLastDownload=" + QByteArray::number(StartTime - 10) + "\r\n", fixtureChannels()));
        p.core->settings().AdultEnabled = 1;
        p.server.enqueue(TestHttpServer::ok(NewList));
        p.client->reloadAfterAdultChange();
        QVERIFY(p.waitForRequests());
        p.core->settings().AdultEnabled = 0;
        p.server.enqueue(TestHttpServer::ok(fixtureChannels()));
        p.client->reloadAfterAdultChange();
        QVERIFY(p.waitForRequests());

        QCOMPARE(p.server.requests().size(), 2);
        QCOMPARE(p.server.requests()[0].target, QByteArrayLiteral("/scripts/tv/get3.php?adult=1"));
        QCOMPARE(p.server.requests()[1].target, QByteArrayLiteral("/scripts/tv/get3.php?adult=0"));
        // A reload after an adult change neither reads the stored time nor sets a new one. The
        // setting is still 0, its value from before config.ini is consulted, so these downloads
        // don't use up the user's 12 hours.
        QCOMPARE(p.core->settings().LastDownload, 0);
        QCOMPARE(p.catalogue().size(), 5);
        QCOMPARE(p.onDisk(), scrambled(fixtureChannels()));
    }

    void emptyCatalogueQuestionDownloadsUntilAListArrives()
    {
        Program p;
        // Answers and replies have to be set before start, because with an empty channel list it
        // is the start that asks and downloads. One yes is needed for each question: the first
        // leads to the 404 and its warning, the second to the list. Together with the success
        // message that makes the four messages checked below.
        p.prompt.answers = { true, true };
        p.server.enqueue(TestHttpServer::status(404, "gone"));
        p.server.enqueue(TestHttpServer::ok(NewList));
        QVERIFY(p.start({}, {}));

        QCOMPARE(p.server.requests().size(), 2);
        QCOMPARE(p.catalogue().size(), 1);
        QCOMPARE(p.list().rowCount(), 1);
        QCOMPARE(p.prompt.messages.size(), 4);
        const QByteArray question = "No channels found, do you want to download an updated channel list?";
        QCOMPARE(p.prompt.messages[0].text, question);
        QCOMPARE(p.prompt.messages[1].text, QByteArrayLiteral("Contact with server failed..."));
        QCOMPARE(p.prompt.messages[2].text, question);
        QCOMPARE(p.prompt.messages[3].text, QByteArrayLiteral("Newest channel list downloaded!"));
        // As with the adult change, this download leaves LastDownload at 0, so it does not count
        // against the 12 hours.
        QCOMPARE(p.core->settings().LastDownload, 0);
    }

    // ---- the channels' details, beside the list

    // An archive that has the details names them in the list's Link header;
    // the program then fetches them with the same query, keeps them only
    // whole and for that very list, and a failure of theirs costs nothing
    // of the list and says nothing.
    void detailsComeWithTheList_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("details");
        QTest::addColumn<QByteArray>("userAgent");
        // The "#list" line ties the details to one particular list through an identity worked out
        // from the list itself. The rows below vary this line, the completeness of the answer and
        // its contents. An empty user agent in the second column means that nothing of the details
        // may be kept.
        const QByteArray forNewList = "#list\t" + ChannelDetailsStore::listIdentity(NewList) + '\n';
        const QByteArray lines
            = "id\ttvg_id\tlogo\tuser_agent\n7\tSeven.pe@SD\thttps://i.example/7.png\tSeven/1.0\n";
        QTest::newRow("details of the list")
            << TestHttpServer::withDigest(TestHttpServer::ok(forNewList + lines)) << QByteArray("Seven/1.0");
        QTest::newRow("details of another list") << TestHttpServer::withDigest(TestHttpServer::ok(
            "#list\t" + ChannelDetailsStore::listIdentity(fixtureChannels()) + '\n' + lines))
                                                 << QByteArray();
        QTest::newRow("details that name no list")
            << TestHttpServer::withDigest(TestHttpServer::ok(lines)) << QByteArray();
        QTest::newRow("not there") << TestHttpServer::status(404, "Not found") << QByteArray();
        QTest::newRow("a web page") << TestHttpServer::withDigest(
            TestHttpServer::ok("<html><body>x</body></html>\n"))
                                    << QByteArray();
        QTest::newRow("cut short") << TestHttpServer::breakOff(forNewList + lines, 30) << QByteArray();
        QTest::newRow("no proof of their end")
            << TestHttpServer::unannounced(TestHttpServer::ok(forNewList + lines)) << QByteArray();
        // The list identity is right and the answer is complete, so each line has to be judged by
        // itself. The one for id 7 has a logo that is no web address and a carriage return inside
        // the user agent, which would begin a new header line if it were sent on. Id 99 is not in
        // the list, and the last line is 20000 characters long. The agent must come out empty.
        QTest::newRow("hostile lines") << TestHttpServer::withDigest(TestHttpServer::ok(forNewList
            + "id\ttvg_id\tlogo\tuser_agent\n7\tSeven.pe@SD\tjavascript:alert(1)\t"
              "Seven\rHost: x\n99\tGone\t\t\n"
            + QByteArray(20000, 'x') + "\n"))
                                       << QByteArray();
    }
    void detailsComeWithTheList()
    {
        QFETCH(TestHttpServer::Reply, details);
        QFETCH(QByteArray, userAgent);
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        p.transport->setTransferTimeout(1000);
        TestHttpServer::Reply list = TestHttpServer::withDigest(TestHttpServer::ok(NewList));
        // This header is what makes the program ask for the details at all, and the path in it is
        // the one requested. The query is not part of it: the program adds adult=0 itself, the
        // same as for the list.
        list.extraHeaders = "Link: </scripts/tv/get_details.php>; rel=\"describedby\"\r\n";
        // Replies are queued by path here, so each request gets the one meant for it no matter
        // which comes in first.
        p.server.enqueueFor("/scripts/tv/get3.php", list);
        p.server.enqueueFor("/scripts/tv/get_details.php", details);
        p.client->updateChannelList();
        QVERIFY(p.waitForRequests());
        QVERIFY(p.server.hasRequest("/scripts/tv/get_details.php?adult=0"));
        QCOMPARE(p.server.requests().size(), 2);
        QCOMPARE(p.onDisk(), scrambled(NewList));
        QCOMPARE(p.nameOfRow(0), "Seven");
        QCOMPARE(p.prompt.messages.size(), 1);
        QCOMPARE(p.prompt.messages[0].text, QByteArrayLiteral("Newest channel list downloaded!"));
        QCOMPARE(p.core->details().headers(p.catalogue(), 0).userAgent, userAgent);
        QVERIFY(!p.dir.exists(QStringLiteral("details.dat.download")));
        if (!userAgent.isEmpty()) {
            // In the served line the agent was the last field, while in the stored file a tab
            // follows it. The program writes its own table with further columns and does not keep
            // the answer as it came.
            QVERIFY(p.dir.readFile(QStringLiteral("details.dat")).contains("\tSeven/1.0\t"));
            QCOMPARE(p.core->details().detail(p.catalogue(), 0, ChannelDetails::Logo),
                QByteArrayView("https://i.example/7.png"));
        }
    }

    // The archive's tag goes back with the next download: an unchanged
    // answer keeps the details as they are; details that stop belonging to
    // the list are dropped, those of this machine's channels never.
    void unchangedDetailsCostOneRoundTrip()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        // Does one complete update with the given list and details. It moves the clock past the
        // minimum interval first, so that the 12 hours don't stop any of the three updates, and it
        // returns what waitForRequests returns.
        const auto update = [&p](const QByteArray& channels, const TestHttpServer::Reply& details) {
            TestHttpServer::Reply list = TestHttpServer::withDigest(TestHttpServer::ok(channels));
            list.extraHeaders = "Link: </scripts/tv/get_details.php>; rel=\"describedby\"\r\n";
            p.server.enqueueFor("/scripts/tv/get3.php", list);
            p.server.enqueueFor("/scripts/tv/get_details.php", details);
            p.clock.advanceSeconds(ArchiveClient::MinimumDownloadInterval + 1);
            p.client->updateChannelList();
            return p.waitForRequests();
        };
        ChannelDetails own;
        own.userAgent = "Own/1.0";
        p.core->details().setLocalDetails("mms://o1", own);
        TestHttpServer::Reply details = TestHttpServer::withDigest(TestHttpServer::ok(
            "#list\t" + ChannelDetailsStore::listIdentity(NewList) + "\nid\tuser_agent\n7\tSeven/1.0\n"));
        details.extraHeaders = "ETag: W/\"first\"\r\n";
        QVERIFY(update(NewList, details));
        QCOMPARE(p.core->details().tag(), QByteArray("W/\"first\""));

        // A vote later the list differs, not its channels: 304.
        const QByteArray voted = QByteArray(NewList).replace("|0|0|0|0|0|0|0", "|2|0|0|0|0|0|0");
        QVERIFY(update(voted, TestHttpServer::status(304, {})));
        // The tag goes back exactly as it was received, with the W/ and the quotes. The 304 has no
        // body, so the agent found below can only be the one kept from the first update.
        QCOMPARE(p.server.requests().last().header("If-None-Match"), QByteArray("W/\"first\""));
        QCOMPARE(p.core->details().headers(p.catalogue(), 0).userAgent, QByteArray("Seven/1.0"));

        // Another channel list, and no details for it: the old ones go.
        QVERIFY(update(fixtureChannels(), TestHttpServer::status(404, "Not found")));
        QCOMPARE(p.core->details().archiveCount(), 0);
        QCOMPARE(p.core->details().localDetails("mms://o1"), own);
        QVERIFY(!p.dir.readFile(QStringLiteral("details.dat")).contains("Seven/1.0"));
    }

    // An archive without details is never asked for them.
    void archiveWithoutDetailsIsNotAsked()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        // The list comes without a Link header, and that is the whole difference from the tests
        // above. The second request is left out, and no empty details.dat is created either.
        p.server.enqueue(TestHttpServer::withDigest(TestHttpServer::ok(NewList)));
        p.client->updateChannelList();
        QVERIFY(p.waitForRequests());
        QCOMPARE(p.server.requests().size(), 1);
        QVERIFY(!p.dir.exists(QStringLiteral("details.dat")));
    }

    // ---- rating and flagging

    void rate_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("rating");
        QTest::addColumn<QByteArray>("body");
        // The row numbers refer to the fixture: 0 is Alpha with id 123, 1 is Beta with id 124, and
        // 2 is one of the user's own channels, whose id -1 means nothing to the archive. An empty
        // body stands for a vote that must not be sent.
        QTest::newRow("Excellent") << 0 << 4 << QByteArrayLiteral("id=123&rating=4");
        QTest::newRow("Sucks") << 0 << -4 << QByteArrayLiteral("id=123&rating=-4");
        QTest::newRow("Average") << 1 << 0 << QByteArrayLiteral("id=124&rating=0");
        QTest::newRow("custom channel") << 2 << 2 << QByteArray();
    }
    void rate()
    {
        QFETCH(int, row);
        QFETCH(int, rating);
        QFETCH(QByteArray, body);
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        // A vote is the user's own and does not alter the archive's rating in the record. The text
        // of the whole catalogue is compared before and after, and the catalogue must not count as
        // changed, since that would mean writing the file for nothing.
        const QByteArray catalogueBefore = p.catalogue().serialize();
        p.server.enqueue(TestHttpServer::ok("Thanks for rating"));
        p.client->rateChannel(row, rating);
        QVERIFY(p.waitForRequests());

        if (body.isEmpty()) {
            QCOMPARE(p.server.requests().size(), 0);
            QVERIFY(p.prompt.messages.isEmpty());
        } else {
            QCOMPARE(p.server.requests().size(), 1);
            QCOMPARE(p.server.lastRequest().target, QByteArrayLiteral("/scripts/tv/rate.php"));
            QCOMPARE(p.server.lastRequest().body, body);
            QCOMPARE(p.prompt.lastText(), QByteArrayLiteral("Thanks for rating"));
        }
        QCOMPARE(p.catalogue().serialize(), catalogueBefore);
        QVERIFY(!p.core->isCatalogueChanged());
    }

    // A vote that never reached the archive says so: the server stalls,
    // sends the post to a file: address, or is not there at all. (A flag
    // needs no word: its mark shows in the row whatever the server did.)
    void votesThatNeverArriveSaySo_data()
    {
        QTest::addColumn<int>("vote");
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::addColumn<bool>("reachable");
        // The redirect names a local file, so following it would not bring the vote to the
        // archive. It has to end like a server that never answered, with the same warning.
        const TestHttpServer::Reply toFile
            = TestHttpServer::raw("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: "
                                  "0\r\nConnection: close\r\n\r\n");
        // Each kind of vote is combined with each kind of failure, six rows in all. The enum goes
        // through the table as an int and is turned back in the test. In the last of the three
        // rows the reply is a mere placeholder, as no server is reached.
        for (const auto& [vote, name] :
            { std::pair { Vote::Rating, "rating" }, std::pair { Vote::Judgement, "judgement" } }) {
            QTest::addRow("%s, the server stalls", name) << int(vote) << TestHttpServer::noAnswer() << true;
            QTest::addRow("%s, redirected to a file", name) << int(vote) << toFile << true;
            QTest::addRow("%s, no server", name) << int(vote) << TestHttpServer::noAnswer() << false;
        }
    }
    void votesThatNeverArriveSaySo()
    {
        QFETCH(int, vote);
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(bool, reachable);
        Program p;
        QVERIFY(p.start({}, fixtureChannels(), reachable ? QByteArray() : unreachableHost()));
        // The rows without an answer end by this timeout, so it decides how long the test takes.
        p.transport->setTransferTimeout(300);
        p.server.enqueue(reply);
        switch (Vote(vote)) {
        case Vote::Rating:
            p.client->rateChannel(0, 4);
            break;
        case Vote::Judgement:
            p.client->judgeCorrection(5, true);
            break;
        }
        QVERIFY(p.waitForRequests());
        QCOMPARE(p.prompt.messages.size(), 1);
        QCOMPARE(p.prompt.messages[0].icon, MessageIcon::Warning);
        QCOMPARE(p.prompt.messages[0].text,
            QByteArrayLiteral("The vote was not sent: the server did not answer."));
    }

    // The row shows a vote at once, but one the archive never got is not the
    // user's rating: the row goes back to what it showed before, on every row
    // of that channel (Alpha and Alpha again share an id).
    void aVoteNotSentLeavesTheEarlierRating_data()
    {
        QTest::addColumn<bool>("votedBefore");
        QTest::newRow("first vote") << false;
        QTest::newRow("a vote that arrived before") << true;
    }
    void aVoteNotSentLeavesTheEarlierRating()
    {
        QFETCH(bool, votedBefore);
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        p.transport->setTransferTimeout(300);
        // Reads the user's own vote for a row, which the list keeps apart from the archive's
        // rating. An empty optional means that there is none, and the row must return to that
        // state too, not to a rating of 0.
        const auto shown = [&p](qsizetype row) { return p.list().ownRating(p.list().catalogueIndex(row)); };
        if (votedBefore) {
            p.server.enqueue(TestHttpServer::ok("Thanks"));
            p.client->rateChannel(0, 4);
            QVERIFY(p.waitForRequests());
            QCOMPARE(shown(0), std::optional<qint32>(4));
        }
        const std::optional<qint32> before = shown(0);
        const qsizetype said = p.prompt.messages.size();
        QSignalSpy changed(&p.list(), &ChannelList::rowChanged);
        p.server.enqueue(TestHttpServer::noAnswer());
        p.client->rateChannel(0, -2);
        // No event has been handled between the call and this check, so the new rating is shown
        // before the server can have answered. Rows 0 and 4 both change because a vote belongs to
        // the id, and both have 123.
        QCOMPARE(shown(0), std::optional<qint32>(-2));
        QCOMPARE(shown(4), std::optional<qint32>(-2));
        // Drops the signals sent when the vote was first shown. Those found afterwards belong to
        // the return to the earlier rating, and both rows have to be announced again or the screen
        // would go on showing -2.
        changed.clear();
        QVERIFY(p.waitForRequests());
        QTRY_COMPARE(p.prompt.messages.size(), said + 1);
        QCOMPARE(shown(0), before);
        QCOMPARE(shown(4), before);
        QVERIFY(changed.contains(QVariantList { 0 }));
        QVERIFY(changed.contains(QVariantList { 4 }));
        // The archive's own rating of Alpha is 2 in the fixture and is touched neither by the vote
        // nor by taking it back.
        QCOMPARE(p.catalogue().rating(p.list().catalogueIndex(0)), 2);
    }

    void flag_data()
    {
        QTest::addColumn<FlagState>("state");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("Works fine") << FlagState::WorksFine << QByteArrayLiteral("id=124&flag=worksfine");
        QTest::newRow("Not working") << FlagState::NotWorking << QByteArrayLiteral("id=124&flag=notworking");
        QTest::newRow("Wrong info") << FlagState::WrongInfo << QByteArrayLiteral("id=124&flag=wronginfo");
        QTest::newRow("Duplicate") << FlagState::Duplicate << QByteArrayLiteral("id=124&flag=duplicate");
        QTest::newRow("Spam") << FlagState::Spam << QByteArrayLiteral("id=124&flag=spam");
    }
    void flag()
    {
        QFETCH(FlagState, state);
        QFETCH(QByteArray, body);
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        // The row is marked first so that there is a colour to lose: flagging puts a fresh row in
        // its place, and without this step the check for the missing highlight would prove
        // nothing.
        p.list().markWatched(1);
        QSignalSpy changed(&p.list(), &ChannelList::rowChanged);
        p.server.enqueue(TestHttpServer::ok("Flag noted"));
        p.client->flagChannel(1, state);
        QVERIFY(p.waitForRequests());

        QCOMPARE(p.server.lastRequest().target, QByteArrayLiteral("/scripts/tv/flag.php"));
        QCOMPARE(p.server.lastRequest().body, body);
        QCOMPARE(p.prompt.lastText(), QByteArrayLiteral("Flag noted"));
        QCOMPARE(p.catalogue().flagState(1), state);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].toInt(), 1);
        QVERIFY(!p.list().rows()[1].highlighted); // the new row comes without the watched colour
        // This is what makes the exit write channels.dat. A vote leaves it false, because a rating
        // is not part of the catalogue's own data, while a flag is.
        QVERIFY(p.core->isCatalogueChanged());

        // The mark survives a restart without a new download.
        p.core->shutDown(WindowSnapshot());
        // A second catalogue is filled from the file alone, so the flag found in it was really
        // written and is not left over in memory. The neighbour at index 0 shows that no other
        // record was marked.
        ChannelCatalogue reloaded;
        QByteArray plain;
        QVERIFY(readChannelFile(p.dir.filePath(QStringLiteral("channels.dat")), &plain));
        reloaded.load(plain, false);
        QCOMPARE(reloaded.flagState(1), state);
        QCOMPARE(reloaded.flagState(0), FlagState::New);
    }

    void flagIsKeptWhenTheServerCannotBeReached()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels(), unreachableHost()));
        // A flag is treated differently from a vote that did not arrive: the mark stays, the
        // catalogue counts as changed and no warning appears.
        p.client->flagChannel(0, FlagState::NotWorking);
        QVERIFY(p.waitForRequests());
        QVERIFY(p.prompt.messages.isEmpty());
        QCOMPARE(p.catalogue().flagState(0), FlagState::NotWorking);
        QVERIFY(p.core->isCatalogueChanged());
    }

    void flagTwiceSendsBothAndKeepsTheLast()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        p.client->flagChannel(0, FlagState::WorksFine);
        // Waiting between the two calls fixes the order of the requests, so the last mark is also
        // the last one the server hears of.
        QVERIFY(p.waitForRequests());
        p.client->flagChannel(0, FlagState::Spam);
        QVERIFY(p.waitForRequests());
        QCOMPARE(p.server.requests().size(), 2);
        QCOMPARE(p.server.requests()[1].body, QByteArrayLiteral("id=123&flag=spam"));
        QCOMPARE(p.catalogue().flagState(0), FlagState::Spam);
    }

    void flagMarksOnlyTheFlaggedRecordOfARepeatedId()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        p.client->flagChannel(0, FlagState::Duplicate);
        QVERIFY(p.waitForRequests());
        QCOMPARE(p.catalogue().flagState(0), FlagState::Duplicate);
        // A flag belongs to one record and a rating to an id. Both records have the id 123, and
        // here the second stays unmarked, whereas a vote on row 0 shows on row 4 as well.
        QCOMPARE(p.catalogue().flagState(4), FlagState::New); // same id 123
    }

    void flagInTheFavouritesViewMarksTheChannelEverywhere()
    {
        Program p;
        // The file must be in place before the start, which reads it. LastCountry=0 then opens the
        // list in the favourites, where Beta is the only row. Its row 0 is index 1 of the
        // catalogue, so using the row number as an index would mark Alpha.
        p.dir.writeFile(QStringLiteral("favorites.dat"), "124|");
        QVERIFY(p.start("[Misc]\r\nLastCountry=0\r\n", fixtureChannels()));
        QCOMPARE(p.list().rowCount(), 1);
        p.client->flagChannel(0, FlagState::WrongInfo);
        QVERIFY(p.waitForRequests());
        QCOMPARE(p.catalogue().flagState(1), FlagState::WrongInfo);
        p.list().chooseEntry(ChannelList::AllCountriesEntry);
        QCOMPARE(p.catalogue().flagState(p.list().catalogueIndex(1)), FlagState::WrongInfo);
    }

    // A flag shows once the server's answer was seen; until then the
    // catalogue may change, and the mark still finds its channel.
    void flagFollowsItsChannelWhileTheAnswerIsOnItsWay()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        p.server.enqueue(TestHttpServer::slow("Flag noted", 1, 30));
        p.client->flagChannel(4, FlagState::Spam); // "Alpha again", whose id 123 "Alpha" has too
        // Waits until the server has the request while its slow answer is still under way. The
        // steps below need exactly this moment: any earlier and nothing would have been sent, any
        // later and the mark would already be set.
        QVERIFY(QTest::qWaitFor([&p] { return p.server.requests().size() == 1; }));
        QCOMPARE(p.catalogue().flagState(4), FlagState::New); // not before the answer
        // Meanwhile a channel goes in before it.
        Channel copy = p.catalogue().channel(1);
        copy.name = "Beta copy";
        // The order is now Alpha, Beta, Beta copy, Own one, Own two, Alpha again. The flagged
        // record has moved from 4 to 5, and index 4 is Own two. Remembering the index would mark
        // the wrong channel, and looking for the id 123 would find Alpha first, so the mark has to
        // move along with its record.
        p.list().insertChannel(2, copy);
        QCOMPARE(p.catalogue().channel(5).name, QByteArrayLiteral("Alpha again"));
        QVERIFY(p.waitForRequests());

        QCOMPARE(p.prompt.lastText(), QByteArrayLiteral("Flag noted"));
        QCOMPARE(p.catalogue().flagState(5), FlagState::Spam);
        QCOMPARE(p.catalogue().flagState(0), FlagState::New);
        QCOMPARE(p.catalogue().flagState(4), FlagState::New);
    }

    void flagAnsweredAfterANewListMarksTheChannelInIt()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        p.server.enqueue(TestHttpServer::slow("Flag noted", 1, 100));
        // In this list Beta has moved from index 1 to index 0, and a channel with another id
        // stands at index 1. No record of the old catalogue is left, so the pending mark has to
        // find its channel again by the id 124.
        p.server.enqueue(TestHttpServer::ok("124|Beta|mms://b|100|wa||Peru|Music|cb|-4|0|0|0|0|0|0\n"
                                            "5|Five|mms://5|0|mp||Peru|News||0|0|0|0|0|0|0\n"));
        p.client->flagChannel(1, FlagState::NotWorking);
        QVERIFY(QTest::qWaitFor([&p] { return p.server.requests().size() == 1; }));
        // This way to a new list is used because the 12 hours don't apply to it. The flag's answer
        // comes in after the list was replaced, or at least may do so, and the mark has to end up
        // on the new record either way.
        p.client->reloadAfterAdultChange();
        QVERIFY(p.waitForRequests());
        QCOMPARE(p.catalogue().size(), 2);
        QCOMPARE(p.catalogue().flagState(0), FlagState::NotWorking);
        QCOMPARE(p.catalogue().flagState(1), FlagState::New);
        QVERIFY(p.core->isCatalogueChanged());
    }

    // The program closes before the server answered: the user's mark is kept.
    void flagWithoutAnAnswerIsWrittenAtExit()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        p.server.enqueue(TestHttpServer::noAnswer());
        p.client->flagChannel(1, FlagState::Duplicate);
        QVERIFY(QTest::qWaitFor([&p] { return p.server.requests().size() == 1; }));
        // The open request has to be ended first, as this is where the mark reaches the catalogue
        // without an answer. The core writes channels.dat in its own shutDown further down, and a
        // mark set after that would be lost.
        p.transport->shutDown();
        QVERIFY(p.prompt.messages.isEmpty());
        p.core->shutDown(WindowSnapshot());
        QByteArray plain;
        QVERIFY(readChannelFile(p.dir.filePath(QStringLiteral("channels.dat")), &plain));
        ChannelCatalogue reloaded;
        reloaded.load(plain, false);
        QCOMPARE(reloaded.flagState(1), FlagState::Duplicate);
    }

    void customChannelIsNeverFlagged()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        p.client->flagChannel(3, FlagState::Spam);
        QVERIFY(p.waitForRequests());
        // A channel of the user's own has an id the archive doesn't know, so the flag is dropped
        // whole: nothing is sent, nothing is marked, and there is no message.
        QCOMPARE(p.server.requests().size(), 0);
        QCOMPARE(p.catalogue().flagState(3), FlagState::New);
        QVERIFY(!p.core->isCatalogueChanged());
    }

    // ---- submissions

    void submitNewChannel()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        SubmissionForm form;
        // The odd spellings are deliberate input. The spaces around the name are trimmed, and the
        // bar in the description is taken out because a bar separates the fields of the channel
        // file. "all day|news" becomes "all daynews", both in the request and in the record.
        form.name = " New TV ";
        form.description = "all day|news";
        form.homepage = "http://new.example";
        form.streamUrl = "mms://new";
        form.country = "Peru";
        form.category = "News";
        form.mediaTypeIndex = 1;
        form.bitrate = "450";
        p.server.enqueue(TestHttpServer::ok("Channel received"));
        // Without a correction target the form is a new channel and goes to submit.php. True tells
        // the caller that the form was accepted, and the server's words come later as a message.
        QVERIFY(p.client->submitChannel(form, std::nullopt));
        QVERIFY(p.waitForRequests());

        QCOMPARE(p.server.lastRequest().target, QByteArrayLiteral("/scripts/tv/submit.php"));
        QCOMPARE(p.server.lastRequest().body,
            QByteArrayLiteral(
                "name=New%20TV&stream=mms%3A%2F%2Fnew&bitrate=450&type=rp&homepage=http%3A%2F%2Fnew%2Eexample"
                "&country=Peru&genre=News&comment=all%20daynews"));
        QCOMPARE(p.prompt.lastText(), QByteArrayLiteral("Channel received"));
        QCOMPARE(p.catalogue().size(), 6);
        const Channel added = p.catalogue().channel(5);
        // The channel has no id from the archive yet, so it joins as one of the user's own with
        // -1, unrated and unflagged, at the end of the catalogue.
        QCOMPARE(added.id, QByteArrayLiteral("-1"));
        QCOMPARE(added.name, QByteArrayLiteral("New TV"));
        QCOMPARE(added.comment, QByteArrayLiteral("all daynews"));
        QCOMPARE(added.mediaType, QByteArrayLiteral("rp"));
        QCOMPARE(added.bitrate, 450);
        QCOMPARE(added.rating, 0);
        QCOMPARE(added.flagState, FlagState::New);
        QCOMPARE(p.list().rowCount(), 6);
        QCOMPARE(p.list().catalogueIndex(5), 5);
        QVERIFY(p.core->isCatalogueChanged());
    }

    // A stream the catalogue has is refused before it is sent, and the
    // refused channel joins neither the catalogue nor the list: the form
    // stays open with what the user typed.
    void submitDuplicateStreamIsRefusedAndAddsNothing()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        QSignalSpy inserted(&p.list(), &ChannelList::rowInserted);
        // The form copies Beta and changes just the name, so the stream address is the only thing
        // that can give the duplicate away.
        SubmissionForm form = formOf(p.catalogue().channel(1));
        form.name = "Beta copy";
        bool sent = false;
        // The callback is there to tell the caller that the form went out. It must stay silent
        // here, together with the false result, since either one could otherwise be taken as a
        // reason to close the form.
        QVERIFY(!p.client->submitChannel(form, std::nullopt, [&sent] { sent = true; }));
        QVERIFY(p.waitForRequests());

        QCOMPARE(p.server.requests().size(), 0);
        QVERIFY(!sent);
        QCOMPARE(p.prompt.messages.size(), 1);
        QCOMPARE(p.prompt.messages[0].icon, MessageIcon::Warning);
        QCOMPARE(p.prompt.messages[0].title, QByteArrayLiteral("Warning!"));
        QCOMPARE(p.prompt.messages[0].text,
            QByteArrayLiteral(
                "A channel with the exact same stream URL exist, we don't want duplicates submitted!"));
        QCOMPARE(p.catalogue().size(), 5);
        QCOMPARE(inserted.size(), 0);
        QCOMPARE(p.list().rowCount(), 5);
        QVERIFY(!p.core->isCatalogueChanged());
    }

    // A submitted channel joins the catalogue under its own country; it gets
    // a row only where the list shows that country.
    void submittedChannelShowsUnderItsCountry_data()
    {
        QTest::addColumn<int>("entry"); // what the selector shows
        QTest::addColumn<bool>("row");
        QTest::newRow("all countries") << int(ChannelList::AllCountriesEntry) << true;
        // The numbers are positions in the country selector. Peru shows two fixture channels and
        // grows to three, while Chile keeps its three because the new channel belongs to Peru.
        QTest::newRow("its country") << 3 << true; // Peru
        QTest::newRow("another country") << 2 << false; // Chile
        QTest::newRow("the favourites") << int(ChannelList::FavoritesEntry) << false;
    }
    void submittedChannelShowsUnderItsCountry()
    {
        QFETCH(int, entry);
        QFETCH(bool, row);
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        p.list().chooseEntry(entry);
        const qsizetype rows = p.list().rowCount();
        SubmissionForm form;
        form.name = "New TV";
        form.streamUrl = "mms://new";
        form.country = "Peru";
        p.server.enqueue(TestHttpServer::ok("Channel received"));
        QVERIFY(p.client->submitChannel(form, std::nullopt));
        QVERIFY(p.waitForRequests());
        QTRY_COMPARE(p.catalogue().size(), 6);
        QCOMPARE(p.catalogue().channel(5).country, QByteArrayLiteral("Peru"));
        QCOMPARE(p.list().rowCount(), rows + (row ? 1 : 0));
        if (row)
            QCOMPARE(p.nameOfRow(rows), "New TV");
        // Whatever was shown during the submission, choosing Peru afterwards must bring the
        // channel up as its last row. In the rows without an immediate entry this shows that it
        // was merely not displayed, and not lost.
        p.list().chooseEntry(3);
        QCOMPARE(p.nameOfRow(p.list().rowCount() - 1), "New TV");
    }

    void invalidSubmissionChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("streamUrl");
        QTest::addColumn<bool>("correction");
        // Three spaces become an empty name once trimmed, so they count as no name. In the next
        // row the address has one slash too few and lacks the "://" that is asked for. The last
        // row shows that a correction goes through the same check as a new channel.
        QTest::newRow("name of spaces") << QByteArrayLiteral("   ") << QByteArrayLiteral("mms://x") << false;
        QTest::newRow("stream without ://")
            << QByteArrayLiteral("TV") << QByteArrayLiteral("mms:/x") << false;
        QTest::newRow("correction with empty name") << QByteArray() << QByteArrayLiteral("mms://x") << true;
    }
    void invalidSubmissionChangesNothing()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, streamUrl);
        QFETCH(bool, correction);
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        const QByteArray before = p.catalogue().serialize();
        SubmissionForm form;
        form.name = name;
        form.streamUrl = streamUrl;
        QVERIFY(!p.client->submitChannel(form, correction ? p.client->correctionTarget(0) : std::nullopt));
        QVERIFY(p.waitForRequests());
        QCOMPARE(p.prompt.messages.size(), 1);
        QCOMPARE(p.prompt.messages[0].title, QByteArrayLiteral("Warning!"));
        QCOMPARE(p.prompt.messages[0].text, QByteArrayLiteral("The entered information is NOT valid."));
        QCOMPARE(p.server.requests().size(), 0);
        QCOMPARE(p.catalogue().serialize(), before);
        QVERIFY(!p.core->isCatalogueChanged());
    }

    void unchangedCorrectionSendsNothing()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        const std::optional<ArchiveClient::CorrectionTarget> target = p.client->correctionTarget(0);
        QVERIFY(target);
        QSignalSpy removed(&p.list(), &ChannelList::rowRemoved);
        // The call succeeds although nothing is sent, so the form may close. This works with Alpha
        // because its type "mp" survives the trip through the form, while Beta's would come back
        // altered and count as a change.
        QVERIFY(p.client->submitChannel(formOf(p.catalogue().channel(0)), target));
        QVERIFY(p.waitForRequests());
        QCOMPARE(p.server.requests().size(), 0);
        QVERIFY(p.prompt.messages.isEmpty());
        QVERIFY(p.core->isCatalogueChanged());
        QCOMPARE(removed.size(), 1); // the row is put back, unselected
        QCOMPARE(p.list().rowCount(), 5);
    }

    void correctionOfAWinampChannelSendsTheMediaPlayerCode()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        const std::optional<ArchiveClient::CorrectionTarget> target = p.client->correctionTarget(1);
        p.server.enqueue(TestHttpServer::ok("Update received"));
        // The form offers no type of its own for "wa", so even an untouched form of Beta is a
        // change and is sent, with type=mp. The id at the end of the body and the address
        // update.php tell a correction from a new channel. The form has no field for rating and
        // flag, so both have to be carried over from the old record.
        QVERIFY(p.client->submitChannel(formOf(p.catalogue().channel(1)), target));
        QVERIFY(p.waitForRequests());
        QCOMPARE(p.server.lastRequest().target, QByteArrayLiteral("/scripts/tv/update.php"));
        QCOMPARE(p.server.lastRequest().body,
            QByteArrayLiteral(
                "name=Beta&stream=mms%3A%2F%2Fb&bitrate=100&type=mp&homepage=&country=Peru&genre=Music"
                "&comment=cb&id=124"));
        QCOMPARE(p.prompt.lastText(), QByteArrayLiteral("Update received"));
        const Channel corrected = p.catalogue().channel(1);
        QCOMPARE(corrected.mediaType, QByteArrayLiteral("mp"));
        QCOMPARE(corrected.rating, -4); // rating and flag stay
        QCOMPARE(corrected.flagState, FlagState::WorksFine);
    }

    void correctionChangesTheRecordOfItsRowOnly()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        const QByteArray ownOne = p.catalogue().channel(2).name;
        // Rows 2 and 3 both have the id -1, so the target must remember which record it was made
        // for. A search by id would change Own one.
        const std::optional<ArchiveClient::CorrectionTarget> target = p.client->correctionTarget(3);
        SubmissionForm form = formOf(p.catalogue().channel(3));
        form.name = "Own two, fixed";
        form.country = "Peru";
        QVERIFY(p.client->submitChannel(form, target));
        QVERIFY(p.waitForRequests());
        QCOMPARE(p.server.lastRequest().body,
            QByteArrayLiteral(
                "name=Own%20two%2C%20fixed&stream=mms%3A%2F%2Fo2&bitrate=0&type=rp&homepage=&country=Peru"
                "&genre=News&comment=&id=-1"));
        QCOMPARE(p.catalogue().channel(2).name, ownOne);
        QCOMPARE(p.catalogue().channel(3).name, QByteArrayLiteral("Own two, fixed"));
        QCOMPARE(p.catalogue().channel(3).country, QByteArrayLiteral("Peru"));
        QCOMPARE(p.nameOfRow(3), "Own two, fixed");

        // Written at exit with the corrected values.
        p.core->shutDown(WindowSnapshot());
        QByteArray plain;
        QVERIFY(readChannelFile(p.dir.filePath(QStringLiteral("channels.dat")), &plain));
        // The line ends on both sides make this match one entire line, so each field is checked:
        // the new name and country, and the old values in all the others. The comma needs no
        // escaping in the file, though it is sent as %2C.
        QVERIFY(plain.contains("\n-1|Own two, fixed|mms://o2|0|rp||Peru|News||0|0|0|0|0|0|0\n"));
    }

    // ---- corrections of a channel

    void fetchCorrections_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::addColumn<int>("count");
        // The second line has three fields and still counts as a correction, so short lines are
        // not dropped. The 404 page has two lines as well, but the status rules it out before its
        // text is looked at.
        QTest::newRow("two corrections")
            << TestHttpServer::ok("12|123|A|mms://x/y|300|mp||Germany|News|fixed URL|2\n13|123|B\n") << 2;
        QTest::newRow("none") << TestHttpServer::ok({}) << 0;
        QTest::newRow("404 page is no list") << TestHttpServer::status(404, "a\nb\n") << 0;
    }
    void fetchCorrections()
    {
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(int, count);
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        const std::optional<Channel> channel = p.client->channelForCorrections(0);
        QVERIFY(channel);
        p.server.enqueue(reply);
        const std::optional<QList<Correction>> corrections = p.fetchCorrections(channel->id);
        // An empty result is still a result. After the 404 the optional holds a list without
        // entries, and the user sees no warning.
        QVERIFY(corrections);
        QCOMPARE(corrections->size(), count);
        QCOMPARE(p.server.lastRequest().target, QByteArrayLiteral("/scripts/tv/get_updates.php?channel=123"));
        QVERIFY(p.prompt.messages.isEmpty());
    }

    void noCorrectionsForACustomChannel()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        // The refusal comes before any request, because the archive has no corrections for an id
        // it never gave out. The caller gets an empty optional and must not open the window. The
        // message has already been shown by then.
        QVERIFY(!p.client->channelForCorrections(2));
        QCOMPARE(p.prompt.messages.size(), 1);
        QCOMPARE(p.prompt.messages[0].title, QByteArrayLiteral("Warning!"));
        QCOMPARE(p.prompt.messages[0].text, QByteArrayLiteral("Error opening window!"));
    }

    void judgeCorrection()
    {
        Program p;
        QVERIFY(p.start({}, fixtureChannels()));
        p.server.enqueue(TestHttpServer::ok("Thanks"));
        p.client->judgeCorrection(12, true);
        QVERIFY(p.waitForRequests());
        // No reply is queued for this second call, and the answer that comes is empty. An empty
        // answer produces no message, so the count stays at 1. The id 12 belongs to the correction
        // and not to a channel, and true and false are sent as 1 and -1.
        p.client->judgeCorrection(12, false);
        QVERIFY(p.waitForRequests());
        QCOMPARE(p.server.requests().size(), 2);
        QCOMPARE(p.server.requests()[0].target, QByteArrayLiteral("/scripts/tv/rate_update.php"));
        QCOMPARE(p.server.requests()[0].body, QByteArrayLiteral("id=12&rating=1"));
        QCOMPARE(p.server.requests()[1].body, QByteArrayLiteral("id=12&rating=-1"));
        QCOMPARE(p.prompt.messages.size(), 1); // the second answer was empty
    }
};

// The guiless form sets up a QCoreApplication, which gives the network code its event loop without
// needing a display. The moc file has to be included below because the class with Q_OBJECT is
// defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestArchiveClient)
#include "test_archiveclient.moc"
