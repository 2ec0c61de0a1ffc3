// SPDX-License-Identifier: GPL-3.0-or-later
#include "guide/XmltvReader.h"
#include "guide/XmltvTime.h"

#include <QFile>
#include <QTest>

#include <zlib.h>

namespace {
// Drives the streaming XMLTV reader with good, damaged, oversized and compressed guides, and
// checks the time parser used beside it. A test hands bytes to read() in pieces and then calls
// finish(), which tells whether the guide was complete; meanwhile the reader calls back into the
// handler defined here, which keeps copies to compare afterwards. Since a piece may end anywhere,
// several tests repeat a guide at different piece sizes and expect the same programmes or the same
// error. After a refusal error() gives the kind and errorString() the words shown to the user.
struct Collected : XmltvReader::Handler
{
    QList<XmltvChannel> channels;
    struct Programme
    {
        QByteArray channel, start, stop, title, description, category, episode, rating, icon;
    };
    QList<Programme> programmes;

    void channel(const XmltvChannel& channel) override { channels.append(channel); }
    void programme(const XmltvProgramme& p) override
    {
        // The parts are copied during the call, so they can be compared after the reader has moved
        // on to other input. They are matched to the fields by position: all nine are byte arrays,
        // so a swapped pair would still compile and only show up as wrong values.
        programmes.append({ p.channel.toByteArray(), p.start.toByteArray(), p.stop.toByteArray(),
            p.title.toByteArray(), p.description.toByteArray(), p.category.toByteArray(),
            p.episode.toByteArray(), p.rating.toByteArray(), p.icon.toByteArray() });
    }
};

// Packs the data into a single gzip member in one go. The sizes are handed to zlib as 32-bit
// numbers, so this is for small inputs; the gigabyte further down is pumped through in chunks
// instead.
QByteArray gzipped(QByteArrayView data, int level = Z_DEFAULT_COMPRESSION)
{
    z_stream stream = {};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own.
    deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() gives an upper limit for the packed size, so one deflate() call with Z_FINISH
    // has room for everything. The array is cut to the bytes really written afterwards.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A sample that cannot be opened ends the whole run. An empty array in its place would reach the
// reader as an empty guide and fail with a misleading message.
QByteArray sample(const char* name)
{
    QFile file(QStringLiteral(TELVORAN_GUIDE_DATA "/epg/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing sample %s", name);
    return file.readAll();
}

// Feeds the guide in pieces of `piece` bytes.
bool readInPieces(XmltvReader* reader, QByteArrayView guide, qsizetype piece)
{
    // The last piece is whatever remains: 10 bytes in pieces of 4 go in as 4, 4 and 2. An empty
    // guide never enters the loop, so finish() alone has to judge it. The piece size must be above
    // 0, or the loop would not advance.
    for (qsizetype at = 0; at < guide.size(); at += piece) {
        if (!reader->read(guide.sliced(at, std::min(piece, guide.size() - at))))
            return false;
    }
    // Each read() may succeed on a guide that simply stops too early; only finish() knows that no
    // more is coming. It is not reached once a read() has failed, so the first error is the one
    // reported.
    return reader->finish();
}

// The text ends in the 5-byte closing tv tag. Tests chop exactly those 5 bytes to get a guide that
// is still open after a complete programme.
const QByteArray OneProgramme
    = "<?xml version=\"1.0\"?><tv><channel id=\"A.us\"><display-name>A</display-name></channel>"
      "<programme start=\"20270101060000 +0000\" stop=\"20270101070000 +0000\" channel=\"A.us\">"
      "<title>Morning</title></programme></tv>";
}

// The handler only ever adds to its lists, so each reader below gets a new one. Sharing one
// between readers would mix their counts.
class TestXmltvReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsTheSamples_data();
    void readsTheSamples();
    void readsEveryPartOfAProgramme();
    void givesTheSameAnswerInAnyPieces_data();
    void givesTheSameAnswerInAnyPieces();
    void refusesHostileGuides_data();
    void refusesHostileGuides();
    void refusesAGzipBombEarly();
    void streamsAGuideOfTwoGigabytes();
    void readsALongTitleWithinTheElementLimit();
    void readsLatin1Guides();
    void parsesTimes_data();
    void parsesTimes();
};

void TestXmltvReader::readsTheSamples_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("programmes");
    QTest::addColumn<QByteArray>("firstTitle");
    QTest::newRow("base") << QByteArray("base.guide.xml") << 4 << 6 << QByteArray("Programme1 (example.com)");
    QTest::newRow("custom channels") << QByteArray("custom_channels.guide.xml") << 6 << 10
                                     << QByteArray("Program1 (example.com)");
    QTest::newRow("gzip") << QByteArray("gzip-guide.xml.gz") << 3 << 3
                          << QByteArray("Programme1 (example2.com)");
    QTest::newRow("French") << QByteArray("lang-fr-guide.xml") << 1 << 2
                            << QByteArray("Programme1 (example.com)");
    QTest::newRow("several languages")
        << QByteArray("multilang.guide.xml") << 2 << 4 << QByteArray("Programme1 (example.com)");
    QTest::newRow("several channels")
        << QByteArray("multiple_channels.guide.xml") << 7 << 12 << QByteArray("Program1 (example.com)");
}

