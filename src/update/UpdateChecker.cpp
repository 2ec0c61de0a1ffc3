// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpdateChecker.h"

#include "UpdateFiles.h"
#include "archiveclient/HttpTransport.h"
#include "core/UserPrompt.h"
#include "i18n/UiText.h"

#include <QFile>
#include <QFileInfo>

UpdateChecker::UpdateChecker(
    HttpTransport& transport, UserPrompt& prompt, const UiText& texts, Setup setup, QObject* parent)
    : QObject(parent)
    , m_transport(transport)
    , m_prompt(prompt)
    , m_texts(texts)
    , m_setup(std::move(setup))
{
}

void UpdateChecker::check(bool silent)
{
    if (m_running) {
        m_silent = m_silent && silent;
        return;
    }
    m_running = true;
    m_silent = silent;
    m_transport.httpGetText(m_setup.baseUrl + "version.txt", this,
        [this](const QByteArray& reply) { announcementArrived(reply); });
}

void UpdateChecker::announcementArrived(const QByteArray& reply)
{
    if (reply.isEmpty()) {
        if (!m_silent)
            m_prompt.showMessage(
                MessageIcon::Warning, m_texts[TextId::UpdateCheckTitle], m_texts[TextId::ContactFailed]);
        finish();
        return;
    }
    const VersionAnnouncement announcement = VersionAnnouncement::parse(reply);
    const bool newVersion = QFileInfo::exists(m_setup.programFile)
        && announcement.digest != md5FileFingerprint(m_setup.programFile);
    if (!newVersion) {
        if (!m_silent)
            m_prompt.showMessage(
                MessageIcon::Information, m_texts[TextId::UpdateCheckTitle], m_texts[TextId::NoNewVersion]);
        finish();
        return;
    }
    offerUpdate(announcement);
}

void UpdateChecker::offerUpdate(const VersionAnnouncement& announcement)
{
    const QByteArray news = m_texts[TextId::NewVersionAvailable] + '\n' + m_texts[TextId::VersionWord] + ": "
        + announcement.version;
    if (!m_setup.selfReplace) {
        // Installed by a package manager: the update comes from there.
        m_prompt.showMessage(MessageIcon::Information, m_texts[TextId::UpdateCheckTitle], news);
        m_setup.openMakerPage();
        finish();
        return;
    }
    if (!m_prompt.askYesNo(MessageIcon::Question, m_texts[TextId::UpdateCheckTitle],
            news + '\n' + m_texts[TextId::UpdateNowQuestion])) {
        finish();
        return;
    }
    const QString updateFile = m_setup.dataDirectory + QLatin1String(UpdateFileName);
    m_transport.downloadToFile(announcement.sizeInThousands, m_setup.baseUrl + "Telvoran.exe", updateFile,
        MaximumProgramSize, this, [this, announcement, updateFile](bool saved) {
            if (saved)
                updateDownloaded(announcement, updateFile);
            else
                finish(); // the download has told the user
        });
}

void UpdateChecker::updateDownloaded(const VersionAnnouncement& announcement, const QString& updateFile)
{
    if (md5FileFingerprint(updateFile) != announcement.digest) {
        refuseUpdate(updateFile);
        return;
    }
    m_transport.httpGetText(
        m_setup.baseUrl + "Telvoran.exe.sig", this, [this, updateFile](const QByteArray& signature) {
            if (verifyDetachedSignature(updateFile, signature, m_setup.publicKey))
                startUpdate(updateFile);
            else
                refuseUpdate(updateFile);
        });
}

void UpdateChecker::refuseUpdate(const QString& updateFile)
{
    QFile::remove(updateFile);
    m_prompt.showMessage(MessageIcon::Warning, m_texts[TextId::WarningTitle], m_texts[TextId::UpdateFailed]);
    finish();
}

void UpdateChecker::startUpdate(const QString& updateFile)
{
    m_prompt.showMessage(
        MessageIcon::Information, m_texts[TextId::DoneTitle], m_texts[TextId::RestartAfterUpdate]);
    QFile::setPermissions(updateFile, QFile::permissions(updateFile) | QFile::ExeOwner | QFile::ExeUser);
    if (m_setup.startProgram(
            updateFile, { QStringLiteral("update"), m_setup.programFile }, m_setup.dataDirectory))
        m_setup.quit();
    else
        m_prompt.showMessage(
            MessageIcon::Warning, m_texts[TextId::WarningTitle], m_texts[TextId::UpdateFailed]);
    finish();
}

void UpdateChecker::finish()
{
    m_running = false;
    Q_EMIT finished();
}
