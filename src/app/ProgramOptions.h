// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QStringList>

// What the command line asks for. The program's own parameters count only
// as the first one: "/portable" (exactly so), or "update" followed by the
// program file that an update replaces. Besides them --help and --version
// are answered before anything else starts; any other word that starts
// with "-" is unknown. The program reports unknown options and otherwise
// ignores them, as it ignores every other extra parameter.
struct ProgramOptions
{
    bool portable = false;
    bool update = false;
    QString replacedProgram; // with "update": the program file to replace
    bool help = false;
    bool version = false;
    QStringList unknown;

    // The arguments without the program name. The path after a first
    // "update" is never an option, whatever it looks like.
    static ProgramOptions parse(const QStringList& arguments);

    // A build without self-replacement (a distribution's package) is never
    // started with "update": its help leaves it out.
    static QByteArray helpText(bool selfUpdate = true);
    static QByteArray versionText();
    // One line for the standard error output.
    static QByteArray unknownOptionText(const QString& option);
};
