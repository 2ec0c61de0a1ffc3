// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpTransport.h"

#include "AnswerBody.h"
#include "ProgressDisplay.h"
#include "core/SafeFile.h"
#include "core/UserPrompt.h"
#include "i18n/UiText.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <limits>
#include <optional>

namespace {
// Errors that only report the server's HTTP status: the answer itself arrived.
bool isStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

constexpr qint64 BytesPerProgressUnit = 1000;

int progressUnits(qint64 bytes)
{
    return int(std::min<qint64>(bytes / BytesPerProgressUnit, std::numeric_limits<int>::max()));
}

AnswerBody::Head headOf(const QNetworkReply& reply)
{
    return { reply.rawHeader("Content-Length"), reply.rawHeader("Content-Encoding"),
        reply.rawHeader("Transfer-Encoding"), reply.rawHeader("Repr-Digest"),
        reply.rawHeader("Content-Digest") };
}
}

// One request on the wire. It belongs to the transport, so that closing the
// program can end every request it sent.
class HttpTransport::Exchange : public QObject
{
public:
    using QObject::QObject;

    QPointer<QNetworkReply> reply;
    QTimer deadline;
    qint64 received = 0;
    bool refused = false; // the data handler wanted no more, or the deadline passed
    bool cancelled = false;
    DataHandler onData;
    FinishHandler onFinish;
};

// A download from the moment it is asked for until its continuation ran.
struct HttpTransport::Download
{
    int progressMaximum = 0;
    QByteArray url;
    QString fileName;
    qint64 byteLimit = 0;
    DownloadOptions options;
    QPointer<QObject> context;
    bool hasContext = false;
    DownloadResultReceiver done;
    // For a follow-up: what runs once its own `done` did, the first part's
    // `done` with its result.
    std::function<void()> afterwards;

    Exchange* exchange = nullptr;
    ProgressDisplay* progress = nullptr;
    std::unique_ptr<QSaveFile> file;
    AnswerBody::Head head;
    // The body of a 2xx answer, from its first byte on.
    std::unique_ptr<AnswerBody> body;
    qint64 total = 0;
    bool fileFailed = false;
    bool tooLong = false;
    bool broken = false;
    QByteArray tag;
    QByteArray link;

    bool contextGone() const { return hasContext && !context; }
};

