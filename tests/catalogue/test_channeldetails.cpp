// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ChannelCatalogue.h"
#include "catalogue/ChannelDetailsStore.h"
#include "catalogue/ChannelList.h"
#include "catalogue/FavoriteList.h"
#include "core/Settings.h"
#include "i18n/UiText.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

// Tests how a store of channel details reads tab-separated text, joins it to a catalogue and gives
// it back. read() drops and counts bad lines and bad values; what is left is asked for by
// catalogue index, by id or by stream address. The fixture's two texts meet only through the
// channel id in their first columns. Later tests write the store to a file, read it back in place
// or on a thread, and let a channel list filter by it. The tests share one catalogue and one
// store, so a test that uses them loads them first.
Q_DECLARE_METATYPE(ChannelDetails::Field)

namespace {
using Source = ChannelDetailsStore::Source;
using ReadError = ChannelDetailsStore::ReadReport::Error;

// Lines of the public catalogue and of its details file: one channel with
// three streams, two streams of another that need headers, and a Pashto
// channel. The comments, which name the languages and the quality, are
// left empty here, so that only the details can find them.
QByteArray fixtureCatalogue()
{
    // The tests address channels by their place in this text, not by id: 0 is AMC, 1 and 2 are the
    // two Turrialba streams, 3 to 5 are Venevision's. A line added in the middle shifts the
    // numbers that the tests below expect.
    return "2|AMC|https://amc.example/live.m3u8|0|mp||Afghanistan|General||0|0|0|0|0|0|0\n"
           "3052|Radio Turrialba TV Sports|https://live-stream.iblups.com/live/a5.m3u8|0|mp||Costa "
           "Rica|Sports||0|0|0|0|0|0|0\n"
           "3053|Radio Turrialba TV Sports|https://sc1.escuela4.com/live/d7.m3u8|0|mp||Costa "
           "Rica|Sports||0|0|0|0|0|0|0\n"
           "16666|Venevision|https://vv.example/720.m3u8|0|mp||Venezuela|General||0|0|0|0|0|0|0\n"
           "16667|Venevision|https://vv.example/576.m3u8|0|mp||Venezuela|General||0|0|0|0|0|0|0\n"
           "16668|Venevision|https://vv.example/480.m3u8|0|mp||Venezuela|General||0|0|0|0|0|0|0\n";
}

QByteArray fixtureDetails()
{
    // Columns are found by the names in the first line, and two tabs in a row mean an empty value:
    // AMC ends in three tabs because it has no labels, user agent or referrer. The Turrialba lines
    // share guide id and user agent and differ in the referrer, which shows whether a stream got
    // its own line or its neighbour's.
    return "id\ttvg_id\tlogo\tlanguages\tquality\tlabels\tuser_agent\treferrer\n"
           "2\tAMC.af@SD\thttps://i.imgur.com/yj8RNnG.png\tpus\t1080p\t\t\t\n"
           "3052\tRadioTurrialbaTVSports.cr@SD\thttps://i.imgur.com/2ZcUXbE.png\tspa\t720p\tNot "
           "24/7\tMozilla/5.0 "
           "(Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
           "Safari/537.36\thttps://iblups.com/\n"
           "3053\tRadioTurrialbaTVSports.cr@SD\thttps://i.imgur.com/2ZcUXbE.png\tspa\t720p\tNot "
           "24/7\tMozilla/5.0 "
           "(Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
           "Safari/537.36\thttps://www.radioturrialba.com/\n"
           "16666\tVenevision.ve@SD\thttps://i.imgur.com/gm1m8hW.png\tspa\t720p\t\t\t\n"
           "16667\tVenevision.ve@SD\thttps://i.imgur.com/gm1m8hW.png\tspa\t576p\t\t\t\n"
           "16668\tVenevision.ve@SD\thttps://i.imgur.com/gm1m8hW.png\tspa\t480p\t\t\t\n";
}

QByteArray nameOf(const ChannelCatalogue& catalogue, qsizetype index)
{
    // The copy lets a name be kept in a list after the catalogue's text has changed.
    return catalogue.text(index, ChannelCatalogue::Name).toByteArray();
}
}

