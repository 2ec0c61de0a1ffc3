#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class ProgressDisplay;
class QNetworkAccessManager;
class QNetworkReply;
class UiText;
class UserPrompt;

// Every request the program sends goes through here: the user agent
// "TELVORAN", the system's proxy settings (http_proxy and no_proxy on Linux),
// never an answer from a cache. Each call blocks its caller until the request
// ended; on the thread that owns the transport, windows keep repainting
// meanwhile but take no input. A request that receives nothing for
// transferTimeout() milliseconds fails, so a stalled server cannot freeze the
// program.
class HttpTransport : public QObject
{
    Q_OBJECT

public:
    static constexpr char UserAgent[] = "TELVORAN";
    static constexpr int DefaultTransferTimeout = 30000;
    // The most of a server's answer that is ever shown to the user.
    static constexpr qsizetype MaxShownAnswer = 64 * 1024;
    static constexpr int ServerMessageTitleText = 90;

    HttpTransport(UserPrompt& prompt, const UiText& texts, QObject* parent = nullptr);
    ~HttpTransport() override;

    void setProgressDisplay(ProgressDisplay* display) { m_progress = display; }
    void setTransferTimeout(int milliseconds) { m_transferTimeout = milliseconds; }
    int transferTimeout() const { return m_transferTimeout; }

    // POSTs an already encoded form body to http://host/path and shows a
    // non-empty answer (whatever the status) in the "Message from server" box.
    // A failure shows nothing.
    void httpPostForm(const QByteArray& host, const QByteArray& path, const QByteArray& body);

    // The body of a GET, or the empty text when the server cannot be reached
    // or answers with a status other than 2xx. An answer that breaks off gives
    // the part received.
    QByteArray httpGetText(const QByteArray& url);

    // Saves the body of a GET into fileName while the progress display runs
    // from 0 to progressMaximum (in thousands of bytes). The file is replaced
    // only by a complete answer with a 2xx status; after any failure it stays
    // as it was, the user has been told, and the result is false.
    bool downloadToFile(int progressMaximum, const QByteArray& url, const QString& fileName);

private:
    struct Outcome
    {
        bool completed = false; // the whole answer arrived: no transport error, not aborted
        int status = 0; // HTTP status, 0 when none arrived
        bool isSuccess() const { return completed && isSuccessStatus(status); }
    };
    static bool isSuccessStatus(int status) { return status >= 200 && status < 300; }
    // A piece of the answer as it arrives, with the status known so far;
    // returning false aborts the request.
    using DataHandler = std::function<bool(const QByteArray& piece, int status)>;

    QNetworkRequest request(const QByteArray& url) const;
    // Runs one request to its end. Null when the transport was destroyed meanwhile.
    std::optional<Outcome> run(
        const std::function<QNetworkReply*(QNetworkAccessManager&)>& send, const DataHandler& onData);

    UserPrompt& m_prompt;
    const UiText& m_texts;
    QNetworkAccessManager* m_manager = nullptr;
    ProgressDisplay* m_progress = nullptr;
    QPointer<QNetworkReply> m_activeReply;
    int m_transferTimeout = DefaultTransferTimeout;
};
