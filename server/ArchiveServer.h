// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Announcement.h"
#include "AnswerWriter.h"
#include "ArchiveAnswer.h"
#include "ArchiveDatabase.h"
#include "ArchiveHandlers.h"
#include "ArchiveRequest.h"
#include "ChannelDetailsCache.h"
#include "ChannelListCache.h"
#include "LimitedTcpServer.h"
#include "PlaylistCache.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QList>
#include <QString>
#include <QTcpSocket>

#include <functional>
#include <vector>

class Clock;
class FormFields;
class QHttpServerRequest;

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

    using Status = ArchiveAnswer::Status;
    using Answer = ArchiveAnswer;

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
    using Delivery = std::function<void(const Answer&)>;

    // Every path the server answers, looked up in order; the first that
    // matches takes the request. Exactly one of the handlers is set:
    // - memory: answers on the thread that serves the connections, from what
    //   the server holds (the lists, the site); it must not wait for the
    //   database;
    // - database: runs where the server runs its database work, with
    //   nothing but the database and the request (see ArchiveHandlers);
    // - counted: reads a vote, flag or judgement from the form; the server
    //   counts those that arrive together in one transaction.
    struct Route
    {
        const char* path = "";
        bool prefix = false; // the path is a folder: everything below it
        // The method the path takes ("GET", "POST"); others get 405.
        // nullptr: the handler looks at the method itself.
        const char* method = nullptr;
        Answer (ArchiveServer::*memory)(const RequestContext& context) = nullptr;
        Answer (*database)(ArchiveDatabase& database, const RequestContext& context) = nullptr;
        ArchiveHandlers::CountedPost (*counted)(const FormFields& form) = nullptr;
    };
    static const std::vector<Route>& routes();
    static const Route& routeFor(const QString& path);

    struct PendingCount
    {
        ArchiveDatabase::Count count;
        const ArchiveHandlers::CountTexts* texts;
        Delivery deliver;
    };

    void dispatch(const ArchiveRequest& request, const Delivery& deliver);
    void countLater(
        const ArchiveHandlers::CountedPost& post, const RequestContext& context, const Delivery& deliver);
    void commitBatch();
    void runOnDatabase(const Route& route, const RequestContext& context, const Delivery& deliver);

    Answer channelList(const RequestContext& context);
    Answer channelDetails(const RequestContext& context);
    Answer playlist(const RequestContext& context);
    Answer scriptNotFound(const RequestContext& context);
    Answer siteRequest(const RequestContext& context);
    Answer updateFile(const QString& name);
    Answer messagePage();
    Answer streamFile(const QString& name);

    bool refreshChannelList();
    bool refreshSite();
    QString clientAddress(const ArchiveRequest& request) const;
    bool isTrustedProxy(const QHostAddress& address) const;
    qint64 today() const;
    // Logs the failure (and reconnects when the connection was lost).
    void noteDatabaseFailure();

    ArchiveDatabase* m_database;
    const Clock* m_clock;
    Options m_options;
    QElapsedTimer m_uptime;

    // Votes, flags and judgements that arrive together share one transaction,
    // committed once the event loop has handled them; their answers wait
    // for the commit, so no vote is thanked for before it is stored.
    QList<PendingCount> m_batch;
    bool m_answeringDirectly = false; // in answerTo, which commits the batch itself

    ChannelListCache m_list;
    ChannelDetailsCache m_details;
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
