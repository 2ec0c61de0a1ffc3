// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveFixture.h"
#include "GuideCache.h"
#include "GuideImport.h"
#include "GuideStore.h"
#include "GzipJoin.h"
#include "catalogue/M3uPlaylist.h"
#include "guide/GuideFormat.h"
#include "guide/XmltvReader.h"
#include "guide/XmltvTime.h"

#include <QTest>

namespace {
// Programme times are counted from this noon, so that the hour in a title is also its start in
// UTC.
constexpr qint64 Noon = 1798804800; // 2027-01-01 12:00 UTC

// A guide for four channels of the fixture catalogue, by their names: two
// German ones, the adult one and the American one; `title` starts each
// programme's title.
QByteArray guideFor(QByteArrayView title)
{
    QByteArray guide = "<tv>";
    // Guide id and display name of each channel. The import matches by the display name as long as
    // the catalogue does not have the ids.
    const char* const channels[][2] = { { "AlphaNews.de", "Alpha News" }, { "BetaKids.de", "Beta Kids" },
        { "Night.xx", "Night" }, { "WeatherNow.us", "Weather Now" } };
    for (const auto& channel : channels)
        guide += QByteArray("<channel id=\"") + channel[0] + "\"><display-name>" + channel[1]
            + "</display-name></channel>";
    for (const auto& channel : channels) {
        // Four programmes of one hour follow each other without a gap. For hour 10 the start is
        // Noon - 7200, or 10:00, and the stop is Noon - 3600, or 11:00; the last one ends at
        // 14:00. Their indexes 0 to 3 thus have the titles ending in 10 to 13.
        for (int hour = 10; hour < 14; ++hour)
            guide += "<programme start=\"" + xmltvTime(Noon + (hour - 12) * 3600) + "\" stop=\""
                + xmltvTime(Noon + (hour - 11) * 3600) + "\" channel=\"" + channel[0] + "\"><title>"
                + title.toByteArray() + ' ' + QByteArray::number(hour)
                + "</title><desc>About &amp; more</desc>" + "</programme>";
    }
    return guide + "</tv>";
}

// Keeps the channel ids and titles in the order the reader reports them, which is the order in the
// XML. The title is copied out of its view, as the list outlives the call.
struct Collected : XmltvReader::Handler
{
    QList<QByteArray> channels;
    QList<QByteArray> titles;
    void channel(const XmltvChannel& c) override { channels.append(c.id); }
    void programme(const XmltvProgramme& p) override { titles.append(p.title.toByteArray()); }
};

// Unpacks with the server's own code, so the tests need no second gzip reader.
QByteArray gunzip(const QByteArray& gzip)
{
    return GuideCache::unpacked(gzip);
}
}

// Each test gets a fresh archive with a running server and one guide in it, then asks for guides
// over HTTP and takes the answers apart again. importGuide() writes straight into the server's
// database, past the command line, so a test can also change the guide while the server runs. The
// last test needs no server and joins packed pieces directly.
class TestGuideServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<ArchiveFixture> m_archive;

    // Takes the same steps as a real import: the reader passes what it parses to the import, which
    // matches it with the catalogue, and the store then replaces the schedules in the database.
    void importGuide(const QByteArray& guide)
    {
        GuideStore store(&m_archive->database());
        QList<GuideStore::CatalogueChannel> catalogue;
        QVERIFY(store.catalogueChannels(&catalogue));
        GuideImport::Options options;
        // Keeps midnight of 1 January up to noon of 9 January, so all programmes of guideFor() are
        // well inside.
        options.keepFrom = Noon - 12 * 3600;
        options.keepUntil = Noon + 8 * 86400;
        GuideImport import(catalogue, options);
        XmltvReader reader(&import);
        // Both calls are needed, since a guide that breaks off shows only in finish(). The
        // import's own finish() comes after that, when it has seen everything.
        QVERIFY(reader.read(guide) && reader.finish());
        QVERIFY(store.replace(import.finish(), Noon, options.keepFrom));
    }

    // Asks for the guide unpacked, because GuideDocument loads the plain bytes. With any status
    // other than 200 the document stays empty, and the caller can tell why from the answer it
    // passed in.
    GuideDocument document(const QString& query, HttpAnswer* answer = nullptr)
    {
        const HttpAnswer got = m_archive->get(
            QStringLiteral("/scripts/tv/guide.php") + query, { { "Accept-Encoding", "identity" } });
        if (answer)
            *answer = got;
        GuideDocument document;
        QString error;
        // A document that does not load only gives a warning here; the caller's comparisons then
        // fail on an empty guide, with the reason in the log.
        if (got.status == 200 && !document.load(got.body, &error))
            qWarning("%s", qPrintable(error));
        return document;
    }