void TestXmltvReader::readsTheSamples()
{
    QFETCH(QByteArray, file);
    QFETCH(int, channels);
    QFETCH(int, programmes);
    QFETCH(QByteArray, firstTitle);
    Collected collected;
    XmltvReader reader(&collected);
    // Pieces of 4096 bytes go to plain and packed samples alike; the reader has to notice by
    // itself that the one ending in .gz is compressed.
    QVERIFY2(readInPieces(&reader, sample(file.constData()), 4096), qPrintable(reader.errorString()));
    QCOMPARE(collected.channels.size(), channels);
    QCOMPARE(collected.programmes.size(), programmes);
    QCOMPARE(collected.programmes.first().title, firstTitle);
    QCOMPARE(reader.isCompressed(), file.endsWith(".gz"));
    // An optional without a value compares lower than any time, so a stop that is missing or
    // cannot be parsed fails here as well.
    for (const auto& programme : collected.programmes)
        QVERIFY(parseXmltvTime(programme.start) < parseXmltvTime(programme.stop));
}

void TestXmltvReader::readsEveryPartOfAProgramme()
{
    // One guide with the variations a real one may hold: single and double quotes, attributes in
    // another order, an external DTD that declares nothing inline, a comment that mentions a
    // programme, entities, CDATA, an empty element and unknown ones. The comment and the unknown
    // elements must leave no trace in the counts below.
    const QByteArray guide
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
          "<tv generator-info-name='x'>\n"
          "<!-- a comment with <programme> in it -->\n"
          "<channel id=\"News.uk@HD\"><display-name lang=\"en\">News &amp; More</display-name>"
          "<display-name>N&#233;ws</display-name><icon src=\"http://x/a.png?a=1&amp;b=2\"/>"
          "</channel>\n"
          "<channel id='Empty.uk'/>\n"
          "<programme start=\"20270101060000 +0100\" channel=\"News.uk@HD\" stop=\"20270101070000 +0100\">"
          "<title lang=\"en\">Q&amp;A &lt;Live&gt;</title><title lang=\"fr\">Second</title>"
          "<sub-title>not kept</sub-title>"
          "<desc>Line <![CDATA[with <raw> text]]> and &#x263A;</desc>"
          "<category>News</category><category>Talk</category>"
          "<episode-num system=\"onscreen\">E5</episode-num>"
          "<icon src=\"http://x/p.png\"/>"
          "<rating system=\"VCHIP\"><value>TV-14</value></rating>"
          "</programme>\n"
          "<programme start=\"20270101070000\" channel=\"News.uk@HD\"><title>No stop</title></programme>"
          "<unknown-element><deep>ignored</deep></unknown-element>"
          "</tv>\n";
    Collected collected;
    XmltvReader reader(&collected);
    QVERIFY2(reader.read(guide) && reader.finish(), qPrintable(reader.errorString()));
    QCOMPARE(collected.channels.size(), 2);
    const XmltvChannel& news = collected.channels.first();
    QCOMPARE(news.id, QByteArray("News.uk@HD"));
    // Every display name is kept, in order, whereas only the first title and the first category of
    // a programme are. Character reference 233 arrives as the two UTF-8 bytes C3 A9.
    QCOMPARE(news.displayNames, (QList<QByteArray> { "News & More", "N\xC3\xA9ws" }));
    QCOMPARE(news.icon, QByteArray("http://x/a.png?a=1&b=2"));
    // A channel written as a single empty tag is reported like one with content.
    QCOMPARE(collected.channels.last().id, QByteArray("Empty.uk"));
    QCOMPARE(collected.programmes.size(), 2);
    const auto& p = collected.programmes.first();
    QCOMPARE(p.channel, QByteArray("News.uk@HD"));
    // 06:00 at +0100 is 05:00 UTC. The reader passes the text on as written, and the comparison is
    // between parsed times.
    QCOMPARE(parseXmltvTime(p.start), parseXmltvTime("20270101050000 +0000"));
    QCOMPARE(p.title, QByteArray("Q&A <Live>"));
    // Text around and inside the CDATA section is joined into one string. Inside it the angle
    // brackets are plain characters, not a tag.
    QCOMPARE(p.description, QByteArray("Line with <raw> text and \xE2\x98\xBA"));
    QCOMPARE(p.category, QByteArray("News"));
    QCOMPARE(p.episode, QByteArray("E5"));
    QCOMPARE(p.rating, QByteArray("TV-14"));
    QCOMPARE(p.icon, QByteArray("http://x/p.png"));
    QCOMPARE(collected.programmes.last().title, QByteArray("No stop"));
    // A programme without a stop is still delivered, with an empty text, and the receiver has to
    // decide where it ends.
    QVERIFY(collected.programmes.last().stop.isEmpty());
}

