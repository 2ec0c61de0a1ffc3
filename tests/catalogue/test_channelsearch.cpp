// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ChannelList.h"
#include "catalogue/ChannelSearch.h"
#include "catalogue/FavoriteList.h"
#include "core/Settings.h"
#include "i18n/UiText.h"

#include <QTest>

// Checks how a typed text matches a channel and how a search steps through the rows of a list.
// Each table-driven test pairs a _data slot, which fills the rows, with a slot that Qt Test calls
// once per row. The stepping tests build their own ChannelList and ChannelSearch, but settings,
// texts, catalogue and favourites belong to the one fixture object and carry over from test to
// test. So load() has to run on the new list before the first search.
class TestChannelSearch : public QObject
{
    Q_OBJECT

    Settings m_settings;
    UiText m_texts;
    ChannelCatalogue m_catalogue;
    FavoriteList m_favorites;

    // Ids start at 1, so row 0 gets country A, row 1 B, row 2 A and so on. Names go in unescaped:
    // a '|' in one would shift the fields after it.
    void load(const QList<QByteArray>& names, ChannelList& list)
    {
        QByteArray file;
        int id = 1;
        for (const QByteArray& name : names) {
            const QByteArray country = id % 2 ? "A" : "B";
            file += QByteArray::number(id++) + "|" + name + "|u|0|mp||" + country + "|News||0|0|0|0|0|0|0\n";
        }
        m_catalogue.load(file, false);
        // The tests count on this value giving one row per loaded name, in load order:
        // findNextWrapsAround expects matches up to row 4 of five. It is set on each load because
        // m_settings outlives a single test.
        m_settings.LastCountry = 1;
        list.showLoadedCatalogue();
    }

private Q_SLOTS:
    void initTestCase() { m_texts.fillDefaults(); }

