#include "catalogue/ChannelList.h"
#include "catalogue/ChannelSearch.h"
#include "catalogue/FavoriteList.h"
#include "core/Settings.h"
#include "i18n/UiText.h"

#include <QTest>

class TestChannelSearch : public QObject
{
    Q_OBJECT

    Settings m_settings;
    UiText m_texts;
    ChannelCatalogue m_catalogue;
    FavoriteList m_favorites;

    void load(const QList<QByteArray>& names, ChannelList& list)
    {
        QByteArray file;
        int id = 1;
        for (const QByteArray& name : names)
        {
            const QByteArray country = id % 2 ? "A" : "B";
            file += QByteArray::number(id++) + "|" + name + "|u|0|mp||" + country + "|News||0|0|0|0|0|0|0\n";
        }
        m_catalogue.load(file, false);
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
        QTest::newRow("start of the name, other case") << QByteArray("BBC World") << QByteArray("bbc") << true;
        QTest::newRow("start of a later word") << QByteArray("The BBC Channel") << QByteArray("bbc") << true;
        QTest::newRow("never inside a word") << QByteArray("XBBC") << QByteArray("bbc") << false;
        QTest::newRow("text with a space from the start") << QByteArray("World News") << QByteArray("world n") << true;
        QTest::newRow("text with a space only from the start") << QByteArray("BBC World News") << QByteArray("world n") << false;
        QTest::newRow("empty text matches everything") << QByteArray("Anything") << QByteArray() << true;
        QTest::newRow("empty word of two spaces") << QByteArray("A  B") << QByteArray("b") << true;
        QTest::newRow("text longer than the name") << QByteArray("TV") << QByteArray("tv5") << false;
        QTest::newRow("Latin-1 capitals fold") << QByteArray("\xC9" "cole") << QByteArray("\xE9" "co") << true;
        QTest::newRow("UTF-8 bytes compare as they are") << QByteArray("Россия 1") << QByteArray("Россия") << true;
    }
    void nameMatches()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, text);
        QFETCH(bool, matches);
        QCOMPARE(::nameMatches(name, text), matches);
    }

    void findNextWrapsAround()
    {
        ChannelList list(m_settings, m_texts, m_catalogue, m_favorites);
        load({ "News One", "Sport", "More News", "Music", "news 3" }, list);
        ChannelSearch search;
        QCOMPARE(search.search(list, "news"), 0);
        QCOMPARE(search.findNext(list), 2);
        QCOMPARE(search.findNext(list), 4);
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
        list.chooseEntry(2); // three rows, fewer than the last match + 1
        QCOMPARE(list.rowCount(), 3);
        QCOMPARE(search.findNext(list), 0);
        QCOMPARE(search.findNext(list), 1);
    }
};

QTEST_GUILESS_MAIN(TestChannelSearch)
#include "test_channelsearch.moc"
