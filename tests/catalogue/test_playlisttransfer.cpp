// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ChannelList.h"
#include "catalogue/FavoriteList.h"
#include "catalogue/ChannelDetailsStore.h"
#include "catalogue/PlaylistTransfer.h"
#include "core/Settings.h"
#include "i18n/UiText.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
// id|name|url|bitrate|type|homepage|country|category|comment|rating|reserved|five counters
QByteArray fixture()
{
    return "7|Alpha News|http://a.example/news|300|mp|http://alpha.example/|Germany|News|German "
           "news|4|0|2|0|0|0|0\n"
           "8|Disk|file:///etc/passwd|0|mp||Germany|General||0|0|0|0|0|0|0\n"
           "-1|Submitted|http://s.example/mine|0|rp||Peru|Music||0|0|0|0|0|0|0\n"
           "9|Beta|rtsp://b.example/live|0|mp||Chile|Sports||0|0|0|0|0|0|0\n";
}

// A list as other players and the public per-country lists write them,
// with what such lists carry that must not come in.
QByteArray foreignPlaylist()
{
    return "#EXTM3U\r\n"
           "#EXTINF:-1 tvg-id=\"one.tv\" group-title=\"Kids\" tvg-country=\"France\",Toon One\r\n"
           "http://t.example/one\r\n"
           "#EXTINF:-1,Alpha again\r\n"
           "http://a.example/news\r\n"
           "#EXTINF:-1 group-title=\"News\",Second\r\n"
           "https://t.example/two.m3u8|User-Agent=Player\r\n"
           "#EXTINF:-1,Local file\r\n"
           "file:///home/user/secret\r\n"
           "#EXTINF:-1,Script\r\n"
           "javascript:alert(1)\r\n"
           "#EXTINF:-1,Toon One twice\r\n"
           "http://t.example/one\r\n"
           "#EXTINF:-1,Caf\xe9 in Latin-1\r\n"
           "http://c.example/\r\n"
           "#EXTINF:-1 group-title=\"News\",\r\n"
           "http://nameless.example/\r\n"
           "#EXTINF:-1,Third\r\n"
           "udp://239.0.0.1:1234\r\n";
}
}

class TestPlaylistTransfer : public QObject
{
    Q_OBJECT

    Settings m_settings;
    UiText m_texts;
    ChannelCatalogue m_catalogue;
    ChannelDetailsStore m_details;
    FavoriteList m_favorites;
    std::unique_ptr<ChannelList> m_list;

    void load(const QByteArray& channels, const QList<QByteArray>& favorites)
    {
        m_list.reset();
        m_favorites = FavoriteList();
        for (const QByteArray& id : favorites)
            m_favorites.add(id);
        m_catalogue.load(channels, false);
        m_list = std::make_unique<ChannelList>(m_settings, m_texts, m_catalogue, m_favorites);
        m_list->setDetails(&m_details);
        m_list->showLoadedCatalogue();
    }

    QList<QByteArray> shownNames() const
    {
        QList<QByteArray> names;
        for (const ShownRow& row : m_list->rows())
            names.append(m_catalogue.text(row.channel, ChannelCatalogue::Name).toByteArray());
        return names;
    }

    void showFavorites()
    {
        m_settings.LastCountry = ChannelList::AllCountriesEntry;
        m_list->chooseEntry(ChannelList::FavoritesEntry);
    }

    PlaylistTransfer::ImportReport import(const QByteArray& playlist)
    {
        return PlaylistTransfer::importAsFavorites(*m_list, M3u::read(playlist), &m_details);
    }

    // What a restart makes of it: the files written at exit, read again.
    void restart()
    {
        m_list->arrangeLocalChannels();
        const QByteArray channels = m_catalogue.serialize();
        const QByteArray details = m_details.text(&m_catalogue);
        QList<QByteArray> favorites = m_favorites.ids();
        QCOMPARE(m_details.read(details, ChannelDetailsStore::Source::OwnFile).error,
            ChannelDetailsStore::ReadReport::Error::None);
        load(channels, favorites);
        showFavorites();
    }

private Q_SLOTS:
    void init()
    {
        m_settings = Settings();
        m_texts.fillDefaults();
        m_details.clear();
        load(fixture(), { "9", "7" });
    }

