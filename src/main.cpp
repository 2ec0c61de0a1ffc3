// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DisplayPlatform.h"
#include "app/ProgramOptions.h"
#include "app/TerminationSignals.h"
#include "flow/Flow.h"
#include "ui/ApplicationIcon.h"
#include "ui/MessageBox.h"
#include "update/UpdateFiles.h"

#include <QApplication>
#include <QProcessEnvironment>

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
        print(stdout,
            options.help ? ProgramOptions::helpText(selfUpdateEnabled()) : ProgramOptions::versionText());
        return 0;
    }

    if (const QByteArray platform
        = requestedPlatform(QProcessEnvironment::systemEnvironment(), argumentsOf(argc, argv));
        !platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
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

    // A signal during start-up closes the boxes it shows; the window closes
    // once there is one.
    QObject::connect(&termination, &TerminationSignals::received, &app, [] { MessageBox::endAll(); });
    Flow flow(FlowEnvironment::ofProcess());
    if (!flow.init())
        return 0; // nowhere to keep the files: nothing else may happen
    flow.closeOn(termination);
    // Queued, so that a close that arrives while start-up still runs ends the
    // event loop once it has started instead of being lost before it.
    app.setQuitOnLastWindowClosed(false);
    QObject::connect(&flow, &Flow::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    flow.start();
    // A program that ended while start-up still waited for an answer must
    // not wait in the event loop for a quit that came before it.
    if (!flow.hasFinished())
        app.exec();
    return 0; // whichever way the program ends
}
