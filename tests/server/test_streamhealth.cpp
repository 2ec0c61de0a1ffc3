// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamHealth.h"

#include <QTest>

using namespace ArchiveProtocol;
using Verdict = StreamVerdict;

// Exercises the way from reports to answer without a server or stored data: parseReports reads a
// body into reports, StreamHealthRules::derive weighs hourly counts into one StreamHealth per
// stream, and healthAnswer writes the result as text. Each table test has a _data slot whose rows
// QTest feeds, one at a time, to the slot of the same name. Ages are counted back from the fixed
// Now, so the outcome does not depend on the real time.
Q_DECLARE_METATYPE(HealthCount)
Q_DECLARE_METATYPE(StreamReport)

namespace {
constexpr qint64 Now = 500000; // an hour since 1970

// Counts of one stream: (hours ago, played, failed).
QList<HealthCount> hours(std::initializer_list<std::tuple<qint64, qint64, qint64>> perHour)
{
    // Played and failed tries become separate entries of stream 7 for the same hour, and a zero
    // makes no entry: { 0, 34, 3 } gives one of 34 plays and one of 3 failures, which derive has
    // to add up again.
    QList<HealthCount> counts;
    for (const auto& [age, played, failed] : perHour) {
        // Every play is booked with 900 ms, the figure verdict() multiplies by the plays to check
        // the sum.
        if (played > 0)
            counts.append({ 7, Now - age, PlayOutcome::Played, played, played * 900 });
        if (failed > 0)
            counts.append({ 7, Now - age, PlayOutcome::NotFound, failed, 0 });
    }
    return counts;
}
}

