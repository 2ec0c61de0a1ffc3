// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppCore.h"

#include "catalogue/ChannelFile.h"
#include "core/startfiles/StartFiles.h"
#include "update/UpdateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {
QString directoryOf(const QString& filePath)
{
    return QFileInfo(filePath).absolutePath() + QLatin1Char('/');
}
}

AppCore::AppCore(UserPrompt& prompt, ServerAddresses addresses, QObject* parent)
    : QObject(parent)
    , m_prompt(prompt)
    , m_addresses(std::move(addresses))
    , m_channelList(m_settings, m_texts, m_catalogue, m_favorites)
{
    m_channelList.setDetails(&m_details);
}

bool AppCore::startUp(const QStringList& arguments, const QString& programFilePath,
    const QString& startingDirectory, const QString& perUserBase)
{
    m_programDirectory = directoryOf(programFilePath);
    m_options = ProgramOptions::parse(arguments);
    m_dataDirectory = resolveDataDirectory(m_options, startingDirectory, perUserBase);
    if (m_dataDirectory.isEmpty()) {
        m_prompt.showMessage(MessageIcon::Warning, DataFolderWarningTitle,
            QByteArray(DataFolderWarningText) + '\n' + QFile::encodeName(perUserDataFolder(perUserBase)));
        return false;
    }
    if (!m_dataDirectory.endsWith(QLatin1Char('/')))
        m_dataDirectory += QLatin1Char('/');
    m_settings = loadSettings(dataFile(SettingsFileName));
    m_recent.load(dataFile(RecentFileName));
    m_texts.fillDefaults();
    // After an update the language files are those beside the replaced program.
    if (m_options.update && !m_options.replacedProgram.isEmpty())
        m_programDirectory = directoryOf(m_options.replacedProgram);
    // A first start speaks the desktop's language when a file has it; the
    // choice is written at exit as a language chosen in the settings is.
    if (!m_settings.languageStored) {
        const QByteArray desktop
            = languageForLocales(m_desktopLanguages, availableLanguages(m_programDirectory));
        if (!desktop.isEmpty())
            m_settings.Language = desktop;
    }
    if (applyLanguageFile(m_texts, m_settings.Language, m_programDirectory) == LanguageResult::FileMissing)
        m_prompt.showMessage(MessageIcon::Warning, LanguageFileWarningTitle, LanguageFileWarningText);
    if (m_options.update)
        completeUpdate();
    writeStartFiles(m_dataDirectory, m_addresses.makerSiteUrl());
    removeLeftoverDownloads();
    return true;
}

void AppCore::completeUpdate()
{
    QThread::msleep(quint32(m_updateWaitMs)); // the old program is still ending
    const bool replaced = !m_options.replacedProgram.isEmpty()
        && replaceProgramFile(dataFile(UpdateFileName), m_options.replacedProgram);
    if (replaced)
        m_prompt.showMessage(
            MessageIcon::Information, m_texts[TextId::InfoTitle], m_texts[TextId::ProgramUpdated]);
    else
        m_prompt.showMessage(
            MessageIcon::Warning, m_texts[TextId::WarningTitle], m_texts[TextId::UpdateFailed]);
    // The start page shows the version, so the new program always writes its own.
    rewriteStartPage(m_dataDirectory, m_addresses.makerSiteUrl());
}

void AppCore::loadFavorites()
{
    if (m_favorites.load(dataFile(FavoritesFileName)) == FavoriteList::LoadResult::Unreadable)
        m_prompt.showMessage(
            MessageIcon::Warning, m_texts[TextId::WarningTitle], m_texts[TextId::FavoritesNotRead]);
}

void AppCore::noteWatched(const Channel& channel)
{
    m_recent.add(RecentChannel::of(channel));
    m_recent.save(dataFile(RecentFileName), m_makeSaveFile);
}

qsizetype AppCore::channelToResume() const
{
    if (m_settings.ResumeLastChannel == 0 || m_recent.isEmpty())
        return -1;
    return RecentChannels::locate(m_catalogue, { m_recent.entries().first() }).first();
}

AppCore::~AppCore()
{
    // The reading thread tells this object when it is done.
    m_details.settle();
}

