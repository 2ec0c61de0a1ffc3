// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "core/ProgramVersion.h"

#include <functional>

class HttpTransport;
struct VersionAnnouncement;
class UiText;
class UserPrompt;

// Compares the running program with the newest one the maker's site
// announces (version.txt) and, when it is newer and the user agrees,
// downloads, verifies and starts it. A new program starts only when the
// maker's key signed both the file and the statement of its release
// (ReleaseStatement), and the statement names the version announced, newer
// than the running one, as Sparkle and TUF refuse a rollback.
// The requests run on the event loop like every other, so the silent check
// at start never holds up the window.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    // A program file larger than this is no program of ours.
    static constexpr qint64 MaximumProgramSize = 256 * 1024 * 1024;

    struct Setup
    {
        QString programFile; // the running program
        QByteArray runningVersion = TELVORAN_VERSION; // the running program's version
        QString dataDirectory; // where Update.exe is saved, with a trailing separator
        QByteArray baseUrl; // ends with "/"
        QByteArray publicKey; // the maker's Ed25519 key
        bool selfReplace = true; // off for distribution packages: only tell of a new version
        // Starts the new program; true when it started.
        std::function<bool(const QString& program, const QStringList& arguments, const QString& directory)>
            startProgram;
        // Ends the program at once, without saving anything.
        std::function<void()> quit;
        // Opens the maker's page where self-replacement is off.
        std::function<void()> openMakerPage;
    };

    UpdateChecker(HttpTransport& transport, UserPrompt& prompt, const UiText& texts, Setup setup,
        QObject* parent = nullptr);

    // A check asked for while one runs starts no second one; an interactive
    // request makes the running check report its outcome.
    void check(bool silent);

Q_SIGNALS:
    void finished();

private:
    void announcementArrived(const QByteArray& reply);
    void noNewVersion(const QByteArray& text);
    void offerUpdate(const VersionAnnouncement& announcement);
    void updateDownloaded(const VersionAnnouncement& announcement, const QString& updateFile);
    void checkReleaseStatement(const VersionAnnouncement& announcement, const QString& updateFile);
    // A download that is not the announced, signed program is deleted.
    void refuseUpdate(const QString& updateFile);
    void startUpdate(const QString& updateFile);
    void finish();

    HttpTransport& m_transport;
    UserPrompt& m_prompt;
    const UiText& m_texts;
    Setup m_setup;
    bool m_running = false;
    bool m_silent = true;
};
