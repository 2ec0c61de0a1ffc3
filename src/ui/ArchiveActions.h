// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "catalogue/Channel.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <optional>

class AppCore;
class ArchiveClient;
class CorrectionsViewer;
class SubmissionWindow;
class QUrl;
class QWidget;

// The windows through which the user sends channels and corrections to the
// archive and judges other users' corrections. Rows are rows of the channel
// list; the caller passes the selected one.
class ArchiveActions : public QObject
{
    Q_OBJECT

public:
    ArchiveActions(AppCore& core, ArchiveClient& client, QWidget* mainWindow, QObject* parent = nullptr);
    ~ArchiveActions() override;

    // The Submit button under the channel list: the submitting rules, then the form.
    void submitButtonPressed();
    // The form for a new channel, or for correcting the channel of a row.
    void openSubmissionWindow(std::optional<qsizetype> correctedRow);
    void openCorrectionsViewer(qsizetype row);

    // The open windows, or null.
    SubmissionWindow* submissionWindow() const;
    CorrectionsViewer* correctionsViewer() const;

Q_SIGNALS:
    // "Test channel" in the form, "Watch" in the corrections: a stream of
    // this media type code ("mp", "rp", ...) is to play.
    void streamPlayRequested(const QByteArray& mediaType, const QByteArray& address);
    // The country-request mail, for the desktop's mail program.
    void urlOpenRequested(const QUrl& url);

private:
    AppCore& m_core;
    ArchiveClient& m_client;
    QWidget* m_mainWindow;
    QPointer<SubmissionWindow> m_submissionWindow;
    QPointer<CorrectionsViewer> m_correctionsViewer;
};
