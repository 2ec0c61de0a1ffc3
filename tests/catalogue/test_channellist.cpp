// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ChannelList.h"
#include "catalogue/ChannelSearch.h"
#include "catalogue/FavoriteList.h"
#include "core/Settings.h"
#include "i18n/UiText.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <vector>

// Tests the list of channels that a window would show: which rows a country or the favourites
// give, how sorts order them and which ones the filter text leaves. A fill takes rows from the
// catalogue, a sort reorders them, and the filter hides some without removing them, so a row has
// one number among all rows and another among those shown. The expected results come from small
// fixtures worked out by hand or, for large ones, from a plain comparison or the matcher itself.
// init() builds a new list over fresh data before a test runs.
Q_DECLARE_METATYPE(FilterSettings)

namespace {
// id|name|url|bitrate|mp||country|category|comment|rating|0|five counters
QByteArray fixture()
{
    // Each line after the rating has a fixed 0 and then five counters: alpha has 3 in the first,
    // Beta 2 in the third, Gamma 6 in the fifth. The two local channels share the id -1, so an id
    // alone does not tell them apart. Row numbers in the tests follow this order, with Zeta at 0.
    return "1|Zeta|u|100|mp||Peru|News|c|2|0|0|0|0|0|0\n"
           "2|alpha|u|300|mp||Chile|Music|b|-4|0|3|0|0|0|0\n"
           "3|Beta|u|200|mp||Peru|Sports|a|4|0|0|0|2|0|0\n"
           "-1|Local|u|0|mp||Peru|General||0|0|0|0|0|0|0\n"
           "4|Gamma|u|50|mp||Peru|News|d|0|0|0|0|0|0|6\n"
           "-1|Other local|u|0|mp||Chile|General||0|0|0|0|0|0|0\n";
}

QByteArray channelLine(int id, const QByteArray& name, const QByteArray& category, const QByteArray& comment,
    qint32 rating, qint32 bitrate)
{
    // The six zeros at the end are the fixed field and the five counters. The country is the same
    // for all lines, so a sort under test depends only on the values passed in.
    return QByteArray::number(id) + '|' + name + "|u|" + QByteArray::number(bitrate) + "|mp||Land|" + category
        + '|' + comment + '|' + QByteArray::number(rating) + "|0|0|0|0|0|0\n";
}

// Enough channels that the catalogue works out their text order on a thread
// of its own and the sorts spread keys into buckets: names that share long
// starts, repeat, differ in letter case or hold bytes above 127; few
// categories; ratings and bitrates below zero. Bitrates spread by a factor
// span more than a counting pass can take.
QByteArray largeCatalogue(qint32 bitrateFactor = 1)
{
    // "Canal " and "canal " differ in their first byte only, the long start puts the difference
    // beyond a short key, and the fourth-last bytes of \xC3\x84 are above 127, where a signed
    // comparison would go wrong.
    static const QByteArray starts[]
        = { "Canal ", "canal ", "TV ", "Radio Television Nacional ", "\xC3\x84 ", "" };
    static const QByteArray categories[] = { "News", "Music", "General", "", "Sports" };
    constexpr int Channels = 60000;
    QByteArray file;
    file.reserve(Channels * 80); // appending grows the array only by what is appended
    // A 64-bit counter, because the products below outgrow 32 bits: 59999 * 104729 is about 6.3
    // thousand million.
    for (qint64 i = 0; i < Channels; ++i) {
        const QByteArray name = starts[i % 6] + QByteArray::number((i * 7919) % 20000);
        // The remainders scatter the values while keeping the text the same on each run. Ratings
        // run from -50 to 50 and bitrates from -1000 to at most 69000; with a factor of 1000 that
        // is up to 69 million, which still fits 32 bits. The comments have 9973 different values
        // and so repeat, which tests ties.
        file += channelLine(int(i), name, categories[(i / 7) % 5],
            "c" + QByteArray::number((i * 104729) % 9973), qint32((i * 31) % 101 - 50),
            qint32((i * 997) % 70001 - 1000) * bitrateFactor);
    }
    return file;
}

// Channels whose names, categories and comments share word starts in many
// ways, in several countries, some of them repeated, some with more words
// than the filter keeps keys for.
QByteArray wordyCatalogue()
{
    // Many of these begin with "sp" or "s" in mixed letter case, so typing on narrows the rows in
    // small steps. Others hold a blank, a bracket, a hyphen or a slash, where the question is what
    // starts a word.
    static const QByteArray words[] = { "Sport", "Spanish", "sky", "Canal", "News", "SPACE", "spa", "Ñandú",
        "Canal 1", "(HD)", "Sport-TV", "24/7", "" };
    static const QByteArray categories[] = { "Sports", "News", "General", "Music", "" };
    static const QByteArray comments[] = { "720p, Spanish", "Not 24/7", "", "Espa\xC3\xB1ol, sports",
        "spanner", "one two three four five six seven eight spoken sparrow" };
    constexpr int Channels = 3000;
    QByteArray file;
    for (int i = 0; i < Channels; ++i) {
        // Two words make a name: channel 0 is "Sport Canal" in Chile, with the category Sports and
        // the comment "720p, Spanish". The different steps through the tables keep the columns
        // from repeating together.
        const QByteArray name = words[(i * 7) % 13] + ' ' + words[(i * 5 + 3) % 13];
        file += QByteArray::number(i) + '|' + name + "|u|0|mp||" + QByteArray(i % 3 ? "Peru" : "Chile") + '|'
            + categories[(i / 3) % 5] + '|' + comments[(i / 11) % 6] + "|0|0|0|0|0|0|0\n";
    }
    return file;
}
}

