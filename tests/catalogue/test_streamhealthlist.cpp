// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ChannelList.h"
#include "catalogue/FavoriteList.h"
#include "catalogue/StreamHealthList.h"
#include "core/SafeFile.h"
#include "core/Settings.h"
#include "i18n/UiText.h"

#include "FailingSaveFile.h"
#include "TempDataDir.h"

#include <QSignalSpy>
#include <QTest>

using Health = StreamHealthList::Health;
// Lets a Health value be a column of test data and be fetched again with QFETCH.
Q_DECLARE_METATYPE(Health)
using Verdict = StreamHealthList::Verdict;

namespace {
// Starts every answer that is accepted here. On its own it is a valid answer without reports,
// which replaces the earlier health with nothing.
const QByteArray Header = ArchiveProtocol::HealthHeader;

// Five channels of one country, in file order; the last is this machine's.
QByteArray fixture()
{
    // The tests refer to these lines by position, counted from 0: Plays 0, Fails 1, Nobody knows
    // 2, Sometimes 3, Mine 4, Too few 5. A line moved or inserted here changes the indexes they
    // expect.
    return "1|Plays|u|0|mp||Peru|News||0|0|0|0|0|0|0\n"
           "2|Fails|u|0|mp||Peru|News||0|0|0|0|0|0|0\n"
           "3|Nobody knows|u|0|mp||Peru|News||0|0|0|0|0|0|0\n"
           "4|Sometimes|u|0|mp||Peru|News||0|0|0|0|0|0|0\n"
           "-1|Mine|u|0|mp||Peru|News||0|0|0|0|0|0|0\n"
           "5|Too few|u|0|mp||Peru|News||0|0|0|0|0|0|0\n";
}

// Each line holds the id, the tries that played, all tries, and the verdict: channel 1 played in
// 34 of 37. Id 3 is left out so that one channel of the catalogue has no reports.
const QByteArray FixtureHealth = Header + "1|34|37|plays\n2|0|12|fails\n4|5|10|sometimes\n5|1|1|unknown\n";
}

class TestStreamHealthList : public QObject
{
    Q_OBJECT

    Settings m_settings;
    UiText m_texts;
    ChannelCatalogue m_catalogue;
    FavoriteList m_favorites;
    StreamHealthList m_health;
    // Works on the members above and sees later changes to the settings. Being declared last, it
    // is destroyed first, before the objects it was built on.
    std::unique_ptr<ChannelList> m_list;

