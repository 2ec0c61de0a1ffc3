// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ChannelCatalogue.h"
#include "catalogue/FavoriteList.h"
#include "catalogue/LocalFavorites.h"

#include <QTest>

namespace {
// Checks that LocalFavorites leads each favourite with the shared LocalChannelId back to its own
// channel, though the id alone cannot tell such channels apart. The tests load channel lines built
// here, which differ only in id, name and stream, into a ChannelCatalogue, add favourites by
// channel index and then play a reload or a restart. On a reload, keepAside() comes before the
// catalogue is cleared and bindAfterLoad() after the new file is loaded. On a restart only the
// order of ids and channels is left, which arrange() has to have prepared.
QByteArray line(QByteArrayView id, QByteArrayView name, QByteArrayView stream)
{
    return id.toByteArray() + '|' + name.toByteArray() + '|' + stream.toByteArray()
        + "|0|mp||Peru|News||0|0|0|0|0|0|0\n";
}
}

// How favourites of this machine's channels, which share one id, find their
// channels again after a reload and after a restart.
class TestLocalFavorites : public QObject
{
    Q_OBJECT

    ChannelCatalogue m_catalogue;
    // init() empties this list before each row, while the catalogue is left to the load() at the
    // start of each test.
    FavoriteList m_favorites;

    // Each favourite as "id name", the name of the channel it is bound to
    // (none for a favourite of an archive channel, "?" for an unbound one).
    QList<QByteArray> favorites() const
    {
        QList<QByteArray> shown;
        for (qsizetype entry = 0; entry < m_favorites.size(); ++entry) {
            const QByteArray& id = m_favorites.ids()[entry];
            // Any other id names its channel by itself, so the binding is left out of the text.
            if (id != LocalChannelId) {
                shown.append(id);
                continue;
            }
            // A negative index means that no channel is bound, and it must not reach text().
            const qsizetype channel = m_favorites.channelOf(entry);
            shown.append(id + ' '
                + (channel < 0 ? QByteArray("?")
                               : m_catalogue.text(channel, ChannelCatalogue::Name).toByteArray()));
        }
        return shown;
    }
    // The channel index goes along with the id; without it, two favourites with the shared id
    // would look the same to the list. The order of the indexes becomes the order of the
    // favourites.
    void favour(QList<qsizetype> channels)
    {
        for (qsizetype channel : channels)
            m_favorites.add(m_catalogue.text(channel, ChannelCatalogue::Id).toByteArray(), channel);
    }

private Q_SLOTS:
    void init() { m_favorites = FavoriteList(); }

    void reloadKeepsEachFavouriteItsChannel_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QList<qsizetype>>("favoured");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QList<QByteArray>>("expected");
        // What bindAfterLoad() returns: whether it had to put channels back into the catalogue
        // that the new file lacks. "size" counts those too.
        QTest::addColumn<bool>("appended");
        QTest::addColumn<qsizetype>("size");

