// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProgramOptions.h"

#include <QString>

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
    const ProgramOptions& options, const QString& startingDirectory, const QString& perUserBase);

// Shown when the data folder cannot be created. The texts are fixed: the
// language file is named by the settings, which live in that very folder.
inline constexpr char DataFolderWarningTitle[] = "Warning!";
inline constexpr char DataFolderWarningText[] = "Couldn't create the folder for Telvoran's files:";
