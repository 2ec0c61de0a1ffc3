#include "UpdateChecker.h"

#include "UpdateFiles.h"
#include "archive/HttpTransport.h"
#include "core/UserPrompt.h"
#include "i18n/UiText.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

namespace {
using CommonText::WarningTitle;
using CommonText::DoneTitle;
using CommonText::ContactFailed;
constexpr int UpdateFailed = 82;
constexpr int CheckTitle = 101;
constexpr int NewVersion = 102;
constexpr int VersionWord = 103;
constexpr int UpdateNow = 104;
constexpr int RestartNow = 105;
constexpr int NoNewVersion = 106;
}

UpdateChecker::UpdateChecker(HttpTransport& transport, UserPrompt& prompt, const UiText& texts, Setup setup,
    QObject* parent)
    : QObject(parent)
    , m_transport(transport)
    , m_prompt(prompt)
    , m_texts(texts)
    , m_setup(std::move(setup))
{
}

UpdateChecker::~UpdateChecker()
{
    reapFetcher();
}

// The worker has sent its answer but may still be tidying up: a running
// thread must not be deleted.
void UpdateChecker::reapFetcher()
{
    if (m_fetcher) {
        m_fetcher->wait();
        delete m_fetcher;
        m_fetcher = nullptr;
    }
}

void UpdateChecker::check(bool silent)
{
    if (m_running) {
        m_silent = m_silent && silent;
        return;
    }
    m_running = true;
    m_silent = silent;
    const QByteArray url = m_setup.baseUrl + "version.txt";
    const int timeout = m_transport.transferTimeout();
    UserPrompt& prompt = m_prompt;
    const UiText& texts = m_texts;
    QPointer<UpdateChecker> self(this);
    reapFetcher();
    m_fetcher = QThread::create([url, timeout, self, &prompt, &texts] {
        // A transport of the worker's own: network objects belong to one thread.
        HttpTransport transport(prompt, texts);
        transport.setTransferTimeout(timeout);
        const QByteArray reply = transport.httpGetText(url);
        QMetaObject::invokeMethod(
            self.data(), [self, reply] {
                if (self)
                    self->announcementArrived(reply);
            },
            Qt::QueuedConnection);
    });
    m_fetcher->start();
}

void UpdateChecker::announcementArrived(const QByteArray& reply)
{
    if (reply.isEmpty()) {
        if (!m_silent)
            m_prompt.showMessage(MessageIcon::Warning, m_texts[CheckTitle], m_texts[ContactFailed]);
        finish();
        return;
    }
    const VersionAnnouncement announcement = VersionAnnouncement::parse(reply);
    const bool newVersion = QFileInfo::exists(m_setup.programFile)
        && announcement.digest != md5FileFingerprint(m_setup.programFile);
    if (!newVersion) {
        if (!m_silent)
            m_prompt.showMessage(MessageIcon::Information, m_texts[CheckTitle], m_texts[NoNewVersion]);
        finish();
        return;
    }
    offerUpdate(announcement.version, announcement.digest, announcement.sizeInThousands);
    finish();
}

void UpdateChecker::offerUpdate(const QByteArray& version, const QByteArray& digest, qint32 sizeInThousands)
{
    const QByteArray news = m_texts[NewVersion] + '\n' + m_texts[VersionWord] + ": " + version;
    if (!m_setup.selfReplace) {
        // Installed by a package manager: the update comes from there.
        m_prompt.showMessage(MessageIcon::Information, m_texts[CheckTitle], news);
        m_setup.openMakerPage();
        return;
    }
    if (!m_prompt.askYesNo(MessageIcon::Question, m_texts[CheckTitle], news + '\n' + m_texts[UpdateNow]))
        return;
    const QString updateFile = m_setup.dataDirectory + QLatin1String(UpdateFileName);
    if (!m_transport.downloadToFile(sizeInThousands, m_setup.baseUrl + "Telvoran.exe", updateFile))
        return;
    if (!downloadIsGenuine(updateFile, digest)) {
        QFile::remove(updateFile);
        m_prompt.showMessage(MessageIcon::Warning, m_texts[WarningTitle], m_texts[UpdateFailed]);
        return;
    }
    m_prompt.showMessage(MessageIcon::Information, m_texts[DoneTitle], m_texts[RestartNow]);
    QFile::setPermissions(updateFile, QFile::permissions(updateFile) | QFile::ExeOwner | QFile::ExeUser);
    if (m_setup.startProgram(updateFile, { QStringLiteral("update"), m_setup.programFile }, m_setup.dataDirectory))
        m_setup.quit();
    else
        m_prompt.showMessage(MessageIcon::Warning, m_texts[WarningTitle], m_texts[UpdateFailed]);
}

bool UpdateChecker::downloadIsGenuine(const QString& updateFile, const QByteArray& digest)
{
    if (md5FileFingerprint(updateFile) != digest)
        return false;
    const QByteArray signature = m_transport.httpGetText(m_setup.baseUrl + "Telvoran.exe.sig");
    return verifyDetachedSignature(updateFile, signature, m_setup.publicKey);
}

void UpdateChecker::finish()
{
    m_running = false;
    Q_EMIT finished();
}
