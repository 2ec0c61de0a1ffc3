// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChannelListSource.h"
#include "DataDirectory.h"
#include "catalogue/ChannelCatalogue.h"
#include "catalogue/ChannelDetailsStore.h"
#include "catalogue/ChannelList.h"
#include "catalogue/FavoriteList.h"
#include "catalogue/RecentChannels.h"
#include "core/ServerAddresses.h"
#include "core/Settings.h"
#include "core/UserPrompt.h"
#include "i18n/UiText.h"

#include <QLocale>
#include <QObject>
#include <QStringList>

#include <functional>

// The program's state for the whole run and the steps of start-up and
// shutdown that need no window. The user interface is built between
// startUp() and loadCatalogue(), and hands its last measures to shutDown().
class AppCore : public QObject
{
    Q_OBJECT

public:
    static constexpr char ChannelFileName[] = "channels.dat";
    static constexpr char FavoritesFileName[] = "favorites.dat";
    static constexpr char RecentFileName[] = "recent.dat";
    static constexpr char DetailsFileName[] = "details.dat";
    // Downloads on their way into the files above; left over only by a
    // program that was killed, and removed at the next start.
    static constexpr char ChannelListDownloadName[] = "channels.dat.download";
    static constexpr char PlaylistDownloadName[] = "playlist.download";
    // Where a channel file that holds no channel list is put aside.
    static constexpr char DamagedSuffix[] = ".damaged";

    AppCore(UserPrompt& prompt, ServerAddresses addresses, QObject* parent = nullptr);
    ~AppCore() override;

    // Everything before the main window: the data folder, the settings, the
    // texts and language file, the start files. startingDirectory is the
    // working directory the program was started in. False, after telling the
    // user, when there is no data folder: the program must end at once.
    bool startUp(const QStringList& arguments, const QString& programFilePath,
        const QString& startingDirectory, const QString& perUserBase = perUserDataBase());

    // A favourites file that cannot be read is reported once and kept.
    void loadFavorites();
    // Loads channels.dat into the catalogue and shows it; without a usable
    // file asks whether to download one, for as long as the user says yes.
    // `loaded` runs at the end, after any download.
    void loadChannelFile(std::function<void()> loaded = {});
    // Writes favorites.dat, channels.dat and details.dat when changed, config.ini. The user
    // hears of favourites or settings that could not be saved.
    void shutDown(const WindowSnapshot& window);

    Settings& settings() { return m_settings; }
    const UiText& texts() const { return m_texts; }
    ChannelCatalogue& catalogue() { return m_catalogue; }
    // Logos, languages, headers and alternatives of the catalogue's channels.
    ChannelDetailsStore& details() { return m_details; }
    const ChannelDetailsStore& details() const { return m_details; }
    // Writes the details file now, as after a download; false when it
    // could not be written.
    bool saveDetails();
    FavoriteList& favorites() { return m_favorites; }
    ChannelList& channelList() { return m_channelList; }
    const RecentChannels& recentChannels() const { return m_recent; }
    UserPrompt& prompt() { return m_prompt; }
    const ServerAddresses& addresses() const { return m_addresses; }
    const ProgramOptions& options() const { return m_options; }
    const QString& dataDirectory() const { return m_dataDirectory; }
    // A file of the data folder by its full path: nothing relies on the
    // working directory.
    QString dataFile(const char* name) const { return m_dataDirectory + QLatin1String(name); }
    const QString& programDirectory() const { return m_programDirectory; }

    // Puts a channel that started playing first in the recently watched
    // list, and writes the list at once, so that it outlives a crash. A
    // list that could not be written is tried again at exit.
    void noteWatched(const Channel& channel);
    // The catalogue index of the channel that the start plays when the user
    // asked for it: the one watched last, while the catalogue has it; else -1.
    qsizetype channelToResume() const;

    void setCatalogueChanged() { m_catalogueChanged = true; }
    bool isCatalogueChanged() const { return m_catalogueChanged; }

    // The desktop's languages, most wanted first (QLocale::uiLanguages);
    // those of the process's locale unless set before startUp().
    void setDesktopLanguages(const QStringList& languages) { m_desktopLanguages = languages; }

    // How long a program started by an update waits for the old one to end.
    void setUpdateWait(int milliseconds) { m_updateWaitMs = milliseconds; }
    // What the shutdown writes go through; tests make them fail.
    void setSaveFileMaker(SaveFileMaker makeFile) { m_makeSaveFile = std::move(makeFile); }

    // What the question about an empty catalogue downloads from; without
    // one the question is asked and nothing arrives.
    void setChannelListSource(ChannelListSource* source) { m_channelListSource = source; }

private:
    void completeUpdate();
    // The details file is read: the list shows what it says.
    void takeReadDetails();
    void setAsideDamagedChannelFile();
    void removeLeftoverDownloads();

    UserPrompt& m_prompt;
    const ServerAddresses m_addresses;
    Settings m_settings;
    UiText m_texts;
    ChannelCatalogue m_catalogue;
    ChannelDetailsStore m_details;
    // The file is read once; the store then lives on through reloads.
    bool m_detailsRead = false;
    quint64 m_savedDetailsRevision = 0;
    FavoriteList m_favorites;
    RecentChannels m_recent;
    ChannelList m_channelList;
    ProgramOptions m_options;
    QString m_dataDirectory;
    QString m_programDirectory;
    bool m_catalogueChanged = false;
    ChannelListSource* m_channelListSource = nullptr;
    int m_updateWaitMs = 1000;
    QStringList m_desktopLanguages = QLocale::system().uiLanguages();
    SaveFileMaker m_makeSaveFile = makeSaveFile;
};
