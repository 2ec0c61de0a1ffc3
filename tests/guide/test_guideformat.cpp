// SPDX-License-Identifier: GPL-3.0-or-later
#include "guide/ChannelGuide.h"
#include "guide/GuideFormat.h"

#include <QTest>
#include <QtEndian>

using namespace GuideFormat;

namespace {
// Checks the binary guide format from end to end: schedules built in memory are written into one
// byte array, loaded back and queried, and damaged bytes must be refused. Programmes go into a
// ScheduleBuilder, whose finish() yields a block for GuideDocumentWriter; the index the writer
// returns for that block ties lookup keys to it, and the writer's own finish() gives the bytes
// that GuideDocument loads. Several tests share one sample of two schedules, so its times, keys
// and counts are fixed points. Times are Unix seconds counted from a midnight: Base + 18 * Hour is
// 18:00 UTC.
constexpr qint64 Base = 1798761600; // 2027-01-01 00:00 UTC
constexpr qint64 Hour = 3600;

// Both arguments are views, so the bytes behind them must live until the builder has been given
// the result. Literals do; a text joined on the spot lasts to the end of the full expression,
// which covers the add() call it is built in.
ProgrammeDetails detailsOf(QByteArrayView description, QByteArrayView category = {})
{
    ProgrammeDetails d;
    d.description = description;
    d.category = category;
    return d;
}

// Two channels: news every hour from midnight, a film channel with two films.
QByteArray sampleDocument()
{
    GuideDocumentWriter writer;
    ScheduleBuilder news;
    // Each stop is exactly the next start (00:00 to 01:00, 01:00 to 02:00, up to 24:00), so this
    // schedule has neither gaps nor overlaps for the builder to resolve.
    for (int h = 0; h < 24; ++h)
        news.add(Base + h * Hour, Base + (h + 1) * Hour, "News", detailsOf("The news.", "News"));
    // Schedules are numbered in the order they are added: news is 0, films is 1, and the tests use
    // these numbers directly. Two channel ids and a guide id lead to the same news schedule.
    const int n = writer.addSchedule(news.finish());
    writer.addKey(n, KeyKind::ChannelId, "17");
    writer.addKey(n, KeyKind::ChannelId, "18");
    writer.addKey(n, KeyKind::GuideId, "News.uk@HD");
    ScheduleBuilder films;
    // The later film goes in first, so "First film" ends up at index 0 only if the builder sorts
    // by start.
    films.add(Base + 20 * Hour, Base + 22 * Hour, "Second film", {});
    films.add(Base + 18 * Hour, Base + 20 * Hour, "First film", detailsOf("A film."));
    const int f = writer.addSchedule(films.finish());
    writer.addKey(f, KeyKind::Name, "Films");
    return writer.finish(Base);
}
}

// QtTest finds the private slots through the meta-object and runs them in the order declared here.
// A slot ending in _data is no test of its own: it fills the table whose rows the slot of the same
// name then runs through, once per row.
class TestGuideFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsWhatItWrote();
    void findsTheProgrammeOnAtATime_data();
    void findsTheProgrammeOnAtATime();
    void putsProgrammesInOrderAndResolvesOverlaps();
    void leavesOutWhatEndsBeforeTheTimeKept();
    void keepsRepeatedTextsOnce();
    void refusesBrokenDocuments_data();
    void refusesBrokenDocuments();
    void bindsChannelsAndTellsWhatIsOn();
};

void TestGuideFormat::readsWhatItWrote()
{
    GuideDocument document;
    QString error;
    QVERIFY2(document.load(sampleDocument(), &error), qPrintable(error));
    QCOMPARE(document.scheduleCount(), 2);
    // 24 news programmes and 2 films.
    QCOMPARE(document.programmeCount(), 26);
    QCOMPARE(document.createdAt(), Base);
    QCOMPARE(document.scheduleFor(KeyKind::ChannelId, "18"), 0);
    QCOMPARE(document.scheduleFor(KeyKind::GuideId, "News.uk@HD"), 0);
    QCOMPARE(document.scheduleFor(KeyKind::Name, "Films"), 1);
    // The kinds of key are kept apart: "Films" is known as a name but not as a channel id, so this
    // finds as little as the unknown id "19" does.
    QCOMPARE(document.scheduleFor(KeyKind::ChannelId, "Films"), -1);
    QCOMPARE(document.scheduleFor(KeyKind::ChannelId, "19"), -1);
    const GuideSchedule films = document.schedule(1);
    QCOMPARE(films.count(), 2);
    QCOMPARE(films.title(0), QByteArrayView("First film"));
    QCOMPARE(films.details(0).description, QByteArrayView("A film."));
    QVERIFY(films.details(1).description.isEmpty());
    QCOMPARE(films.start(1), Base + 20 * Hour);
    QCOMPARE(films.end(), Base + 22 * Hour);
    const GuideSchedule news = document.schedule(0);
    QCOMPARE(news.details(23).category, QByteArrayView("News"));
    QCOMPARE(document.keys().size(), size_t(4));
}