void TestXmltvReader::givesTheSameAnswerInAnyPieces_data()
{
    QTest::addColumn<QByteArray>("guide");
    QByteArray plain = sample("multiple_channels.guide.xml");
    // These changes give every programme a comment before it and a CDATA section in its title, so
    // that pieces also end inside those. The ampersand within CDATA stands for itself, hence the "
    // &" at the end of the expected title.
    plain.replace("<programme", "<!-- x --><programme");
    plain.replace("</title>", "<![CDATA[ &]]></title>");
    QTest::newRow("plain") << plain;
    QTest::newRow("gzip") << gzipped(plain);
    // gzip allows members one after another, and together they unpack to one text. The split at
    // byte 1000 takes no notice of the XML, so the reader has to go on with the second member in
    // the state the first left it.
    QTest::newRow("two gzip members") << gzipped(plain.first(1000)) + gzipped(plain.sliced(1000));
}

void TestXmltvReader::givesTheSameAnswerInAnyPieces()
{
    QFETCH(QByteArray, guide);
    Collected whole;
    XmltvReader wholeReader(&whole);
    // The guide in a single piece sets the reference. Its own count and first title are checked
    // too, since otherwise two equally wrong readings would agree.
    QVERIFY2(readInPieces(&wholeReader, guide, guide.size()), qPrintable(wholeReader.errorString()));
    QCOMPARE(whole.programmes.size(), 12);
    QCOMPARE(whole.programmes.first().title, QByteArray("Program1 (example.com) &"));
    // With pieces of 1 byte every tag, entity, CDATA mark and gzip header is split at each
    // possible place; the larger sizes let several tokens share a piece and cut at changing
    // offsets.
    for (const qsizetype piece : { 1, 2, 3, 7, 64, 333 }) {
        Collected pieces;
        XmltvReader reader(&pieces);
        QVERIFY2(readInPieces(&reader, guide, piece), qPrintable(reader.errorString()));
        // A failed QCOMPARE leaves the test, so the loop below cannot index past the end of the
        // shorter list.
        QCOMPARE(pieces.programmes.size(), whole.programmes.size());
        for (qsizetype i = 0; i < pieces.programmes.size(); ++i) {
            QCOMPARE(pieces.programmes[i].title, whole.programmes[i].title);
            QCOMPARE(pieces.programmes[i].start, whole.programmes[i].start);
        }
        QCOMPARE(pieces.channels.size(), whole.channels.size());
    }
}