    void nameMatches_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("start of the name, other case")
            << QByteArray("BBC World") << QByteArray("bbc") << true;
        QTest::newRow("start of a later word") << QByteArray("The BBC Channel") << QByteArray("bbc") << true;
        QTest::newRow("never inside a word") << QByteArray("XBBC") << QByteArray("bbc") << false;
        QTest::newRow("text with a space from the start")
            << QByteArray("World News") << QByteArray("world n") << true;
        // A word does start where "world n" would fit, but a text with a space is compared only
        // with the start of the whole name, here "BBC Wor".
        QTest::newRow("text with a space only from the start")
            << QByteArray("BBC World News") << QByteArray("world n") << false;
        QTest::newRow("empty text matches everything") << QByteArray("Anything") << QByteArray() << true;
        QTest::newRow("empty word of two spaces") << QByteArray("A  B") << QByteArray("b") << true;
        QTest::newRow("text longer than the name") << QByteArray("TV") << QByteArray("tv5") << false;
        // The literals are split because a hex escape takes in every hex digit that follows it: in
        // "\xC9cole" the c would become part of the escape.
        QTest::newRow("Latin-1 capitals fold") << QByteArray("\xC9"
                                                             "cole")
                                               << QByteArray("\xE9"
                                                             "co")
                                               << true;
        QTest::newRow("UTF-8 bytes compare as they are")
            << QByteArray("Россия 1") << QByteArray("Россия") << true;
    }
    void nameMatches()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, text);
        QFETCH(bool, matches);
        // Without the ::, the name would find this slot, which takes no arguments, instead of the
        // function under test.
        QCOMPARE(::nameMatches(name, text), matches);
    }

    // The filter above the list matches the name, the category and the
    // comment, each the way Search matches names.
    void channelMatches_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QByteArray>("comment");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("a later word of the name") << QByteArray("Sky Sports News") << QByteArray("News")
                                                  << QByteArray() << QByteArray("spo") << true;
        QTest::newRow("the category")
            << QByteArray("Canal 5") << QByteArray("Sports") << QByteArray() << QByteArray("SPO") << true;
        QTest::newRow("a word of the comment after a comma and space")
            << QByteArray("Canal 5") << QByteArray("General") << QByteArray("720p, Spanish")
            << QByteArray("span") << true;
        // All three fields contain "sport" but none has a word starting with it, so a substring
        // search in any one of them would fail this row.
        QTest::newRow("inside a word of every field")
            << QByteArray("XSport") << QByteArray("Esports") << QByteArray("unsporting")
            << QByteArray("sport") << false;
        QTest::newRow("after an opening bracket is inside the word")
            << QByteArray("Canal (HD)") << QByteArray() << QByteArray() << QByteArray("hd") << false;
        QTest::newRow("the bracket starts the word")
            << QByteArray("Canal (HD)") << QByteArray() << QByteArray() << QByteArray("(hd") << true;
        QTest::newRow("after a hyphen is inside the word")
            << QByteArray("Sport-TV") << QByteArray() << QByteArray() << QByteArray("tv") << false;
        QTest::newRow("after a slash is inside the word")
            << QByteArray("Music") << QByteArray() << QByteArray("Not 24/7") << QByteArray("7") << false;
        QTest::newRow("after a comma without a space is inside the word")
            << QByteArray("Canal") << QByteArray() << QByteArray("720p,Spanish") << QByteArray("spanish")
            << false;
        QTest::newRow("a text with a space from the start of the category")
            << QByteArray("BBC World News") << QByteArray("World News") << QByteArray()
            << QByteArray("world n") << true;
        // Joining the fields with a space before matching would give "BBC World" and wrongly
        // match.
        QTest::newRow("a text with a space never spans two fields")
            << QByteArray("BBC") << QByteArray("World") << QByteArray() << QByteArray("bbc world") << false;
        QTest::newRow("Latin-1 capitals fold in the comment") << QByteArray("TV") << QByteArray()
                                                              << QByteArray("\xC9"
                                                                            "cole")
                                                              << QByteArray("\xE9"
                                                                            "co")
                                                              << true;
        QTest::newRow("UTF-8 bytes compare as they are")
            << QByteArray("Россия 1") << QByteArray() << QByteArray() << QByteArray("Росс") << true;
        QTest::newRow("other bytes above 127 do not fold")
            << QByteArray("Россия 1") << QByteArray() << QByteArray() << QByteArray("росс") << false;
        QTest::newRow("a word after a non-ASCII word")
            << QByteArray("Ñandú TV") << QByteArray() << QByteArray() << QByteArray("tv") << true;
        QTest::newRow("empty text matches every channel")
            << QByteArray("A") << QByteArray() << QByteArray() << QByteArray() << true;
    }
    void channelMatches()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, category);
        QFETCH(QByteArray, comment);
        QFETCH(QByteArray, text);
        QFETCH(bool, matches);
        ChannelCatalogue catalogue;
        catalogue.load("1|" + name + "|u|0|mp||Peru|" + category + '|' + comment + "|0|0|0|0|0|0|0\n", false);
        // QCOMPARE returns from the slot on failure, so index 0 is not used below unless the
        // record was loaded.
        QCOMPARE(catalogue.size(), 1);
        QCOMPARE(::channelMatches(catalogue, 0, text), matches);
    }

    void findNextWrapsAround()
    {
        ChannelList list(m_settings, m_texts, m_catalogue, m_favorites);
        load({ "News One", "Sport", "More News", "Music", "news 3" }, list);
        ChannelSearch search;
        QCOMPARE(search.search(list, "news"), 0);
        QCOMPARE(search.findNext(list), 2);
        QCOMPARE(search.findNext(list), 4);
        // The last match was row 4, so the next start is row 5, equal to the row count. The result
        // is -1 and the last match becomes -1 too, which puts the following start at -1 + 1 = 0.
        QCOMPARE(search.findNext(list), -1); // the wrap-around message
        QCOMPARE(search.lastMatchIndex(), -1);
        QCOMPARE(search.findNext(list), 0); // row 0 included after the wrap
    }

    void failedSearchKeepsTheLastMatch()
    {
        ChannelList list(m_settings, m_texts, m_catalogue, m_favorites);
        load({ "Alpha", "Beta", "Alpha Two", "Gamma" }, list);
        ChannelSearch search;
        QCOMPARE(search.search(list, "alpha t"), 2);
        // A miss here replaces the text but keeps the index, unlike findNext() running off the
        // end, which sets it to -1.
        QCOMPARE(search.search(list, "zzz"), -1);
        QCOMPARE(search.lastMatchIndex(), 2);
        QCOMPARE(search.searchText(), QByteArray("zzz"));
        search.search(list, "gamma");
        QCOMPARE(search.lastMatchIndex(), 3);
    }

    void findNextBeforeAnySearchMatchesTheNextRow()
    {
        ChannelList list(m_settings, m_texts, m_catalogue, m_favorites);
        load({ "A", "B", "C" }, list);
        ChannelSearch search;
        // No text is set yet, and an empty text matches each row. The result 1 shows that stepping
        // begins as if row 0 were the last match.
        QCOMPARE(search.findNext(list), 1);
        QCOMPARE(search.findNext(list), 2);
    }

    void refillWithFewerRowsStartsAtTheTop()
    {
        // Countries alternate: the odd rows are in one country, the even in the other.
        ChannelList list(m_settings, m_texts, m_catalogue, m_favorites);
        load({ "x1", "x2", "x3", "x4", "x5", "x6" }, list);
        ChannelSearch search;
        search.search(list, "x");
        for (int row = 1; row <= 4; ++row)
            QCOMPARE(search.findNext(list), row);
        // The last match is row 4, so the next start would be 5, beyond the new count of 3. That
        // restarts at row 0 at once, whereas a start equal to the count, as in
        // findNextWrapsAround, gives -1 first.
        list.chooseEntry(2); // three rows, fewer than the last match + 1
        QCOMPARE(list.rowCount(), 3);
        QCOMPARE(search.findNext(list), 0);
        QCOMPARE(search.findNext(list), 1);
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display. The .moc include
// after it is required because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestChannelSearch)
#include "test_channelsearch.moc"