void TestGuideFormat::findsTheProgrammeOnAtATime_data()
{
    QTest::addColumn<qint64>("time");
    QTest::addColumn<int>("on"); // -1: none
    QTest::addColumn<int>("firstEndingAfter");
    // A programme covers its start but not its stop. At 20:00 the film from 18:00 is over and the
    // second is on, so both columns are 1. At 22:00 nothing is on, and the first one still to end
    // is given as 2, the count, one past the last index.
    QTest::newRow("before the first") << Base + 17 * Hour << -1 << 0;
    QTest::newRow("at the first start") << Base + 18 * Hour << 0 << 0;
    QTest::newRow("inside the first") << Base + 19 * Hour << 0 << 0;
    QTest::newRow("at the boundary") << Base + 20 * Hour << 1 << 1;
    QTest::newRow("at the last stop") << Base + 22 * Hour << -1 << 2;
    QTest::newRow("after the last") << Base + 30 * Hour << -1 << 2;
}

void TestGuideFormat::findsTheProgrammeOnAtATime()
{
    QFETCH(qint64, time);
    QFETCH(int, on);
    QFETCH(int, firstEndingAfter);
    GuideDocument document;
    QVERIFY(document.load(sampleDocument()));
    const GuideSchedule films = document.schedule(1);
    QCOMPARE(films.programmeAt(time), qsizetype(on));
    QCOMPARE(films.firstEndingAfter(time), qsizetype(firstEndingAfter));
}

void TestGuideFormat::putsProgrammesInOrderAndResolvesOverlaps()
{
    ScheduleBuilder builder;
    // In order of start these are A 0:00 to 1:00, A again 0:00 to 2:00, within A 0:30 to 1:00, B
    // 1:00 to 2:15 and C 2:00 to 3:00. A was added before its namesake and stays; the namesake and
    // the one lying inside A count as repeated. B runs past the start of C, so its stop moves to
    // 2:00, the one shortening.
    builder.add(Base + 2 * Hour, Base + 3 * Hour, "C", {});
    builder.add(Base, Base + Hour, "A", {});
    builder.add(Base, Base + 2 * Hour, "A again, in another language", {});
    builder.add(Base + Hour / 2, Base + Hour, "within A", {});
    builder.add(Base + Hour, Base + 2 * Hour + Hour / 4, "B, running into C", {});
    ScheduleCleanup cleanup;
    GuideDocumentWriter writer;
    writer.addSchedule(builder.finish(&cleanup));
    QCOMPARE(cleanup.repeated, 2);
    QCOMPARE(cleanup.shortened, 1);
    GuideDocument document;
    QVERIFY(document.load(writer.finish(0)));
    const GuideSchedule s = document.schedule(0);
    QCOMPARE(s.count(), 3);
    QCOMPARE(s.title(0), QByteArrayView("A"));
    QCOMPARE(s.title(1), QByteArrayView("B, running into C"));
    QCOMPARE(s.stop(1), Base + 2 * Hour);
    QCOMPARE(s.title(2), QByteArrayView("C"));
}