void TestXmltvReader::refusesHostileGuides_data()
{
    QTest::addColumn<QByteArray>("guide");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("message");
    using E = XmltvReader::Error;
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [\n<!ENTITY lol \"lol\">\n";
    // Each entity is ten times the one before: lol1 holds 10 copies of "lol", lol2 holds 100, and
    // lol9 would come to 1,000,000,000 copies, 3 GB of text from a guide of well under 2 KB.
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            laughs += "&lol" + (i > 1 ? QByteArray::number(i - 1) : QByteArray()) + ';';
        laughs += "\">\n";
    }
    laughs
        += "]>\n<tv><programme start=\"20270101060000\" channel=\"a\"><title>&lol9;</title></programme></tv>";
    QTest::newRow("billion laughs") << laughs << int(E::DeclaresEntities)
                                    << QStringLiteral("declares entities");
    // Declaring an entity is enough for the refusal. This one refers outside the guide and does
    // not multiply, yet the error is the same.
    QTest::newRow("external entity") << QByteArray(
        "<?xml version=\"1.0\"?><!DOCTYPE tv [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<tv><programme start=\"20270101060000\" channel=\"a\"><title>&x;</title></programme></tv>")
                                     << int(E::DeclaresEntities) << QStringLiteral("declares entities");
    // The kind of entity makes no difference, nor does the tv element that follows, which is empty
    // and uses none.
    QTest::newRow("parameter entity")
        << QByteArray("<!DOCTYPE tv [<!ENTITY % p SYSTEM \"http://127.0.0.1:1/x.dtd\"> %p;]><tv></tv>")
        << int(E::DeclaresEntities) << QStringLiteral("declares entities");
    // Only the closing tv tag is gone, so the programme before it is complete. The message
    // therefore differs from the next row, where the input ends within a programme.
    QTest::newRow("tv never closes") << OneProgramme.chopped(5) << int(E::Unfinished)
                                     << QStringLiteral("before its </tv>");
    QTest::newRow("programme never closes")
        << QByteArray("<tv><programme start=\"20270101060000\" channel=\"a\"><title>x</title>")
        << int(E::Unfinished) << QStringLiteral("cut off");
    // A gzip trailer is 8 bytes, so chopping 12 also takes the end of the packed data.
    QTest::newRow("cut-off gzip") << gzipped(OneProgramme).chopped(12) << int(E::Unfinished)
                                  << QStringLiteral("cut off");
    // The length is spelled out because the fourth byte is zero: without it the array would stop
    // after three bytes. The start is a valid gzip header, so the input is taken for gzip and
    // fails only when unpacked.
    QTest::newRow("damaged gzip") << QByteArray("\x1f\x8b\x08\x00garbage-that-is-no-deflate-data", 36)
                                  << int(E::BadCompression) << QStringLiteral("damaged");
    QTest::newRow("not a guide") << QByteArray("<html><body>Not found</body></html>") << int(E::NotXmltv)
                                 << QStringLiteral("<html>");
    // No byte ever arrives, so this error can only come from finish().
    QTest::newRow("empty") << QByteArray() << int(E::NotXmltv) << QStringLiteral("no <tv>");
    // The bytes themselves are plain ASCII; the encoding named in the declaration is what gets
    // refused.
    QTest::newRow("UTF-16") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16\"?><tv></tv>")
                            << int(E::UnsupportedEncoding) << QStringLiteral("UTF-16");
    QTest::newRow("stray end tag") << QByteArray("<tv></programme></tv>") << int(E::Malformed)
                                   << QStringLiteral("end tag");
    QTest::newRow("broken attribute")
        << QByteArray("<tv><programme start=20270101 channel=\"a\"></programme></tv>") << int(E::Malformed)
        << QStringLiteral("broken <programme> tag");
}

