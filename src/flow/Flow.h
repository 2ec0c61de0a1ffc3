// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/DataDirectory.h"
#include "core/Clock.h"
#include "core/ServerAddresses.h"
#include "playback/MediaEngine.h"
#include "ui/WatchAndOpenCallbacks.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QObject>
#include <QStringList>

#include <memory>

class AppCore;
class ArchiveActions;
class ChannelLogos;
class ArchiveClient;
class PlayerPane;
class CommandDispatcher;
class DesktopIntegration;
class MediaSession;
class PlayAttempts;
class PlayReporter;
class StreamHealthUpdater;
class HttpTransport;
class IconStrip;
class MainWindow;
class MessageBoxPrompt;
class NowColumnTicker;
class PlaybackController;
class PlaylistActions;
class ProgrammeGuide;
class ProgressWindow;
class QNetworkAccessManager;
class QTranslator;
class TerminationSignals;
class UpdateChecker;
class UserPrompt;

// What the program takes from the world it runs in. The defaults are those
// of a desktop session; tests hand in scripted parts.
struct FlowEnvironment
{
    QStringList arguments; // without the program's name
    QString programFilePath;
    QString startingDirectory;
    QString perUserBase = perUserDataBase();
    ServerAddresses addresses = ServerAddresses::fromEnvironment();
    // Messages and questions; null for the program's message boxes.
    UserPrompt* prompt = nullptr;
    // What plays the streams; null for libVLC.
    std::unique_ptr<MediaEngine> engine;
    // Web pages and mail links, to the desktop's handler; false when nothing
    // took the address.
    std::function<bool(const QUrl&)> openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // The time the 12-hour rule and the date placeholders read; null for the
    // system clock.
    const Clock* clock = nullptr;
    // Where the desktop's media controls and screen saver are; none by
    // default, the session bus for the running process.
    QDBusConnection desktopBus { QString() };
    // Where the channels' logos are kept between runs; empty: nowhere.
    QString logoCacheFolder;

    // The running process: its arguments, its file, its working directory.
    static FlowEnvironment ofProcess();
};

// The program's composition root. It builds every part in the order the
// parts need each other, owns them for the whole run, and makes every
// connection between them, grouped by concern below; no part reaches for
// another by itself. Tests build the same graph with scripted parts.
class Flow : public QObject
{
    Q_OBJECT

public:
    explicit Flow(FlowEnvironment environment, QObject* parent = nullptr);
    ~Flow() override;

    // Everything before the main window (the data folder, the settings, the
    // texts, a pending update, the start files), then the window and the
    // parts around it, wired. False, after telling the user, when there is
    // no data folder: the program must end at once.
    bool init();
    // SIGTERM and SIGINT close the window as the user does, also when one
    // came before, whatever box or dialog is open. Given before init(), a
    // signal during start-up closes the boxes it shows, and the window
    // closes once there is one.
    void closeOn(const TerminationSignals& termination);
    // Shows the window with the start page, loads the favourites and the
    // catalogue, then resumes the last channel and checks for updates.
    void start();
    // start(), then the event loop until the window closed and the user's
    // files are written.
    void run();

    AppCore& core() const { return *m_core; }
    HttpTransport& transport() const { return *m_transport; }
    ArchiveClient& archive() const { return *m_archive; }
    ProgrammeGuide& guide() const { return *m_guide; }
    MainWindow& window() const { return *m_window; }
    PlayerPane& playerPane() const { return *m_pane; }
    CommandDispatcher& dispatcher() const { return *m_dispatcher; }
    ProgressWindow& progressWindow() const { return *m_progress; }
    ArchiveActions& archiveActions() const { return *m_archiveActions; }
    PlaylistActions& playlists() const { return *m_playlists; }
    PlaybackController& playback() const { return *m_playback; }
    UpdateChecker& updates() const { return *m_updates; }
    // The window closed and the user's files are written (finished() came).
    bool hasFinished() const { return m_finished; }
    MediaSession& mediaSession() const { return *m_mediaSession; }
    StreamHealthUpdater& streamHealth() const { return *m_streamHealth; }
    PlayReporter& playReporter() const { return *m_playReporter; }

Q_SIGNALS:
    // The window closed and the user's files are written: the program ends.
    void finished();

private:
    void setupCoreConnections();
    void speakTheLanguageInQtsOwnTexts();
    void setupCommandConnections();
    void setupArchiveConnections();
    void setupPlaybackConnections();
    void setupDesktopConnections();
    void setupHealthConnections();
    void setupGuideConnections();
    void setupShutdownConnections();
    // Hands a web page or mail link to the desktop; when nothing opens it,
    // the user gets the address to copy.
    void openUrl(const QUrl& url);
    // Ends the program from any state: the open boxes and dialogs close as
    // if cancelled, then the window closes, with every write it owes.
    void endProgram();

    FlowEnvironment m_environment;
    bool m_finished = false;
    // The program was asked to end before there was a window to close.
    bool m_endWanted = false;
    // In construction order; they go in the reverse one.
    std::unique_ptr<MessageBoxPrompt> m_messageBoxes;
    UserPrompt* m_prompt = nullptr;
    std::unique_ptr<AppCore> m_core;
    // Qt's own texts in the program's language, when Qt has them.
    std::unique_ptr<QTranslator> m_qtTexts;
    // Every request of the program, to either server, goes out here.
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<HttpTransport> m_transport;
    const Clock m_systemClock;
    const Clock& m_clock;
    std::unique_ptr<ArchiveClient> m_archive;
    std::unique_ptr<ProgrammeGuide> m_guide;
    std::unique_ptr<IconStrip> m_icons;
    std::unique_ptr<ChannelLogos> m_logos;
    std::unique_ptr<MainWindow> m_window;
    NowColumnTicker* m_ticker = nullptr; // the channel list's
    PlayerPane* m_pane = nullptr; // the window's
    CommandDispatcher* m_dispatcher = nullptr; // the window's
    std::unique_ptr<ProgressWindow> m_progress;
    std::unique_ptr<ArchiveActions> m_archiveActions;
    std::unique_ptr<PlaylistActions> m_playlists;
    std::unique_ptr<PlaybackController> m_playback;
    std::unique_ptr<UpdateChecker> m_updates;
    // How streams play: what this program reports, and what everyone's
    // reports say.
    std::unique_ptr<StreamHealthUpdater> m_streamHealth;
    std::unique_ptr<PlayAttempts> m_playAttempts;
    std::unique_ptr<PlayReporter> m_playReporter;
    // Gone before the window, so the screen saver is back as the program ends.
    std::unique_ptr<MediaSession> m_mediaSession;
    std::unique_ptr<DesktopIntegration> m_desktop;
};