class TestChannelList : public QObject
{
    Q_OBJECT

    Settings m_settings;
    UiText m_texts;
    ChannelCatalogue m_catalogue;
    FavoriteList m_favorites;
    // Declared last and so destroyed first, since the list refers to the members above.
    std::unique_ptr<ChannelList> m_list;

    // Reads all rows of the fill, whether or not the filter text hides them. For the rows left by
    // the text use filteredNames().
    QList<QByteArray> shownNames() const
    {
        QList<QByteArray> names;
        for (const ShownRow& row : m_list->rows())
            names.append(m_catalogue.text(row.channel, ChannelCatalogue::Name).toByteArray());
        return names;
    }

    // The names of the rows the filter leaves shown, in row order.
    QList<QByteArray> filteredNames() const
    {
        QList<QByteArray> names;
        for (qsizetype row = 0; row < m_list->rowCount(); ++row)
            names.append(m_catalogue.text(m_list->catalogueIndex(row), ChannelCatalogue::Name).toByteArray());
        return names;
    }

    // What the filter must show: every row of the fill that the matcher
    // accepts, in row order.
    QList<QByteArray> namesMatching(const QByteArray& text) const
    {
        QList<QByteArray> names;
        for (const ShownRow& row : m_list->rows()) {
            // The matcher is asked about each row afresh, without any memory of the text before.
            // That makes it a fair measure for the list, which may build on its earlier result.
            if (channelMatches(m_catalogue, row.channel, text))
                names.append(m_catalogue.text(row.channel, ChannelCatalogue::Name).toByteArray());
        }
        return names;
    }

private Q_SLOTS:
    // QTest calls this before each test and each of its data rows, so a column's sort direction or
    // a chosen country never carries over from one row to the next.
    void init()
    {
        m_settings = Settings();
        // Also puts back the default words after the test that sets a German status text.
        m_texts.fillDefaults();
        m_favorites = FavoriteList();
        m_catalogue.load(fixture(), false);
        m_list = std::make_unique<ChannelList>(m_settings, m_texts, m_catalogue, m_favorites);
    }

    void selectorListsFixedEntriesThenCountries()
    {
        QSignalSpy reset(m_list.get(), &ChannelList::selectorReset);
        m_list->showLoadedCatalogue();
        QCOMPARE(reset.count(), 1);
        // The countries are sorted by name: Chile comes before Peru although the file starts with
        // Peru. Their entries follow the two fixed ones, so Chile is 2 and Peru 3 throughout these
        // tests.
        QCOMPARE(
            m_list->selectorEntries(), (QList<QByteArray> { "Favorites", "All countries", "Chile", "Peru" }));
        QCOMPARE(m_list->selectedEntry(), 1);
        QCOMPARE(
            shownNames(), (QList<QByteArray> { "Zeta", "alpha", "Beta", "Local", "Gamma", "Other local" }));
        QCOMPARE(m_list->statusText(), QByteArray(" 6 channels shown, 0 filtered"));
    }

    void fillWithFilters_data()
    {
        QTest::addColumn<int>("entry");
        // A struct can be a column of test data only because it is declared to the meta-type
        // system at the top of the file.
        QTest::addColumn<FilterSettings>("filter");
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("one country in file order")
            << 3 << FilterSettings {} << QList<QByteArray> { "Zeta", "Beta", "Local", "Gamma" }
            << QByteArray(" 4 channels shown, 0 filtered");
        // Zeta and Local have no counter above zero and go; Beta and Gamma have one each and stay.
        // Zeta's rating of 2 does not save it.
        QTest::newRow("new channels hidden")
            << 3 << FilterSettings { 1, 0, 0, 0, 0, 0 } << QList<QByteArray> { "Beta", "Gamma" }
            << QByteArray(" 2 channels shown, 2 filtered");
        // The fourth and sixth switches belong to the third and fifth counters, which hide Beta
        // and Gamma. alpha stays, since its own counter is the first and that switch is off.
        QTest::newRow("spam and wrong info hidden")
            << 1 << FilterSettings { 0, 0, 0, 1, 0, 1 }
            << QList<QByteArray> { "Zeta", "alpha", "Local", "Other local" }
            << QByteArray(" 4 channels shown, 2 filtered");
        QTest::newRow("every filter set") << 3 << FilterSettings { 1, 1, 1, 1, 1, 1 } << QList<QByteArray> {}
                                          << QByteArray(" 0 channels shown, 4 filtered");
        // Only entries 0 to 3 exist. A number beyond them, as old settings might hold, gives an
        // empty list and no rows counted as filtered.
        QTest::newRow("entry past the end shows nothing")
            << 9 << FilterSettings {} << QList<QByteArray> {} << QByteArray(" 0 channels shown, 0 filtered");
    }
    void fillWithFilters()
    {
        QFETCH(int, entry);
        QFETCH(FilterSettings, filter);
        QFETCH(QList<QByteArray>, names);
        QFETCH(QByteArray, status);
        m_settings.Filter = filter;
        // The list starts on the favourites so that choosing the entry under test is a real
        // change; choosing the one already selected would not fill the list again.
        m_settings.LastCountry = ChannelList::FavoritesEntry;
        m_list->showLoadedCatalogue();
        // Watched only from here on, so the count of one is for chooseEntry() alone and leaves out
        // the first fill.
        QSignalSpy statusSpy(m_list.get(), &ChannelList::statusTextChanged);
        m_list->chooseEntry(entry);
        QCOMPARE(shownNames(), names);
        QCOMPARE(m_list->statusText(), status);
        QCOMPARE(statusSpy.count(), 1);
        QCOMPARE(m_settings.LastCountry, entry);
    }

