// SPDX-License-Identifier: GPL-3.0-or-later
#include "Flow.h"

#include "app/AppCore.h"
#include "app/ArchiveClient.h"
#include "app/PlayAttempts.h"
#include "app/PlayReporter.h"
#include "app/StreamHealthUpdater.h"
#include "app/ProgrammeGuide.h"
#include "app/TerminationSignals.h"
#include "archiveclient/HttpTransport.h"
#include "core/EightBitText.h"
#include "desktop/DesktopIntegration.h"
#include "desktop/MediaSession.h"
#include "desktop/PlayerBinding.h"
#include "i18n/TextId.h"
#include "i18n/UiText.h"
#include "playback/PlaybackController.h"
#include "ui/ArchiveActions.h"
#include "ui/BlockedCloseRequests.h"
#include "ui/ChannelLogos.h"
#include "ui/PlayerPane.h"
#include "ui/ChannelTableModel.h"
#include "ui/CommandDispatcher.h"
#include "ui/GuideDialog.h"
#include "ui/IconStrip.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/NowColumnTicker.h"
#include "ui/PlaybackWiring.h"
#include "ui/PlayerControlBar.h"
#include "ui/PlayingProgramme.h"
#include "ui/PlaylistActions.h"
#include "ui/ProgressWindow.h"
#include "ui/ReportQuestion.h"
#include "update/UpdateChecker.h"
#include "update/UpdateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStatusBar>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

FlowEnvironment FlowEnvironment::ofProcess()
{
    FlowEnvironment environment;
    environment.arguments = QCoreApplication::arguments().mid(1);
    environment.programFilePath = QCoreApplication::applicationFilePath();
    environment.startingDirectory = QDir::currentPath();
    environment.desktopBus = QDBusConnection::sessionBus();
    environment.logoCacheFolder
        = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/logos");
    return environment;
}

