// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DisplayPlatform.h"
#include "app/ProgramOptions.h"
#include "app/TerminationSignals.h"
#include "flow/Flow.h"
#include "ui/ApplicationIcon.h"
#include "update/UpdateFiles.h"

#include <QApplication>
#include <QProcessEnvironment>

#include <cstdio>

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Answered before the application starts: it needs no display, and the
    // data folder stays untouched.
    const ProgramOptions options = ProgramOptions::parse(arguments);
    if (options.help || options.version) {
        const QByteArray text
            = options.help ? ProgramOptions::helpText(selfUpdateEnabled()) : ProgramOptions::versionText();
        std::fputs(text.constData(), stdout);
        return 0;
    }

    const QByteArray platform = requestedPlatform(QProcessEnvironment::systemEnvironment(), arguments);
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); // needed by the browser pane
    QApplication app(argc, argv);
    // Qt has taken its own options out by now.
    for (const QString& option : ProgramOptions::parse(app.arguments().mid(1)).unknown)
        std::fputs(ProgramOptions::unknownOptionText(option).constData(), stderr);
    app.setApplicationName(QStringLiteral("Telvoran"));
    // The desktop matches the windows to the menu entry and its icon by this name.
    app.setDesktopFileName(QStringLiteral(TELVORAN_APP_ID));
    app.setWindowIcon(applicationIcon());

    // From here on SIGTERM and SIGINT end the program as closing its window does.
    TerminationSignals termination;
    Flow flow(FlowEnvironment::ofProcess());
    flow.closeOn(termination);
    // Without a data folder nothing else may happen.
    if (flow.init())
        flow.run();
    return 0; // whichever way the program ends
}
