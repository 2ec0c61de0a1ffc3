#include "HttpTransport.h"

#include "ProgressDisplay.h"
#include "core/SafeFile.h"
#include "core/UserPrompt.h"
#include "i18n/UiText.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSaveFile>
#include <QScopeGuard>
#include <QThread>
#include <QUrl>

#include <limits>
#include <memory>

namespace {
// Errors that only report the server's HTTP status: the answer itself arrived.
bool isStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}
}

HttpTransport::HttpTransport(UserPrompt& prompt, const UiText& texts, QObject* parent)
    : QObject(parent)
    , m_prompt(prompt)
    , m_texts(texts)
    , m_manager(new QNetworkAccessManager(this))
{
    // On Linux this reads http_proxy and no_proxy, as other programs do.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

HttpTransport::~HttpTransport()
{
    if (m_activeReply)
        m_activeReply->abort();
}

QNetworkRequest HttpTransport::request(const QByteArray& url) const
{
    QNetworkRequest request(QUrl::fromEncoded(url));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(UserAgent));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(m_transferTimeout);
    return request;
}

std::optional<HttpTransport::Outcome> HttpTransport::run(
    const std::function<QNetworkReply*(QNetworkAccessManager&)>& send, const DataHandler& onData)
{
    // A manager serves only the thread it belongs to; a call from a worker
    // thread gets one of its own for the length of the call.
    const bool ownThread = QThread::currentThread() == thread();
    std::unique_ptr<QNetworkAccessManager> callManager;
    if (!ownThread)
        callManager = std::make_unique<QNetworkAccessManager>();
    QNetworkAccessManager& manager = ownThread ? *m_manager : *callManager;

    const QPointer<HttpTransport> self(this);
    const QPointer<QNetworkReply> reply = send(manager);
    if (ownThread)
        m_activeReply = reply;
    const auto status
        = [&reply] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    bool aborted = false;
    qint64 received = 0;
    const auto drain = [&] {
        if (!reply || !reply->isOpen())
            return;
        const QByteArray piece = reply->readAll();
        if (aborted || piece.isEmpty())
            return;
        received += piece.size();
        if (!onData(piece, status())) {
            aborted = true;
            reply->abort();
        }
    };

    QEventLoop loop;
    connect(reply, &QIODevice::readyRead, &loop, drain);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!reply || (ownThread && !self))
        return std::nullopt; // the transport went away and took the request with it
    drain();

    Outcome outcome;
    outcome.status = status();
    // A connection that closes early can end without an error; an answer
    // shorter than its announced length is broken off all the same. (With a
    // content encoding the announced length is that of the packed bytes.)
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool cutShort = announced.isValid() && reply->rawHeader("Content-Encoding").isEmpty()
        && received < announced.toLongLong();
    outcome.completed = !aborted && !cutShort
        && (reply->error() == QNetworkReply::NoError || isStatusError(reply->error()));
    if (ownThread)
        m_activeReply.clear();
    reply->deleteLater();
    return outcome;
}

void HttpTransport::httpPostForm(const QByteArray& host, const QByteArray& path, const QByteArray& body)
{
    QNetworkRequest post = request("http://" + host + path);
    // setHeader replaces, so the header goes out exactly once.
    post.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QByteArray answer;
    const std::optional<Outcome> outcome
        = run([&](QNetworkAccessManager& manager) { return manager.post(post, body); },
            [&answer](const QByteArray& piece, int) {
                // More than fits in a message box is never read, however much the server sends.
                answer.append(piece.left(MaxShownAnswer - answer.size()));
                return answer.size() < MaxShownAnswer;
            });
    // An error page is an answer like any other and is shown; a failed
    // connection leaves the answer empty and shows nothing.
    if (outcome && !answer.isEmpty())
        m_prompt.showMessage(MessageIcon::Information, m_texts[ServerMessageTitleText], answer);
}

QByteArray HttpTransport::httpGetText(const QByteArray& url)
{
    const QNetworkRequest get = request(url);
    QByteArray text;
    const std::optional<Outcome> outcome
        = run([&](QNetworkAccessManager& manager) { return manager.get(get); },
            [&text](const QByteArray& piece, int status) {
                // An error page is read to its end and dropped. Aborting it
                // would only make the reply report a second error.
                if (isSuccessStatus(status))
                    text.append(piece);
                return true;
            });
    if (!outcome || !isSuccessStatus(outcome->status))
        return {};
    return text;
}

bool HttpTransport::downloadToFile(int progressMaximum, const QByteArray& url, const QString& fileName)
{
    ProgressDisplay* const progress = m_progress;
    if (progress)
        progress->begin(progressMaximum);
    const auto endProgress = qScopeGuard([progress] {
        if (progress)
            progress->end();
    });

    // The new file is written beside the old one and takes its place only
    // once the whole answer is in.
    QSaveFile file(fileName);
    bool fileFailed = false;
    qint64 total = 0;
    const QNetworkRequest get = request(url);
    const std::optional<Outcome> outcome
        = run([&](QNetworkAccessManager& manager) { return manager.get(get); },
            [&](const QByteArray& piece, int status) {
                if (!isSuccessStatus(status))
                    return true; // an error page is not a channel list: read and dropped
                if (!file.isOpen() && !file.open(QIODevice::WriteOnly)) {
                    fileFailed = true;
                    return false;
                }
                if (file.write(piece) != piece.size()) {
                    fileFailed = true;
                    return false;
                }
                total += piece.size();
                if (progress)
                    progress->progress(int(std::min<qint64>(total / 1000, std::numeric_limits<int>::max())));
                return true;
            });
    if (!outcome)
        return false;

    int failure = 0;
    if (fileFailed)
        failure = CommonText::CannotCreateFile;
    else if (!outcome->isSuccess())
        failure = CommonText::ContactFailed;
    else if ((!file.isOpen() && !file.open(QIODevice::WriteOnly)) || !commitSaveFile(file))
        failure = CommonText::CannotCreateFile;
    if (failure != 0) {
        file.cancelWriting();
        m_prompt.showMessage(MessageIcon::Warning, m_texts[CommonText::WarningTitle], m_texts[failure]);
    }
    return failure == 0;
}