void TestXmltvReader::refusesHostileGuides()
{
    QFETCH(QByteArray, guide);
    QFETCH(int, error);
    QFETCH(QString, message);
    // Byte by byte, in small pieces, and whole: the last size is larger than the guide, so
    // everything goes in with one read(). The kind of error must not depend on where the pieces
    // end.
    for (const qsizetype piece : { qsizetype(1), qsizetype(16), guide.size() + 1 }) {
        Collected collected;
        XmltvReader reader(&collected);
        QVERIFY(!readInPieces(&reader, guide, piece));
        QCOMPARE(int(reader.error()), error);
        QVERIFY2(reader.errorString().contains(message), qPrintable(reader.errorString()));
        // Programmes are handed over as soon as they are complete, so an unfinished guide may have
        // delivered some before its end was missed. For the other errors in this table nothing may
        // have come through.
        QVERIFY(collected.programmes.isEmpty() || error == int(XmltvReader::Error::Unfinished));
    }
}

void TestXmltvReader::refusesAGzipBombEarly()
{
    // 1 GB of blanks inside the guide packs into about a megabyte.
    QByteArray bomb = "<?xml version=\"1.0\"?><tv>";
    {
        z_stream stream = {};
        deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        QByteArray out;
        const QByteArray blanks(16 * 1024 * 1024, ' ');
        QByteArray piece(64 * 1024, Qt::Uninitialized);
        // Packs one chunk and appends the result. A full output buffer means that zlib may hold
        // more, so it is called again with the same flush mode until it leaves room; stopping
        // earlier would lose packed bytes.
        const auto pump = [&](QByteArrayView in, int flush) {
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
            stream.avail_in = uInt(in.size());
            do {
                stream.next_out = reinterpret_cast<Bytef*>(piece.data());
                stream.avail_out = uInt(piece.size());
                deflate(&stream, flush);
                out.append(piece.constData(), piece.size() - qsizetype(stream.avail_out));
            } while (stream.avail_out == 0);
        };
        pump(bomb, Z_NO_FLUSH);
        // 64 chunks of 16 MB make the gigabyte, with just one chunk and the packed output in
        // memory.
        for (int i = 0; i < 64; ++i)
            pump(blanks, Z_NO_FLUSH);
        // Z_FINISH also writes the gzip trailer, so the result is a complete and valid file. The
        // refusal can then be due to its size alone.
        pump("</tv>", Z_FINISH);
        deflateEnd(&stream);
        bomb = out;
    }
    // 1 GB in less than 2 MB is a ratio above 512 to 1.
    QVERIFY(bomb.size() < 2 * 1024 * 1024);
    Collected collected;
    XmltvReader reader(&collected);
    QVERIFY(!readInPieces(&reader, bomb, 64 * 1024));
    QCOMPARE(reader.error(), XmltvReader::Error::Expands);
    QVERIFY2(reader.errorString().contains(QLatin1String("gzip bomb")), qPrintable(reader.errorString()));
    // It stopped soon after the grace, not after unpacking the whole gigabyte.
    QVERIFY(reader.xmlBytes() < XmltvReader::Limits().expansionGrace + 16 * 1024 * 1024);
}

