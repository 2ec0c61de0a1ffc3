// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Announcement.h"
#include "ArchiveDatabase.h"
#include "ChannelListCache.h"
#include "LimitedTcpServer.h"
#include "PlaylistCache.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

class Clock;
class FormFields;
class QHttpServerRequest;

// What the archive reads of a request. The HTTP layer's own request object
// cannot be made outside it, and what it offers changes between Qt versions.
struct ArchiveRequest
{
    enum class Method { Get, Post, Other };

    Method method = Method::Get;
    QUrl url;
    QByteArray body;
    QHostAddress remoteAddress;
    QByteArray forwardedFor; // the X-Forwarded-For header, read for posts
    QByteArray acceptEncoding; // read for downloads

    static ArchiveRequest from(const QHttpServerRequest& request);
};

// The channel archive and the maker's site over HTTP: every request the
// program sends, answered in the formats it reads.
class ArchiveServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    // A request (head and body) may not be larger; the largest form the
    // program sends, a correction with a long stream address, is a few
    // kilobytes.
    static constexpr qint64 MaxRequestBytes = 64 * 1024;

    using Status = QHttpServerResponder::StatusCode;
    struct Answer
    {
        Status status = Status::Ok;
        QByteArray body;
        QByteArray contentType = QByteArrayLiteral("text/plain");
        QByteArray contentEncoding = QByteArray(); // set for a gzip body
        QByteArray allow = QByteArray(); // the methods a 405 answer names
        // Instead of the body: a file sent piece by piece from the streams
        // folder.
        QString file = QString();
    };

    struct Options
    {
        // Load balancers in front of the server; for requests from them the
        // client is the last address of X-Forwarded-For. Other senders
        // cannot choose the address their votes count for.
        QList<QHostAddress> trustedProxies;
        // A folder whose files are served below /streams/, for channels the
        // archive streams itself.
        QString streamsFolder;
        // How long a changed catalogue may wait before the channel list is
        // built again, and how often other processes' changes are looked for.
        int refreshMilliseconds = 1000;
        // What every connection may take of the server (maxRequestBytes
        // and unlimitedAddresses come from above).
        LimitedTcpServer::Limits connectionLimits;
    };

    ArchiveServer(ArchiveDatabase* database, const Clock* clock, Options options, QObject* parent = nullptr);
    ~ArchiveServer() override;

    // Listens on the address; returns the port (useful with port 0), or 0
    // with the reason in error.
    quint16 listenOn(const QHostAddress& address, quint16 port, QString* error);

    // The answer to one request, on its own: votes are stored at once
    // instead of in the batch of the requests that arrive together.
    Answer answerTo(const ArchiveRequest& request);

protected:
    // Qt 6.5 hands a request's answer channel to the server instead of the
    // connection, and Qt 6.8 passes it to missingHandler by reference.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    bool handleRequest(const QHttpServerRequest& request, QHttpServerResponder& responder) override;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    void missingHandler(const QHttpServerRequest& request, QHttpServerResponder& responder) override;
#else
    void missingHandler(const QHttpServerRequest& request, QHttpServerResponder&& responder) override;
#endif
#else
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;
#endif

private:
    // Where an answer goes; it may wait there for the batch of votes.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    using Recipient = std::shared_ptr<QHttpServerResponder>;
#else
    using Recipient = QPointer<QTcpSocket>;
#endif
    struct PendingAnswer
    {
        Recipient recipient;
        Answer answer;
    };

    void respond(const ArchiveRequest& request, Recipient recipient);
    static bool isCountedPost(const ArchiveRequest& request);
    void commitBatch();
    static void send(const Recipient& recipient, const Answer& answer);
    Answer route(const ArchiveRequest& request);
    Answer archiveRequest(const QString& script, const ArchiveRequest& request);
    Answer siteRequest(const QString& path, const ArchiveRequest& request);

    Answer channelList(const FormFields& query, bool acceptGzip);
    Answer playlist(const FormFields& query, bool acceptGzip);
    Answer rate(const FormFields& form, const QString& address);
    Answer flag(const FormFields& form, const QString& address);
    Answer submit(const FormFields& form, const QString& address, bool correction);
    Answer corrections(const FormFields& query);
    Answer judgeCorrection(const FormFields& form, const QString& address);
    Answer updateFile(const QString& name);
    Answer messagePage();
    Answer streamFile(const QString& name);

    bool refreshChannelList();
    bool refreshSite();
    QString clientAddress(const ArchiveRequest& request) const;
    bool isTrustedProxy(const QHostAddress& address) const;
    qint64 today() const;
    // Logs the failure (and reconnects when the connection was lost).
    Answer databaseFailure();
    // For a failure already logged.
    static Answer unavailable();
    Answer countedAnswer(ArchiveDatabase::Outcome outcome, const QByteArray& thanks,
        const QByteArray& repeated, const QByteArray& unknown);
    static Answer wrongMethod(const char* method);
    void noteDatabaseFailure();

    ArchiveDatabase* m_database;
    const Clock* m_clock;
    Options m_options;
    QElapsedTimer m_uptime;

    // Votes, flags and judgements that arrive together share one transaction,
    // committed once the event loop has handled them; their answers wait
    // for the commit, so no vote is thanked for before it is stored.
    bool m_batchOpen = false;
    QList<PendingAnswer> m_pendingAnswers;

    ChannelListCache m_list;
    PlaylistCache m_playlist;
    qint64 m_listGeneration = -1;
    qint64 m_listBuiltAt = 0;
    qint64 m_catalogueCheckedAt = 0;
    bool m_countsChanged = false;

    bool m_siteLoaded = false;
    qint64 m_siteGeneration = -1;
    qint64 m_siteCheckedAt = 0;
    Announcement m_announcement;
    QByteArray m_message;
};