void AppCore::takeReadDetails()
{
    m_details.settle();
    m_savedDetailsRevision = m_details.revision();
    m_channelList.noteDetailsChanged();
}

bool AppCore::saveDetails()
{
    if (!m_details.writeFile(dataFile(DetailsFileName), m_catalogue, m_makeSaveFile))
        return false;
    m_savedDetailsRevision = m_details.revision();
    return true;
}

void AppCore::loadChannelFile(std::function<void()> loaded)
{
    if (!std::exchange(m_detailsRead, true) && QFileInfo::exists(dataFile(DetailsFileName))) {
        // On a thread of their own, beside the catalogue: a large file costs
        // the start nothing, and whatever needs them first waits for them.
        // Missing or unreadable details leave a catalogue as it always was.
        m_details.readFileInBackground(dataFile(DetailsFileName),
            [this] { QMetaObject::invokeMethod(this, &AppCore::takeReadDetails, Qt::QueuedConnection); });
    }
    bool damaged = false;
    if (m_catalogue.loadFile(dataFile(ChannelFileName), m_settings.AdultEnabled != 0, &damaged)) {
        m_channelList.showLoadedCatalogue();
        if (m_channelList.takeRestoredChannels())
            m_catalogueChanged = true; // the channel file lacks them
        if (loaded)
            loaded();
        return;
    }
    if (damaged)
        setAsideDamagedChannelFile();
    if (m_prompt.askYesNo(
            MessageIcon::Information, m_texts[TextId::InfoTitle], m_texts[TextId::NoChannelsQuestion])) {
        // Whatever arrived, the file decides: asked again when it is still unusable.
        auto again = [this, loaded = std::move(loaded)](bool) mutable { loadChannelFile(std::move(loaded)); };
        if (m_channelListSource)
            m_channelListSource->downloadChannelList(std::move(again));
        else
            again(false);
        return;
    }
    if (loaded)
        loaded();
}

void AppCore::setAsideDamagedChannelFile()
{
    // Whatever it is, it may be the user's in a form this program cannot
    // read: kept under another name, never written over, and the user told.
    const QString path = dataFile(ChannelFileName);
    const QString aside = path + QLatin1String(DamagedSuffix);
    QFile::remove(aside);
    if (QFile::rename(path, aside))
        m_prompt.showMessage(
            MessageIcon::Warning, m_texts[TextId::WarningTitle], m_texts[TextId::ChannelFileDamaged]);
}

void AppCore::removeLeftoverDownloads()
{
    // A download ended by a crash or a kill: whole or not, nobody will read it.
    for (const char* name : { PlaylistDownloadName, ChannelListDownloadName })
        QFile::remove(dataFile(name));
}

void AppCore::shutDown(const WindowSnapshot& window)
{
    if (m_favorites.save(dataFile(FavoritesFileName), m_makeSaveFile) == FavoriteList::SaveResult::Failed)
        m_prompt.showMessage(
            MessageIcon::Warning, m_texts[TextId::WarningTitle], m_texts[TextId::FavoritesNotSaved]);
    // The favourites of channels that only this machine has find them again
    // by their order in the channel file.
    if (m_channelList.arrangeLocalChannels())
        m_catalogueChanged = true;
    if (m_catalogueChanged)
        writeChannelFile(m_catalogue, dataFile(ChannelFileName), m_makeSaveFile);
    // Beside the channel file, so that the channels of this machine keep
    // what their playlists said of them.
    if ((m_details.revision() != m_savedDetailsRevision || m_catalogueChanged)
        && (!m_details.isEmpty() || QFileInfo::exists(dataFile(DetailsFileName))))
        saveDetails();
    // Only a list that a full disk kept from being written while it changed;
    // it is a convenience, not worth a message.
    if (m_recent.isChanged())
        m_recent.save(dataFile(RecentFileName), m_makeSaveFile);
    if (!saveSettings(m_settings, window, dataFile(SettingsFileName), m_makeSaveFile))
        m_prompt.showMessage(
            MessageIcon::Warning, m_texts[TextId::WarningTitle], m_texts[TextId::SettingsNotSaved]);
}
