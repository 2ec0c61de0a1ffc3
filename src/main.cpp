#include "core/AppCore.h"
#include "ui/BrowserPane.h"
#include "ui/CommandDispatcher.h"
#include "ui/IconStrip.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"

#include <QApplication>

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
    new CommandDispatcher(core, window, icons); // owned by the window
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
