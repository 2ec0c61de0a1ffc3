// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveFixture.h"
#include "catalogue/ChannelFile.h"

#include "ProgramCore.h"

#include <QTest>

namespace {
// The program's own archive client and catalogue, with a data folder of its
// own, talking to a real archive server.
struct Program : ProgramCore
{
    // A fixed moment is handed to the base in place of the current time, so it does not vary
    // between runs.
    Program()
        : ProgramCore(QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC))
    {
    }
    bool start(quint16 archivePort, const QByteArray& config = {})
    {
        const QByteArray host = "127.0.0.1:" + QByteArray::number(archivePort);
        // The base has to be named because this start hides the inherited one.
        return ProgramCore::start(
            ServerAddresses(host, "http://" + host, "mail@example.org", true), config, {});
    }
};

// Joins the fixture lines in the order given. The result is compared byte for byte, so callers
// must list the numbers in the order the archive sends them.
QByteArray listed(std::initializer_list<int> numbers)
{
    QByteArray out;
    for (int n : numbers)
        out += fixtureLine(n);
    return out;
}
}

// The program's archive client against telvoran-archive: what one writes,
// the other reads.
class TestProgramAgainstArchive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
    }

    void channelListDownload_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("channels");
        // Channel 4 is absent here and appears only in the row that enables adult content.
        // Switching off Cable and Children removes 2 and 3, which leaves 1 and 5.
        QTest::newRow("every category") << QByteArray() << listed({ 1, 2, 3, 5 });
        QTest::newRow("without cable and children")
            << QByteArray("[GetCategories]\r\nCable=0\r\nChildren=0\r\n") << listed({ 1, 5 });
        QTest::newRow("adult content on")
            << QByteArray("[AdultOptions]\r\nAdultEnabled=1\r\n") << listed({ 1, 2, 3, 4, 5 });
    }

    void channelListDownload()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, channels);
        ArchiveFixture archive;
        QString error;
        QVERIFY2(archive.start(&error), qPrintable(error));
        Program program;
        QVERIFY(program.start(archive.port(), config));
        program.client->updateChannelList();
        // The update runs through asynchronous requests, so the prompt, the file and the catalogue
        // are examined only once these are done.
        QVERIFY(program.waitForRequests());
        QCOMPARE(program.prompt.lastText(), QByteArray("Newest channel list downloaded!"));
        // The file on disk holds the scrambled form of exactly the expected lines, so a wrong
        // order or an extra channel fails here too.
        QCOMPARE(program.dir.readFile(QStringLiteral("channels.dat")), scrambled(channels));
        // Each channel is one line, so the newlines give the count: 2 for channels 1 and 5.
        QCOMPARE(program.core->catalogue().size(), channels.count('\n'));
    }

    // What the archive knows of a channel beyond its line reaches the
    // program with the list: the user agent its stream needs, its logo, and
    // the languages the filter field finds it by.
    void channelsGetTheirDetailsFromTheArchive()
    {
        ArchiveFixture archive;
        QString error;
        QVERIFY2(archive.start(&error), qPrintable(error));
        ChannelDetails alpha;
        alpha.logo = "http://127.0.0.1/alpha.png";
        alpha.languages = "deu";
        ChannelDetails gamma;
        gamma.userAgent = "Gamma/1.0";
        int stored = 0;
        int unknown = 0;
        // The details go straight into the archive's database before the program asks for its
        // list, so the download is what has to bring them across.
        QVERIFY(archive.database().setChannelDetails({ { 1, alpha }, { 3, gamma } }, &stored, &unknown));
        Program program;
        QVERIFY(program.start(archive.port()));
        program.client->updateChannelList();
        QVERIFY(program.waitForRequests());
        QCOMPARE(program.prompt.lastText(), QByteArray("Newest channel list downloaded!"));
        const ChannelCatalogue& catalogue = program.core->catalogue();
        const ChannelDetailsStore& details = program.core->details();
        // Channels are found by id, since details were stored for ids 1 and 3 and a catalogue
        // index is only a position.
        QCOMPARE(details.headers(catalogue, catalogue.indexOfId("3")).userAgent, QByteArray("Gamma/1.0"));
        QCOMPARE(details.detail(catalogue, catalogue.indexOfId("1"), ChannelDetails::Logo),
            QByteArrayView("http://127.0.0.1/alpha.png"));
        ChannelList& list = program.core->channelList();
        list.setFilterText("deu"); // only the details say so
        QCOMPARE(list.rowCount(), 1);
        QCOMPARE(
            catalogue.text(list.catalogueIndex(0), ChannelCatalogue::Name), QByteArrayView("Alpha News"));
        // The details are also kept in a file of their own in the data folder.
        QVERIFY(program.dir.exists(QStringLiteral("details.dat")));
    }

    void ratingsFlagsAndSubmissionsReachTheArchive()
    {
        ArchiveFixture archive;
        QString error;
        QVERIFY2(archive.start(&error), qPrintable(error));
        Program program;
        QVERIFY(program.start(archive.port()));
        // Comparing with an optional that holds true fails both for a download that reports false
        // and for one that gives no result.
        QCOMPARE(program.downloadChannelList(), std::optional<bool>(true));
        program.core->loadChannelFile();
        // This row is used for the rating, the flags and the correction, so the list must not be
        // sorted or filtered in between.
        const qsizetype alpha = program.rowOf("Alpha News");
        QVERIFY(alpha >= 0);

        program.client->rateChannel(alpha, 2);
        QVERIFY(program.waitForRequests());
        QCOMPARE(program.prompt.lastText(), QByteArray("Thank you for rating this channel."));
        program.client->flagChannel(alpha, FlagState::NotWorking);
        QVERIFY(program.waitForRequests());
        QCOMPARE(program.prompt.lastText(), QByteArray("Thank you for reporting on this channel."));
        // A second flag on the same channel is refused even though its kind differs, so the listed
        // line further down shows one flag, not two.
        program.client->flagChannel(alpha, FlagState::Spam);
        QVERIFY(program.waitForRequests());
        QCOMPARE(program.prompt.lastText(), QByteArray("You have already reported on this channel today."));

        SubmissionForm form;
        // The name carries a byte outside ASCII and the character that separates fields in a
        // catalogue line, to show what becomes of each on the way.
        form.name = "Caf\xE9 TV | Paris";
        form.streamUrl = "http://cafe.example/live";
        form.country = "France";
        form.category = "General";
        form.bitrate = "500";
        form.description = "Morning show";
        // Without a target the form proposes a new channel; the later call passes one, which makes
        // it a correction of Alpha News.
        QVERIFY(program.client->submitChannel(form, std::nullopt));
        QVERIFY(program.waitForRequests());
        QCOMPARE(program.prompt.lastText(),
            QByteArray("Thank you! The channel will be listed once a moderator has checked it."));

        const std::optional<ArchiveClient::CorrectionTarget> target = program.client->correctionTarget(alpha);
        // The target is empty if none could be made for the row, and the test stops here before
        // using it.
        QVERIFY(target);
        SubmissionForm correction;
        correction.name = "Alpha News 24";
        correction.streamUrl = "http://a.example/24";
        correction.country = "Germany";
        correction.category = "News";
        correction.bitrate = "300";
        QVERIFY(program.client->submitChannel(correction, target));
        QVERIFY(program.waitForRequests());

        // The archive shows the vote and the flag in its list, and both
        // submissions wait for a moderator.
        QCOMPARE(archive.listedLine(1),
            QByteArray("1|Alpha News|http://a.example/1|300|mp|http://alpha.example/|Germany|News|German "
                       "news|2|0|0|1|0|0|0\n"));
        QList<ChannelSubmission> pending;
        QVERIFY(archive.database().pendingSubmissions(&pending));
        QCOMPARE(pending.size(), 2);
        // The separator is gone but the spaces on both sides of it stay, which explains the double
        // space. The byte E9 arrives unchanged.
        QCOMPARE(pending[0].fields.name, QByteArray("Caf\xE9 TV  Paris"));
        // The form held the text 500; the archive keeps it as a number.
        QCOMPARE(pending[0].fields.bitrate, 500);
        QCOMPARE(pending[0].fields.country, QByteArray("France"));
        // The channel id is what ties this submission to Alpha News.
        QCOMPARE(pending[1].channelId, 1);
        QCOMPARE(pending[1].fields.streamUrl, QByteArray("http://a.example/24"));

        // The program reads the correction back, and its recommendation counts.
        const QList<Correction> corrections = program.fetchCorrections("1").value_or(QList<Correction>());
        QCOMPARE(corrections.size(), 1);
        // The correction was the second submission, after the new channel.
        QCOMPARE(corrections[0].id, 2);
        QCOMPARE(corrections[0].name, QByteArray("Alpha News 24"));
        QCOMPARE(corrections[0].rating, 0);
        program.client->judgeCorrection(corrections[0].id, true);
        QVERIFY(program.waitForRequests());
        QCOMPARE(program.prompt.lastText(), QByteArray("Thank you for your judgement."));
        // The list is fetched again because the copy above keeps its old rating of 0. value(0)
        // yields a default Correction if the list is empty, so nothing is read out of range.
        QCOMPARE(program.fetchCorrections("1").value_or(QList<Correction>()).value(0).rating, 1);
    }
};

QTEST_GUILESS_MAIN(TestProgramAgainstArchive)
#include "test_programagainstarchive.moc"