    void choosingTheSameEntryDoesNotRefill()
    {
        m_list->showLoadedCatalogue();
        QSignalSpy fills(m_list.get(), &ChannelList::rowsReset);
        // The default entry is 1, all countries, so choosing 1 changes nothing and must not reset
        // the rows, while 2 must do so once.
        m_list->chooseEntry(1);
        QCOMPARE(fills.count(), 0);
        QCOMPARE(m_list->currentCountryName(), QByteArray("All"));
        m_list->chooseEntry(2);
        QCOMPARE(fills.count(), 1);
        QCOMPARE(m_list->currentCountryName(), QByteArray("Chile"));
    }

    void favoritesViewIgnoresFiltersAndMissingIds()
    {
        m_favorites = FavoriteList();
        // The order of the favourites is the order of the rows, and an id may be there twice. The
        // missing "404" takes a place in the list of ids but gets no row.
        m_favorites.add("4");
        m_favorites.add("404"); // no such channel
        m_favorites.add("1");
        m_favorites.add("4");
        m_settings.Filter = FilterSettings { 1, 1, 1, 1, 1, 1 };
        m_list->showLoadedCatalogue();
        m_list->chooseEntry(0);
        QCOMPARE(shownNames(), (QList<QByteArray> { "Gamma", "Zeta", "Gamma" }));
        QCOMPARE(m_list->statusText(), QByteArray(" 3 channels shown, 0 filtered"));

        // Removing the row below the missing favourite removes "1", not "404".
        m_list->removeFavoriteRow(1);
        QCOMPARE(m_favorites.ids(), (QList<QByteArray> { "4", "404", "4" }));
        QCOMPARE(shownNames(), (QList<QByteArray> { "Gamma", "Gamma" }));
    }

    void removingAFavoriteAfterSortingRemovesTheClickedOne()
    {
        m_favorites = FavoriteList();
        for (const char* id : { "1", "2", "3" })
            m_favorites.add(id);
        m_settings.LastCountry = 0;
        m_list->showLoadedCatalogue();
        m_list->sortByColumn(ChannelList::NameColumn); // Beta, Zeta, alpha
        QCOMPARE(shownNames(), (QList<QByteArray> { "Beta", "Zeta", "alpha" }));
        // After the sort row 0 is Beta, the last one added, so "3" has to go. Then row 1 of the
        // remaining Zeta and alpha is alpha, which takes out "2". The sort itself leaves the order
        // of the ids alone.
        m_list->removeFavoriteRow(0);
        QCOMPARE(m_favorites.ids(), (QList<QByteArray> { "1", "2" }));
        m_list->removeFavoriteRow(1);
        QCOMPARE(m_favorites.ids(), (QList<QByteArray> { "1" }));
    }

