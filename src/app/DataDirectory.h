// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// What the command line asks for. Only the first two parameters count.
struct CommandLine
{
    bool portable = false; // first parameter exactly "/portable"
    bool update = false; // first parameter exactly "update"
    QString replacedProgram; // with "update": the program file to replace

    static CommandLine parse(const QStringList& arguments); // arguments without the program name
};

// The folder below which the per-user data folder is created
// (~/.local/share on Linux).
QString perUserDataBase();

// The data folder outside portable mode.
QString perUserDataFolder(const QString& perUserBase);

// Chooses the data folder (startingDirectory in portable mode, else
// perUserDataFolder(), created with its parents when missing) and makes it
// the working directory. Returns its path; empty when the per-user folder
// cannot be created.
QString resolveDataDirectory(
    const CommandLine& commandLine, const QString& startingDirectory, const QString& perUserBase);

// Shown when the data folder cannot be created. The texts are fixed: the
// language file is named by the settings, which live in that very folder.
inline constexpr char DataFolderWarningTitle[] = "Warning!";
inline constexpr char DataFolderWarningText[] = "Couldn't create the folder for Telvoran's files:";