private Q_SLOTS:
    // Called before each row of a data table too, so changes made by one test do not reach the
    // next.
    void init()
    {
        m_archive = std::make_unique<ArchiveFixture>();
        QString error;
        QVERIFY2(m_archive->start(&error), qPrintable(error));
        importGuide(guideFor("Show"));
    }

    void cleanup() { m_archive.reset(); }

    // The channels with a guide are 1 and 2 from Germany, 4, which is the adult one, and 5 from
    // the USA. Channel 3 is in the catalogue but has no guide, and asking for it gives an empty
    // document with status 200 and not an error.
    void answersForWhatTheListShows_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<QByteArray>>("channels"); // by the ChannelId keys of the answer
        QTest::newRow("one country") << QStringLiteral("?country=Germany") << QList<QByteArray> { "1", "2" };
        QTest::newRow("a country without a guide")
            << QStringLiteral("?country=France") << QList<QByteArray>();
        QTest::newRow("every country") << QStringLiteral("?adult=0") << QList<QByteArray> { "1", "2", "5" };
        QTest::newRow("every country, adult ones too")
            << QStringLiteral("?adult=1") << QList<QByteArray> { "1", "2", "4", "5" };
        // Channel 5 is asked for twice and must come back once.
        QTest::newRow("favourites, in any order")
            << QStringLiteral("?ids=5,1,5") << QList<QByteArray> { "1", "5" };
        QTest::newRow("a favourite without a guide") << QStringLiteral("?ids=3") << QList<QByteArray>();
    }

    void answersForWhatTheListShows()
    {
        QFETCH(QString, query);
        QFETCH(QList<QByteArray>, channels);
        HttpAnswer answer;
        const GuideDocument guide = document(query, &answer);
        QCOMPARE(answer.status, 200);
        QList<QByteArray> keys;
        for (const GuideDocument::Key& key : guide.keys()) {
            // The document has keys of other kinds as well, such as guide ids, which may lead to
            // the same schedule, so only the channel ids are collected.
            if (key.kind == GuideFormat::KeyKind::ChannelId)
                keys.append(key.text.toByteArray());
        }
        // Sorted as text, which for these one-digit ids is also their order as numbers. The order
        // in the answer itself is left open.
        std::sort(keys.begin(), keys.end());
        QCOMPARE(keys, channels);
        QCOMPARE(guide.scheduleCount(), qsizetype(channels.size()));
        // A row without channels has no first key to look up, and first() must not be called on an
        // empty list.
        if (!channels.isEmpty()) {
            const int schedule = guide.scheduleFor(GuideFormat::KeyKind::ChannelId, channels.first());
            const GuideSchedule programmes = guide.schedule(schedule);
            QCOMPARE(programmes.count(), 4);
            // Index 2 is the third programme, after those of 10 and 11 o'clock. Its description
            // was written as "&amp;amp;" in the XML and has to come back as a plain "&amp;".
            QCOMPARE(programmes.title(2), QByteArrayView("Show 12"));
            QCOMPARE(programmes.details(2).description, QByteArrayView("About & more"));
            QVERIFY(guide.scheduleFor(GuideFormat::KeyKind::GuideId, "AlphaNews.de") >= 0
                || guide.scheduleFor(GuideFormat::KeyKind::GuideId, "WeatherNow.us") >= 0);
        }
    }

    void refusesBadChannelLists_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("words") << QStringLiteral("?ids=1,two") << QByteArray("numbers separated by commas");
        QTest::newRow("an empty one")
            << QStringLiteral("?ids=1,,2") << QByteArray("numbers separated by commas");
        QStringList many;
        // Makes MaxChannelIds + 1 numbers, or 5001, which is one more than the list may have.
        for (int i = 1; i <= GuideCache::MaxChannelIds + 1; ++i)
            many.append(QString::number(i));
        QTest::newRow("too many") << QStringLiteral("?ids=") + many.join(QLatin1Char(','))
                                  << QByteArray("at most 5000 channels");
    }

    void refusesBadChannelLists()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, message);
        const HttpAnswer answer = m_archive->get(QStringLiteral("/scripts/tv/guide.php") + query);
        // One bad entry refuses the whole list; the good ones next to it are not answered for.
        QCOMPARE(answer.status, 400);
        QVERIFY2(answer.body.contains(message), answer.body.constData());
    }

    void packsTheSameBytesItSendsPlain()
    {
        const HttpAnswer plain = m_archive->get(
            QStringLiteral("/scripts/tv/guide.php?adult=1"), { { "Accept-Encoding", "identity" } });
        const HttpAnswer packed = m_archive->get(
            QStringLiteral("/scripts/tv/guide.php?adult=1"), { { "Accept-Encoding", "gzip" } });
        QCOMPARE(packed.headers.value("content-encoding"), QByteArray("gzip"));
        QVERIFY(plain.headers.value("content-encoding").isEmpty());
        QCOMPARE(gunzip(packed.body), plain.body);
        // The tag belongs to the content and not to its packing, so a client may change the
        // encoding and still find its copy current. Vary tells caches in between to keep the two
        // forms apart.
        QCOMPARE(packed.headers.value("etag"), plain.headers.value("etag"));
        QCOMPARE(packed.headers.value("vary"), QByteArray("Accept-Encoding"));
    }

    void tellsAClientThatItsGuideIsCurrent()
    {
        HttpAnswer first;
        document(QStringLiteral("?country=Germany"), &first);
        const QByteArray tag = first.headers.value("etag");
        // HTTP requires the quotes as part of the tag, and If-None-Match sends it back just as it
        // came.
        QVERIFY(tag.startsWith('"') && tag.endsWith('"'));
        const HttpAnswer again = m_archive->get(
            QStringLiteral("/scripts/tv/guide.php?country=Germany"), { { "If-None-Match", tag } });
        // A 304 has no body, but it repeats the tag so that the client can go on using it.
        QCOMPARE(again.status, 304);
        QVERIFY(again.body.isEmpty());
        QCOMPARE(again.headers.value("etag"), tag);
        // Another country's guide has a tag of its own.
        HttpAnswer other;
        // The query is "USA [a-l]" with the blank and the brackets percent-encoded.
        document(QStringLiteral("?country=USA%20%5Ba-l%5D"), &other);
        QVERIFY(other.headers.value("etag") != tag);
        // A new guide makes a new answer.
        importGuide(guideFor("Later show"));
        // The import went into the database behind the server's back, so this fails if the server
        // goes on answering from what it prepared for the old guide.
        HttpAnswer changed;
        const GuideDocument guide = document(QStringLiteral("?country=Germany"), &changed);
        QVERIFY(changed.headers.value("etag") != tag);
        // The old tag no longer matches, so the client gets the whole new guide instead of a 304.
        const HttpAnswer notCurrent = m_archive->get(
            QStringLiteral("/scripts/tv/guide.php?country=Germany"), { { "If-None-Match", tag } });
        QCOMPARE(notCurrent.status, 200);
        QCOMPARE(guide.schedule(0).title(0), QByteArrayView("Later show 10"));
    }

    void servesXmltvForOtherPlayers_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<QByteArray>>("channels");
        // Without a query the adult channel, Night.xx, is left out, though it has a guide like the
        // others.
        QTest::newRow("every country")
            << QString() << QList<QByteArray> { "AlphaNews.de", "BetaKids.de", "WeatherNow.us" };
        QTest::newRow("one country") << QStringLiteral("?country=Germany")
                                     << QList<QByteArray> { "AlphaNews.de", "BetaKids.de" };
    }

    void servesXmltvForOtherPlayers()
    {
        QFETCH(QString, query);
        QFETCH(QList<QByteArray>, channels);
        const HttpAnswer answer
            = m_archive->get(QStringLiteral("/guide.xml") + query, { { "Accept-Encoding", "gzip" } });
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.headers.value("content-type").startsWith("application/xml"));
        Collected collected;
        XmltvReader reader(&collected);
        // The reader gets the packed body as it came and unpacks it by itself; isCompressed()
        // below then proves that the server did pack it.
        QVERIFY2(reader.read(answer.body) && reader.finish(), qPrintable(reader.errorString()));
        QVERIFY(reader.isCompressed());
        QCOMPARE(collected.channels, channels);
        // Each channel has the four programmes of guideFor(), so three channels make twelve
        // titles.
        QCOMPARE(collected.titles.size(), channels.size() * 4);
        QCOMPARE(collected.titles.first(), QByteArray("Show 10"));
    }

    // The playlist hands its own query on to the guide's address, still percent-encoded, so a
    // player gets the guide for just the channels in its list.
    void playlistNamesItsGuide_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("guide"); // after the server's address
        QTest::newRow("every channel") << QString() << QStringLiteral("/guide.xml");
        QTest::newRow("a country") << QStringLiteral("?country=U.%20Kingdom")
                                   << QStringLiteral("/guide.xml?country=U.%20Kingdom");
    }

    void playlistNamesItsGuide()
    {
        QFETCH(QString, query);
        QFETCH(QString, guide);
        const HttpAnswer playlist = m_archive->get(QStringLiteral("/playlist.m3u") + query);
        QCOMPARE(playlist.status, 200);
        // The first line without its line break, where M3U players look for the guide's address.
        const QByteArray first = playlist.body.left(playlist.body.indexOf('\n'));
        const QByteArray address
            = "http://127.0.0.1:" + QByteArray::number(m_archive->port()) + guide.toLatin1();
        QCOMPARE(first, "#EXTM3U x-tvg-url=\"" + address + '"');
        // Still a playlist for any player, and the guide is where it says.
        QCOMPARE(M3u::read(playlist.body).error, M3u::ReadResult::Error::None);
        // Cuts the scheme, host and port off the address, since get() takes a path on the
        // fixture's server.
        QCOMPARE(m_archive->get(QString::fromLatin1(address.mid(address.indexOf("/guide.xml")))).status, 200);
    }

    // Covers the edges of joining: no pieces at all, which must still give a gzip stream that
    // unpacks to nothing, an empty piece between others, and pieces of very different lengths.
    void joinsPackedPieces_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::newRow("none") << QList<QByteArray>();
        QTest::newRow("one") << QList<QByteArray> { "<tv></tv>" };
        QTest::newRow("an empty one among others")
            << QList<QByteArray> { "abc", "", QByteArray(100000, 'x'), "def" };
        QByteArray noise;
        // The product reaches 69,999 * 7919 = 554,322,081 at the end, which still fits a 32-bit
        // int.
        for (int i = 0; i < 70000; ++i)
            noise += char(i * 7919 % 251);
        QTest::newRow("incompressible") << QList<QByteArray> { noise, noise.left(3) };
    }

    void joinsPackedPieces()
    {
        QFETCH(QList<QByteArray>, pieces);
        GzipJoiner joiner;
        QByteArray whole;
        for (const QByteArray& piece : pieces) {
            const DeflatedPiece packed = deflatePiece(piece, 1);
            // A piece has to unpack by itself as well as within the joined stream, so a failure
            // here points to the packing and one further down to the joining.
            QCOMPARE(inflatePiece(packed), piece);
            joiner.append(packed);
            whole += piece;
        }
        const QByteArray gzip = joiner.finish();
        // The joined stream must unpack to the pieces in the order they were appended, with
        // nothing between them.
        QCOMPARE(gunzip(gzip), whole);
    }
};

// Gives the tests a QCoreApplication, which the fixture's network code needs to run an event loop.
QTEST_GUILESS_MAIN(TestGuideServer)
#include "test_guideserver.moc"