    void sortToggles_data()
    {
        // Clicks are column numbers in the order they are made; the names are only the first rows
        // to expect, so a case can stop where equal keys would begin.
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::newRow("name A to Z, upper case first")
            << QList<int> { 0 }
            << QList<QByteArray> { "Beta", "Gamma", "Local", "Other local", "Zeta", "alpha" };
        QTest::newRow("name twice is Z to A") << QList<int> { 0,
            0 } << QList<QByteArray> { "alpha", "Zeta", "Other local", "Local", "Gamma", "Beta" };
        // Only two names, because the three rows that follow all have the rating 0.
        QTest::newRow("rating highest first") << QList<int> { 2 } << QList<QByteArray> { "Beta", "Zeta" };
        QTest::newRow("rating twice lowest first") << QList<int> { 2, 2 } << QList<QByteArray> { "alpha" };
        // Two clicks on the rating leave it at lowest first. The first click on the name still
        // starts at A to Z.
        QTest::newRow("each column keeps its own toggle")
            << QList<int> { 2, 2, 0 } << QList<QByteArray> { "Beta", "Gamma" };
        QTest::newRow("bitrate highest first")
            << QList<int> { 3 } << QList<QByteArray> { "alpha", "Beta", "Zeta", "Gamma" };
    }
    void sortToggles()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(QList<QByteArray>, names);
        m_list->showLoadedCatalogue();
        for (int column : clicks)
            m_list->sortByColumn(column);
        const QList<QByteArray> shown = shownNames();
        // mid() cuts the shown rows down to as many as the case lists.
        QCOMPARE(shown.mid(0, names.size()), names);
        const QByteArray status = m_list->statusText();
        QCOMPARE(status, QByteArray(" 6 channels shown, 0 filtered")); // sorting leaves the count alone
    }

    // Rows whose keys are equal keep the order they had: a sort by category
    // after one by name lists each category by name, in either direction.
    void equalKeysKeepThePreviousOrder_data()
    {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QList<QByteArray>>("names");
        // Sorting by name gives Beta, Gamma, Local, Other local, Zeta, alpha. The category then
        // puts General, Music, News and Sports in turn, and within News Gamma stays before Zeta.
        QTest::newRow("category after name") << QList<int> { 0,
            1 } << QList<QByteArray> { "Local", "Other local", "alpha", "Gamma", "Zeta", "Beta" };
        // News still lists Gamma before Zeta. A descending sort made by turning the ascending
        // result round would swap them.
        QTest::newRow("category Z to A after name") << QList<int> { 0, 1,
            1 } << QList<QByteArray> { "Beta", "Gamma", "Zeta", "alpha", "Local", "Other local" };
        QTest::newRow("rating highest first after name") << QList<int> { 0,
            2 } << QList<QByteArray> { "Beta", "Zeta", "Gamma", "Local", "Other local", "alpha" };
        // By name Z to A the rows rated 0 stand as Other local, Local, Gamma. They must keep that
        // order through both sorts by rating, between alpha at -4 and Zeta at 2.
        QTest::newRow("rating lowest first after name Z to A") << QList<int> { 0, 0, 2,
            2 } << QList<QByteArray> { "alpha", "Other local", "Local", "Gamma", "Zeta", "Beta" };
        // The two local channels both have the bitrate 0 and come last, in the order that the sort
        // by category left them.
        QTest::newRow("bitrate after category") << QList<int> { 1,
            3 } << QList<QByteArray> { "alpha", "Beta", "Zeta", "Gamma", "Local", "Other local" };
        QTest::newRow("country after name")
            << QList<int> { 0, int(ChannelList::CountryColumn) }
            << QList<QByteArray> { "Other local", "alpha", "Beta", "Gamma", "Local", "Zeta" };
        QTest::newRow("country Z to A after name")
            << QList<int> { 0, int(ChannelList::CountryColumn), int(ChannelList::CountryColumn) }
            << QList<QByteArray> { "Beta", "Gamma", "Local", "Zeta", "Other local", "alpha" };
    }
    void equalKeysKeepThePreviousOrder()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(QList<QByteArray>, names);
        m_list->showLoadedCatalogue();
        for (int column : clicks)
            m_list->sortByColumn(column);
        QCOMPARE(shownNames(), names);
    }

    // What the header's arrow shows: the column of the last sort and its
    // direction, until a fill lists the rows in the catalogue's order again.
    void sortedColumnAndDirection()
    {
        m_list->showLoadedCatalogue();
        // -1 says that the rows are in the catalogue's order and no header should show an arrow.
        QCOMPARE(m_list->sortedColumn(), -1);
        m_list->sortByColumn(ChannelList::NameColumn);
        QCOMPARE(m_list->sortedColumn(), int(ChannelList::NameColumn));
        QVERIFY(m_list->sortedAscending());
        m_list->sortByColumn(ChannelList::RatingColumn); // highest first
        QCOMPARE(m_list->sortedColumn(), int(ChannelList::RatingColumn));
        QVERIFY(!m_list->sortedAscending());
        m_list->sortByColumn(ChannelList::NameColumn); // its own toggle: Z to A
        QCOMPARE(m_list->sortedColumn(), int(ChannelList::NameColumn));
        QVERIFY(!m_list->sortedAscending());
        // Another country means a new fill, which drops the sort, so the arrow has to go with it.
        m_list->chooseEntry(2);
        QCOMPARE(m_list->sortedColumn(), -1);
        m_list->sortByColumn(ChannelList::CountryColumn);
        QCOMPARE(m_list->sortedColumn(), int(ChannelList::CountryColumn));
        m_list->clearChannelLists();
        QCOMPARE(m_list->sortedColumn(), -1);
    }

    // The count's words come from the text table, in the order the language
    // puts them.
    void statusTextIsTranslated()
    {
        // %1 is the number shown and %2 the number filtered, wherever the text puts them. The
        // blank at the start of the expected status is not in this text: the list adds it.
        m_texts.set(TextId::ChannelCountStatus, "%2 ausgefiltert, %1 angezeigt");
        m_settings.Filter.Spam = 1;
        m_list->showLoadedCatalogue();
        QCOMPARE(m_list->statusText(), QByteArray(" 1 ausgefiltert, 5 angezeigt"));
        m_list->setFilterText("local");
        // Two rows keep "local" in their names. Gamma is hidden by its flag and three more rows by
        // the text, which makes four filtered.
        QCOMPARE(m_list->statusText(), QByteArray(" 4 ausgefiltert, 2 angezeigt"));
    }

    void commentSortIsByteOrder()
    {
        m_list->showLoadedCatalogue();
        m_list->sortByColumn(ChannelList::CommentColumn);
        QList<QByteArray> comments;
        for (const ShownRow& row : m_list->rows())
            comments.append(m_catalogue.text(row.channel, ChannelCatalogue::Comment).toByteArray());
        // An empty comment sorts first, and both of them stay in the list.
        QCOMPARE(comments, (QList<QByteArray> { "", "", "a", "b", "c", "d" }));
    }

    void watchedChannelStaysGreenAcrossRefillsAndSorts()
    {
        m_list->showLoadedCatalogue();
        // The watched channel is remembered by its id. For a local channel that is -1, which fits
        // more than one row, hence the difference between marking and refilling below.
        m_list->markWatched(3); // "Local", id -1
        QCOMPARE(m_list->watchedChannelId(), -1);
        QVERIFY(m_list->rows()[3].highlighted);
        QVERIFY(!m_list->rows()[5].highlighted); // only the played row until the next refill

        m_list->chooseEntry(2); // Chile: "alpha", "Other local"
        QVERIFY(!m_list->rows()[0].highlighted);
        QVERIFY(m_list->rows()[1].highlighted); // every row with id -1 after a refill

        m_list->sortByColumn(ChannelList::NameColumn);
        QCOMPARE(shownNames(), (QList<QByteArray> { "Other local", "alpha" }));
        // The mark belongs to the row and moves with it in a sort: Other local was row 1 and is
        // now row 0.
        QVERIFY(m_list->rows()[0].highlighted);
        QVERIFY(!m_list->rows()[1].highlighted);
    }

    void textSortIsByteOrder_data()
    {
        QTest::addColumn<QList<QByteArray>>("names");
        // The cases aim at sorts that compare a fixed number of leading bytes first: texts that
        // end early, texts that part only after 16 or 32 bytes, and equal ones.
        QTest::newRow("upper case before lower case") << QList<QByteArray> { "b", "B", "a", "A" };
        QTest::newRow("a text before the longer ones it starts")
            << QList<QByteArray> { "News 24 hours a day, every day", "News", "News 24", "New", "" };
        QTest::newRow("texts that differ after sixteen bytes")
            << QList<QByteArray> { "Channel number one: B", "Channel number one: A", "Channel number one",
                   "Channel number one: AB", "Channel number one: A" };
        QTest::newRow("texts that differ after thirty-two bytes")
            << QList<QByteArray> { "Radio y Television Nacional de Colombia 2",
                   "Radio y Television Nacional de Colombia", "Radio y Television Nacional de Colombia 1",
                   "Radio y Television Nacional de Colombia 2" };
        // By byte value the order is Zebra, z, \x7F, then the name starting with \xC3, then \xFF.
        // With signed bytes the last two would come first.
        QTest::newRow("bytes above 127 after ASCII")
            << QList<QByteArray> { "\xC3\x84rger TV", "Zebra", "\xFF", "\x7F", "z" };
        QTest::newRow("equal names") << QList<QByteArray> { "Same", "Same long name beyond sixteen", "Same",
            "Same long name beyond sixteen" };
    }
    void textSortIsByteOrder()
    {
        QFETCH(QList<QByteArray>, names);
        QByteArray file;
        for (int i = 0; i < names.size(); ++i)
            file += channelLine(i, names[i], "c", "c", 0, 0);
        // The list holds on to the catalogue, not to its contents, so new text can be loaded
        // beneath it as long as showLoadedCatalogue() follows.
        m_catalogue.load(file, false);
        m_list->showLoadedCatalogue();
        QList<QByteArray> ascending = names;
        std::sort(ascending.begin(), ascending.end()); // QByteArray compares bytes as unsigned values
        m_list->sortByColumn(ChannelList::NameColumn);
        QCOMPARE(shownNames(), ascending);
        m_list->sortByColumn(ChannelList::NameColumn);
        // Turning the order round is a valid expectation here because equal names are the same
        // bytes, so it does not show which of them comes first. Where ties matter,
        // equalKeysKeepThePreviousOrder() checks them.
        std::reverse(ascending.begin(), ascending.end());
        QCOMPARE(shownNames(), ascending);
    }

    void largeCatalogueSortsLikeSmallOnes_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<qint32>("bitrateFactor");
        QTest::newRow("name") << int(ChannelList::NameColumn) << 1;
        QTest::newRow("category") << int(ChannelList::CategoryColumn) << 1;
        QTest::newRow("comment") << int(ChannelList::CommentColumn) << 1;
        QTest::newRow("rating") << int(ChannelList::RatingColumn) << 1;
        QTest::newRow("bitrate") << int(ChannelList::BitrateColumn) << 1;
        QTest::newRow("bitrate over millions") << int(ChannelList::BitrateColumn) << 1000;
    }
    void largeCatalogueSortsLikeSmallOnes()
    {
        QFETCH(int, column);
        QFETCH(qint32, bitrateFactor);
        m_catalogue.load(largeCatalogue(bitrateFactor), false);
        m_list->showLoadedCatalogue();
        const auto text = [this, column](qsizetype channel) {
            return m_catalogue.text(channel,
                column == ChannelList::NameColumn           ? ChannelCatalogue::Name
                    : column == ChannelList::CategoryColumn ? ChannelCatalogue::Category
                                                            : ChannelCatalogue::Comment);
        };
        const auto number = [this, column](qsizetype channel) {
            return column == ChannelList::RatingColumn ? m_catalogue.rating(channel)
                                                       : m_catalogue.bitrate(channel);
        };
        // Text columns and number columns start in opposite directions, and the check below
        // compares views for the first and integers for the second.
        const bool isText = column != ChannelList::RatingColumn && column != ChannelList::BitrateColumn;
        // Texts A to Z, numbers highest first; the second click reverses.
        for (const bool firstClick : { true, false }) {
            m_list->sortByColumn(column);
            const ShownRows& rows = m_list->rows();
            QCOMPARE(qsizetype(rows.size()), m_catalogue.size());
            // One mark for each channel: with as many rows as channels and each channel seen, none
            // is missing and none is there twice. Order alone would not show a row that was copied
            // over another.
            std::vector<bool> seen(rows.size());
            for (const ShownRow& row : rows)
                seen[row.channel] = true;
            QVERIFY(std::all_of(seen.begin(), seen.end(), [](bool s) { return s; }));
            // Texts ascend on the first click and numbers on the second: true == true and false ==
            // false both give ascending, the two mixed cases descending.
            const bool ascending = isText == firstClick;
            // Comparing neighbours is enough, since an order that holds for each pair holds for
            // the whole list. Equal neighbours pass in both directions.
            for (size_t i = 1; i < rows.size(); ++i) {
                const qsizetype before = rows[i - 1].channel;
                const qsizetype after = rows[i].channel;
                const bool inOrder = isText
                    ? (ascending ? text(before) <= text(after) : text(before) >= text(after))
                    : (ascending ? number(before) <= number(after) : number(before) >= number(after));
                if (!inOrder)
                    QFAIL(qPrintable(QStringLiteral("rows %1 and %2 are out of order").arg(i - 1).arg(i)));
            }
        }
    }

    void sortAfterAChannelChangedUsesItsNewName()
    {
        m_list->showLoadedCatalogue();
        m_list->sortByColumn(ChannelList::NameColumn); // Beta, Gamma, Local, Other local, Zeta, alpha
        const qsizetype zeta = m_catalogue.indexOfId("1");
        Channel renamed = m_catalogue.channel(zeta);
        renamed.name = "Aaa";
        // The sort may have kept the order of the names from the first click. A replaced channel
        // must make that invalid: by its old name the row would come second from Z to A, by the
        // new one it comes last.
        m_catalogue.replace(zeta, renamed);
        m_list->sortByColumn(ChannelList::NameColumn); // Z to A
        QCOMPARE(shownNames().last(), QByteArray("Aaa"));

        Channel added = m_catalogue.channel(zeta);
        added.name = "0 first";
        // Two steps in this order: the channel goes into the catalogue at its end, then a row is
        // made for it. The size has grown by one in between, so size() - 1 is the new channel.
        m_list->insertChannel(m_catalogue.size(), added);
        m_list->appendRow(m_catalogue.size() - 1);
        m_list->sortByColumn(ChannelList::NameColumn); // A to Z
        // The digit 0 has a lower byte value than any letter, so the new row must be first; a
        // stale order would not know it at all.
        QCOMPARE(shownNames().first(), QByteArray("0 first"));
    }

    // Each keystroke narrows the rows of the text before, or goes back to
    // them; whichever way, the rows shown are those the matcher accepts.
    void filterFollowsTheTypedText_data()
    {
        // Texts in the order they are typed, the entry to list (1 is all countries, 2 Chile, 3
        // Peru), and whether the rows are sorted by name first, so that their order differs from
        // the catalogue's.
        QTest::addColumn<QList<QByteArray>>("typed");
        QTest::addColumn<int>("entry");
        QTest::addColumn<bool>("sortedByName");
        QTest::newRow("typing a word")
            << QList<QByteArray> { "s", "sp", "spo", "spor", "sport" } << 1 << false;
        QTest::newRow("deleting back to nothing")
            << QList<QByteArray> { "spor", "spo", "sp", "s", "" } << 1 << false;
        QTest::newRow("typing, deleting and typing on")
            << QList<QByteArray> { "s", "sp", "spa", "sp", "spo", "sp", "s", "sk" } << 1 << true;
        QTest::newRow("letter case changes")
            << QList<QByteArray> { "S", "sP", "Spa", "sPAN", "spa" } << 1 << false;
        QTest::newRow("a letter changed in the middle")
            << QList<QByteArray> { "spor", "spar", "span" } << 3 << true;
        QTest::newRow("pasted over") << QList<QByteArray> { "news", "sport", "n", "24" } << 1 << false;
        QTest::newRow("a text with a space")
            << QList<QByteArray> { "canal", "canal ", "canal 1", "canal" } << 1 << true;
        // From no rows at all the shorter text "s" has to bring rows back, which cannot be done by
        // narrowing the last result.
        QTest::newRow("nothing matches, then less") << QList<QByteArray> { "sq", "s", "" } << 2 << false;
        // "spoken", "sparrow" and "eight" stand at the end of a comment with ten words, so they
        // have to be found even if the keys of the first words do not include them.
        QTest::newRow("words past the ones the filter keeps keys for")
            << QList<QByteArray> { "spar", "sparr", "sp", "spok", "e", "ei" } << 1 << true;
        QTest::newRow("single letters, past those words too")
            << QList<QByteArray> { "a", "b", "c", "d", "f", "k", "p", "q", "t", "w", "1" } << 1 << false;
        // The literal is split because the "a" of "and" is a hexadecimal digit and would otherwise
        // be read as part of the escape \x91.
        QTest::newRow("non-ASCII bytes") << QList<QByteArray> { "\xC3\x91",
            "\xC3\x91"
            "and",
            "espa\xC3\xB1" } << 1 << false;
    }
    void filterFollowsTheTypedText()
    {
        QFETCH(QList<QByteArray>, typed);
        QFETCH(int, entry);
        QFETCH(bool, sortedByName);
        m_catalogue.load(wordyCatalogue(), false);
        // Set before showLoadedCatalogue(), which takes its selection from here.
        m_settings.LastCountry = entry;
        m_list->showLoadedCatalogue();
        if (sortedByName)
            m_list->sortByColumn(ChannelList::NameColumn);
        // Taken before any text is set, so this is the full size of the fill, the number that
        // shown and filtered rows must add up to.
        const qsizetype allRows = m_list->rowCount();
        for (const QByteArray& text : typed) {
            m_list->setFilterText(text);
            // Worked out anew after each step, because the expected rows depend on the present
            // text only and not on the way to it.
            const QList<QByteArray> expected = namesMatching(text);
            QCOMPARE(filteredNames(), expected);
            // The rows that the text hides count as filtered.
            QCOMPARE(m_list->statusText(),
                " " + QByteArray::number(expected.size()) + " channels shown, "
                    + QByteArray::number(allRows - expected.size()) + " filtered");
            // The empty text must bring back all rows. For other texts the test makes sure that
            // some row is hidden, since a filter that did nothing would pass the comparison
            // otherwise.
            if (text.isEmpty())
                QCOMPARE(m_list->rowCount(), allRows);
            else
                QVERIFY2(
                    expected.size() < allRows, "a text that keeps every row shows nothing of the filter");
        }
    }

    // The text stays while the user changes what the list shows.
    void filterStaysAcrossFillsSortsAndViews()
    {
        m_favorites = FavoriteList();
        for (const char* id : { "4", "1" })
            m_favorites.add(id);
        m_list->showLoadedCatalogue();
        m_list->setFilterText("G"); // the word starts of "Gamma" and of the category "General"
        // Local and Other local match by their category General, Gamma by its name. The letter
        // case makes no difference: "g" is used with the same result further down.
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Local", "Gamma", "Other local" }));
        QCOMPARE(m_list->statusText(), QByteArray(" 3 channels shown, 3 filtered"));
        m_list->chooseEntry(2); // Chile
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Other local" }));
        m_list->chooseEntry(3); // Peru
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Local", "Gamma" }));
        m_list->sortByColumn(ChannelList::NameColumn);
        // The text hides rows but does not fix their order: the sort applies to the rows of the
        // fill, and the shown ones follow it.
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Gamma", "Local" }));
        m_list->sortByColumn(ChannelList::NameColumn);
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Local", "Gamma" }));
        m_settings.Filter.Spam = 1; // Gamma is flagged as spam
        // The changed setting is applied by filling the list again; the text stays and is applied
        // to the new rows.
        m_list->startListFill();
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Local" }));
        // Gamma by the flag filter, Zeta and Beta by the text.
        QCOMPARE(m_list->statusText(), QByteArray(" 1 channels shown, 3 filtered"));
        // The favourites pass over the spam flag, so Gamma is back although the setting is still
        // on. The text still hides Zeta.
        m_list->chooseEntry(ChannelList::FavoritesEntry);
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Gamma" }));
        m_list->setFilterText({});
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Gamma", "Zeta" }));
        QCOMPARE(m_list->statusText(), QByteArray(" 2 channels shown, 0 filtered"));
    }

    // The filter also finds a channel by what is on, and looks again when
    // that changes, however the text was typed before.
    void filterFindsWhatIsOn()
    {
        struct OnNow : ChannelExtraText
        {
            // Titles by catalogue index, which is also what the list looks up, so they would no
            // longer fit if a channel were inserted before them.
            QHash<qsizetype, QByteArray> titles;
            // A member and not a local, because the result points to it and the list reads it
            // after extraMatches() has returned. It is mutable since that method is const.
            mutable std::vector<int> groups;
            Matches extraMatches(QByteArrayView text) const override
            {
                // Each channel with a title a group of its own.
                Matches matches;
                // -1 marks a channel without a title. The 64 places must cover the catalogue's
                // indexes, and the fixture has six channels.
                groups.assign(64, -1);
                for (auto title = titles.cbegin(); title != titles.cend(); ++title) {
                    // The number is taken before the result is added, so it is the place that
                    // push_back() fills next. QHash gives its entries in no fixed order, and this
                    // keeps each channel tied to its own title regardless.
                    groups[size_t(title.key())] = int(matches.matching.size());
                    matches.matching.push_back(nameMatches(title.value(), text));
                }
                matches.groupOf = &groups;
                matches.any = true;
                return matches;
            }
        } onNow;
        const auto indexOf = [this](QByteArrayView name) {
            for (qsizetype i = 0; i < m_catalogue.size(); ++i) {
                if (m_catalogue.text(i, ChannelCatalogue::Name) == name)
                    return i;
            }
            return qsizetype(-1);
        };
        onNow.titles.insert(indexOf("Zeta"), "Live: Football");
        onNow.titles.insert(indexOf("Beta"), "Cooking Show");
        m_list->showLoadedCatalogue();
        m_list->setExtraText(&onNow);
        // The texts grow as if typed, and no name, category or comment in the fixture has a word
        // starting with "f", so Zeta can only be found by its title.
        for (const QByteArray text : { "f", "fo", "foot", "football" }) {
            m_list->setFilterText(text);
            QCOMPARE(filteredNames(), (QList<QByteArray> { "Zeta" }));
        }
        // The text does not continue "football", so Beta, hidden until now, has to be looked at
        // again.
        m_list->setFilterText("cook");
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Beta" }));
        // The next programme: the text stays, the rows follow.
        m_list->setFilterText("foot");
        // Inserting under a key that is there replaces its title. The list does not hear of this
        // and goes on showing Beta's absence until refilter() is called.
        onNow.titles.insert(indexOf("Beta"), "Football Tonight");
        onNow.titles.insert(indexOf("Zeta"), "News");
        m_list->refilter();
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Beta" }));
        // Typing on after the refilter has to start from the new rows: Zeta matched this very text
        // before and must not return.
        m_list->setFilterText("football");
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Beta" }));
        // Without the guide only the channels' own texts count.
        m_list->setExtraText(nullptr);
        m_list->refilter();
        QCOMPARE(filteredNames(), QList<QByteArray>());
    }

    // Commands on a shown row act on that row's channel, not on the row of
    // the same number among all rows.
    void rowCommandsUnderAFilter()
    {
        m_favorites = FavoriteList();
        for (const char* id : { "1", "2", "3", "4" })
            m_favorites.add(id);
        m_settings.LastCountry = ChannelList::FavoritesEntry;
        m_list->showLoadedCatalogue();
        m_list->setFilterText("n"); // Zeta and Gamma, both News
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Zeta", "Gamma" }));
        QSignalSpy removed(m_list.get(), &ChannelList::rowRemoved);
        // Shown row 1 is Gamma, row 3 of the fill. Row 1 of the fill is alpha, so a mix-up would
        // take "2" out of the favourites.
        m_list->removeFavoriteRow(1);
        // The signal carries the number among the shown rows, which is the numbering a view works
        // with.
        QCOMPARE(removed.takeFirst().at(0).toInt(), 1);
        QCOMPARE(m_favorites.ids(), (QList<QByteArray> { "1", "2", "3" }));
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Zeta" }));
        m_list->setFilterText({});
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Zeta", "alpha", "Beta" }));

        m_list->chooseEntry(ChannelList::AllCountriesEntry);
        m_list->setFilterText("g"); // Local, Gamma, Other local
        m_list->markWatched(1);
        QCOMPARE(m_list->watchedChannelId(), 4);
        QVERIFY(m_list->shownRow(1).highlighted);
        // fillPosition() and shownRowAt() are inverse to each other for a shown row: 1 gives 4 and
        // 4 gives 1. A hidden row has no shown number and gives -1.
        QCOMPARE(m_list->fillPosition(1), 4);
        QCOMPARE(m_list->shownRowAt(4), 1);
        QCOMPARE(m_list->shownRowAt(0), -1); // Zeta is hidden

        // A correction puts the row back in its place among the shown rows.
        QSignalSpy inserted(m_list.get(), &ChannelList::rowInserted);
        m_list->reinsertRow(1);
        QCOMPARE(inserted.takeFirst().at(0).toInt(), 1);
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Local", "Gamma", "Other local" }));
        QCOMPARE(m_list->rowCount(), 3);
        // The row was taken out and put back, so the fill still has six rows: Gamma is neither
        // lost nor there twice.
        QCOMPARE(m_list->rows().size(), size_t(6));

        // A channel the user adds shows at the end until the text changes.
        Channel added = m_catalogue.channel(0);
        // A copy of Zeta under a name that does not match "g", nor does its category News. It can
        // only be seen because a new row is shown without asking the filter.
        added.name = "Zulu";
        m_list->insertChannel(m_catalogue.size(), added);
        m_list->appendRow(m_catalogue.size() - 1);
        // Three rows were shown before, so the new one is number 3 among them, though it is number
        // 6 in the fill.
        QCOMPARE(inserted.takeFirst().at(0).toInt(), 3);
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Local", "Gamma", "Other local", "Zulu" }));
        m_list->setFilterText("ga");
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Gamma" }));
        // Going back to the earlier text must not bring back the earlier exception: Zulu is judged
        // by the matcher now and stays hidden.
        m_list->setFilterText("g");
        QCOMPARE(filteredNames(), (QList<QByteArray> { "Local", "Gamma", "Other local" }));
    }

    void clearLeavesFixedEntriesAndKeepsLastCountry()
    {
        m_settings.LastCountry = 3;
        m_list->showLoadedCatalogue();
        m_list->clearChannelLists();
        QCOMPARE(m_list->rowCount(), 0);
        QCOMPARE(m_catalogue.size(), 0);
        QCOMPARE(m_list->selectorEntries(), (QList<QByteArray> { "Favorites", "All countries" }));
        // The chosen country stays in the settings although nothing is selected any more, so
        // showLoadedCatalogue() can select it again once there is a catalogue.
        QCOMPARE(m_settings.LastCountry, 3);
        QCOMPARE(m_list->selectedEntry(), -1);
    }
};

// A QCoreApplication is enough, as the list is tested through its rows and signals without a
// window.
QTEST_GUILESS_MAIN(TestChannelList)
#include "test_channellist.moc"
