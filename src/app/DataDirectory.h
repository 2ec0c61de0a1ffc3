#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. Only the first two parameters count.
struct CommandLine
{
    bool portable = false;   // first parameter exactly "/portable"
    bool update = false;     // first parameter exactly "update"
    QString replacedProgram; // with "update": the program file to replace

    static CommandLine parse(const QStringList& arguments); // arguments without the program name
};

// The folder below which the per-user data folder is created
// (~/.local/share on Linux).
QString perUserDataBase();

// Chooses the data folder (startingDirectory in portable mode, else
// "Tavrin's Software/Telvoran" below perUserBase, created when missing) and
// makes it the working directory. Returns the working directory in use.
QString resolveDataDirectory(
    const CommandLine& commandLine, const QString& startingDirectory, const QString& perUserBase);