void TestXmltvReader::streamsAGuideOfTwoGigabytes()
{
    // A real channel and programme, then 2 GB of comment before the next
    // programme: the reader holds a few pieces of it, never the whole.
    Collected collected;
    XmltvReader reader(&collected);
    // The tv element is reopened by dropping its end tag, and a comment is begun that stays open
    // through all of the filler.
    const QByteArray head = OneProgramme.chopped(5) + "<!--";
    QVERIFY(reader.read(head));
    const QByteArray filler(4 * 1024 * 1024, 'x');
    // The first factor has to be 64 bits wide: the product is 2147483648, one more than a 32-bit
    // int can hold.
    constexpr qint64 TwoGigabytes = qint64(2) * 1024 * 1024 * 1024;
    // 512 rounds of the same 4 MB buffer, so the test itself never holds the guide either.
    for (qint64 sent = 0; sent < TwoGigabytes; sent += filler.size())
        QVERIFY(reader.read(filler));
    QVERIFY(reader.read("--><programme start=\"20270101070000 +0000\" channel=\"A.us\"><title>Later</title>"
                        "</programme></tv>"));
    QVERIFY2(reader.finish(), qPrintable(reader.errorString()));
    QCOMPARE(collected.programmes.size(), 2);
    QCOMPARE(collected.programmes.last().title, QByteArray("Later"));
    // The count covers the comment as well, and it has to be 64-bit to pass this point.
    QVERIFY(reader.xmlBytes() > TwoGigabytes);

    // A limit below the guide's size refuses it with the limit in the message.
    XmltvReader::Limits limits;
    limits.maxXmlBytes = 64 * 1024 * 1024;
    Collected limited;
    XmltvReader small(&limited, limits);
    bool refused = !small.read(head);
    // Offers up to 128 MB against a limit of 64 MB, so the refusal must come about halfway. The
    // loop ends at the first refused piece, which leaves the error of that moment to be checked.
    for (int i = 0; i < 32 && !refused; ++i)
        refused = !small.read(filler);
    QVERIFY(refused);
    QCOMPARE(small.error(), XmltvReader::Error::TooLarge);
    QVERIFY(small.errorString().contains(QLatin1String("larger than 64 MB")));
}

void TestXmltvReader::readsALongTitleWithinTheElementLimit()
{
    const QByteArray title(10 * 1024 * 1024, 'T');
    const QByteArray guide = "<tv><programme start=\"20270101060000\" channel=\"a\"><title>" + title
        + "</title></programme></tv>";
    Collected collected;
    XmltvReader reader(&collected);
    QVERIFY2(readInPieces(&reader, guide, 64 * 1024), qPrintable(reader.errorString()));
    QCOMPARE(collected.programmes.size(), 1);
    QCOMPARE(collected.programmes.first().title.size(), title.size());

    // However much of the guide follows the long element, and wherever a
    // piece ends in it (here inside its "</title>"): only the element's own
    // bytes count against the limit.
    QByteArray more;
    while (more.size() < 8 * 1024 * 1024)
        more += "<programme start=\"20270101070000\" channel=\"a\"><title>Later</title></programme>";
    const QByteArray longer = guide.chopped(5) + more + "</tv>";
    // Three bytes into the end tag, after its "t". The first read() thus stops with 10 MB of title
    // collected and the tag that closes it still undecided.
    const qsizetype insideTheEndTag = longer.indexOf("</title>") + 3;
    for (const qsizetype piece : { 1000, 64 * 1024 }) {
        Collected all;
        XmltvReader goesOn(&all);
        QVERIFY(goesOn.read(longer.first(insideTheEndTag)));
        QVERIFY2(
            readInPieces(&goesOn, longer.sliced(insideTheEndTag), piece), qPrintable(goesOn.errorString()));
        // The long programme and the short ones. Searching with the opening bracket counts start
        // tags only, as an end tag has a slash after it.
        QCOMPARE(all.programmes.size(), 1 + more.count("<programme"));
    }

    // Past the element limit the guide is refused, wherever the pieces end,
    // also when the whole element comes in one piece.
    XmltvReader::Limits limits;
    limits.maxElementBytes = 1024 * 1024;
    for (const qsizetype piece : { qsizetype(64 * 1024), guide.size() }) {
        Collected refused;
        XmltvReader strict(&refused, limits);
        QVERIFY(!readInPieces(&strict, guide, piece));
        QCOMPARE(strict.error(), XmltvReader::Error::ElementTooLarge);
        QVERIFY(strict.errorString().contains(QLatin1String("longer than 1 MB")));
        // The title is 10 MB against a limit of 1 MB, and it must not be handed over cut short.
        QVERIFY(refused.programmes.isEmpty());
    }
}