    // The rows in the order given, as other players read them; a channel
    // whose address is a local file stays out and is counted.
    void exportWritesTheGivenRowsInOrder()
    {
        const PlaylistTransfer::ExportResult result
            = PlaylistTransfer::exportChannels(m_catalogue, { 3, 1, 0, 2 });
        QCOMPARE(result.written, 3);
        QCOMPARE(result.leftOut, 1);
        QCOMPARE(result.playlist,
            QByteArray(
                "#EXTM3U\n"
                "#EXTINF:-1 tvg-id=\"9\" group-title=\"Sports\" tvg-country=\"Chile\" "
                "telvoran-type=\"mp\",Beta\n"
                "rtsp://b.example/live\n"
                "#EXTINF:-1 tvg-id=\"7\" group-title=\"News\" tvg-country=\"Germany\" telvoran-type=\"mp\" "
                "telvoran-bitrate=\"300\" telvoran-homepage=\"http://alpha.example/\" "
                "telvoran-comment=\"German news\",Alpha News\n"
                "http://a.example/news\n"
                "#EXTINF:-1 group-title=\"Music\" tvg-country=\"Peru\" telvoran-type=\"rp\",Submitted\n"
                "http://s.example/mine\n"));
    }

    // Entries whose address the catalogue lacks become favourites, in the
    // order of the list, as channels of this machine; the rest is counted
    // by why it stayed out.
    void importAddsNewStreamsAsFavorites()
    {
        const PlaylistTransfer::ImportReport report = import(foreignPlaylist());
        QCOMPARE(report.added, 4); // the Latin-1 name is read as such
        QCOMPARE(report.alreadyInCatalogue, 2); // Alpha's address, and Toon One's the second time
        QCOMPARE(report.refusedAddresses, 2); // the local file and the script
        QCOMPARE(report.brokenLines, 1); // the nameless entry
        QCOMPARE(m_favorites.ids(), (QList<QByteArray> { "9", "7", "-1", "-1", "-1", "-1" }));
        showFavorites();
        QCOMPARE(shownNames(),
            (QList<QByteArray> {
                "Beta", "Alpha News", "Toon One", "Second", "Caf\xc3\xa9 in Latin-1", "Third" }));
        const qsizetype toon = m_list->catalogueIndex(2);
        QCOMPARE(m_catalogue.text(toon, ChannelCatalogue::Id), QByteArrayView("-1"));
        QCOMPARE(m_catalogue.country(toon), QByteArrayView("France"));
        QCOMPARE(m_catalogue.text(toon, ChannelCatalogue::Category), QByteArrayView("Children"));
        QCOMPARE(m_catalogue.text(toon, ChannelCatalogue::MediaType), QByteArrayView("mp"));
        const qsizetype second = m_list->catalogueIndex(3);
        QCOMPARE(m_catalogue.text(second, ChannelCatalogue::StreamUrl),
            QByteArrayView("https://t.example/two.m3u8"));
        QCOMPARE(m_catalogue.country(second), QByteArrayView(PlaylistTransfer::UnknownCountry));
        QCOMPARE(m_catalogue.flagState(second), FlagState::New);

        // The same list again brings nothing new.
        const PlaylistTransfer::ImportReport again = import(foreignPlaylist());
        QCOMPARE(again.added, 0);
        QCOMPARE(again.alreadyInCatalogue, 6);
        QCOMPARE(m_favorites.size(), 6);
    }

    // Channels of this machine all carry the same id, yet each favourite
    // stays the channel it was made from: after removals, after adding one
    // from another view, after a submission in between, and after a restart.
    void localFavoritesKeepTheirChannels()
    {
        import("#EXTM3U\n#EXTINF:-1,One\nhttp://x/1\n#EXTINF:-1,Two\nhttp://x/2\n#EXTINF:-1,Three\nhttp://x/"
               "3\n");
        showFavorites();
        QCOMPARE(shownNames(), (QList<QByteArray> { "Beta", "Alpha News", "One", "Two", "Three" }));
        m_list->removeFavoriteRow(3); // Two
        QCOMPARE(shownNames(), (QList<QByteArray> { "Beta", "Alpha News", "One", "Three" }));

        // The submitted channel joins the favourites from the list of all countries.
        m_list->chooseEntry(ChannelList::AllCountriesEntry);
        const qsizetype submittedRow = shownNames().indexOf("Submitted");
        QVERIFY(submittedRow >= 0);
        m_list->addFavorite(submittedRow);
        // A channel added before the others moves them all along.
        Channel added;
        added.id = "-1";
        added.name = "Submitted later";
        added.streamUrl = "http://s.example/later";
        m_list->insertChannel(0, added);
        showFavorites();
        // It goes in after the entry before the removed one, as any add does.
        const QList<QByteArray> expected { "Beta", "Alpha News", "One", "Submitted", "Three" };
        QCOMPARE(shownNames(), expected);

        restart();
        QCOMPARE(shownNames(), expected);
        restart(); // nothing changed in between: the same again
        QCOMPARE(shownNames(), expected);
    }

