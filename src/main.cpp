// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppCore.h"
#include "app/ArchiveClient.h"
#include "app/ProgramOptions.h"
#include "app/TerminationSignals.h"
#include "archive/HttpTransport.h"
#include "core/Clock.h"
#include "core/ServerAddresses.h"
#include "playback/PlaybackController.h"
#include "ui/ApplicationIcon.h"
#include "ui/ArchiveActions.h"
#include "ui/PlayerPane.h"
#include "ui/CommandDispatcher.h"
#include "ui/IconStrip.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/PlaybackWiring.h"
#include "ui/PlayerControlBar.h"
#include "ui/PlaylistActions.h"
#include "update/UpdateChecker.h"
#include "update/UpdateFiles.h"

#include <QApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStatusBar>
#include <QUrl>

#include <cstdio>

namespace {
QStringList argumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

void print(std::FILE* stream, const QByteArray& text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
}
}

int main(int argc, char* argv[])
{
    // Answered before the application starts: it needs no display, and the
    // data folder stays untouched.
    const ProgramOptions options = ProgramOptions::parse(argumentsOf(argc, argv));
    if (options.help || options.version) {
        print(stdout, options.help ? ProgramOptions::helpText() : ProgramOptions::versionText());
        return 0;
    }

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // needed by the browser pane
    QApplication app(argc, argv);
    // Qt has taken its own options out by now.
    for (const QString& option : ProgramOptions::parse(app.arguments().mid(1)).unknown)
        print(stderr, ProgramOptions::unknownOptionText(option));
    app.setApplicationName(QStringLiteral("Telvoran"));
    // The desktop matches the windows to the menu entry and its icon by this name.
    app.setDesktopFileName(QStringLiteral(TELVORAN_APP_ID));
    app.setWindowIcon(applicationIcon());
    // From here on SIGTERM and SIGINT wait for the window to close it.
    TerminationSignals termination;

    MessageBoxPrompt prompt;
    AppCore core(prompt, ServerAddresses::fromEnvironment());
    if (!core.startUp(app.arguments().mid(1), QCoreApplication::applicationFilePath(), QDir::currentPath()))
        return 0; // nowhere to keep the files: nothing else may happen
    // Every request of the program, to either server, goes out here.
    QNetworkAccessManager network;
    HttpTransport transport(network, prompt, core.texts());
    const Clock clock;
    // Also answers the start-up question about an empty catalogue.
    ArchiveClient archive(core, transport, clock);

    const IconStrip icons;
    auto* browser = new PlayerPane;
    MainWindow window(core, icons, browser);
    prompt.setParentWidget(&window);
    auto* dispatcher = new CommandDispatcher(core, window, icons); // owned by the window
    ArchiveActions archiveActions(core, archive, &window);
    CommandDispatcher::Hooks& hooks = dispatcher->hooks();
    hooks.updateChannelList = [&archiveActions] { archiveActions.updateChannelList(); };
    hooks.reloadAfterAdultChange = [&archive] { archive.reloadAfterAdultChange(); };
    hooks.rateChannel = [&archive](qsizetype row, int rating) { archive.rateChannel(row, rating); };
    hooks.flagChannel = [&archive](qsizetype row, FlagState state) { archive.flagChannel(row, state); };
    hooks.submitChannel = [&archiveActions] { archiveActions.submitButtonPressed(); };
    hooks.correctChannel = [&archiveActions](qsizetype row) { archiveActions.openSubmissionWindow(row); };
    hooks.viewUpdates = [&archiveActions](qsizetype row) { archiveActions.openCorrectionsViewer(row); };
    archiveActions.setUrlOpener(hooks.openUrl);
    PlaylistActions playlists(core, transport, window);
    hooks.exportPlaylist = [&playlists] { playlists.exportPlaylist(); };
    hooks.importPlaylist = [&playlists] { playlists.importPlaylist(); };
    PlaybackController playback(
        core.settings(), core.texts(), core.channelList(), *browser, core.dataDirectory(), &clock);
    connectPlayback(core, window, *browser, playback);
    hooks.watchRow = [&playback](qsizetype row) { playback.watchRow(row); };
    hooks.playerKey = [browser](PlayerKey key) { return browser->controlBar()->pressKey(key); };
    QObject::connect(browser->controlBar(), &PlayerControlBar::previousChannelRequested, dispatcher,
        [dispatcher] { dispatcher->stepChannel(-1); });
    QObject::connect(browser->controlBar(), &PlayerControlBar::nextChannelRequested, dispatcher,
        [dispatcher] { dispatcher->stepChannel(1); });
    archiveActions.setWatchFunction([&playback](const QByteArray& mediaType, const QByteArray& address) {
        return playback.watchAddress(mediaType, address);
    });

    UpdateChecker::Setup updateSetup;
    updateSetup.programFile = QCoreApplication::applicationFilePath();
    updateSetup.dataDirectory = core.dataDirectory();
    updateSetup.baseUrl = archive.addresses().makerSiteUrl() + "/updates/telvoran_beta/";
    updateSetup.publicKey = updatePublicKey();
    updateSetup.selfReplace = selfUpdateEnabled();
    updateSetup.startProgram
        = [](const QString& program, const QStringList& arguments, const QString& directory) {
              return QProcess::startDetached(program, arguments, directory);
          };
    updateSetup.quit = [] { QCoreApplication::exit(0); }; // nothing is saved: the new program takes over
    updateSetup.openMakerPage = [&hooks, &archive] { hooks.openUrl(archive.addresses().makerPage()); };
    UpdateChecker updates(transport, prompt, core.texts(), updateSetup);
    hooks.checkForUpdates = [&updates] { updates.check(false); };
    // Nothing a server does can hold the program once its window closed:
    // every request ends before the shutdown writes.
    QObject::connect(&window, &MainWindow::closing, &transport, &HttpTransport::shutDown);
    // Queued, so that a close that arrives while start-up still runs ends the
    // event loop once it has started instead of being lost before it.
    app.setQuitOnLastWindowClosed(false);
    QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&termination, &TerminationSignals::received, &window, [&window] { window.close(); });
    if (termination.hasReceived())
        QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
    window.showAtStart();
    browser->showStartPage(core.dataDirectory());
    core.loadFavorites();
    // The silent update check starts once the catalogue is in, after any
    // download that the question about an empty catalogue started.
    core.loadChannelFile([&updates, &core, &playback] {
        resumeLastChannel(core, playback);
        updates.check(true);
    });

    app.exec();
    return 0; // whichever way the program ends
}
