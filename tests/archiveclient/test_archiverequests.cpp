// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiveclient/ArchiveRequests.h"
#include "archiveclient/CorrectionsFile.h"
#include "archiveclient/Submission.h"
#include "archiveclient/UrlEncoding.h"
#include "core/ServerAddresses.h"
#include "core/Settings.h"

#include <QTest>

// The submissionBody table stores whole forms as a column, which needs the type known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(SubmissionForm)

class TestArchiveRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Only letters and digits pass unchanged. The other bytes tried here, even the full stop,
    // hyphen, underscore and tilde that URLs allow as they are, become a percent sign and two
    // upper-case hex digits.
    void urlEncoding_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("space") << QByteArrayLiteral("a b") << QByteArrayLiteral("a%20b");
        QTest::newRow("bar") << QByteArrayLiteral("x|y") << QByteArrayLiteral("x%7Cy");
        QTest::newRow("quote") << QByteArrayLiteral("it's") << QByteArrayLiteral("it%27s");
        QTest::newRow("letters and digits stay")
            << QByteArrayLiteral("AZaz09") << QByteArrayLiteral("AZaz09");
        QTest::newRow("tab") << QByteArrayLiteral("\t") << QByteArrayLiteral("%09");
        QTest::newRow("line feed") << QByteArrayLiteral("\n") << QByteArrayLiteral("%0A");
        // One byte in, one escape out: byte 233 is not turned into UTF-8 first, which would give
        // %C3%A9.
        QTest::newRow("byte 233") << QByteArrayLiteral("\xe9") << QByteArrayLiteral("%E9");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("full stop is encoded") << QByteArrayLiteral("5.0") << QByteArrayLiteral("5%2E0");
        // The plus has to be escaped because form data reads a bare one as a space.
        QTest::newRow("unreserved marks and plus")
            << QByteArrayLiteral("-_~+") << QByteArrayLiteral("%2D%5F%7E%2B");
        QTest::newRow("form syntax") << QByteArrayLiteral("a&b=c%") << QByteArrayLiteral("a%26b%3Dc%25");
        // The length is given because the text starts with a zero byte; without it the constructor
        // would stop there and build an empty array.
        QTest::newRow("byte 0 and byte 255") << QByteArray("\0\xff", 2) << QByteArrayLiteral("%00%FF");
    }
    void urlEncoding()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, encoded);
        QCOMPARE(urlEncode(text), encoded);
    }

    // An id made of digits, with or without a minus in front, is sent as it is, whereas
    // urlEncode() would turn "-1" into "%2D1". Other texts are encoded, so "5&rating=4" stays a
    // single value and cannot add a field of its own.
    void ids_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("number") << QByteArrayLiteral("123") << QByteArrayLiteral("123");
        QTest::newRow("custom channel") << QByteArrayLiteral("-1") << QByteArrayLiteral("-1");
        QTest::newRow("extra field") << QByteArrayLiteral("5&rating=4")
                                     << QByteArrayLiteral("5%26rating%3D4");
        // A minus without a digit is no number, so it is encoded like ordinary text.
        QTest::newRow("lone minus") << QByteArrayLiteral("-") << QByteArrayLiteral("%2D");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        // The blank is not trimmed; it makes the id count as text.
        QTest::newRow("blank") << QByteArrayLiteral(" 7") << QByteArrayLiteral("%207");
    }
    void ids()
    {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, sent);
        QCOMPARE(encodeId(id), sent);
        // The rating body and the corrections URL have to write the id the way encodeId() does, so
        // each id is checked in all three places.
        QCOMPARE(ArchiveRequests::ratingBody(id, -4), "id=" + sent + "&rating=-4");
        QCOMPARE(
            ArchiveRequests::correctionsUrl("h", id), "http://h/scripts/tv/get_updates.php?channel=" + sent);
    }

    // The filter names the categories to leave out, not those to show. Each name stands between
    // full stops, the names are joined by commas, and the result is URL-encoded: %2E is the full
    // stop and %2C the comma.
    void channelListQuery_data()
    {
        QTest::addColumn<QList<int>>("unwanted"); // indices into the category order
        QTest::addColumn<bool>("adult");
        QTest::addColumn<QByteArray>("query");
        // With no category switched off the filter parameter is missing altogether, not sent
        // empty.
        QTest::newRow("everything wanted") << QList<int> {} << false << QByteArrayLiteral("?adult=0");
        QTest::newRow("adult, everything wanted") << QList<int> {} << true << QByteArrayLiteral("?adult=1");
        QTest::newRow("Cable and Children unwanted") << QList<int> { 2,
            3 } << false << QByteArrayLiteral("?adult=0&filter=%2ECable%2E%2C%2EChildren%2E");
        QTest::newRow("only Web TV unwanted")
            << QList<int> { 17 } << false << QByteArrayLiteral("?adult=0&filter=%2EWeb%20TV%2E");
        // Runs up to CategoryCount, so an added category makes this row fail until its name is put
        // into the expected text below.
        QList<int> all;
        for (int i = 0; i < CategoryCount; ++i)
            all.append(i);
        QTest::newRow("nothing wanted")
            << all << true
            << QByteArrayLiteral(
                   "?adult=1&filter=%2EUnknown%2E%2C%2EBusiness%2E%2C%2ECable%2E%2C%2EChildren%2E%2C"
                   "%2EDocumentary%2E%2C%2EEducational%2E%2C%2EGeneral%2E%2C%2EGovernment%2E%2C"
                   "%2ELifestyle%2E%2C%2ELocal%2E%2C%2EMovies%2E%2C%2EMusic%2E%2C%2ENews%2E%2C"
                   "%2EReligious%2E%2C%2EShopping%2E%2C%2ESports%2E%2C%2EWeather%2E%2C%2EWeb%20TV%2E");
    }
    void channelListQuery()
    {
        QFETCH(QList<int>, unwanted);
        QFETCH(bool, adult);
        QFETCH(QByteArray, query);
        // The rows rely on fresh settings having the categories switched on: the loop below only
        // writes zeros.
        Settings settings;
        settings.AdultEnabled = adult ? 1 : 0;
        for (int i : unwanted)
            settings.GetCategories[size_t(i)] = 0;
        QCOMPARE(ArchiveRequests::channelListQuery(settings), query);
        QCOMPARE(ArchiveRequests::channelListUrl("www.tv.example", settings),
            "http://www.tv.example/scripts/tv/get3.php" + query);
    }

    // Uses indices 2 and 3 like the Cable and Children row, but looks one step earlier, so a
    // failure shows whether the names or the encoding went wrong.
    void channelListQueryFilterTextBeforeEncoding()
    {
        Settings settings;
        settings.GetCategories[2] = 0;
        settings.GetCategories[3] = 0;
        QCOMPARE(ArchiveRequests::categoryFilter(settings), QByteArrayLiteral(".Cable.,.Children."));
    }

    // The bodies are built while the table is filled, so the rows hold finished byte arrays and
    // the test function only compares them.
    void ratingAndFlagBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("Sucks") << ArchiveRequests::ratingBody("123", -4)
                               << QByteArrayLiteral("id=123&rating=-4");
        QTest::newRow("Excellent") << ArchiveRequests::ratingBody("123", 4)
                                   << QByteArrayLiteral("id=123&rating=4");
        QTest::newRow("Average") << ArchiveRequests::ratingBody("123", 0)
                                 << QByteArrayLiteral("id=123&rating=0");
        // flagWord() can give an empty result, so dereferencing it without a check is right only
        // for states that have a word, as in these five rows.
        QTest::newRow("Not working") << ArchiveRequests::flagBody(
            "123", *ArchiveRequests::flagWord(FlagState::NotWorking))
                                     << QByteArrayLiteral("id=123&flag=notworking");
        QTest::newRow("Works fine") << ArchiveRequests::flagBody(
            "9", *ArchiveRequests::flagWord(FlagState::WorksFine))
                                    << QByteArrayLiteral("id=9&flag=worksfine");
        QTest::newRow("Wrong info") << ArchiveRequests::flagBody(
            "9", *ArchiveRequests::flagWord(FlagState::WrongInfo))
                                    << QByteArrayLiteral("id=9&flag=wronginfo");
        QTest::newRow("Duplicate") << ArchiveRequests::flagBody(
            "9", *ArchiveRequests::flagWord(FlagState::Duplicate))
                                   << QByteArrayLiteral("id=9&flag=duplicate");
        QTest::newRow("Spam") << ArchiveRequests::flagBody("9", *ArchiveRequests::flagWord(FlagState::Spam))
                              << QByteArrayLiteral("id=9&flag=spam");
        // This body takes a number as id and a yes or no: true is sent as rating 1, false as -1.
        QTest::newRow("recommend") << ArchiveRequests::judgementBody(12, true)
                                   << QByteArrayLiteral("id=12&rating=1");
        QTest::newRow("spam mark") << ArchiveRequests::judgementBody(12, false)
                                   << QByteArrayLiteral("id=12&rating=-1");
    }
    void ratingAndFlagBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        QCOMPARE(body, expected);
    }

    // A caller has to test the result before using it, because this state has no word to send.
    void newIsNoFlag() { QVERIFY(!ArchiveRequests::flagWord(FlagState::New)); }

    // read() cleans the values of the form, then body() encodes them in a fixed field order. Empty
    // fields are sent too, and an empty bitrate goes out as 0. Two names change on the way: the
    // description is sent as comment and the category as genre.
    void submissionBody_data()
    {
        QTest::addColumn<SubmissionForm>("form");
        QTest::addColumn<QByteArray>("body");
        SubmissionForm plain;
        plain.name = "My TV";
        plain.streamUrl = "mms://x";
        plain.country = "Peru";
        plain.category = "News";
        QTest::newRow("empty fields")
            << plain
            << QByteArrayLiteral("name=My%20TV&stream=mms%3A%2F%2Fx&bitrate=0&type=mp&homepage="
                                 "&country=Peru&genre=News&comment=");
        // The blank inside the address is kept and sent as %20; trimming concerns only the ends of
        // a value.
        SubmissionForm spaced = plain;
        spaced.streamUrl = "mms://x/a b";
        QTest::newRow("stream with a space")
            << spaced
            << QByteArrayLiteral("name=My%20TV&stream=mms%3A%2F%2Fx%2Fa%20b&bitrate=0&type=mp&homepage="
                                 "&country=Peru&genre=News&comment=");
        // The bar separates the fields in the correction lines parsed further down, so a bar
        // inside a value would split it. read() removes it before the encoding, and no %7C is
        // sent.
        SubmissionForm barred = plain;
        barred.description = "good|cheap";
        barred.name = "|My TV|";
        QTest::newRow("bars are dropped")
            << barred
            << QByteArrayLiteral("name=My%20TV&stream=mms%3A%2F%2Fx&bitrate=0&type=mp&homepage="
                                 "&country=Peru&genre=News&comment=goodcheap");
        // The bitrate is read leniently: in " 300k" the blank is skipped, the digits give 300 and
        // reading stops at the k. Media type index 1 is sent as rp.
        SubmissionForm bitrate = plain;
        bitrate.bitrate = " 300k";
        bitrate.mediaTypeIndex = 1;
        bitrate.homepage = "  http://tv.example/  ";
        QTest::newRow("bitrate 300k, Real Player, trimmed homepage")
            << bitrate
            << QByteArrayLiteral("name=My%20TV&stream=mms%3A%2F%2Fx&bitrate=300&type=rp"
                                 "&homepage=http%3A%2F%2Ftv%2Eexample%2F&country=Peru&genre=News&comment=");
        // A bitrate goes through the general encoding, so its minus becomes %2D, while the id "-1"
        // in correctionBody() keeps its minus.
        SubmissionForm negative = plain;
        negative.bitrate = "-56";
        negative.country = "Cote D'ivoire";
        negative.category = "Web TV";
        QTest::newRow("negative bitrate, quote and space in lists")
            << negative
            << QByteArrayLiteral("name=My%20TV&stream=mms%3A%2F%2Fx&bitrate=%2D56&type=mp&homepage="
                                 "&country=Cote%20D%27ivoire&genre=Web%20TV&comment=");
        // The & and = of the name go out as %26 and %3D, so the body still has a single country
        // field, with Peru.
        SubmissionForm injected = plain;
        injected.name = "a&country=Evil";
        QTest::newRow("form syntax in a value stays in its value")
            << injected
            << QByteArrayLiteral("name=a%26country%3DEvil&stream=mms%3A%2F%2Fx&bitrate=0&type=mp&homepage="
                                 "&country=Peru&genre=News&comment=");
    }
    void submissionBody()
    {
        QFETCH(SubmissionForm, form);
        QFETCH(QByteArray, body);
        QCOMPARE(Submission::body(Submission::read(form)), body);
        // A correction is the same body with the id added at the end, so it can be checked in
        // every row without a table of its own.
        QCOMPARE(Submission::correctionBody(Submission::read(form), "57"), body + "&id=57");
        QCOMPARE(Submission::correctionBody(Submission::read(form), "-1"), body + "&id=-1");
    }

    // The check runs on the cleaned values. A name needs something left once bars and outer blanks
    // are gone, while the stream address only needs "://" in it, without a demand for a scheme or
    // a host.
    void validation_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("streamUrl");
        QTest::addColumn<bool>("valid");
        QTest::newRow("valid") << QByteArrayLiteral("TV") << QByteArrayLiteral("mms://x") << true;
        QTest::newRow("name of spaces") << QByteArrayLiteral("   ") << QByteArrayLiteral("mms://x") << false;
        QTest::newRow("empty name") << QByteArray() << QByteArrayLiteral("mms://x") << false;
        QTest::newRow("stream without ://")
            << QByteArrayLiteral("TV") << QByteArrayLiteral("mms:/x") << false;
        QTest::newRow("stream only ://") << QByteArrayLiteral("TV") << QByteArrayLiteral(" :// ") << true;
        // read() drops both bars, which leaves an empty name, and that is refused.
        QTest::newRow("name of bars") << QByteArrayLiteral("||") << QByteArrayLiteral("mms://x") << false;
    }
    void validation()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, streamUrl);
        QFETCH(bool, valid);
        SubmissionForm form;
        form.name = name;
        form.streamUrl = streamUrl;
        QCOMPARE(Submission::isValid(Submission::read(form)), valid);
    }

    // A line feed ends a row in the correction text, so it is taken out of a value and not
    // replaced by a blank: "Two" and "Lines" become "TwoLines". The trailing blank is trimmed as
    // well.
    void lineFeedNeverReachesAStoredValue()
    {
        SubmissionForm form;
        form.name = "Two\nLines ";
        form.description = "a\nb|c";
        const ChannelFields values = Submission::read(form);
        QCOMPARE(values.name, QByteArrayLiteral("TwoLines"));
        QCOMPARE(values.comment, QByteArrayLiteral("abc"));
    }

    // The codes mp and wa share index 0. The other texts tried give 1, even "MP", because the
    // comparison is case-sensitive. On the way back index 0 is always mp, so wa does not return as
    // itself.
    void mediaTypes()
    {
        QCOMPARE(Submission::mediaTypeIndex("mp"), 0);
        QCOMPARE(Submission::mediaTypeIndex("wa"), 0);
        QCOMPARE(Submission::mediaTypeIndex("rp"), 1);
        QCOMPARE(Submission::mediaTypeIndex("MP"), 1);
        QCOMPARE(Submission::mediaTypeIndex(""), 1);
        QCOMPARE(Submission::mediaTypeCode(0), QByteArrayLiteral("mp"));
        QCOMPARE(Submission::mediaTypeCode(1), QByteArrayLiteral("rp"));
    }

    // Asking for adult entries adds one directly after Unknown, which makes 146 countries out of
    // 145 and 19 categories out of 18. An index taken from one list therefore must not be used in
    // the other.
    void listEntries()
    {
        const QList<QByteArray> countries = Submission::countries(false);
        QCOMPARE(countries.size(), 145);
        QCOMPARE(countries.first(), QByteArrayLiteral("Unknown"));
        QCOMPARE(countries[1], QByteArrayLiteral("Afghanistan"));
        QCOMPARE(countries.last(), QByteArrayLiteral("Zimbabwe"));
        QVERIFY(countries.contains("USA (loc. AL-CA)") && countries.contains("Korea, South"));
        const QList<QByteArray> adultCountries = Submission::countries(true);
        QCOMPARE(adultCountries.size(), 146);
        QCOMPARE(adultCountries[1], QByteArrayLiteral("18+ Adult (Porno)"));

        const QList<QByteArray> categories = Submission::categories(false);
        QCOMPARE(categories.size(), 18);
        QCOMPARE(categories[0], QByteArrayLiteral("Unknown"));
        QCOMPARE(categories[1], QByteArrayLiteral("Business"));
        QCOMPARE(categories.last(), QByteArrayLiteral("Web TV"));
        QCOMPARE(Submission::categories(true)[1], QByteArrayLiteral("Porno"));
        QCOMPARE(Submission::categories(true).size(), 19);
    }

    void correctionBaselineComparesFieldByField()
    {
        Channel channel;
        channel.name = "AB";
        channel.comment = "";
        channel.streamUrl = "mms://x";
        channel.mediaType = "mp";
        SubmissionForm moved;
        moved.name = "A";
        moved.description = "B";
        moved.streamUrl = "mms://x";
        // Joined without separators both read "AB": still a change.
        QVERIFY(Submission::read(moved) != Submission::valuesOf(channel));
        // Fields the form leaves unset have to read the same as those of a fresh channel, or
        // opening a form and sending it untouched would count as a change.
        SubmissionForm same;
        same.name = "AB";
        same.streamUrl = "mms://x";
        QCOMPARE(Submission::read(same), Submission::valuesOf(channel));
    }

    void corrections_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<Correction>("correction");
        // A full line has eleven fields. The seventh, the homepage, is empty in the text and
        // therefore not set here.
        Correction full;
        full.id = 12;
        full.channelId = "57";
        full.name = "My TV";
        full.streamUrl = "mms://x/y";
        full.bitrate = 300;
        full.mediaType = "mp";
        full.country = "Germany";
        full.category = "News";
        full.comment = "fixed URL";
        full.rating = 2;
        QTest::newRow("full line") << QByteArrayLiteral(
            "12|57|My TV|mms://x/y|300|mp||Germany|News|fixed URL|2\n")
                                   << 1 << 0 << full;
        // The end of the text closes the last line just as a line feed would. The two-field line
        // in front shows that a short row does not shift the next one.
        QTest::newRow("last line without line feed")
            << QByteArrayLiteral("1|57\n12|57|My TV|mms://x/y|300|mp||Germany|News|fixed URL|2") << 2 << 1
            << full;
        // CR LF counts as one line end. Counted as two, this text would give 4 rows instead of 2,
        // with an empty one after each line.
        QTest::newRow("CR LF") << QByteArrayLiteral(
            "12|57|My TV|mms://x/y|300|mp||Germany|News|fixed URL|2\r\n3\r\n")
                               << 2 << 0 << full;
        // A CR alone ends a line too, and the one at the very end opens no further row.
        QTest::newRow("lone CR") << QByteArrayLiteral(
            "3\r12|57|My TV|mms://x/y|300|mp||Germany|News|fixed URL|2\r")
                                 << 2 << 1 << full;
        // An empty line is a row of its own with default values, so three rows come out and index
        // 1 is the blank one.
        QTest::newRow("empty line in the middle")
            << QByteArrayLiteral("1|57\n\n2|57\n") << 3 << 1 << Correction();
        // Numbers are read leniently, so " -4x" gives -4. Fields missing at the end of the line
        // keep their defaults.
        Correction shortLine;
        shortLine.id = -4;
        shortLine.channelId = "57";
        shortLine.name = "N";
        QTest::newRow("short line and lenient number")
            << QByteArrayLiteral(" -4x|57|N\n") << 1 << 0 << shortLine;
        // An error text has no "|": each line is a row of empty texts and zeros.
        QTest::newRow("error page: a row per line")
            << QByteArrayLiteral("<html>\nNo such channel\n</html>\n") << 3 << 1 << Correction();
        // No text gives no row at all, in contrast to an empty line. The index -1 tells the test
        // that there is nothing to compare.
        QTest::newRow("empty answer") << QByteArray() << 0 << -1 << Correction();
        // The eleventh field is the rating, 2; what follows has to be dropped without being joined
        // to it.
        QTest::newRow("fields past the eleventh ignored")
            << QByteArrayLiteral("12|57|My TV|mms://x/y|300|mp||Germany|News|fixed URL|2|zz|yy\n") << 1 << 0
            << full;
    }
    void corrections()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(Correction, correction);
        const QList<Correction> parsed = parseCorrections(text);
        QCOMPARE(parsed.size(), count);
        if (index < 0)
            return;
        QCOMPARE(parsed[index], correction);
    }

    void serverAddresses_data()
    {
        QTest::addColumn<QByteArray>("archiveVariable");
        QTest::addColumn<QByteArray>("makerVariable");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("channelListHost");
        QTest::addColumn<QByteArray>("makerSite");
        // The expected values come from the build macros and not from literals, so the row holds
        // whichever host the build is set up with.
        const QByteArray builtInHost = TELVORAN_ARCHIVE_HOST;
        const QByteArray builtInSite = TELVORAN_MAKER_SITE_URL;
        QTest::newRow("built in") << QByteArray() << QByteArray() << builtInHost << "www." + builtInHost
                                  << builtInSite;
        QTest::newRow("host with port")
            << QByteArrayLiteral("127.0.0.1:8080") << QByteArrayLiteral("http://127.0.0.1:8081")
            << QByteArrayLiteral("127.0.0.1:8080") << QByteArrayLiteral("127.0.0.1:8080")
            << QByteArrayLiteral("http://127.0.0.1:8081");
        // The slash is removed so that a path can be appended without doubling it.
        QTest::newRow("trailing slash of the site")
            << QByteArrayLiteral("archive.lan") << QByteArrayLiteral("http://site.lan/")
            << QByteArrayLiteral("archive.lan") << QByteArrayLiteral("archive.lan")
            << QByteArrayLiteral("http://site.lan");
    }
    void serverAddresses()
    {
        QFETCH(QByteArray, archiveVariable);
        QFETCH(QByteArray, makerVariable);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, channelListHost);
        QFETCH(QByteArray, makerSite);
        // An empty value removes the variable instead of setting it to an empty text, so the first
        // row sees it unset even if the machine had defined it.
        const auto set = [](const char* name, const QByteArray& value) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("TELVORAN_ARCHIVE_HOST", archiveVariable);
        set("TELVORAN_MAKER_SITE", makerVariable);
        const ServerAddresses addresses = ServerAddresses::fromEnvironment();
        // Both variables are gone before the getters run, so fromEnvironment() has to keep the
        // values itself. Removing them ahead of the checks also stops a failed check from leaving
        // them set.
        qunsetenv("TELVORAN_ARCHIVE_HOST");
        qunsetenv("TELVORAN_MAKER_SITE");
        QCOMPARE(addresses.archiveHost(), host);
        QCOMPARE(addresses.channelListHost(), channelListHost);
        QCOMPARE(addresses.makerSiteUrl(), makerSite);
        // Neither variable changes the mail address; it is the built-in one in every row.
        QCOMPARE(addresses.supportMailAddress(), QByteArrayLiteral(TELVORAN_SUPPORT_MAIL));
    }
};

QTEST_GUILESS_MAIN(TestArchiveRequests)
#include "test_archiverequests.moc"