// A programme reaches into the time kept until the next one cuts it short,
// or an open one ends where the next starts, before that time: neither is
// kept then.
void TestGuideFormat::leavesOutWhatEndsBeforeTheTimeKept()
{
    const qint64 keepFrom = Base + 10 * Hour;
    ScheduleBuilder cutShort;
    // The stop given, 12:00, is later than keepFrom at 10:00, so this entry drops out only if the
    // comparison comes after the cut to the start of B at 02:00.
    cutShort.add(Base, Base + 12 * Hour, "cut short by B", {});
    cutShort.add(Base + 2 * Hour, Base + 13 * Hour, "B", {});
    ScheduleBuilder openEnded;
    // A stop of -1 marks an open end. Here it becomes 03:00, the start of B, which is again before
    // 10:00.
    openEnded.add(Base, -1, "open, ended by B", {});
    openEnded.add(Base + 3 * Hour, Base + 13 * Hour, "B", {});
    GuideDocumentWriter writer;
    for (ScheduleBuilder* builder : { &cutShort, &openEnded }) {
        // A fresh count for each builder, so that the 1 expected below is its own and not a
        // running total.
        ScheduleCleanup cleanup;
        writer.addSchedule(builder->finish(&cleanup, keepFrom));
        QCOMPARE(cleanup.overBefore, 1);
    }
    GuideDocument document;
    QVERIFY(document.load(writer.finish(0)));
    for (qsizetype i = 0; i < document.scheduleCount(); ++i) {
        const GuideSchedule s = document.schedule(i);
        QCOMPARE(s.count(), 1);
        QCOMPARE(s.title(0), QByteArrayView("B"));
        QVERIFY(s.stop(0) > keepFrom);
    }
}

void TestGuideFormat::keepsRepeatedTextsOnce()
{
    ScheduleBuilder repeated;
    ScheduleBuilder varied;
    for (int i = 0; i < 1000; ++i) {
        repeated.add(Base + i * Hour, Base + (i + 1) * Hour, "The same title", detailsOf("The same words."));
        varied.add(Base + i * Hour, Base + (i + 1) * Hour, "Title " + QByteArray::number(i),
            detailsOf("Words " + QByteArray::number(i)));
    }
    const QByteArray small = repeated.finish();
    const QByteArray large = varied.finish();
    // Each programme may cost no more than its fixed entry. The 200 bytes on top have to hold the
    // block's header and one copy of the 14-byte title and the 15-byte description.
    QVERIFY2(small.size() < 1000 * EntryBytes + 200, QByteArray::number(small.size()).constData());
    // A title here is 6 bytes and one to three digits, 8890 bytes for all 1000, and the
    // descriptions come to the same. That makes 17780 bytes of text, enough to clear the margin of
    // 16000.
    QVERIFY(large.size() > small.size() + 1000 * 16);
}

void TestGuideFormat::refusesBrokenDocuments_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QByteArray good = sampleDocument();
    // Where the parts of the sample are: header, keys, then the first block.
    const qsizetype keysEnd = DocumentHeaderBytes + qFromLittleEndian<quint32>(good.constData() + 24);
    // Blocks begin at a padded offset. Without the same rounding here the patches below could land
    // beside the fields they are meant for.
    const qsizetype firstBlock = padded(keysEnd);
    const qsizetype firstEntry = firstBlock + ScheduleHeaderBytes;
    // Gives a copy of the sample with one 32-bit little-endian field overwritten. The non-const
    // data() detaches the copy from the shared bytes, so the sample stays intact for the rows that
    // follow and each patched row differs in a single field.
    const auto with = [&good](qsizetype at, quint32 value) {
        QByteArray bytes = good;
        qToLittleEndian(value, bytes.data() + at);
        return bytes;
    };
    QTest::newRow("empty") << QByteArray() << QStringLiteral("not a guide file");
    // Everything after the first 8 bytes is as in the sample, so the magic alone has to cause the
    // refusal.
    QTest::newRow("other magic") << QByteArray("TVGUIDE9").append(good.sliced(8))
                                 << QStringLiteral("not a guide file");
    QTest::newRow("cut off") << good.chopped(8) << QStringLiteral("broken schedule");
    QTest::newRow("bytes after the end") << good + QByteArray(8, '\0') << QStringLiteral("after its last");
    // The count of schedules is at offset 8. It claims 3 where only 2 blocks follow.
    QTest::newRow("more schedules than there are") << with(8, 3) << QStringLiteral("cut off");
    // A key starts with the index of its schedule, and the sample has only 0 and 1.
    QTest::newRow("key of a schedule that is not there")
        << with(DocumentHeaderBytes, 7) << QStringLiteral("broken key");
    QTest::newRow("keys past the end") << with(24, 0x7FFFFFF0) << QStringLiteral("keys run past");
    QTest::newRow("programme count past the block")
        << with(firstBlock + 4, 100000) << QStringLiteral("broken schedule");
    QTest::newRow("text bytes past the block")
        << with(firstBlock + 16, 1 << 20) << QStringLiteral("broken schedule");
    // The second entry keeps its start at +0 and its stop at +4. With a stop of 0 it ends before
    // it starts; with a start of 0, as in the next row, it begins before the first entry has
    // ended.
    QTest::newRow("stop before start")
        << with(firstEntry + EntryBytes + 4, 0) << QStringLiteral("broken programme");
    QTest::newRow("out of order") << with(firstEntry + EntryBytes, 0) << QStringLiteral("broken programme");
    QTest::newRow("title past the texts")
        << with(firstEntry + 8, 1 << 20) << QStringLiteral("broken programme");
    QTest::newRow("details past the texts")
        << with(firstEntry + 12, 1 << 20) << QStringLiteral("broken programme");
}