    // A download replaces the catalogue; imported favourites stay, and one
    // whose stream the archive now has becomes the archive's channel.
    // Reading the same file again duplicates nothing.
    void localFavoritesOutliveAReload_data()
    {
        QTest::addColumn<QByteArray>("reloaded");
        QTest::addColumn<QList<QByteArray>>("favorites");
        QTest::addColumn<QList<QByteArray>>("shown");
        QTest::addColumn<bool>("restored");
        QTest::newRow("a new channel list")
            << QByteArray("9|Beta|rtsp://b.example/live|0|mp||Chile|Sports||0|0|0|0|0|0|0\n"
                          "12|Two at last|http://x/2|0|mp||Peru|News||0|0|0|0|0|0|0\n")
            << QList<QByteArray> { "9", "7", "-1", "12", "-1" }
            << QList<QByteArray> { "Beta", "One", "Two at last", "Three" } << true;
        QTest::newRow("the same file again")
            << QByteArray() << QList<QByteArray> { "9", "7", "-1", "-1", "-1" }
            << QList<QByteArray> { "Beta", "Alpha News", "One", "Two", "Three" } << false;
    }
    void localFavoritesOutliveAReload()
    {
        QFETCH(QByteArray, reloaded);
        QFETCH(QList<QByteArray>, favorites);
        QFETCH(QList<QByteArray>, shown);
        QFETCH(bool, restored);
        import("#EXTM3U\n#EXTINF:-1,One\nhttp://x/1\n#EXTINF:-1,Two\nhttp://x/2\n#EXTINF:-1,Three\nhttp://x/"
               "3\n");
        m_list->arrangeLocalChannels(); // as the last exit wrote the file
        const QByteArray file = reloaded.isEmpty() ? m_catalogue.serialize() : reloaded;
        m_list->clearChannelLists();
        m_catalogue.load(file, false);
        m_list->showLoadedCatalogue();
        QCOMPARE(m_list->takeRestoredChannels(), restored);
        QCOMPARE(m_favorites.ids(), favorites);
        showFavorites();
        QCOMPARE(shownNames(), shown);
        restart();
        QCOMPARE(shownNames(), shown);
    }
    // What a playlist says beyond a channel line (the headers a stream
    // needs, its guide id and logo) stays with the imported channel across
    // restarts and new channel lists, and goes out again on export.
    void importedDetailsOutliveRestartsAndDownloads()
    {
        import("#EXTM3U\n"
               "#EXTINF:-1 tvg-id=\"Guarded.es@SD\" tvg-logo=\"https://i.example/g.png\",Guarded\n"
               "#EXTVLCOPT:http-user-agent=Guard/1.0\n"
               "#EXTVLCOPT:http-referrer=https://guard.example/\n"
               "http://guard.example/live.m3u8\n"
               "#EXTINF:-1,Plain\nhttp://plain.example/live\n");
        const auto guarded = [this] {
            for (qsizetype i = 0; i < m_catalogue.size(); ++i) {
                if (m_catalogue.text(i, ChannelCatalogue::Name) == QByteArrayView("Guarded"))
                    return i;
            }
            return qsizetype(-1);
        };
        const StreamHeaders wanted { "Guard/1.0", "https://guard.example/", {} };
        QCOMPARE(m_details.headers(m_catalogue, guarded()), wanted);
        QCOMPARE(
            m_details.detail(m_catalogue, guarded(), ChannelDetails::TvgId), QByteArrayView("Guarded.es@SD"));

        restart();
        QCOMPARE(m_details.headers(m_catalogue, guarded()), wanted);

        // A new list and new details from the archive.
        ChannelDetailsStore downloaded;
        QCOMPARE(
            downloaded.read("id\ttvg_id\n9\tBeta.cl@SD\n", ChannelDetailsStore::Source::Archive).channels, 1);
        m_details.replaceArchiveDetails(std::move(downloaded));
        m_list->clearChannelLists();
        m_catalogue.load("9|Beta|rtsp://b.example/live|0|mp||Chile|Sports||0|0|0|0|0|0|0\n", false);
        m_list->showLoadedCatalogue();
        QCOMPARE(m_details.headers(m_catalogue, guarded()), wanted);
        QCOMPARE(m_details.detail(m_catalogue, 0, ChannelDetails::TvgId), QByteArrayView("Beta.cl@SD"));
        restart();
        QCOMPARE(m_details.headers(m_catalogue, guarded()), wanted);

        const PlaylistTransfer::ExportResult exported
            = PlaylistTransfer::exportChannels(m_catalogue, { guarded() }, &m_details);
        QVERIFY(exported.playlist.contains("#EXTVLCOPT:http-user-agent=Guard/1.0\n"
                                           "#EXTVLCOPT:http-referrer=https://guard.example/\n"
                                           "http://guard.example/live.m3u8\n"));
        QVERIFY(exported.playlist.contains("tvg-id=\"Guarded.es@SD\" tvg-logo=\"https://i.example/g.png\""));
    }
};

QTEST_MAIN(TestPlaylistTransfer)
#include "test_playlisttransfer.moc"