void TestXmltvReader::readsLatin1Guides()
{
    // In Latin-1 each accented letter is one byte, E9 or EA, and neither is valid UTF-8 where it
    // stands here. The results expected below are in UTF-8, so E9 becomes C3 A9; entities are
    // resolved as in any other guide.
    const QByteArray guide
        = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><tv>"
          "<channel id=\"c\"><display-name>Caf\xE9</display-name></channel>"
          "<programme start=\"20270101060000\" channel=\"c\"><title>Cr\xEApes &amp; caf\xE9</title>"
          "</programme></tv>";
    Collected collected;
    XmltvReader reader(&collected);
    QVERIFY(reader.read(guide) && reader.finish());
    QCOMPARE(collected.channels.first().displayNames.first(), QByteArray("Caf\xC3\xA9"));
    QCOMPARE(collected.programmes.first().title, QByteArray("Cr\xC3\xAApes & caf\xC3\xA9"));
}

void TestXmltvReader::parsesTimes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("seconds"); // -1: no time
    // 06:30 is 23400 seconds after the midnight at 1798761600, which gives 1798785000. The next
    // rows name the same moment: 07:30 at +0100 loses an hour, 01:30 at -0500 gains five, and text
    // without a zone or without seconds counts as UTC and as second 0.
    QTest::newRow("UTC") << QByteArray("20270101063000 +0000") << qint64(1798785000);
    QTest::newRow("east of UTC") << QByteArray("20270101073000 +0100") << qint64(1798785000);
    QTest::newRow("west of UTC") << QByteArray("20270101013000 -0500") << qint64(1798785000);
    QTest::newRow("no zone is UTC") << QByteArray("20270101063000") << qint64(1798785000);
    QTest::newRow("no seconds") << QByteArray("202701010630 +0000") << qint64(1798785000);
    QTest::newRow("date only") << QByteArray("20270101") << qint64(1798761600);
    // 2028-02-29 is 424 days after 2027-01-01 (365 + 31 + 28), and 424 * 86400 added to 1798761600
    // gives this value. 2027 has no such day, so the row further down is refused instead of
    // rolling over to 1 March.
    QTest::newRow("leap day") << QByteArray("20280229000000 +0000") << qint64(1835395200);
    QTest::newRow("zone by name") << QByteArray("20270101063000 CET") << qint64(-1);
    QTest::newRow("zone out of range") << QByteArray("20270101063000 +2500") << qint64(-1);
    QTest::newRow("zone without sign") << QByteArray("20270101063000 0100") << qint64(-1);
    QTest::newRow("no leap day") << QByteArray("20270229000000") << qint64(-1);
    QTest::newRow("hour 24") << QByteArray("20270101240000") << qint64(-1);
    // 13 digits, one short of a full time. The lengths accepted in this table are 8, 12 and 14.
    QTest::newRow("odd digit count") << QByteArray("2027010106300") << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
    QTest::newRow("words") << QByteArray("tomorrow") << qint64(-1);
}

void TestXmltvReader::parsesTimes()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, seconds);
    const std::optional<qint64> parsed = parseXmltvTime(text);
    QCOMPARE(parsed.value_or(-1), seconds);
    // Whatever parses must survive being written by xmltvTime() and read again, whichever zone or
    // shorter form it came in.
    if (parsed)
        QCOMPARE(parseXmltvTime(xmltvTime(*parsed)), parsed);
}

QTEST_GUILESS_MAIN(TestXmltvReader)
#include "test_xmltvreader.moc"
