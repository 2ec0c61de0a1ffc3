// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

// Hands NSV streams to Winamp. On Linux Winamp is a Windows program run by
// Wine, so its folder is read from Wine's copy of the user's registry.
class WinampLauncher
{
public:
    explicit WinampLauncher(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        const QString& wineProgram = QStringLiteral("wine"));

    // user.reg of $WINEPREFIX, else of ~/.wine.
    QString userRegistryPath() const;
    // The default value of [Software\Winamp]; empty when Wine or the key is missing.
    QString winampFolder() const;

    // Starts `wine <folder>\winamp.exe <address>` in workingDirectory, the
    // address as one argument. False when there is no Winamp to start.
    bool start(const QByteArray& address, const QString& workingDirectory) const;

private:
    QProcessEnvironment m_environment;
    QString m_wineProgram;
};

// A text value of a key in a Wine registry file (user.reg), or the empty text
// when the file, the key or the value cannot be read or is no text. The key
// path is given as Windows writes it (single backslashes) and compared
// without regard to case; an empty valueName means the key's default value.
QString readWineRegistryText(const QString& registryFile, const QString& keyPath, const QString& valueName);