class TestStreamHealth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void weightHalvesEverySixHours()
    {
        QCOMPARE(StreamHealthRules::weightOf(0), 1.0);
        QCOMPARE(StreamHealthRules::weightOf(6), 0.5);
        QCOMPARE(StreamHealthRules::weightOf(12), 0.25);
        // Three hours is only bracketed: this pins that the weight already falls between two
        // halvings, without fixing the curve. A weight that stayed at 1 until the sixth hour would
        // fail here.
        QVERIFY(StreamHealthRules::weightOf(3) < 1.0 && StreamHealthRules::weightOf(3) > 0.5);
    }

    void verdict_data()
    {
        QTest::addColumn<QList<HealthCount>>("counts");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<qint64>("plays");
        QTest::addColumn<qint64>("tries");
        QTest::addColumn<Verdict>("verdict");

        QTest::newRow("no reports") << QList<HealthCount>() << 3 << qint64(0) << qint64(0)
                                    << Verdict::Unknown;
        // Both tries played, yet two are fewer than three, so the verdict stays open while the
        // counts are still reported.
        QTest::newRow("below the minimum")
            << hours({ { 0, 2, 0 } }) << 3 << qint64(2) << qint64(2) << Verdict::Unknown;
        QTest::newRow("a minimum of one")
            << hours({ { 0, 0, 1 } }) << 1 << qint64(0) << qint64(1) << Verdict::Fails;
        QTest::newRow("plays") << hours({ { 0, 34, 3 } }) << 3 << qint64(34) << qint64(37) << Verdict::Plays;
        QTest::newRow("fails") << hours({ { 1, 1, 9 } }) << 3 << qint64(1) << qint64(10) << Verdict::Fails;
        QTest::newRow("sometimes") << hours({ { 2, 5, 5 } }) << 3 << qint64(5) << qint64(10)
                                   << Verdict::Sometimes;
        // Failing all morning, playing again for the last two hours: the
        // recent hours weigh most, though the day's count is against it.
        QTest::newRow("came back") << hours(
            { { 20, 0, 6 }, { 16, 0, 6 }, { 12, 0, 6 }, { 1, 5, 0 }, { 0, 5, 0 } })
                                   << 3 << qint64(10) << qint64(28) << Verdict::Plays;
        // And the other way round: it played all day and broke now.
        QTest::newRow("broke now") << hours({ { 20, 10, 0 }, { 14, 10, 0 }, { 8, 10, 0 }, { 0, 0, 24 } }) << 3
                                   << qint64(30) << qint64(54) << Verdict::Fails;
        // A few false reports among many real ones move a stream one step at most.
        QTest::newRow("a few false failures") << hours({ { 0, 12, 2 }, { 1, 10, 2 }, { 2, 11, 2 } }) << 3
                                              << qint64(33) << qint64(39) << Verdict::Plays;
        // Older than a day: no longer part of the health.
        QTest::newRow("a day and more ago")
            << hours({ { 24, 0, 20 }, { 30, 0, 20 } }) << 1 << qint64(0) << qint64(0) << Verdict::Unknown;
    }

    void verdict()
    {
        QFETCH(QList<HealthCount>, counts);
        QFETCH(int, minimum);
        QFETCH(qint64, plays);
        QFETCH(qint64, tries);
        QFETCH(Verdict, verdict);

        const QHash<qint64, StreamHealth> health = StreamHealthRules::derive(counts, Now, minimum);
        // value() gives a default StreamHealth for a missing id, so the defaults must be zero
        // counts and Unknown if a stream without counts has no entry.
        const StreamHealth stream = health.value(7);
        // The counts are plain totals; only the verdict is weighted. In "came back" 10 of 28 tries
        // played, but weighted that is about 9.5 of 12.5.
        QCOMPARE(stream.plays, plays);
        QCOMPARE(stream.tries, tries);
        QCOMPARE(stream.verdict, verdict);
        QCOMPARE(stream.firstPictureMsSum, plays * 900);
    }

    void reportBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<StreamReport>>("reports");

        QTest::newRow("two reports") << QByteArray("12|played|850\n13|forbidden|0\n")
                                     << QList<StreamReport> { { 12, PlayOutcome::Played, 850 },
                                            { 13, PlayOutcome::Forbidden, 0 } };
        QTest::newRow("CR LF and no last line end")
            << QByteArray("12|noanswer|0\r\n14|played|90")
            << QList<StreamReport> { { 12, PlayOutcome::NoAnswer, 0 }, { 14, PlayOutcome::Played, 90 } };
        QTest::newRow("every outcome word")
            << QByteArray("1|played|1\n2|unreachable|0\n3|refused|0\n4|forbidden|0\n5|notfound|0\n"
                          "6|noanswer|0\n7|notplayable|0\n")
            << QList<StreamReport> { { 1, PlayOutcome::Played, 1 }, { 2, PlayOutcome::Unreachable, 0 },
                   { 3, PlayOutcome::Refused, 0 }, { 4, PlayOutcome::Forbidden, 0 },
                   { 5, PlayOutcome::NotFound, 0 }, { 6, PlayOutcome::NoAnswer, 0 },
                   { 7, PlayOutcome::NotPlayable, 0 } };
        // Each line but the last breaks one rule: an id that is not a positive number, a word in
        // capitals or unknown, a field too few or too many, a time that is not plain digits, a
        // blank before the id.
        QTest::newRow("lines that are no report are passed over")
            << QByteArray("0|played|1\n-3|played|1\nx|played|1\n5|PLAYED|1\n5|exploded|1\n5|played\n"
                          "5|played|1|extra\n5|played|-1\n5|played|1e3\n 5|played|1\n6|played|7\n")
            << QList<StreamReport> { { 6, PlayOutcome::Played, 7 } };
        QTest::newRow("a failure takes no time, a slow start is capped")
            << QByteArray("5|refused|4000\n6|played|99999999\n")
            << QList<StreamReport> { { 5, PlayOutcome::Refused, 0 },
                   { 6, PlayOutcome::Played, MaxFirstPictureMs } };
        QByteArray many;
        QList<StreamReport> first;
        // Five lines too many are written, but only the first MaxReportsPerRequest are expected
        // back: the surplus is dropped, the body is not refused.
        for (int i = 1; i <= MaxReportsPerRequest + 5; ++i) {
            many += QByteArray::number(i) + "|played|10\n";
            if (i <= MaxReportsPerRequest)
                first.append({ i, PlayOutcome::Played, 10 });
        }
        QTest::newRow("no more than the most a request may carry") << many << first;
        QTest::newRow("empty") << QByteArray() << QList<StreamReport>();
    }

    void reportBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<StreamReport>, reports);
        QCOMPARE(parseReports(body), reports);
    }

    void answerListsStreamsById()
    {
        // Stream 7 goes in before 2 and 30, and derive returns a QHash, which has no order, so
        // healthAnswer must sort. It sorts by number: as text 30 would come before 7.
        QList<HealthCount> counts = hours({ { 0, 3, 0 } });
        counts.append({ 2, Now, PlayOutcome::Refused, 4, 0 });
        // One try is below the minimum of three, so stream 30 is listed as unknown, not left out.
        counts.append({ 30, Now - 1, PlayOutcome::Played, 1, 500 });
        QCOMPARE(healthAnswer(StreamHealthRules::derive(counts, Now, 3)),
            QByteArray("#health id|plays|tries|verdict\n2|0|4|fails\n7|3|3|plays\n30|1|1|unknown\n"));
        QCOMPARE(healthAnswer({}), QByteArray("#health id|plays|tries|verdict\n"));
    }
};

QTEST_GUILESS_MAIN(TestStreamHealth)
#include "test_streamhealth.moc"