HttpTransport::HttpTransport(
    QNetworkAccessManager& network, UserPrompt& prompt, const UiText& texts, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_prompt(prompt)
    , m_texts(texts)
{
    // On Linux this reads http_proxy and no_proxy, as other programs do.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

HttpTransport::~HttpTransport()
{
    shutDown();
}

void HttpTransport::setProgressDisplay(ProgressDisplay* display)
{
    m_progress = display;
}

void HttpTransport::endProgress(Download& download)
{
    if (!download.progress)
        return;
    download.progress->setCancelHandler({});
    download.progress->end();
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

bool HttpTransport::isIdle() const
{
    return m_exchanges.isEmpty() && !m_download && m_waitingDownloads.empty();
}

HttpTransport::Exchange* HttpTransport::launch(
    QNetworkReply* reply, int deadline, DataHandler onData, FinishHandler onFinish)
{
    Q_ASSERT(!m_shutDown);
    auto* exchange = new Exchange(this);
    exchange->reply = reply;
    exchange->onData = std::move(onData);
    exchange->onFinish = std::move(onFinish);
    m_exchanges.append(exchange);
    connect(reply, &QIODevice::readyRead, exchange, [this, exchange] { drain(exchange); });
    connect(reply, &QNetworkReply::finished, exchange, [this, exchange] { finish(exchange); });
    exchange->deadline.setSingleShot(true);
    connect(&exchange->deadline, &QTimer::timeout, exchange, [exchange] {
        exchange->refused = true;
        if (exchange->reply)
            exchange->reply->abort();
    });
    exchange->deadline.start(deadline);
    if (reply->isFinished()) // an answer that is known at once, such as an invalid address
        QMetaObject::invokeMethod(
            exchange, [this, exchange] { finish(exchange); }, Qt::QueuedConnection);
    return exchange;
}

void HttpTransport::drain(Exchange* exchange)
{
    QNetworkReply* reply = exchange->reply;
    if (!reply || !reply->isOpen())
        return;
    const QByteArray piece = reply->readAll();
    if (exchange->refused || exchange->cancelled || piece.isEmpty())
        return;
    exchange->received += piece.size();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!exchange->onData(piece, status)) {
        exchange->refused = true;
        reply->abort();
    }
}

void HttpTransport::finish(Exchange* exchange)
{
    if (!m_exchanges.removeOne(exchange))
        return; // already finished: abort() reports the end at once
    QNetworkReply* reply = exchange->reply;
    drain(exchange);
    exchange->deadline.stop();

    Outcome outcome;
    outcome.cancelled = exchange->cancelled;
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A connection that closes early can end without an error; an answer
    // shorter than its announced length is broken off all the same. (Where
    // the client unpacks an answer itself, it hides the packed length.)
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool cutShort = announced.isValid() && exchange->received < announced.toLongLong();
    // An error status still means the answer arrived whole; any other error,
    // a failed decompression of a 200 answer included, means it did not.
    const QNetworkReply::NetworkError error = reply->error();
    const bool arrived = error == QNetworkReply::NoError || (outcome.status >= 400 && isStatusError(error));
    outcome.completed = arrived && !cutShort && !exchange->refused && !exchange->cancelled;

    const FinishHandler onFinish = std::move(exchange->onFinish);
    reply->deleteLater();
    exchange->deleteLater();
    onFinish(outcome);
}

void HttpTransport::shutDown()
{
    if (!m_shutDown)
        Q_EMIT shuttingDown();
    m_shutDown = true;
    m_waitingDownloads.clear();
    const QList<Exchange*> exchanges = std::exchange(m_exchanges, {});
    for (Exchange* exchange : exchanges) {
        exchange->deadline.stop();
        if (QNetworkReply* reply = exchange->reply) {
            disconnect(reply, nullptr, exchange, nullptr);
            reply->abort();
            reply->deleteLater();
        }
        exchange->deleteLater();
    }
    if (const std::shared_ptr<Download> download = std::exchange(m_download, nullptr)) {
        if (download->file)
            download->file->cancelWriting();
        endProgress(*download);
    }
}

void HttpTransport::httpPostForm(const QByteArray& host, const QByteArray& path, const QByteArray& body,
    QObject* context, std::function<void()> answered, const QByteArray& notSent,
    std::function<void()> whenNotSent)
{
    if (m_shutDown)
        return;
    QNetworkRequest post = request("http://" + host + path);
    // setHeader replaces, so the header goes out exactly once.
    post.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    auto answer = std::make_shared<QByteArray>();
    const QPointer<QObject> guard(context);
    launch(
        m_network.post(post, body), m_requestDeadline,
        [answer](const QByteArray& piece, int) {
            // More than fits in a message box is never read, however much the server sends.
            answer->append(piece.left(MaxShownAnswer - answer->size()));
            return answer->size() < MaxShownAnswer;
        },
        [this, answer, guard, hasContext = context != nullptr, answered = std::move(answered), notSent,
            whenNotSent = std::move(whenNotSent)](const Outcome& outcome) {
            // An error page is an answer like any other and is shown; a failed
            // connection leaves the answer empty and shows nothing but notSent.
            if (!answer->isEmpty())
                m_prompt.showMessage(MessageIcon::Information, m_texts[TextId::ServerMessageTitle], *answer);
            const bool lost = answer->isEmpty() && !reachedTheServer(outcome);
            if (lost && !m_shutDown && whenNotSent && (!hasContext || guard))
                whenNotSent();
            if (lost && !notSent.isEmpty() && !m_shutDown)
                m_prompt.showMessage(MessageIcon::Warning, m_texts[TextId::WarningTitle], notSent);
            // The program may have begun to close while the answer was on screen.
            if (answered && !m_shutDown && (!hasContext || guard))
                answered();
        });
}

void HttpTransport::postQuietly(const QByteArray& url, const QByteArray& body, const QByteArray& contentType,
    QObject* context, std::function<void(bool delivered)> delivered)
{
    if (m_shutDown)
        return;
    QNetworkRequest post = request(url);
    post.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    const QPointer<QObject> guard(context);
    launch(
        m_network.post(post, body), m_requestDeadline,
        // The answer is a few words of thanks, never shown: read and dropped.
        [](const QByteArray&, int) { return true; },
        [guard, hasContext = context != nullptr, delivered = std::move(delivered)](const Outcome& outcome) {
            if (delivered && (!hasContext || guard))
                delivered(outcome.isSuccess());
        });
}

void HttpTransport::httpGetText(const QByteArray& url, QObject* context, TextReceiver received)
{
    if (m_shutDown)
        return;
    auto text = std::make_shared<QByteArray>();
    const QPointer<QObject> guard(context);
    launch(
        m_network.get(request(url)), m_requestDeadline,
        [text](const QByteArray& piece, int status) {
            // An error page is read to its end and dropped. Refusing it would
            // only make the reply report a second error.
            if (isSuccessStatus(status))
                text->append(piece);
            return true;
        },
        [text, guard, hasContext = context != nullptr, received = std::move(received)](
            const Outcome& outcome) {
            if (hasContext && !guard)
                return;
            received(isSuccessStatus(outcome.status) ? *text : QByteArray());
        });
}

void HttpTransport::fetchQuietly(const QByteArray& url, const QByteArray& ifNoneMatch, qint64 byteLimit,
    QObject* context, std::function<void(const QuietAnswer& answer)> received)
{
    if (m_shutDown)
        return;
    QNetworkRequest get = request(url);
    if (!ifNoneMatch.isEmpty())
        get.setRawHeader("If-None-Match", ifNoneMatch);
    QNetworkReply* reply = m_network.get(get);
    auto answer = std::make_shared<QuietAnswer>();
    auto tooLong = std::make_shared<bool>(false);
    const QPointer<QObject> guard(context);
    const QPointer<QNetworkReply> replied(reply);
    launch(
        reply, m_downloadDeadline,
        [answer, tooLong, byteLimit](const QByteArray& piece, int) {
            if (answer->body.size() + piece.size() > byteLimit) {
                *tooLong = true;
                return false;
            }
            answer->body.append(piece);
            return true;
        },
        [answer, tooLong, guard, replied, hasContext = context != nullptr, received = std::move(received)](
            const Outcome& outcome) {
            if (hasContext && !guard)
                return;
            answer->status = outcome.status;
            answer->complete = outcome.completed && !*tooLong;
            if (replied)
                answer->entityTag = replied->rawHeader("ETag");
            received(*answer);
        });
}

void HttpTransport::downloadToFile(int progressMaximum, const QByteArray& url, const QString& fileName,
    qint64 byteLimit, QObject* context, DownloadReceiver done, Wholeness wholeness)
{
    DownloadOptions options;
    options.wholeness = wholeness;
    download(
        progressMaximum, url, fileName, byteLimit, context,
        [done = std::move(done)](const DownloadResult& result) {
            if (done)
                done(result.saved);
        },
        options);
}

void HttpTransport::download(int progressMaximum, const QByteArray& url, const QString& fileName,
    qint64 byteLimit, QObject* context, DownloadResultReceiver done, const DownloadOptions& options)
{
    if (m_shutDown)
        return;
    auto download = std::make_shared<Download>();
    download->progressMaximum = progressMaximum;
    download->url = url;
    download->fileName = fileName;
    download->byteLimit = byteLimit;
    download->options = options;
    download->context = context;
    download->hasContext = context != nullptr;
    download->done = std::move(done);
    m_waitingDownloads.push_back(std::move(download));
    if (!m_download)
        startNextDownload();
}

void HttpTransport::startNextDownload()
{
    while (!m_download && !m_waitingDownloads.empty()) {
        std::shared_ptr<Download> next = std::move(m_waitingDownloads.front());
        m_waitingDownloads.pop_front();
        if (!next->contextGone())
            startDownload(next);
    }
}

void HttpTransport::startDownload(const std::shared_ptr<Download>& download, bool progressOpen)
{
    m_download = download;
    download->progress = m_progress;
    if (download->progress && !progressOpen) {
        download->progress->setCancelHandler([this] { cancelDownload(); });
        download->progress->begin(download->progressMaximum);
    }
    // The new file is written beside the old one and takes its place only
    // once the whole answer is in.
    download->file = std::make_unique<QSaveFile>(download->fileName);
    QNetworkRequest get = request(download->url);
    // Asking for gzip ourselves keeps the client from unpacking it on its
    // own, which would hide the packed length and take a stream that merely
    // stops early for a whole one. The body is unpacked and checked here.
    get.setRawHeader("Accept-Encoding", "gzip");
    if (!download->options.ifNoneMatch.isEmpty())
        get.setRawHeader("If-None-Match", download->options.ifNoneMatch);
    QNetworkReply* reply = m_network.get(get);
    Download* const d = download.get();
    d->exchange = launch(
        reply, m_downloadDeadline,
        [d](const QByteArray& piece, int status) {
            if (!isSuccessStatus(status))
                return true; // an error page is not the file: read and dropped
            if (!d->body)
                d->body = std::make_unique<AnswerBody>(d->head, d->byteLimit);
            QByteArray unpacked;
            if (!d->body->take(piece, &unpacked)) {
                d->tooLong = d->body->isTooLong();
                d->broken = true;
                return false;
            }
            if (!d->file->isOpen() && !d->file->open(QIODevice::WriteOnly)) {
                d->fileFailed = true;
                return false;
            }
            if (d->file->write(unpacked) != unpacked.size()) {
                d->fileFailed = true;
                return false;
            }
            d->total += unpacked.size();
            if (d->progress)
                d->progress->progress(progressUnits(d->total));
            return true;
        },
        [this](const Outcome& outcome) { finishDownload(outcome); });
    connect(reply, &QNetworkReply::metaDataChanged, d->exchange, [reply, d] {
        d->head = headOf(*reply);
        d->tag = reply->rawHeader("ETag");
        d->link = reply->rawHeader("Link");
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A packed answer announces the length of the packed bytes, not of the file.
        if (d->progress && isSuccessStatus(status) && length.isValid()
            && reply->rawHeader("Content-Encoding").isEmpty())
            d->progress->announceSize(progressUnits(length.toLongLong() + BytesPerProgressUnit - 1));
    });
}

void HttpTransport::cancelDownload()
{
    if (!m_download || !m_download->exchange)
        return;
    Exchange* exchange = m_download->exchange;
    exchange->cancelled = true;
    if (exchange->reply)
        exchange->reply->abort();
}

bool HttpTransport::isWhole(Download& download, const Outcome& outcome)
{
    if (!download.body) // nothing arrived: an empty body, which only a length proves
        download.body = std::make_unique<AnswerBody>(download.head, download.byteLimit);
    switch (download.body->finish(outcome.completed)) {
    case AnswerBody::Verdict::Whole:
        return true;
    case AnswerBody::Verdict::Unproven:
        return download.options.wholeness == Wholeness::AsSent;
    case AnswerBody::Verdict::CutShort:
    case AnswerBody::Verdict::Broken:
        break;
    }
    return false;
}

void HttpTransport::finishDownload(const Outcome& outcome)
{
    // The download counts as running until its window is gone, so that one
    // asked for while the warning is on screen waits for its turn.
    const std::shared_ptr<Download> download = m_download;
    download->exchange = nullptr;
    QSaveFile& file = *download->file;
    std::optional<TextId> failure;
    bool saved = false;
    const bool notModified
        = outcome.completed && outcome.status == 304 && !download->options.ifNoneMatch.isEmpty();
    if (outcome.cancelled || notModified)
        saved = false; // the user knows, or the file is as it should be: no message
    else if (download->fileFailed)
        failure = TextId::CannotCreateFile;
    else if (!outcome.isSuccess() || download->tooLong || download->broken || !isWhole(*download, outcome))
        failure = TextId::ContactFailed;
    else if ((!file.isOpen() && !file.open(QIODevice::WriteOnly)) || !commitSaveFile(file))
        failure = TextId::CannotCreateFile;
    else
        saved = true;
    if (!saved) {
        file.cancelWriting();
        if (failure && !download->options.quiet)
            m_prompt.showMessage(MessageIcon::Warning, m_texts[TextId::WarningTitle], m_texts[*failure]);
        if (m_shutDown)
            return; // the program began to close while the warning was on screen
    }
    DownloadResult result;
    result.saved = saved;
    result.notModified = notModified;
    result.tag = download->tag;
    result.link = download->link;
    const auto finished = [download, result] {
        if (!download->contextGone() && download->done)
            download->done(result);
        if (download->afterwards)
            download->afterwards();
    };
    std::optional<FollowUp> next;
    if (download->options.followUp && !outcome.cancelled && !download->contextGone())
        next = download->options.followUp(result);
    if (next) {
        // The second part runs in the window that is still open; this one's
        // end is told once that one's is.
        auto part = std::make_shared<Download>();
        part->progressMaximum = next->progressMaximum;
        part->url = next->url;
        part->fileName = next->fileName;
        part->byteLimit = next->byteLimit;
        part->options = next->options;
        part->context = download->context;
        part->hasContext = download->hasContext;
        part->done = std::move(next->done);
        part->afterwards = finished;
        startDownload(part, true);
        return;
    }
    endProgress(*download);
    m_download.reset();
    finished();
    startNextDownload();
}