Flow::Flow(FlowEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_clock(m_environment.clock ? *m_environment.clock : m_systemClock)
{
}

Flow::~Flow()
{
    if (m_transport)
        m_transport->setProgressDisplay(nullptr);
    // The network manager waits up to five seconds for its thread when it
    // goes, and the thread may still be reading a request that was ended
    // long ago (a head of megabytes, a byte at a time). The requests are
    // over and the files written: it is left to the end of the process.
    (void)m_network.release();
}

void Flow::speakTheLanguageInQtsOwnTexts()
{
    // The buttons of the message boxes (Yes, No, Cancel), the file dialogs
    // and a text field's menu are Qt's: without its translations they stay
    // English in a German window.
    const QLocale language = localeOfLanguage(m_core->settings().Language);
    if (language.language() == QLocale::C || language.language() == QLocale::English)
        return;
    auto texts = std::make_unique<QTranslator>();
    if (!texts->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(texts.get());
    m_qtTexts = std::move(texts);
}

bool Flow::init()
{
    if (m_environment.prompt) {
        m_prompt = m_environment.prompt;
    } else {
        m_messageBoxes = std::make_unique<MessageBoxPrompt>();
        m_prompt = m_messageBoxes.get();
    }
    m_core = std::make_unique<AppCore>(*m_prompt, m_environment.addresses);
    if (!m_core->startUp(m_environment.arguments, m_environment.programFilePath,
            m_environment.startingDirectory, m_environment.perUserBase))
        return false;
    speakTheLanguageInQtsOwnTexts();
    m_network = std::make_unique<QNetworkAccessManager>();
    m_transport = std::make_unique<HttpTransport>(*m_network, *m_prompt, m_core->texts());
    m_archive = std::make_unique<ArchiveClient>(*m_core, *m_transport, m_clock);
    m_guide = std::make_unique<ProgrammeGuide>(*m_core, *m_transport, m_clock);

    m_icons = std::make_unique<IconStrip>();
    m_pane = m_environment.engine ? new PlayerPane(std::move(m_environment.engine)) : new PlayerPane;
    m_logos = std::make_unique<ChannelLogos>(*m_network, m_environment.logoCacheFolder);
    m_window = std::make_unique<MainWindow>(*m_core, *m_icons, m_pane);
    m_window->setLogos(m_logos.get());
    m_pane->setLogos(m_logos.get());
    if (m_messageBoxes)
        m_messageBoxes->setParentWidget(m_window.get());
    m_dispatcher = new CommandDispatcher(*m_core, *m_window, *m_icons);
    m_progress = std::make_unique<ProgressWindow>(m_core->texts(), m_window.get());
    m_archiveActions = std::make_unique<ArchiveActions>(*m_core, *m_archive, m_window.get());
    m_playlists = std::make_unique<PlaylistActions>(*m_core, *m_transport, *m_window);
    m_playback = std::make_unique<PlaybackController>(m_core->settings(), m_core->texts(),
        m_core->channelList(), *m_pane, m_core->dataDirectory(), &m_clock);

    UpdateChecker::Setup updateSetup;
    updateSetup.programFile = m_environment.programFilePath;
    updateSetup.dataDirectory = m_core->dataDirectory();
    updateSetup.baseUrl = m_core->addresses().makerSiteUrl() + "/updates/telvoran_beta/";
    updateSetup.publicKey = updatePublicKey();
    updateSetup.selfReplace = selfUpdateEnabled();
    updateSetup.startProgram
        = [](const QString& program, const QStringList& arguments, const QString& directory) {
              return QProcess::startDetached(program, arguments, directory);
          };
    updateSetup.quit = [] { QCoreApplication::exit(0); }; // nothing is saved: the new program takes over
    updateSetup.openMakerPage = [this] { openUrl(m_core->addresses().makerPage()); };
    m_updates = std::make_unique<UpdateChecker>(*m_transport, *m_prompt, m_core->texts(), updateSetup);
    m_mediaSession = std::make_unique<MediaSession>();
    m_streamHealth = std::make_unique<StreamHealthUpdater>(*m_core, *m_transport);
    m_playAttempts = std::make_unique<PlayAttempts>(m_pane->engine());
    m_playReporter = std::make_unique<PlayReporter>(*m_core, *m_transport);

    setupCoreConnections();
    setupCommandConnections();
    setupArchiveConnections();
    setupPlaybackConnections();
    setupDesktopConnections();
    setupHealthConnections();
    setupGuideConnections();
    setupShutdownConnections();
    if (m_endWanted)
        endProgram(); // a signal came while start-up had no window yet
    return true;
}

// The question about an empty catalogue at start downloads from the archive.
void Flow::setupCoreConnections()
{
    m_core->setChannelListSource(m_archive.get());
}

// What the menus, the keys and the panel's buttons ask for, to the part that does it.
void Flow::setupCommandConnections()
{
    CommandDispatcher* commands = m_dispatcher;
    ArchiveClient* archive = m_archive.get();
    ArchiveActions* archiveActions = m_archiveActions.get();
    connect(commands, &CommandDispatcher::updateChannelListRequested, archive,
        [archive] { archive->updateChannelList(); });
    connect(commands, &CommandDispatcher::adultContentChanged, archive,
        [archive] { archive->reloadAfterAdultChange(); });
    connect(commands, &CommandDispatcher::rateRequested, archive, &ArchiveClient::rateChannel);
    connect(commands, &CommandDispatcher::flagRequested, archive, &ArchiveClient::flagChannel);
    connect(
        commands, &CommandDispatcher::submitRequested, archiveActions, &ArchiveActions::submitButtonPressed);
    connect(commands, &CommandDispatcher::correctionRequested, archiveActions,
        [archiveActions](qsizetype row) { archiveActions->openSubmissionWindow(row); });
    connect(commands, &CommandDispatcher::correctionsRequested, archiveActions,
        &ArchiveActions::openCorrectionsViewer);
    connect(commands, &CommandDispatcher::watchRowRequested, m_playback.get(), &PlaybackController::watchRow);
    connect(commands, &CommandDispatcher::playlistExportRequested, m_playlists.get(),
        &PlaylistActions::exportPlaylist);
    connect(commands, &CommandDispatcher::playlistImportRequested, m_playlists.get(),
        &PlaylistActions::importPlaylist);
    connect(commands, &CommandDispatcher::updateCheckRequested, m_updates.get(),
        [updates = m_updates.get()] { updates->check(false); });
    connect(commands, &CommandDispatcher::urlOpenRequested, this, &Flow::openUrl);
}

// Downloads show in the progress window; the forms play and open what the user tries.
void Flow::setupArchiveConnections()
{
    m_transport->setProgressDisplay(m_progress.get());
    connect(m_archiveActions.get(), &ArchiveActions::streamPlayRequested, m_playback.get(),
        &PlaybackController::watchAddress);
    connect(m_archiveActions.get(), &ArchiveActions::urlOpenRequested, this, &Flow::openUrl);
}

// What plays shows in the window; the player's keys and channel buttons.
void Flow::setupPlaybackConnections()
{
    connectPlayback(*m_core, *m_window, *m_pane, *m_playback);
    PlayerControlBar* controls = m_pane->controlBar();
    m_dispatcher->setPlayerKeyTarget(controls);
    CommandDispatcher* commands = m_dispatcher;
    connect(controls, &PlayerControlBar::previousChannelRequested, commands,
        [commands] { commands->stepChannel(-1); });
    connect(controls, &PlayerControlBar::nextChannelRequested, commands,
        [commands] { commands->stepChannel(1); });
    connect(m_pane, &PlayerPane::videoFullScreenLeft, m_window.get(), &MainWindow::focusChannelList);
}

// The desktop's media controls and its screen saver see the player through
// the session, and work it as the control bar's buttons and the channel
// keys do.
void Flow::setupDesktopConnections()
{
    MediaSession* session = m_mediaSession.get();
    // The details' logos are http(s) addresses, checked as they came in.
    followPlayer(*session, m_pane->engine(), *m_playback, [core = m_core.get()](const Channel& channel) {
        const ChannelDetailsStore& details = core->details();
        const QByteArray logo = channel.id == LocalChannelId ? details.localDetails(channel.streamUrl).logo
                                                             : details.detailsOfId(channel.id).logo;
        return QUrl::fromEncoded(logo, QUrl::StrictMode);
    });
    PlayerControlBar* controls = m_pane->controlBar();
    session->setVolume(controls->volume() / 100.0);
    connect(controls, &PlayerControlBar::volumeChanged, session,
        [session](int volume) { session->setVolume(volume / 100.0); });
    connect(session, &MediaSession::volumeRequested, controls,
        [controls](double volume) { controls->setVolume(qRound(volume * 100)); });
    connect(session, &MediaSession::playRequested, controls, &PlayerControlBar::play);
    connect(session, &MediaSession::pauseRequested, controls, &PlayerControlBar::pause);
    connect(session, &MediaSession::stopRequested, controls, &PlayerControlBar::stop);
    CommandDispatcher* commands = m_dispatcher;
    connect(session, &MediaSession::channelStepRequested, commands,
        [commands](int step) { commands->stepChannel(step); });
    MainWindow* window = m_window.get();
    connect(session, &MediaSession::raiseRequested, window, [window] {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
    });
    connect(session, &MediaSession::quitRequested, window, &QWidget::close);
    m_desktop = std::make_unique<DesktopIntegration>(*session, m_environment.desktopBus,
        QGuiApplication::desktopFileName(), decodeEightBitText(m_core->texts()[TextId::PlayingChannel]));
}

// Every channel that starts is an attempt whose end may be reported; the
// health of the streams comes with every channel list.
void Flow::setupHealthConnections()
{
    connect(m_playback.get(), &PlaybackController::channelWatched, m_playAttempts.get(),
        [attempts = m_playAttempts.get()](const Channel& channel) { attempts->started(channel.id); });
    connect(m_playAttempts.get(), &PlayAttempts::settled, m_playReporter.get(), &PlayReporter::settled);
    // The question waits in the status bar: a box would cover the picture
    // the user just asked for.
    QStatusBar* statusBar = m_window->statusBar();
    auto* question = new ReportQuestion(m_core->texts(), statusBar);
    question->hide();
    statusBar->addPermanentWidget(question, 1);
    // The title names what plays meanwhile: the question has the whole bar.
    if (auto* statusText = statusBar->findChild<QWidget*>(QStringLiteral("statusText")))
        connect(question, &ReportQuestion::asking, statusText,
            [statusText](bool asking) { statusText->setVisible(!asking); });
    connect(m_playReporter.get(), &PlayReporter::questionWanted, question, &ReportQuestion::ask);
    connect(m_playReporter.get(), &PlayReporter::questionWithdrawn, question, &ReportQuestion::withdraw);
    connect(question, &ReportQuestion::answered, m_playReporter.get(), &PlayReporter::answer);
    connect(question, &ReportQuestion::keyboardReleased, m_window.get(), &MainWindow::focusChannelList);
    connect(m_archive.get(), &ArchiveClient::channelListDownloaded, m_streamHealth.get(),
        [health = m_streamHealth.get()] { health->refresh(); });
}

void Flow::setupShutdownConnections()
{
    // Nothing a server does can hold the program once its window closed:
    // every request ends before the shutdown writes.
    connect(m_window.get(), &MainWindow::closing, m_transport.get(), &HttpTransport::shutDown);
    connect(m_window.get(), &MainWindow::closed, this, [this] {
        m_finished = true;
        Q_EMIT finished();
    });
    // The window's close button while a box is open, which Qt would drop.
    auto* blockedCloses = new BlockedCloseRequests(m_window.get(), this);
    connect(blockedCloses, &BlockedCloseRequests::closeRequested, this, &Flow::endProgram);
}

void Flow::endProgram()
{
    MessageBox::endAll();
    if (!m_window) {
        m_endWanted = true;
        return;
    }
    // Queued, so that the code that waited for a box can go on first: a
    // list download finishes its reload before the files are written.
    QMetaObject::invokeMethod(m_window.get(), &QWidget::close, Qt::QueuedConnection);
}

void Flow::openUrl(const QUrl& url)
{
    if (m_environment.openUrl(url))
        return;
    const UiText& texts = m_core->texts();
    m_prompt->showMessage(MessageIcon::Warning, texts[TextId::WarningTitle],
        texts[TextId::AddressNotOpened] + '\n' + url.toEncoded());
}

void Flow::closeOn(const TerminationSignals& termination)
{
    connect(&termination, &TerminationSignals::received, this, &Flow::endProgram);
    if (termination.hasReceived())
        endProgram();
}

void Flow::run()
{
    // Queued, so that a close that arrives while start-up still runs ends
    // the event loop once it has started instead of being lost before it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(this, &Flow::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    start();
    // A program that ended while start-up still waited for an answer must
    // not wait in the event loop for a quit that came before it.
    if (!m_finished)
        QCoreApplication::exec();
}

// The programme guide follows what the list shows, and the list shows what is on.
void Flow::setupGuideConnections()
{
    ProgrammeGuide* guide = m_guide.get();
    ChannelTableModel* model = m_window->channelModel();
    model->setGuide(&guide->guide(), &m_clock);
    m_ticker
        = new NowColumnTicker(m_window->channelView(), model, m_core->channelList(), guide->guide(), m_clock);
    const ChannelList* list = &m_core->channelList();
    connect(list, &ChannelList::rowsReset, guide, &ProgrammeGuide::followList);
    connect(list, &ChannelList::rowInserted, guide, &ProgrammeGuide::followList);
    connect(list, &ChannelList::catalogueCleared, guide, &ProgrammeGuide::catalogueChanged);
    connect(list, &ChannelList::channelInserted, guide, &ProgrammeGuide::catalogueChanged);
    connect(guide, &ProgrammeGuide::guideChanged, model, &ChannelTableModel::guideChanged);
    connect(guide, &ProgrammeGuide::guideChanged, m_ticker, &NowColumnTicker::rearm);
    new PlayingProgramme(*m_window, *m_pane->controlBar(), *m_playback, *guide, m_clock);
    // The filter field finds what is on, and follows it as it changes.
    ChannelList* filtered = &m_core->channelList();
    filtered->setExtraText(guide);
    connect(m_playlists.get(), &PlaylistActions::guideFound, guide, &ProgrammeGuide::readXmltvGuide);
    connect(guide, &ProgrammeGuide::guideChanged, filtered, &ChannelList::refilter);
    auto* refilterTimer = new QTimer(guide);
    refilterTimer->setInterval(60 * 1000);
    connect(refilterTimer, &QTimer::timeout, filtered, [filtered, guide, seen = quint64(0)]() mutable {
        if (filtered->filterText().isEmpty())
            return;
        guide->guide().updateNowTitles(guide->now());
        if (std::exchange(seen, guide->guide().nowTitlesGeneration()) != guide->guide().nowTitlesGeneration())
            filtered->refilter();
    });
    refilterTimer->start();
    connect(m_dispatcher, &CommandDispatcher::guideRequested, guide, [this, guide](qsizetype row) {
        const ChannelList& channels = m_core->channelList();
        if (row < 0 || row >= channels.rowCount())
            return;
        const qsizetype channel = channels.catalogueIndex(row);
        auto* dialog = new GuideDialog(m_window.get(), m_core->texts(),
            m_core->catalogue().text(channel, ChannelCatalogue::Name).toByteArray(),
            guide->guide().document(), guide->guide().scheduleIndex(channel),
            m_clock.now().toSecsSinceEpoch());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
}

void Flow::start()
{
    // The kept guide is read while the catalogue loads.
    m_guide->start();
    m_window->showAtStart();
    m_pane->showStartPage(m_core->dataDirectory());
    m_core->loadFavorites();
    if (m_finished)
        return; // ended while the warning about the favourites was open
    // The silent update check starts once the catalogue is in, after any
    // download that the question about an empty catalogue started.
    m_streamHealth->load();
    m_core->loadChannelFile([this] {
        // Reports of the last hours matter most: asked anew at every start.
        m_streamHealth->refresh();
        resumeLastChannel(*m_core, *m_playback);
        m_updates->check(true);
    });
}
