// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpdateChecker.h"

#include "ReleaseStatement.h"
#include "UpdateFiles.h"
#include "VersionNumber.h"
#include "archiveclient/HttpTransport.h"
#include "core/UserPrompt.h"
#include "i18n/UiText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {
// Whether `announced` names a version newer than `running`; a text that is
// no version is never newer.
bool isNewer(QByteArrayView announced, QByteArrayView running)
{
    // Both texts must parse, and the order is strict: 1.10 is newer than 1.9, while 1.1.0 is not
    // newer than 1.1, since the missing number counts as 0.
    const std::optional<VersionNumber> newVersion = VersionNumber::parse(announced);
    const std::optional<VersionNumber> runningVersion = VersionNumber::parse(running);
    return newVersion && runningVersion && *newVersion > *runningVersion;
}

// Gives an empty text when the file cannot be read. That matches no verified statement, whose
// digest has 64 digits.
QByteArray sha256FileFingerprint(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result().toHex() : QByteArray();
}
}

// The transport, the prompt and the texts are kept as references, so they must outlive the
// checker.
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
        // The running check stays silent only if both requests are silent. When the user asks
        // during the silent check, true && false gives false, and the outcome is shown.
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
    // An empty reply counts as a failed contact. The check still has to finish, or m_running would
    // block later ones.
    if (reply.isEmpty()) {
        if (!m_silent)
            m_prompt.showMessage(
                MessageIcon::Warning, m_texts[TextId::UpdateCheckTitle], m_texts[TextId::ContactFailed]);
        finish();
        return;
    }
    const VersionAnnouncement announcement = VersionAnnouncement::parse(reply);
    // Only a newer version is news: the same one again, or an older one
    // that a server offers as the newest, is not.
    const bool newer = isNewer(announcement.version, m_setup.runningVersion);
    if (!m_setup.selfReplace) {
        // Installed by a package manager, which also brings the updates.
        if (newer)
            offerUpdate(announcement);
        else
            noNewVersion(m_texts[TextId::NoNewVersion] + '\n' + m_texts[TextId::PackageManagerUpdates]);
        return;
    }
    // The file is hashed only when the version is newer, as && stops early. An announced digest
    // equal to that of the program file means that this program is already in place, whatever the
    // version says.
    const bool newVersion = newer && QFileInfo::exists(m_setup.programFile)
        && announcement.digest != md5FileFingerprint(m_setup.programFile);
    if (!newVersion) {
        noNewVersion(m_texts[TextId::NoNewVersion]);
        return;
    }
    offerUpdate(announcement);
}

// A silent check keeps this message to itself but still ends through finish().
void UpdateChecker::noNewVersion(const QByteArray& text)
{
    if (!m_silent)
        m_prompt.showMessage(MessageIcon::Information, m_texts[TextId::UpdateCheckTitle], text);
    finish();
}

// Does not look at m_silent: a new version is shown even when the check was a silent one. Each way
// out that starts no download calls finish() itself; otherwise the later steps do.
void UpdateChecker::offerUpdate(const VersionAnnouncement& announcement)
{
    const QByteArray news = m_texts[TextId::NewVersionAvailable] + '\n' + m_texts[TextId::VersionWord] + ": "
        + announcement.version;
    if (!m_setup.selfReplace) {
        // Installed by a package manager: the update comes from there.
        m_prompt.showMessage(MessageIcon::Information, m_texts[TextId::UpdateCheckTitle],
            news + '\n' + m_texts[TextId::PackageManagerUpdates]);
        m_setup.openMakerPage();
        finish();
        return;
    }
    if (!m_prompt.askYesNo(MessageIcon::Question, m_texts[TextId::UpdateCheckTitle],
            news + '\n' + m_texts[TextId::UpdateNowQuestion])) {
        finish();
        return;
    }
    // The name is simply appended, which is why dataDirectory needs its trailing separator.
    const QString updateFile = m_setup.dataDirectory + QLatin1String(UpdateFileName);
    // The callback keeps copies of the announcement and the path. Both are locals of functions
    // that may have returned by the time the download ends, so references could dangle.
    m_transport.downloadToFile(announcement.sizeInThousands, m_setup.baseUrl + "Telvoran.exe", updateFile,
        MaximumProgramSize, this, [this, announcement, updateFile](bool saved) {
            if (saved)
                updateDownloaded(announcement, updateFile);
            else
                finish(); // the download has told the user
        });
}

// First of three steps, each started only when the one before succeeded: the MD5 digest, the
// signature of the file, the signed release statement. The digest must be announced in lower case,
// as the fingerprint is made with toHex.
void UpdateChecker::updateDownloaded(const VersionAnnouncement& announcement, const QString& updateFile)
{
    if (md5FileFingerprint(updateFile) != announcement.digest) {
        refuseUpdate(updateFile);
        return;
    }
    // The reply must be the raw signature bytes, not hexadecimal. An empty reply has the wrong
    // length and so ends in refuseUpdate.
    m_transport.httpGetText(m_setup.baseUrl + "Telvoran.exe.sig", this,
        [this, announcement, updateFile](const QByteArray& signature) {
            if (verifyDetachedSignature(updateFile, signature, m_setup.publicKey))
                checkReleaseStatement(announcement, updateFile);
            else
                refuseUpdate(updateFile);
        });
}

void UpdateChecker::checkReleaseStatement(const VersionAnnouncement& announcement, const QString& updateFile)
{
    // The signature of the file alone would take any file the maker ever
    // signed, an old one with its known faults included. The statement says
    // which release the file is; it must be the one announced, newer than
    // the program that runs.
    m_transport.httpGetText(m_setup.baseUrl + ReleaseStatementName, this,
        [this, announcement, updateFile](const QByteArray& signedStatement) {
            const std::optional<ReleaseStatement> statement
                = ReleaseStatement::verified(signedStatement, m_setup.publicKey);
            // The statement is tested first, as the terms after it read from it. The versions must
            // agree as bytes here: "v1.2.0" announced and "1.2.0" signed are refused, although
            // they compare as equal version numbers.
            const bool genuine = statement && statement->version == announcement.version
                && isNewer(statement->version, m_setup.runningVersion)
                && statement->size == QFileInfo(updateFile).size()
                && statement->sha256 == sha256FileFingerprint(updateFile);
            if (genuine)
                startUpdate(updateFile);
            else
                refuseUpdate(updateFile);
        });
}

// Reports the failure even when the check began silently, since by now the user has agreed to the
// update.
void UpdateChecker::refuseUpdate(const QString& updateFile)
{
    QFile::remove(updateFile);
    m_prompt.showMessage(MessageIcon::Warning, m_texts[TextId::WarningTitle], m_texts[TextId::UpdateFailed]);
    finish();
}

// The message comes first, because quit ends the program once the new one runs.
void UpdateChecker::startUpdate(const QString& updateFile)
{
    m_prompt.showMessage(
        MessageIcon::Information, m_texts[TextId::DoneTitle], m_texts[TextId::RestartAfterUpdate]);
    // A downloaded file may lack the right to be executed, without which Unix systems refuse to
    // start it. The permissions it has are kept.
    QFile::setPermissions(updateFile, QFile::permissions(updateFile) | QFile::ExeOwner | QFile::ExeUser);
    // The new program gets "update" and the path of the old program file, which tell it what to
    // replace.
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
    // Cleared before the signal, so that a directly connected slot can start the next check at
    // once; otherwise check() would take it for one still running.
    m_running = false;
    Q_EMIT finished();
}
