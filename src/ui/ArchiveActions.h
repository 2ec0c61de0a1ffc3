// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ArchiveSeams.h"
#include "catalogue/Channel.h"

#include <QObject>
#include <QPointer>

#include <optional>

class AppCore;
class ArchiveClient;
class CorrectionsViewer;
class ProgressWindow;
class SubmissionWindow;
class QWidget;

// The commands of the archive client as the menus and buttons call them.
// Rows are rows of the channel list; the caller passes the selected one.
class ArchiveActions : public QObject
{
    Q_OBJECT

public:
    // Shows its downloads in a progress window of its own.
    ArchiveActions(AppCore& core, ArchiveClient& client, QWidget* mainWindow, QObject* parent = nullptr);
    ~ArchiveActions() override;

    // Playing a stream; until one is set, "playing" does nothing and succeeds.
    void setWatchFunction(WatchFunction watch) { m_watch = std::move(watch); }
    // Opening the country-request mail; the desktop's mail program by default.
    void setUrlOpener(UrlOpener openUrl) { m_openUrl = std::move(openUrl); }

    // "Update channel list": once in 12 hours, then download and reload,
    // under this object's progress window.
    void updateChannelList();
    // The Submit button under the channel list: the submitting rules, then the form.
    void submitButtonPressed();
    // The form for a new channel, or for correcting the channel of a row.
    void openSubmissionWindow(std::optional<qsizetype> correctedRow);
    void openCorrectionsViewer(qsizetype row);

    // The open windows, or null.
    SubmissionWindow* submissionWindow() const;
    CorrectionsViewer* correctionsViewer() const;
    ProgressWindow* progressWindow() const { return m_progress; }

private:
    AppCore& m_core;
    ArchiveClient& m_client;
    QWidget* m_mainWindow;
    ProgressWindow* m_progress;
    WatchFunction m_watch;
    UrlOpener m_openUrl;
    QPointer<SubmissionWindow> m_submissionWindow;
    QPointer<CorrectionsViewer> m_correctionsViewer;
};