    // Goes from each visible row to its catalogue index and from there to the name, so the result
    // reflects both the filter and the sort order.
    QList<QByteArray> shownNames() const
    {
        QList<QByteArray> names;
        for (qsizetype row = 0; row < m_list->rowCount(); ++row)
            names.append(m_catalogue.text(m_list->catalogueIndex(row), ChannelCatalogue::Name).toByteArray());
        return names;
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so settings, health and
    // sort order left by one do not reach the next.
    void init()
    {
        m_settings = Settings();
        m_texts.fillDefaults();
        m_catalogue.load(fixture(), false);
        m_health.clear();
        m_list = std::make_unique<ChannelList>(m_settings, m_texts, m_catalogue, m_favorites);
        m_list->setHealth(&m_health);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        // "taken" is what read() should return; "id" and "health" say what should be looked up
        // afterwards and found.
        QTest::addColumn<bool>("taken");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<Health>("health");

        QTest::newRow("the archive's answer")
            << FixtureHealth << true << qint64(1) << Health { 34, 37, Verdict::Plays };
        // The carriage return must not become part of the last field, or "fails" would not be
        // recognised.
        QTest::newRow("CR LF") << Header + "7|0|3|fails\r\n"
                               << true << qint64(7) << Health { 0, 3, Verdict::Fails };
        // What no archive sends is passed over, and the rest is read.
        QTest::newRow("lines that are no health") << Header
                + "8|9|3|plays\n8|1|3|great\n8|1|0|plays\nx|1|3|plays\n8|1|3\n8|-1|3|plays\n9|2|4|sometimes\n"
                                                  << true << qint64(9) << Health { 2, 4, Verdict::Sometimes };
        // Looks up the id of the refused line, 9 plays in 3 tries, and expects the default value:
        // nothing of that line may be kept.
        QTest::newRow("more plays than tries is no health") << Header + "8|9|3|plays\n9|2|4|sometimes\n"
                                                            << true << qint64(8) << Health();
        QTest::newRow("no stream has reports") << Header << true << qint64(1) << Health();
        // An error page or anything else that holds no health line at all
        // leaves the last health standing.
        QTest::newRow("an error page") << QByteArray("<html><body>Bad gateway</body></html>\n") << false
                                       << qint64(1) << Health { 34, 37, Verdict::Plays };
    }

    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, taken);
        QFETCH(qint64, id);
        QFETCH(Health, health);
        // Gives the list something to lose: a refused answer has to leave these values, and an
        // accepted one has to replace them.
        QVERIFY(m_health.read(FixtureHealth));
        const quint64 revision = m_health.revision();
        QCOMPARE(m_health.read(answer), taken);
        // The revision moves exactly when an answer is taken, so a caller can compare it to see
        // whether the health was replaced.
        QCOMPARE(m_health.revision() != revision, taken);
        QCOMPARE(m_health.ofId(id), health);
    }

    void fileKeepsTheAnswer()
    {
        TempDataDir dir;
        const QString path = dir.filePath(QStringLiteral("health.dat"));
        QVERIFY(m_health.read(FixtureHealth));
        QVERIFY(m_health.writeFile(path));
        StreamHealthList again;
        QVERIFY(again.readFile(path));
        QCOMPARE(again.size(), 4);
        QCOMPARE(again.ofId(4), (Health { 5, 10, Verdict::Sometimes }));
        // A full disk leaves the last file whole.
        QVERIFY(m_health.read(Header + "1|0|9|fails\n"));
        // Every file this maker hands out is a FailingSaveFile, so the write has to report
        // failure.
        QVERIFY(!m_health.writeFile(
            path, [](const QString& file) { return std::make_unique<FailingSaveFile>(file, 4); }));
        // The file still holds the first answer, in which channel 1 plays, and not the newer one
        // in memory, in which it fails.
        QVERIFY(again.readFile(path));
        QCOMPARE(again.ofId(1).verdict, Verdict::Plays);
        // Unlike a refused answer, a missing file also empties the list, as the next check shows.
        QVERIFY(!again.readFile(dir.filePath(QStringLiteral("missing.dat"))));
        QVERIFY(again.isEmpty());
    }

    // The catalogue's channels by their ids; this machine's have none.
    void healthOfTheCatalogue()
    {
        // Even with a line for -1 in the answer, the local channel at position 4 gets no health,
        // because that id does not tell local channels apart. Position 99 is beyond the catalogue
        // and gives the default value too.
        QVERIFY(m_health.read(FixtureHealth + "-1|1|1|plays\n"));
        QCOMPARE(m_health.at(m_catalogue, 0).verdict, Verdict::Plays);
        QCOMPARE(m_health.at(m_catalogue, 2), Health());
        QCOMPARE(m_health.at(m_catalogue, 4), Health());
        QCOMPARE(m_health.at(m_catalogue, 99), Health());
    }

    // The failover's order of a channel's streams: healthiest first, then
    // the unknown ones (those with a try that played before those with
    // none), those that fail last.
    void healthiestStreamsFirst()
    {
        QVERIFY(m_health.read(FixtureHealth));
        // Positions in the catalogue, reordered in place. Position 0 plays, 3 plays sometimes, 5
        // is unknown with 1 play in 1 try, 2 has no reports, and 1 fails, which gives 0, 3, 5, 2,
        // 1.
        std::vector<qsizetype> streams { 1, 2, 5, 3, 0 };
        m_health.preferHealthy(m_catalogue, streams);
        QCOMPARE(streams, (std::vector<qsizetype> { 0, 3, 5, 2, 1 }));
    }

    void columnSortsByHealth()
    {
        QVERIFY(m_health.read(FixtureHealth));
        m_list->showLoadedCatalogue();
        // The first sort by this column puts the healthiest on top, so it is descending; sorting
        // by it again turns the order round.
        m_list->sortByColumn(ChannelList::HealthColumn);
        QCOMPARE(shownNames(),
            (QList<QByteArray> { "Plays", "Sometimes", "Too few", "Nobody knows", "Mine", "Fails" }));
        QVERIFY(!m_list->sortedAscending());
        m_list->sortByColumn(ChannelList::HealthColumn);
        // "Nobody knows" and "Mine" have no reports and tie. They keep their file order in both
        // directions, so this is not simply the first list reversed.
        QCOMPARE(shownNames(),
            (QList<QByteArray> { "Fails", "Nobody knows", "Mine", "Too few", "Sometimes", "Plays" }));
    }

    // The filter hides what failed for everyone lately, and counts it as
    // filtered; a new health shows in the rows, or fills them again when
    // the filter is on.
    void failingStreamsCanBeHidden()
    {
        QVERIFY(m_health.read(FixtureHealth));
        m_settings.HideFailingStreams = 1;
        m_list->showLoadedCatalogue();
        QCOMPARE(
            shownNames(), (QList<QByteArray> { "Plays", "Nobody knows", "Sometimes", "Mine", "Too few" }));
        QCOMPARE(m_list->statusText(), QByteArray(" 5 channels shown, 1 filtered"));

        // Created after the list was first filled, so it counts only the fills that follow.
        QSignalSpy fills(m_list.get(), &ChannelList::rowsReset);
        // This answer replaces the whole health: channel 1 now fails and is hidden, while channel
        // 2 has no reports any more and comes back.
        QVERIFY(m_health.read(Header + "1|0|9|fails\n"));
        m_list->healthChanged();
        QCOMPARE(fills.size(), 1);
        QCOMPARE(
            shownNames(), (QList<QByteArray> { "Fails", "Nobody knows", "Sometimes", "Mine", "Too few" }));

        m_settings.HideFailingStreams = 0;
        QSignalSpy column(m_list.get(), &ChannelList::columnChanged);
        m_list->healthChanged();
        // With the filter off, new health cannot change which rows belong in the list, so the
        // count stays at 1 and only the health column is announced.
        QCOMPARE(fills.size(), 1);
        QCOMPARE(column.size(), 1);
        QCOMPARE(column.first().first().toInt(), int(ChannelList::HealthColumn));
    }
};

QTEST_GUILESS_MAIN(TestStreamHealthList)
#include "test_streamhealthlist.moc"
