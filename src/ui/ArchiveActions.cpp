// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveActions.h"

#include "CorrectionsViewer.h"
#include "MessageBox.h"
#include "ProgressWindow.h"
#include "SubmissionWindow.h"
#include "app/AppCore.h"
#include "app/ArchiveClient.h"
#include "archive/HttpTransport.h"

namespace {
}

ArchiveActions::ArchiveActions(AppCore& core, ArchiveClient& client, QWidget* mainWindow, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_client(client)
    , m_mainWindow(mainWindow)
    , m_progress(new ProgressWindow(core.texts(), mainWindow, this))
    , m_watch([](const QByteArray&, const QByteArray&) { return true; })
    , m_openUrl(openWithDesktop)
{
    m_client.transport().setProgressDisplay(m_progress);
}

ArchiveActions::~ArchiveActions()
{
    m_client.transport().setProgressDisplay(nullptr);
}

SubmissionWindow* ArchiveActions::submissionWindow() const
{
    return m_submissionWindow;
}

CorrectionsViewer* ArchiveActions::correctionsViewer() const
{
    return m_correctionsViewer;
}

void ArchiveActions::updateChannelList()
{
    m_client.updateChannelList();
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
    std::optional<ArchiveClient::CorrectionTarget> correction;
    if (correctedRow) {
        correction = m_client.correctionTarget(*correctedRow);
        if (!correction)
            return;
    }
    if (m_submissionWindow)
        m_submissionWindow->close();
    m_submissionWindow
        = new SubmissionWindow(m_mainWindow, m_core, m_client, std::move(correction), m_watch, m_openUrl);
    m_submissionWindow->open();
}

void ArchiveActions::openCorrectionsViewer(qsizetype row)
{
    std::optional<Channel> channel = m_client.channelForCorrections(row);
    if (!channel)
        return;
    if (m_correctionsViewer)
        m_correctionsViewer->close();
    const QPointer<CorrectionsViewer> viewer
        = new CorrectionsViewer(m_mainWindow, m_core.texts(), m_client, std::move(*channel), m_watch);
    m_correctionsViewer = viewer;
    // The channel's row is on screen while its corrections are fetched.
    viewer->open();
    viewer->loadCorrections();
}