        const QByteArray one = line("-1", "One", "http://x/1");
        const QByteArray two = line("-1", "Two", "http://x/2");
        const QByteArray archive = line("7", "Seven", "http://x/7");
        // The indexes refer to the "before" file, here 0 Seven, 1 One, 2 Two, so { 2, 0, 1 } reads
        // Two, Seven, One.
        QTest::newRow("the file kept them")
            << archive + one + two << QList<qsizetype> { 2, 0, 1 } << archive + one + two
            << QList<QByteArray> { "-1 Two", "7", "-1 One" } << false << qsizetype(3);
        // The file brings only Seven; Two and One are appended, which makes three channels.
        QTest::newRow("a new list without them")
            << archive + one + two << QList<qsizetype> { 2, 1 } << archive
            << QList<QByteArray> { "-1 Two", "-1 One" } << true << qsizetype(3);
        // Stream x/1 now belongs to archive channel 12, so the favourite takes over that id and
        // One is not appended. Seven, 12 and the returned Two make three.
        QTest::newRow("the archive took a stream")
            << archive + one + two << QList<qsizetype> { 1, 2 }
            << archive + line("12", "One at last", "http://x/1") << QList<QByteArray> { "12", "-1 Two" }
            << true << qsizetype(3);
        // Both favourites of One are bound to a single appended channel, so the size is 2 and not
        // 3.
        QTest::newRow("a favourite twice comes back once")
            << archive + one << QList<qsizetype> { 1, 0, 1 } << archive
            << QList<QByteArray> { "-1 One", "7", "-1 One" } << true << qsizetype(2);
        // The file holds one of two channels of the same stream: the first
        // favourite takes it, the second gets its own channel back.
        QTest::newRow("two channels of one stream")
            << one + line("-1", "One again", "http://x/1") << QList<qsizetype> { 0, 1 } << one
            << QList<QByteArray> { "-1 One", "-1 One again" } << true << qsizetype(2);
    }
    void reloadKeepsEachFavouriteItsChannel()
    {
        QFETCH(QByteArray, before);
        QFETCH(QList<qsizetype>, favoured);
        QFETCH(QByteArray, after);
        QFETCH(QList<QByteArray>, expected);
        QFETCH(bool, appended);
        QFETCH(qsizetype, size);
        LocalFavorites local(m_catalogue, m_favorites);
        m_catalogue.load(before, false);
        local.bindAfterLoad();
        favour(favoured);

        // Has to run while the catalogue still holds the old channels. forgetChannels() then drops
        // the indexes, which would point at wrong channels in the new file.
        local.keepAside();
        m_catalogue.clear();
        m_favorites.forgetChannels();
        m_catalogue.load(after, false);
        QCOMPARE(local.bindAfterLoad(), appended);
        QCOMPARE(favorites(), expected);
        QCOMPARE(m_catalogue.size(), size);

        // What was kept aside is used once: a later reload starts over.
        m_catalogue.clear();
        m_favorites.forgetChannels();
        m_catalogue.load(after, false);
        // "after" still lacks the channels appended the first time, so using the kept ones again
        // would return true in those rows.
        QCOMPARE(local.bindAfterLoad(), false);
    }

    // The channel file keeps no binding: arrange() orders the channels so
    // that the next start, binding by place, finds the same ones.
    void arrangedChannelsBindAgainAtStart_data()
    {
        QTest::addColumn<QList<qsizetype>>("favoured");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QList<QByteArray>>("expected");
        // One and Two are favoured in the order in which they stand in the file. Seven has an id
        // of its own and does not count for the order.
        QTest::newRow("in the file's order")
            << QList<qsizetype> { 1, 2, 0 } << false << QList<QByteArray> { "-1 One", "-1 Two", "7" };
        // Three is the first local favourite but the last local channel. Binding by place would
        // give it One, so channels have to move.
        QTest::newRow("against the file's order")
            << QList<qsizetype> { 3, 0, 1 } << true << QList<QByteArray> { "-1 Three", "7", "-1 One" };
    }
    void arrangedChannelsBindAgainAtStart()
    {
        QFETCH(QList<qsizetype>, favoured);
        QFETCH(bool, moved);
        QFETCH(QList<QByteArray>, expected);
        LocalFavorites local(m_catalogue, m_favorites);
        m_catalogue.load(line("7", "Seven", "http://x/7") + line("-1", "One", "http://x/1")
                + line("-1", "Two", "http://x/2") + line("-1", "Three", "http://x/3"),
            false);
        local.bindAfterLoad();
        favour(favoured);

        // An empty result means nothing moved. The favourites must read the same afterwards, so
        // their bindings have to follow channels that did move.
        const std::vector<qsizetype> movedTo = local.arrange();
        QCOMPARE(!movedTo.empty(), moved);
        QCOMPARE(favorites(), expected);
        QVERIFY(local.arrange().empty()); // in order now

        // A restart: the same file and the same ids, no binding.
        const QByteArray file = m_catalogue.serialize();
        const QList<QByteArray> ids = m_favorites.ids();
        ChannelCatalogue restarted;
        FavoriteList restartedFavorites;
        // Adding the id without a channel leaves the favourite unbound, as it is after reading a
        // file that holds ids only.
        for (const QByteArray& id : ids)
            restartedFavorites.add(id);
        restarted.load(file, false);
        // The first favourite with the shared id gets the first local channel, the second the
        // next. In the row that moves channels, Three must therefore stand before One in the file.
        LocalFavorites(restarted, restartedFavorites).bindAfterLoad();
        QCOMPARE(restarted.size(), m_catalogue.size());
        // Channel indexes can be compared directly because both catalogues hold the same channels
        // in the same order. Archive favourites have no binding, hence -1.
        for (qsizetype entry = 0; entry < ids.size(); ++entry)
            QCOMPARE(restartedFavorites.channelOf(entry),
                ids[entry] == LocalChannelId ? m_favorites.channelOf(entry) : -1);
    }

    // Binding by place gives a channel to one favourite only: the first takes One, and the second
    // stays unbound instead of sharing it.
    void moreFavouritesThanChannelsLeaveTheRestUnbound()
    {
        m_catalogue.load(line("-1", "One", "http://x/1"), false);
        m_favorites.add(LocalChannelId);
        m_favorites.add(LocalChannelId);
        LocalFavorites(m_catalogue, m_favorites).bindAfterLoad();
        QCOMPARE(favorites(), (QList<QByteArray> { "-1 One", "-1 ?" }));
    }
};

QTEST_MAIN(TestLocalFavorites)
#include "test_localfavorites.moc"