void TestGuideFormat::refusesBrokenDocuments()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    GuideDocument document;
    // A good document goes in first. Otherwise the checks at the end would also pass for a load
    // that merely left an empty document untouched.
    QVERIFY(document.load(sampleDocument()));
    QString error;
    QVERIFY(!document.load(bytes, &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // A refused document leaves nothing behind.
    QVERIFY(document.isEmpty());
    QCOMPARE(document.scheduleFor(KeyKind::ChannelId, "17"), -1);
}

void TestGuideFormat::bindsChannelsAndTellsWhatIsOn()
{
    auto document = std::make_shared<GuideDocument>();
    QVERIFY(document->load(sampleDocument()));
    ChannelGuide guide;
    guide.setDocument(document);
    // Channels: by id, by id again (an alternative stream), by name, none.
    const QList<ChannelGuide::ChannelKeys> channels { { "17", "", "" }, { "18", "Other.uk", "" },
        { "", "", "Films" }, { "99", "News.uk@SD", "Nothing" } };
    // The callback returns the keys of channel i: channel id, guide id, name. Channel 1 has an
    // unknown guide id, but its id "18" is enough. Channel 3 stays without a guide because
    // "News.uk@SD" does not match "News.uk@HD": the part after the @ counts too.
    guide.bind(channels.size(), [&channels](qsizetype i) { return channels[i]; });
    QCOMPARE(guide.scheduleIndex(0), 0);
    QCOMPARE(guide.scheduleIndex(1), 0);
    QCOMPARE(guide.scheduleIndex(2), 1);
    QVERIFY(!guide.hasGuide(3));
    QCOMPARE(guide.now(2, Base + 19 * Hour).title, QByteArrayView("First film"));
    QCOMPARE(guide.next(2, Base + 19 * Hour).title, QByteArrayView("Second film"));
    QVERIFY(!guide.now(2, Base + 10 * Hour).isValid());
    QCOMPARE(guide.next(2, Base + 10 * Hour).title, QByteArrayView("First film"));
    // With nothing on, the next change is the coming start (10:00 gives 18:00); during a film it
    // is the moment the next one takes over (19:00 gives 20:00); after the last it is 0.
    QCOMPARE(guide.nextChange(2, Base + 10 * Hour), Base + 18 * Hour);
    QCOMPARE(guide.nextChange(2, Base + 19 * Hour), Base + 20 * Hour);
    QCOMPARE(guide.nextChange(2, Base + 23 * Hour), qint64(0));
    // The titles of every schedule at once, looked up again when one changes.
    QCOMPARE(guide.nowTitle(2, Base + 19 * Hour), QByteArrayView("First film"));
    // Read after a lookup has filled in the titles for 19:00. At 19:30 no programme of either
    // schedule has ended, so the number must stay; at 20:00 both schedules move on, so it must
    // differ.
    const quint64 generation = guide.nowTitlesGeneration();
    QCOMPARE(guide.nowTitle(0, Base + 19 * Hour + 1800), QByteArrayView("News"));
    QCOMPARE(guide.nowTitlesGeneration(), generation);
    QCOMPARE(guide.nowTitle(2, Base + 20 * Hour), QByteArrayView("Second film"));
    QVERIFY(guide.nowTitlesGeneration() != generation);
    QCOMPARE(guide.nowTitle(2, Base + 22 * Hour), QByteArrayView());
    QCOMPARE(guide.nowTitle(3, Base + 19 * Hour), QByteArrayView());
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestGuideFormat)
#include "test_guideformat.moc"
