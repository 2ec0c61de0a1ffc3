// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class ProgressDisplay;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class UiText;
class UserPrompt;

// Every request the program sends goes through here: the user agent
// "TELVORAN", the system's proxy settings (http_proxy and no_proxy on Linux),
// never an answer from a cache. Requests run on the event loop and report
// their end to a continuation, so the windows live on while a server thinks.
// A request fails when it receives nothing for transferTimeout() and when it
// is not over by its deadline, however steadily a server dribbles bytes.
//
// A continuation comes with a context object, as a connection does: when the
// context is gone by the time the request ends, the continuation is dropped.
// shutDown() drops them all: the program is closing and nothing more is
// sent, shown or written.
class HttpTransport : public QObject
{
    Q_OBJECT

public:
    static constexpr char UserAgent[] = "TELVORAN";
    static constexpr int DefaultTransferTimeout = 30000;
    // Form posts and texts are small; a file may take a while on a slow line.
    static constexpr int DefaultRequestDeadline = 60000;
    static constexpr int DefaultDownloadDeadline = 15 * 60000;
    // The most of a server's answer that is ever shown to the user.
    static constexpr qsizetype MaxShownAnswer = 64 * 1024;

    // How sure a download must be that nothing of it is missing before it
    // replaces its file (see AnswerBody for what proves an answer's end).
    enum class Wholeness {
        // An answer that simply ends with its connection, with no length or
        // digest to tell, is taken as whole: any server's playlist.
        AsSent,
        // Only an answer whose end is proven: the channel list, which
        // replaces the catalogue.
        Proven,
    };

    using TextReceiver = std::function<void(const QByteArray& text)>;
    using DownloadReceiver = std::function<void(bool saved)>;

    struct DownloadResult
    {
        bool saved = false;
        bool notModified = false; // the server's 304 to If-None-Match: the file stays as it was
        QByteArray tag; // the answer's ETag header
        QByteArray link; // the answer's Link header, which may name more to fetch
    };
    using DownloadResultReceiver = std::function<void(const DownloadResult& result)>;
    struct FollowUp;

    // What a download may ask beyond downloadToFile().
    struct DownloadOptions
    {
        Wholeness wholeness = Wholeness::AsSent;
        // Sent as If-None-Match.
        QByteArray ifNoneMatch;
        // A failure shows no message: the caller decides what a missing
        // answer means.
        bool quiet = false;
        // Asked once the answer is in and checked: a second download that
        // belongs to the same task, which then runs in the same progress
        // window before this one's `done` (after the second one's).
        std::function<std::optional<FollowUp>(const DownloadResult& result)> followUp;
    };
    struct FollowUp
    {
        int progressMaximum = 0;
        QByteArray url;
        QString fileName;
        qint64 byteLimit = 0;
        DownloadResultReceiver done;
        DownloadOptions options;
    };

    // Requests go out on `network`, which the program shares between all its parts.
    HttpTransport(
        QNetworkAccessManager& network, UserPrompt& prompt, const UiText& texts, QObject* parent = nullptr);
    ~HttpTransport() override;

    // Shows every download; downloads run one at a time, in the order asked.
    void setProgressDisplay(ProgressDisplay* display);
    void setTransferTimeout(int milliseconds) { m_transferTimeout = milliseconds; }
    int transferTimeout() const { return m_transferTimeout; }
    void setRequestDeadline(int milliseconds) { m_requestDeadline = milliseconds; }
    void setDownloadDeadline(int milliseconds) { m_downloadDeadline = milliseconds; }

    // POSTs an already encoded form body to http://host/path and shows a
    // non-empty answer (whatever the status) in the "Message from server" box;
    // then `answered` runs. A post that never reached the server's answer (no
    // connection, no answer in time, a redirect the client does not follow)
    // shows notSent as a warning, or nothing when it is empty, and runs
    // whenNotSent before `answered`.
    void httpPostForm(const QByteArray& host, const QByteArray& path, const QByteArray& body,
        QObject* context = nullptr, std::function<void()> answered = {}, const QByteArray& notSent = {},
        std::function<void()> whenNotSent = {});

