// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveChannel.h"
#include "ChannelListCache.h"
#include "FormFields.h"
#include "Gzip.h"
#include "TerminalText.h"

#include <QTest>

// The archive's texts: what it reads from forms and channel files, and what
// it writes into the channel list.
class TestArchiveFormats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row is one run of formFields(). Rows without a value expect an empty QByteArray, and
    // since a null and an empty one compare equal, they do not tell a missing key from a key with
    // nothing after it.
    void formFields_data()
    {
        QTest::addColumn<QByteArray>("encoded");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("percent escapes") << QByteArray("a=1&stream=mms%3A%2F%2Fx%2Fa%20b")
                                         << QByteArray("stream") << QByteArray("mms://x/a b");
        // The escape becomes the bare byte 0xE9, with no conversion of character sets. A decoded
        // value can also hold a bar, the separator of channel lines.
        QTest::newRow("lower-case hex") << QByteArray("n=%e9%7c") << QByteArray("n") << QByteArray("\xE9|");
        QTest::newRow("plus is a space") << QByteArray("n=a+b") << QByteArray("n") << QByteArray("a b");
        // A plus is turned into a space only where it stands in the encoded text. Decoding %2B
        // first and replacing pluses afterwards would give "a b" here.
        QTest::newRow("encoded plus") << QByteArray("n=a%2Bb") << QByteArray("n") << QByteArray("a+b");
        // The percent sign is followed by the "&" that ends the pair. It must not take the
        // separator as part of an escape, or the key "m" of the next row would be lost.
        QTest::newRow("stray percent kept")
            << QByteArray("n=100%&m=%4") << QByteArray("n") << QByteArray("100%");
        QTest::newRow("short escape at the end")
            << QByteArray("n=100%&m=%4") << QByteArray("m") << QByteArray("%4");
        QTest::newRow("bad hex kept") << QByteArray("n=%zz") << QByteArray("n") << QByteArray("%zz");
        // The length is given because the constructor from a C string stops at the first zero byte
        // and would leave just "a".
        QTest::newRow("zero byte") << QByteArray("n=a%00b") << QByteArray("n") << QByteArray("a\0b", 3);
        QTest::newRow("first of repeated keys")
            << QByteArray("id=1&id=2") << QByteArray("id") << QByteArray("1");
        QTest::newRow("key without value") << QByteArray("flag&id=3") << QByteArray("flag") << QByteArray();
        // %69 is "i": keys are decoded before they are compared, as values are.
        QTest::newRow("encoded key") << QByteArray("%69d=4") << QByteArray("id") << QByteArray("4");
        QTest::newRow("empty pieces") << QByteArray("&&id=5&") << QByteArray("id") << QByteArray("5");
        QTest::newRow("missing key") << QByteArray("id=5") << QByteArray("rating") << QByteArray();
    }

    void formFields()
    {
        // QFETCH finds a column by its name and type, so both must match the addColumn() calls of
        // the _data() slot.
        QFETCH(QByteArray, encoded);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QCOMPARE(FormFields(encoded).value(key), value);
    }

    void cleanText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("cleaned");
        QTest::newRow("plain") << QByteArray("News 24") << QByteArray("News 24");
        QTest::newRow("bars") << QByteArray("|a|b|") << QByteArray("ab");
        QTest::newRow("line ends") << QByteArray("a\r\nb\rc\n") << QByteArray("abc");
        QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QByteArray("ab");
        QTest::newRow("spaces at the ends") << QByteArray("  a b  ") << QByteArray("a b");
        // The order matters: the bar goes first, leaving two spaces and "a", and then the ends are
        // trimmed. Trimming first would leave the space behind the bar.
        QTest::newRow("space left by a removed bar") << QByteArray(" | a") << QByteArray("a");
        // Just spaces are trimmed at the ends, so QByteArray::trimmed(), which takes tabs as well,
        // would not do.
        QTest::newRow("tabs stay") << QByteArray("\ta\t") << QByteArray("\ta\t");
        QTest::newRow("8-bit bytes stay") << QByteArray("\xE9\xFF") << QByteArray("\xE9\xFF");
    }

    void cleanText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, cleaned);
        // The leading :: reaches the function under test; without it the name would mean this
        // slot, which takes no arguments.
        QCOMPARE(::cleanText(text), cleaned);
    }

    // A line has 16 fields: id, name, stream, bitrate, media type, homepage, country, category,
    // comment, two numbers, and the five flag counts. Each row is read and written again, so the
    // expected text shows what reading made of it.
    void channelLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("full line") << QByteArray(
            "7|Name|http://x/7|300|mp|http://h/|Peru|News|Hi|-2|5|1|2|3|4|5")
                                   << QByteArray(
                                          "7|Name|http://x/7|300|mp|http://h/|Peru|News|Hi|-2|5|1|2|3|4|5\n");
        // A short line is still read. Absent texts become empty and absent numbers 0, and the
        // written line has all 16 fields again.
        QTest::newRow("missing fields")
            << QByteArray("7|Name|http://x") << QByteArray("7|Name|http://x|0||||||0|0|0|0|0|0|0\n");
        // A number may have blanks and a sign before it and ends at the first byte that is no
        // digit: " +8x" gives 8, " 12kbit" gives 12, and an empty field gives 0.
        QTest::newRow("lenient numbers") << QByteArray(" +8x|N|s| 12kbit|mp||||| -3|||\t4|||")
                                         << QByteArray("8|N|s|12|mp|||||-3|0|0|4|0|0|0\n");
        QTest::newRow("extra fields ignored") << QByteArray("1|N|s|0|mp|||||0|0|0|0|0|0|7|extra|more")
                                              << QByteArray("1|N|s|0|mp|||||0|0|0|0|0|0|7\n");
        // The CR belongs to the last field here, so it must not spoil the number 9 or reach the
        // written line.
        QTest::newRow("CR of a CR LF line")
            << QByteArray("1|N|s|0|mp|||||0|0|0|0|0|0|9\r") << QByteArray("1|N|s|0|mp|||||0|0|0|0|0|0|9\n");
        QTest::newRow("texts cleaned")
            << QByteArray("1| N |s\r|0|mp|||||0") << QByteArray("1|N|s|0|mp|||||0|0|0|0|0|0|0\n");
    }

    void channelLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, written);
        QCOMPARE(channelLine(parseChannelLine(line)), written);
    }

    // The channel is filled directly, not parsed, so the cap seen here is the one applied on
    // writing. 3000000000 is above 2147483647, the largest signed 32-bit number, and is written as
    // that limit instead of wrapping to a negative count.
    void countsBeyond32BitsAreCapped()
    {
        ArchiveChannel channel;
        channel.id = 1;
        channel.flagCounts = { 3000000000LL, 0, 0, 0, 0 };
        QCOMPARE(channelLine(channel), QByteArray("1|||0||||||0|0|2147483647|0|0|0|0\n"));
    }

    // Halves are rounded away from zero: 3/2 is 1.5 and gives 2, -3/2 gives -2. Plain integer
    // division would cut -5/3 to -1 where -2 is expected. A count of 0 gives 0 and must not be
    // divided by.
    void roundedMean_data()
    {
        QTest::addColumn<qint64>("sum");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("mean");
        QTest::newRow("no votes") << qint64(0) << qint64(0) << 0;
        QTest::newRow("exact") << qint64(8) << qint64(2) << 4;
        QTest::newRow("half up") << qint64(3) << qint64(2) << 2;
        QTest::newRow("half down") << qint64(-3) << qint64(2) << -2;
        QTest::newRow("below half") << qint64(4) << qint64(3) << 1;
        QTest::newRow("above half") << qint64(-5) << qint64(3) << -2;
    }

    void roundedMean()
    {
        QFETCH(qint64, sum);
        QFETCH(qint64, count);
        QFETCH(int, mean);
        QCOMPARE(::roundedMean(sum, count), mean);
    }

    // 0 stands for "no valid id". Unlike the numbers of a channel line, where " +8x" is read as 8,
    // an id is refused whole for a blank, a sign or a trailing letter.
    void strictIds_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("id");
        QTest::newRow("number") << QByteArray("16823") << qint64(16823);
        QTest::newRow("local channel") << QByteArray("-1") << qint64(0);
        QTest::newRow("blank before") << QByteArray(" 5") << qint64(0);
        QTest::newRow("junk after") << QByteArray("5x") << qint64(0);
        QTest::newRow("empty") << QByteArray() << qint64(0);
        // These 19 digits would still fit a qint64, so it is the length that is refused, not an
        // overflow.
        QTest::newRow("too long") << QByteArray("1234567890123456789") << qint64(0);
    }

    void strictIds()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, id);
        QCOMPARE(parseStrictId(text), id);
    }

    // Items are separated by commas and may be wrapped in dots or single quotes. A space inside an
    // item is part of the category's name.
    void filters_data()
    {
        QTest::addColumn<QByteArray>("filter");
        QTest::addColumn<QList<QByteArray>>("categories");
        QTest::newRow("the program's form")
            << QByteArray(".Cable.,.Children.") << QList<QByteArray> { "Cable", "Children" };
        QTest::newRow("with a space") << QByteArray(".Web TV.") << QList<QByteArray> { "Web TV" };
        QTest::newRow("quoted") << QByteArray("'News','Music'") << QList<QByteArray> { "News", "Music" };
        QTest::newRow("bare words") << QByteArray("News,Music") << QList<QByteArray> { "News", "Music" };
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>();
        // Three items: nothing, a pair of dots around nothing, and News. Items left empty once
        // unwrapped are dropped, so they never become a category named "".
        QTest::newRow("empty items") << QByteArray(",..,News") << QList<QByteArray> { "News" };
    }

    void filters()
    {
        QFETCH(QByteArray, filter);
        QFETCH(QList<QByteArray>, categories);
        QCOMPARE(ChannelListCache::parseFilter(filter), categories);
    }

    void acceptEncoding_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("gzip");
        QTest::newRow("Qt's default") << QByteArray("gzip, deflate") << true;
        QTest::newRow("upper case") << QByteArray("GZIP") << true;
        QTest::newRow("weighted") << QByteArray("deflate;q=1, gzip;q=0.3") << true;
        // In HTTP a weight of zero means the client does not accept the encoding, so finding the
        // word gzip is not enough. Any weight above zero, such as 0.3, accepts it.
        QTest::newRow("refused") << QByteArray("gzip;q=0") << false;
        QTest::newRow("refused with decimals") << QByteArray("gzip; q=0.000") << false;
        QTest::newRow("other encodings") << QByteArray("br, deflate") << false;
        QTest::newRow("no header") << QByteArray() << false;
        // The encoding must match as a whole word; a plain search for "gzip" would find it here.
        QTest::newRow("gzip as a part of a word") << QByteArray("x-gzipped") << false;
    }

    void acceptEncoding()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, gzip);
        QCOMPARE(acceptsGzip(header), gzip);
    }

    // What a moderator's terminal is given of a submitted text: nothing it
    // could take for a control, in any of the forms a terminal obeys, and
    // every character of a real name as it is.
    void terminalEscaping_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain") << QByteArray("Alpha TV") << QByteArray("Alpha TV");
        // Only the control byte itself is replaced, by four printable characters. The "[2K" after
        // ESC stays, as it is plain text without it.
        QTest::newRow("C0 controls and DEL")
            << QByteArray("a\x1b[2Kb\x07\x7f") << QByteArray("a\\x1b[2Kb\\x07\\x7f");
        // Backslashes are doubled so that a text which spells out \x1b cannot be mistaken for an
        // escaped ESC byte.
        QTest::newRow("backslash") << QByteArray("a\\x1b") << QByteArray("a\\\\x1b");
        // The literal is in two parts because a hex escape takes every hex digit that follows:
        // "\x9b2" would be read as one number.
        QTest::newRow("raw 8-bit CSI") << QByteArray("a\x9b"
                                                     "2Kb")
                                       << QByteArray("a\\x9b2Kb");
        QTest::newRow("every raw C1 control")
            << QByteArray("\x80\x85\x90\x9d\x9f") << QByteArray("\\x80\\x85\\x90\\x9d\\x9f");
        // C2 9B is U+009B, the same control in UTF-8, and both of its bytes are escaped.
        QTest::newRow("C1 in UTF-8") << QByteArray("a\xc2\x9b"
                                                   "2K")
                                     << QByteArray("a\\xc2\\x9b2K");
        // The bytes 84, 80, 9B, 9F and 93 lie in the C1 range, but here they continue valid UTF-8
        // characters and must stay.
        QTest::newRow("UTF-8 letters with C1 bytes inside")
            << QByteArray("\xc3\x84rger \xc4\x80 \xe2\x80\x9b \xf0\x9f\x93\xba")
            << QByteArray("\xc3\x84rger \xc4\x80 \xe2\x80\x9b \xf0\x9f\x93\xba");
        QTest::newRow("Latin-1 letters")
            << QByteArray("Cha\xeene \xe9t\xe9") << QByteArray("Cha\xeene \xe9t\xe9");
        // E2 starts a sequence of three bytes and just one follows, so 9B is no part of a
        // character and is escaped by itself.
        QTest::newRow("a lead byte before a C1 byte that does not continue it")
            << QByteArray("\xe2\x9b") << QByteArray("\xe2\\x9b");
        // C0 never starts valid UTF-8, but a lax decoder would read C0 9B as 1B, which is ESC.
        // Escaping the second byte breaks the pair.
        QTest::newRow("an overlong form") << QByteArray("\xc0\x9b") << QByteArray("\xc0\\x9b");
        QTest::newRow("a sequence cut short at the end") << QByteArray("a\xc2") << QByteArray("a\xc2");
    }

    void terminalEscaping()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        QCOMPARE(escapedForTerminal(text), shown);
    }

    // Answers are built once per catalogue and per choice; a new catalogue
    // must not serve an old answer.
    void listAnswersFollowTheCatalogue()
    {
        ArchiveChannel news = parseChannelLine("1|A|s://a|0|mp|||News");
        // The adult mark is in the country field. Both channels share the category News, so the
        // answers below can tell the adult switch from the category filter.
        const ArchiveChannel adult = parseChannelLine("2|B|s://b|0|mp||18+ Adult (Porno)|News");
        ChannelListCache cache;
        cache.rebuild({ news, adult });
        QCOMPARE(cache.answer(false, {}), channelLine(news));
        QCOMPARE(cache.answer(true, {}), channelLine(news) + channelLine(adult));
        // The filter names categories to leave out: News removes both channels, Music removes
        // none.
        QCOMPARE(cache.answer(true, { "News" }), QByteArray());
        QCOMPARE(cache.answer(true, { "Music" }), channelLine(news) + channelLine(adult));
        // The answer for this choice was already built with the name "A", so a cache that outlived
        // the rebuild would show the old line.
        news.name = "A2";
        cache.rebuild({ news, adult });
        QCOMPARE(cache.answer(false, {}), channelLine(news));
        bool gzipped = false;
        // The same choice was just answered uncompressed, so the two forms must be kept apart.
        const QByteArray compressed = cache.answer(false, {}, true, &gzipped);
        QVERIFY(gzipped);
        QVERIFY(compressed.startsWith("\x1F\x8B")); // the gzip magic number
        QVERIFY(compressed != channelLine(news));
    }
};

QTEST_GUILESS_MAIN(TestArchiveFormats)
#include "test_archiveformats.moc"