class TestChannelDetails : public QObject
{
    Q_OBJECT

    ChannelCatalogue m_catalogue;
    // QTest runs the slots on one object, in the order they are declared, and there is no init()
    // here. What one test leaves in these two members is still there when the next one starts.
    ChannelDetailsStore m_details;

    // Fills both members, the catalogue first. A QCOMPARE that fails in here returns from this
    // helper only: the test is marked as failed, but the calling slot runs on.
    void loadFixture()
    {
        m_catalogue.load(fixtureCatalogue(), false);
        QCOMPARE(m_details.read(fixtureDetails(), Source::Archive).channels, 6);
    }

private Q_SLOTS:
    // What a list or a playlist gives is kept only in a form that is safe
    // to show, to send as a header and to fetch.
    void acceptedValues_data()
    {
        // A column's type has to be known to Qt's meta-type system, which the declaration at the
        // top of the file does for this enum.
        QTest::addColumn<ChannelDetails::Field>("field");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("kept");
        using D = ChannelDetails;
        QTest::newRow("guide id") << D::TvgId << QByteArray("BBCNews.uk@SD") << QByteArray("BBCNews.uk@SD");
        // Blanks and tabs are cut from the ends before the value is judged. Inside a value a tab
        // refuses the whole of it, as "720p\tHEVC" shows; nothing is repaired by cutting out the
        // bad byte.
        QTest::newRow("blanks at the ends go") << D::TvgId << QByteArray("  A.b@c\t") << QByteArray("A.b@c");
        QTest::newRow("a control byte inside") << D::TvgId << QByteArray("A\x1b[31m") << QByteArray();
        QTest::newRow("a tab inside") << D::Quality << QByteArray("720p\tHEVC") << QByteArray();
        QTest::newRow("not UTF-8") << D::Quality << QByteArray("720\xff") << QByteArray();
        QTest::newRow("UTF-8 stays") << D::TvgId << QByteArray("\xD0\x9F\xD0\xB5.ru")
                                     << QByteArray("\xD0\x9F\xD0\xB5.ru");
        QTest::newRow("logo over http")
            << D::Logo << QByteArray("http://i.example/a.png") << QByteArray("http://i.example/a.png");
        QTest::newRow("logo as a script") << D::Logo << QByteArray("javascript:alert(1)") << QByteArray();
        QTest::newRow("logo as data") << D::Logo << QByteArray("data:image/png;base64,AAAA") << QByteArray();
        QTest::newRow("logo from a local file")
            << D::Logo << QByteArray("file:///etc/passwd") << QByteArray();
        QTest::newRow("logo without a host") << D::Logo << QByteArray("https:///a.png") << QByteArray();
        QTest::newRow("logo with a blank")
            << D::Logo << QByteArray("https://i.example/a b.png") << QByteArray();
        // This address is well formed, so only its length of 3018 bytes can be the reason to
        // refuse it.
        QTest::newRow("logo beyond any real address")
            << D::Logo << "https://i.example/" + QByteArray(3000, 'a') << QByteArray();
        QTest::newRow("user agent") << D::UserAgent << QByteArray("VLC/3.0.18 LibVLC/3.0.18")
                                    << QByteArray("VLC/3.0.18 LibVLC/3.0.18");
        QTest::newRow("user agent with a line end")
            << D::UserAgent << QByteArray("A\r\nHost: x") << QByteArray();
        QTest::newRow("user agent not ASCII") << D::UserAgent << QByteArray("Caf\xC3\xA9") << QByteArray();
        QTest::newRow("referrer") << D::Referrer << QByteArray("https://r.example/p?q=1")
                                  << QByteArray("https://r.example/p?q=1");
        QTest::newRow("referrer as a script") << D::Referrer << QByteArray("javascript:x") << QByteArray();
        // An origin is scheme, host and port alone. A lone slash at the end is dropped, while a
        // real path such as "/a" refuses the value.
        QTest::newRow("origin") << D::Origin << QByteArray("https://o.example:8443/")
                                << QByteArray("https://o.example:8443");
        QTest::newRow("origin with a path") << D::Origin << QByteArray("https://o.example/a") << QByteArray();
        // Commas and semicolons both split. "Spanish" becomes spa, "SPA" is then a repeat whatever
        // its letter case, the empty entry goes, and fre becomes fra, so four entries leave three
        // codes in the order of their first appearance.
        QTest::newRow("language names and codes")
            << D::Languages << QByteArray("Spanish, eng;SPA;;fre") << QByteArray("spa;eng;fra");
        // ISO 639-2 has two codes for some languages. The result keeps the terminology code, deu
        // for ger and zho for chi, so that a language is stored in one way only.
        QTest::newRow("older codes become current ones")
            << D::Languages << QByteArray("ger;fra;chi") << QByteArray("deu;fra;zho");
        // Gen is the name of the language whose code is gej, so three letters alone do not make an
        // entry a code: the name is looked up as well.
        QTest::newRow("a language's name that looks like a code")
            << D::Languages << QByteArray("eng;gen") << QByteArray("eng;gej");
        QByteArray manyCodes;
        // Five first letters times eight second ones make 40 different codes, from aax to ehx,
        // which is eight more than are kept.
        for (char first = 'a'; first <= 'e'; ++first) {
            for (char second = 'a'; second <= 'h'; ++second)
                manyCodes += QByteArray(1, first) + second + "x;";
        }
        // Thirty-two codes of three letters and the 31 semicolons between them make 4 * 32 - 1 =
        // 127 bytes. The cut falls after a whole code, with no semicolon left at the end.
        QTest::newRow("at most 32 languages") << D::Languages << manyCodes << manyCodes.first(4 * 32 - 1);
        // Labels keep their letter case and inner blanks. The blank after the semicolon goes, and
        // so does the second "Not 24/7".
        QTest::newRow("labels") << D::Labels << QByteArray("Not 24/7; Geo-blocked;Not 24/7")
                                << QByteArray("Not 24/7;Geo-blocked");
    }
    void acceptedValues()
    {
        QFETCH(ChannelDetails::Field, field);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, kept);
        // The function is asked directly first, so that a wrong rule shows here and not as a fault
        // of the reader.
        QCOMPARE(Details::acceptedDetail(field, value), kept);
        // The file reader takes the same values, on its fast way or not
        // (tabs and line ends split its text).
        if (value.contains('\t') || value.contains('\n'))
            return;
        // The smallest text that can carry the value: a header with the id and the one column,
        // then a line for channel 7. The enum's value picks the column's name here and the detail
        // below, so the two must stay in the same order.
        const QByteArray text
            = QByteArray("id\t") + ChannelDetailsStore::ColumnNames[field] + "\n7\t" + value + '\n';
        ChannelDetailsStore store;
        // A refused value does not make the text an error. The line still counts, and the detail
        // comes back empty.
        QCOMPARE(store.read(text, Source::Archive).error, ReadError::None);
        QCOMPARE(store.detailsOfId("7")[field], kept);
    }

    // The archive's details file itself reads, and each channel of the
    // catalogue finds its own.
    void detailsOfTheCatalogue()
    {
        loadFixture();
        const ChannelDetails amc = m_details.details(m_catalogue, 0);
        QCOMPARE(amc.tvgId, QByteArray("AMC.af@SD"));
        QCOMPARE(amc.logo, QByteArray("https://i.imgur.com/yj8RNnG.png"));
        QCOMPARE(amc.languages, QByteArray("pus"));
        QCOMPARE(amc.quality, QByteArray("1080p"));
        // Both header columns of this line are empty, which has to equal a default StreamHeaders,
        // so the stream is asked for with no extra headers.
        QCOMPARE(m_details.headers(m_catalogue, 0), StreamHeaders());
        // Index 2 is id 3053. The stream before it has the same guide id and another referrer, so
        // headers must go by the channel id and not by the guide id.
        QCOMPARE(m_details.headers(m_catalogue, 2).referrer, QByteArray("https://www.radioturrialba.com/"));
        QVERIFY(m_details.headers(m_catalogue, 2).userAgent.startsWith("Mozilla/5.0 (Windows NT 10.0"));
        QCOMPARE(m_details.detailsOfId("16667").quality, QByteArray("576p"));
        // An id without a line gives empty details, not an error, so a caller needs no check
        // before asking.
        QCOMPARE(m_details.detailsOfId("99999"), ChannelDetails());
        // A code without a known name stays as it is, so nothing drops out of the list that the
        // user sees.
        QCOMPARE(Details::languageNames("spa;pus;xyz"), QByteArray("Spanish, Pashto, xyz"));
    }

    // Streams with the same guide id are one channel's: each lists the
    // others in catalogue order, and the count includes itself.
    void alternatives()
    {
        loadFixture();
        // The stream asked about is left out of its own answer: 4 gets 3 and 5. streamCount()
        // below counts it in and gives 3 for the same group.
        QCOMPARE(m_details.alternatives(m_catalogue, 4), (std::vector<qsizetype> { 3, 5 }));
        QCOMPARE(m_details.alternatives(m_catalogue, 1), (std::vector<qsizetype> { 2 }));
        QCOMPARE(m_details.alternatives(m_catalogue, 0), std::vector<qsizetype>());
        QCOMPARE(m_details.streamCount(m_catalogue, 3), 3);
        QCOMPARE(m_details.streamCount(m_catalogue, 0), 1);
        // A channel that goes in before them moves them all along.
        Channel added;
        added.id = "16669";
        added.name = "Venevision again";
        added.streamUrl = "https://vv.example/360.m3u8";
        // The answers are catalogue indexes, so an insertion at the front makes earlier ones
        // stale: stream 4 is now 5, and its alternatives 3 and 5 are now 4 and 6. The store has to
        // notice the change without a new read().
        m_catalogue.insert(0, added);
        QCOMPARE(m_details.alternatives(m_catalogue, 5), (std::vector<qsizetype> { 4, 6 }));
        QCOMPARE(m_details.streamCount(m_catalogue, 0), 1); // no details, no alternatives
    }

    // Details in another order than the list, for channels it lacks, or
    // twice for one id: each channel finds the first of its own.
    void detailsInAnyOrder()
    {
        m_catalogue.load(fixtureCatalogue(), false);
        // The number counts lines taken, not channels found: id 77 is not in the catalogue and id
        // 2 comes twice, yet all five count.
        QCOMPARE(m_details
                     .read("id\tquality\n16668\t480p\n77\tunknown\n2\t1080p\n2\tsecond\n16666\t720p\n",
                         Source::Archive)
                     .channels,
            5);
        QCOMPARE(m_details.detail(m_catalogue, 0, ChannelDetails::Quality), QByteArrayView("1080p"));
        // Id 3052 has no line in this text, so the view is empty. Neither the value of a
        // neighbouring line nor one from an earlier read may show up here.
        QCOMPARE(m_details.detail(m_catalogue, 1, ChannelDetails::Quality), QByteArrayView());
        QCOMPARE(m_details.detail(m_catalogue, 3, ChannelDetails::Quality), QByteArrayView("720p"));
        QCOMPARE(m_details.detail(m_catalogue, 5, ChannelDetails::Quality), QByteArrayView("480p"));
    }

    // A hostile or broken text costs the lines it breaks, never the others.
    void hostileLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qsizetype>("skipped");
        QTest::addColumn<qsizetype>("refused");
        // A line far too long is dropped whole and counts as skipped. In the next row only one
        // value is too long, so the line stays, its quality too, and the value counts as refused.
        QTest::newRow("a line of a megabyte")
            << "5\t" + QByteArray(1024 * 1024, 'x') << qsizetype(1) << qsizetype(0);
        QTest::newRow("a value too long")
            << "5\t" + QByteArray(300, 'x') + "\t720p" << qsizetype(0) << qsizetype(1);
        QTest::newRow("no id") << QByteArray("\tA.b@c\t720p") << qsizetype(1) << qsizetype(0);
        QTest::newRow("an id with a blank") << QByteArray("5 6\tA.b@c") << qsizetype(1) << qsizetype(0);
        QTest::newRow("an id too long") << QByteArray(40, '5') + "\tA.b@c" << qsizetype(1) << qsizetype(0);
        // The id -1 stands for channels of this machine, about which the archive has no say. The
        // header used here has three columns, so the address at the end lies past the ones that
        // are read.
        QTest::newRow("a channel of this machine from the archive")
            << QByteArray("-1\tA.b@c\t\t\thttp://x.example/s") << qsizetype(1) << qsizetype(0);
        // Two values of one line are bad, and each is counted: refusing the first does not end the
        // line.
        QTest::newRow("control bytes") << QByteArray("5\tA\x07\t720p\x1b") << qsizetype(0) << qsizetype(2);
        // The text is put together in pieces because a QByteArray made from a plain literal ends
        // at the first NUL byte. The explicit length of 3 covers "5", the tab and "A".
        QTest::newRow("a NUL byte") << QByteArray("5\tA", 3) + QByteArray(1, '\0') + "b\t720p" << qsizetype(0)
                                    << qsizetype(1);
        // Extra columns are ignored without being counted, so a later format with more columns
        // still reads.
        QTest::newRow("more columns than the header")
            << QByteArray("5\tA.b@c\t720p\tx\ty\tz") << qsizetype(0) << qsizetype(0);
    }
    void hostileLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(qsizetype, skipped);
        QFETCH(qsizetype, refused);
        ChannelDetailsStore store;
        // The bad line stands between two good ones. Channel 1 shows that nothing read before is
        // lost, channel 3 that the reader finds the start of the next line again.
        const ChannelDetailsStore::ReadReport report
            = store.read("id\ttvg_id\tquality\n1\tOne.uk@SD\t576p\n" + line + "\n3\tThree.uk@SD\t1080p\n",
                Source::Archive);
        QCOMPARE(report.error, ReadError::None);
        QCOMPARE(report.skippedLines, skipped);
        QCOMPARE(report.refusedValues, refused);
        QCOMPARE(store.detailsOfId("1").tvgId, QByteArray("One.uk@SD"));
        QCOMPARE(store.detailsOfId("3").quality, QByteArray("1080p"));
        QCOMPARE(store.detailsOfId("-1"), ChannelDetails());
    }

    // An id that would begin a remark when the id column comes first, as it
    // does in the program's own file, is no channel's: the line would not
    // read back.
    void idsThatWouldReadAsRemarks()
    {
        ChannelDetailsStore store;
        // With the id in the second column the line starts with "One.uk@SD", so the reader cannot
        // take it for a remark by its first byte and has to judge the id itself.
        const ChannelDetailsStore::ReadReport report
            = store.read("tvg_id\tid\nOne.uk@SD\t#1\nTwo.uk@SD\t2\n", Source::OwnFile);
        QCOMPARE(report.error, ReadError::None);
        QCOMPARE(report.skippedLines, qsizetype(1));
        QCOMPARE(store.detailsOfId("#1"), ChannelDetails());
        QCOMPARE(store.detailsOfId("2").tvgId, QByteArray("Two.uk@SD"));
        // Writing, reading and writing again must give the same bytes; a line that turned into a
        // remark on the way would be missing from the second text.
        ChannelDetailsStore again;
        QCOMPARE(again.read(store.text(), Source::OwnFile).error, ReadError::None);
        QCOMPARE(again.text(), store.text());
    }

    void notDetails_data()
    {
        // These texts could come back from a download in place of the details. They lack a usable
        // first line with column names, be it absent, of another kind or too long.
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("an HTML page") << QByteArray("<!DOCTYPE html>\n<html><body>Not found</body></html>\n");
        QTest::newRow("a channel list") << fixtureCatalogue();
        QTest::newRow("only marks") << QByteArray("#list\t3f786850e387550fdab836ed7e6dc881de23001b\n");
        QTest::newRow("a first line of a megabyte") << "id\t" + QByteArray(1024 * 1024, 'x') + "\n1\t2\n";
    }
    void notDetails()
    {
        QFETCH(QByteArray, text);
        ChannelDetailsStore store;
        QCOMPARE(store.read(text, Source::Archive).error, ReadError::NotDetails);
        // The error alone is not enough: nothing of a refused text may stay behind in the store.
        QVERIFY(store.isEmpty());
    }

    // The program's own file: the archive's details, what they belong to,
    // and the details of this machine's channels by their stream, for
    // those the catalogue still holds.
    void ownFileComesBackWhole()
    {
        loadFixture();
        Channel local;
        // Local channels share this one id, so their details cannot be kept by id. The stream's
        // address is the key for them.
        local.id = LocalChannelId;
        local.name = "Imported";
        local.streamUrl = "http://imported.example/live";
        m_catalogue.append(local);
        ChannelDetails imported;
        imported.tvgId = "Venevision.ve@SD";
        imported.userAgent = "Imported/1.0";
        m_details.setLocalDetails(local.streamUrl, imported);
        m_details.setLocalDetails("http://gone.example/live", imported); // no channel of the catalogue
        m_details.setTag("\"abc-1\"");
        QCOMPARE(m_details.details(m_catalogue, 6), imported);
        // The guide id joins archive and local details: three streams come from the catalogue's
        // text, and the appended one at index 6 has the same guide id.
        QCOMPARE(m_details.streamCount(m_catalogue, 3), 4); // the imported stream joins Venevision's

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("details.dat"));
        QVERIFY(m_details.writeFile(path, m_catalogue));
        ChannelDetailsStore again;
        QVERIFY(again.readFile(path));
        QCOMPARE(again.tag(), QByteArray("\"abc-1\""));
        // Compares the six channels of the archive and the local one at index 6 through the same
        // call, whichever part of the store answers.
        for (qsizetype i = 0; i < m_catalogue.size(); ++i)
            QCOMPARE(again.details(m_catalogue, i), m_details.details(m_catalogue, i));
        // writeFile() is given the catalogue to tell which local details are still wanted, so an
        // entry whose stream is gone is dropped on the way to the disk.
        QCOMPARE(again.localDetails("http://gone.example/live"), ChannelDetails());
        QCOMPARE(again.text(&m_catalogue), m_details.text(&m_catalogue));

        // The archive's answer never speaks for this machine's channels.
        ChannelDetailsStore answer;
        // The very text that the program wrote for itself is read as if the archive had sent it.
        // Only the source differs, and that alone must shut out the local channel's line.
        answer.read(m_details.text(&m_catalogue), Source::Archive);
        QCOMPARE(answer.details(m_catalogue, 6), ChannelDetails());

        // A new download replaces the archive's part only.
        ChannelDetailsStore downloaded;
        // The download knows a single channel and a single column, so anything else that remains
        // afterwards can only be left over from the old details.
        downloaded.read(
            "#list\t0123456789abcdef0123456789abcdef01234567\nid\tquality\n2\t720p\n", Source::Archive);
        again.replaceArchiveDetails(std::move(downloaded));
        QCOMPARE(again.listHash(), QByteArray("0123456789abcdef0123456789abcdef01234567"));
        QCOMPARE(again.tag(), QByteArray());
        QCOMPARE(again.details(m_catalogue, 0).quality, QByteArray("720p"));
        // The archive's part is replaced, not merged: AMC's old guide id goes although the new
        // text says nothing about it, and so does the old tag.
        QCOMPARE(again.details(m_catalogue, 0).tvgId, QByteArray());
        QCOMPARE(again.details(m_catalogue, 1), ChannelDetails());
        // The local details came from the file and are not in the download, so they must outlive
        // the replacement.
        QCOMPARE(again.details(m_catalogue, 6), imported);
    }

    // A file read on a thread of its own gives what a read in place gives;
    // asking the store waits for it, and what was set meanwhile stays.
    void fileReadOnAThreadOfItsOwn()
    {
        loadFixture();
        ChannelDetails own;
        own.userAgent = "Own/1.0";
        Channel local;
        local.id = LocalChannelId;
        local.name = "Own";
        local.streamUrl = "http://own.example/live";
        m_catalogue.append(local);
        m_details.setLocalDetails(local.streamUrl, own);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("details.dat"));
        QVERIFY(m_details.writeFile(path, m_catalogue));

        ChannelDetailsStore store;
        ChannelDetails later;
        later.referrer = "https://later.example/";
        // The flag is atomic, so the callback may set it on whichever thread it runs.
        std::atomic<bool> done = false;
        store.readFileInBackground(path, [&done] { done = true; });
        // QTRY_VERIFY keeps handling events while it waits, so a callback that is delivered
        // through the event loop can arrive too. A plain loop on the flag could block it.
        QTRY_VERIFY(done.load());
        QVERIFY(!store.isReading());
        store.setLocalDetails("http://later.example/live", later);
        for (qsizetype i = 0; i < m_catalogue.size(); ++i)
            QCOMPARE(store.details(m_catalogue, i), m_details.details(m_catalogue, i));
        QCOMPARE(store.localDetails("http://later.example/live"), later);

        // Gone before it is read: the read is waited for, not left running.
        auto early = std::make_unique<ChannelDetailsStore>();
        early->readFileInBackground(path);
        early.reset();
        ChannelDetailsStore cleared;
        cleared.readFileInBackground(path);
        // A read that is still under way when clear() is called must not fill the store
        // afterwards.
        cleared.clear();
        QVERIFY(cleared.isEmpty());
    }

    void missingFileIsNoDetails()
    {
        QTemporaryDir dir;
        ChannelDetailsStore store;
        // A missing file is the normal state of a first start: false comes back, and the questions
        // below get empty answers.
        QVERIFY(!store.readFile(dir.filePath(QStringLiteral("details.dat"))));
        QVERIFY(store.isEmpty());
        m_catalogue.load(fixtureCatalogue(), false);
        QCOMPARE(store.details(m_catalogue, 0), ChannelDetails());
        QCOMPARE(store.alternatives(m_catalogue, 3), std::vector<qsizetype>());
    }

    // The filter field finds channels by their languages, by name or code,
    // and by quality, though no text of theirs says so.
    void filterFindsLanguagesAndQuality_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("names");
        // Names in catalogue order, the two Turrialba streams before Venevision's three; first(2)
        // and sliced(2) below take these groups apart.
        const QList<QByteArray> spanish { "Radio Turrialba TV Sports", "Radio Turrialba TV Sports",
            "Venevision", "Venevision", "Venevision" };
        QTest::newRow("a language by name") << QByteArray("spanish") << spanish;
        QTest::newRow("a language by code") << QByteArray("spa") << spanish;
        QTest::newRow("the start of a name") << QByteArray("Pash") << QList<QByteArray> { "AMC" };
        QTest::newRow("a quality") << QByteArray("1080p") << QList<QByteArray> { "AMC" };
        QTest::newRow("a label") << QByteArray("not 24") << spanish.first(2);
        QTest::newRow("a name still") << QByteArray("vene") << spanish.sliced(2);
        // No fixture channel has English among its languages, so this guards against a filter that
        // lets rows through when nothing matches.
        QTest::newRow("nothing") << QByteArray("english") << QList<QByteArray> {};
    }
    void filterFindsLanguagesAndQuality()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, names);
        loadFixture();
        Settings settings;
        UiText texts;
        texts.fillDefaults();
        FavoriteList favorites;
        // The list works on the catalogue and the other objects by reference. It is declared last
        // among the locals and so destroyed before them.
        ChannelList list(settings, texts, m_catalogue, favorites);
        list.setDetails(&m_details);
        list.showLoadedCatalogue();
        // Typed key by key, as the filter narrows the rows of the last step.
        for (qsizetype length = 1; length <= text.size(); ++length)
            list.setFilterText(text.first(length));
        QList<QByteArray> shown;
        for (qsizetype row = 0; row < list.rowCount(); ++row)
            shown.append(nameOf(m_catalogue, list.catalogueIndex(row)));
        QCOMPARE(shown, names);
        // Without details the same text finds only what the texts say.
        list.setDetails(nullptr);
        // The text is emptied first so that the search starts from the full list again, not from
        // the rows that the details had found.
        list.setFilterText({});
        list.setFilterText(text);
        // A name can still match without details, so the count may stay equal: "vene" keeps its
        // three rows. "spanish" is in no text of the fixture and must drop to none.
        QVERIFY(list.rowCount() <= names.size());
        if (text == "spanish")
            QCOMPARE(list.rowCount(), 0);
    }
};

// Runs with a QCoreApplication, so the tests have an event loop but need no display.
QTEST_GUILESS_MAIN(TestChannelDetails)
#include "test_channeldetails.moc"
