#include "core/AppCore.h"
#include "playback/PlaybackController.h"
#include "ui/BrowserPane.h"
#include "ui/DisplayText.h"
#include "ui/IconStrip.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QStatusBar>
#include <QTreeView>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // needed by the browser pane
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Telvoran"));

    MessageBoxPrompt prompt;
    AppCore core(prompt);
    core.startUp(app.arguments().mid(1), QCoreApplication::applicationFilePath());

    const IconStrip icons;
    auto* browser = new BrowserPane;
    MainWindow window(core, icons, browser);
    prompt.setParentWidget(&window);
    PlaybackController playback(core.settings(), core.texts(), core.channelList(), *browser);
    QObject::connect(&playback, &PlaybackController::statusTextChanged, &window,
        [&window](const QByteArray& text) { window.statusBar()->showMessage(displayText(text)); });
    // Enter and a double click on a row; the command dispatch takes this over.
    QObject::connect(window.channelView(), &QTreeView::activated, &playback,
        [&playback](const QModelIndex& index) { playback.watchRow(index.row()); });
    QObject::connect(&window, &MainWindow::commandTriggered, &window, [&window](int command) {
        if (command == 2) // Exit
            window.close();
    });
    // Queued, so that a close that arrives while start-up still runs ends the
    // event loop once it has started instead of being lost before it.
    app.setQuitOnLastWindowClosed(false);
    QObject::connect(&window, &MainWindow::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    window.showAtStart();
    browser->showStartPage(core.dataDirectory());
    core.loadFavorites();
    core.loadChannelFile();

    app.exec();
    return 0; // whichever way the program ends
}
