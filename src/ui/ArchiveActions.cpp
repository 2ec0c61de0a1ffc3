// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveActions.h"

#include "CorrectionsViewer.h"
#include "MessageBox.h"
#include "SubmissionWindow.h"
#include "app/AppCore.h"
#include "app/ArchiveClient.h"

#include <QUrl>

// Opens the submission form and the corrections viewer, keeping track of one window of each kind.
// Both open methods take the same path: ask the client about the row, give up if it has nothing,
// close the earlier window, then create and open the new one. What the windows ask to play or to
// open comes back through callbacks and leaves as this object's signals. The windows are held by
// QPointer, which turns null when a window is deleted.
ArchiveActions::ArchiveActions(AppCore& core, ArchiveClient& client, QWidget* mainWindow, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_client(client)
    , m_mainWindow(mainWindow)
{
}

ArchiveActions::~ArchiveActions() = default;

SubmissionWindow* ArchiveActions::submissionWindow() const
{
    return m_submissionWindow;
}

CorrectionsViewer* ArchiveActions::correctionsViewer() const
{
    return m_correctionsViewer;
}

void ArchiveActions::submitButtonPressed()
{
    const UiText& texts = m_core.texts();
    MessageBox::show(m_mainWindow, MessageIcon::Warning, texts[TextId::RulesTitle],
        texts[TextId::RulesFirst] + '\n' + texts[TextId::RulesSecond]);
    openSubmissionWindow(std::nullopt);
}

void ArchiveActions::openSubmissionWindow(std::optional<qsizetype> correctedRow)
{
    // Stays empty for a new channel; only a given row fills it.
    std::optional<ArchiveClient::CorrectionTarget> correction;
    if (correctedRow) {
        // Asked before the open form is closed, so a row without a target leaves that form as it
        // is.
        correction = m_client.correctionTarget(*correctedRow);
        if (!correction)
            return;
    }
    // Closed while the pointer still names it; the assignment below loses the earlier window.
    if (m_submissionWindow)
        m_submissionWindow->close();
    m_submissionWindow = new SubmissionWindow(
        m_mainWindow, m_core, m_client, std::move(correction),
        [this](const QByteArray& mediaType, const QByteArray& address) {
            Q_EMIT streamPlayRequested(mediaType, address);
        },
        [this](const QUrl& url) { Q_EMIT urlOpenRequested(url); });
    m_submissionWindow->open();
}

void ArchiveActions::openCorrectionsViewer(qsizetype row)
{
    std::optional<Channel> channel = m_client.channelForCorrections(row);
    if (!channel)
        return;
    if (m_correctionsViewer)
        m_correctionsViewer->close();
    // The channel is moved into the viewer, so it must not be read after this.
    const QPointer<CorrectionsViewer> viewer = new CorrectionsViewer(m_mainWindow, m_core.texts(), m_client,
        std::move(*channel), [this](const QByteArray& mediaType, const QByteArray& address) {
            Q_EMIT streamPlayRequested(mediaType, address);
        });
    m_correctionsViewer = viewer;
    // The channel's row is on screen while its corrections are fetched.
    viewer->open();
    viewer->loadCorrections();
}