    // POSTs a body and tells the user nothing, whatever comes back: for
    // what the program tells a server in passing. `delivered` gets whether
    // a 2xx answer came; nothing runs once `context` is gone.
    void postQuietly(const QByteArray& url, const QByteArray& body, const QByteArray& contentType,
        QObject* context, std::function<void(bool delivered)> delivered = {});

    // Hands over the body of a GET, or the empty text when the server cannot
    // be reached or answers with a status other than 2xx. An answer that
    // breaks off gives the part received.
    void httpGetText(const QByteArray& url, QObject* context, TextReceiver received);

    // Saves the body of a GET into fileName while the progress display runs.
    // progressMaximum (in thousands of bytes) is the bar's end for an answer
    // that does not announce its length. The file is replaced only by a
    // complete answer with a 2xx status and no error of any kind, no longer
    // than byteLimit once unpacked, and as sure to be whole as `wholeness`
    // asks; after any failure it stays as it was, the user has been told
    // (unless the user cancelled), and `done` is given false.
    void downloadToFile(int progressMaximum, const QByteArray& url, const QString& fileName, qint64 byteLimit,
        QObject* context, DownloadReceiver done, Wholeness wholeness = Wholeness::AsSent);
    // The same with the options above; `done` gets what came of it.
    void download(int progressMaximum, const QByteArray& url, const QString& fileName, qint64 byteLimit,
        QObject* context, DownloadResultReceiver done, const DownloadOptions& options);

    // A GET in the background that shows nothing, whatever happens: the
    // programme guide and the like. ifNoneMatch, when given, asks for 304
    // while the server's copy still has that entity tag. A body longer than
    // byteLimit fails.
    struct QuietAnswer
    {
        int status = 0; // 0 when no answer came
        bool complete = false; // the whole answer arrived
        QByteArray body;
        QByteArray entityTag;
    };
    void fetchQuietly(const QByteArray& url, const QByteArray& ifNoneMatch, qint64 byteLimit,
        QObject* context, std::function<void(const QuietAnswer& answer)> received);

    // The user's Cancel: the running download ends as a silent failure.
    void cancelDownload();
    // The program is closing: ends every request at once, without a word and
    // without running any continuation, and sends nothing more. Files being
    // downloaded stay as they were.
    void shutDown();
    // Nothing runs and nothing waits.
    bool isIdle() const;

Q_SIGNALS:
    // shutDown() was called; the requests still run. Parts that keep
    // something of an unfinished request save it here.
    void shuttingDown();

private:
    struct Outcome
    {
        bool completed = false; // the whole answer arrived: no error of any kind, nothing refused
        bool cancelled = false; // the user stopped it
        int status = 0; // HTTP status, 0 when none arrived
        bool isSuccess() const { return completed && isSuccessStatus(status); }
    };
    static bool isSuccessStatus(int status) { return status >= 200 && status < 300; }
    // The server answered the request itself: not a redirect elsewhere.
    static bool reachedTheServer(const Outcome& outcome)
    {
        return outcome.status >= 200 && !(outcome.status >= 300 && outcome.status < 400);
    }
    // A piece of the answer as it arrives, with the status known so far;
    // returning false ends the request as failed.
    using DataHandler = std::function<bool(const QByteArray& piece, int status)>;
    using FinishHandler = std::function<void(const Outcome& outcome)>;
    class Exchange;
    struct Download;

    QNetworkRequest request(const QByteArray& url) const;
    Exchange* launch(QNetworkReply* reply, int deadline, DataHandler onData, FinishHandler onFinish);
    void drain(Exchange* exchange);
    void finish(Exchange* exchange);
    void startNextDownload();
    void startDownload(const std::shared_ptr<Download>& download, bool progressOpen = false);
    void finishDownload(const Outcome& outcome);
    static bool isWhole(Download& download, const Outcome& outcome);
    void endProgress(Download& download);

    QNetworkAccessManager& m_network;
    UserPrompt& m_prompt;
    const UiText& m_texts;
    ProgressDisplay* m_progress = nullptr;
    QList<Exchange*> m_exchanges;
    std::deque<std::shared_ptr<Download>> m_waitingDownloads;
    std::shared_ptr<Download> m_download;
    int m_transferTimeout = DefaultTransferTimeout;
    int m_requestDeadline = DefaultRequestDeadline;
    int m_downloadDeadline = DefaultDownloadDeadline;
    bool m_shutDown = false;
};
