// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Announcement.h"
#include "AnswerWriter.h"
#include "ArchiveAnswer.h"
#include "ArchiveDatabase.h"
#include "ArchiveHandlers.h"
#include "ArchiveRequest.h"
#include "GuideCache.h"
#include "LimitedTcpServer.h"
#include "ListSnapshot.h"
#include "StreamHealth.h"
#include "ServerLog.h"
#include "ServerMetrics.h"

#include <QAbstractHttpServer>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class Clock;
class DatabaseWorker;
class FormFields;
class QHttpServerRequest;

// The channel archive and the maker's site over HTTP: every request the
// program sends, answered in the formats it reads.
//
// One thread serves the connections and answers from memory: the lists
// (built from the database on other threads whenever the catalogue or its
// counts changed) and the site. Whatever needs the database goes to the
// database's own thread and is answered when it is done, or with "503" when
// the database does not answer in time; so a database that stops answering
// never holds the lists.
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
        // How often the server looks for changes of the catalogue, its
        // counts and the site (its own and other processes'); the lists are
        // built again at most this often. 0: before every answer that
        // shows them, which is for tests.
        int refreshMilliseconds = 500;
        // What every connection may take of the server (maxRequestBytes
        // and unlimitedAddresses come from above).
        LimitedTcpServer::Limits connectionLimits;
        // A request that waited this long for the database is answered
        // "503", and no statement may run longer.
        int databaseTimeoutMs = 3000;
        // The database's work runs on a thread of its own with a connection
        // of its own (opened by listenOn). Without, it runs at once on the
        // serving thread with the database given, as answerTo needs it.
        bool databaseThread = true;
        // The fewest play reports of a day that give a stream a verdict; a
        // small archive with few users may want fewer.
        int healthMinimumTries = StreamHealthRules::DefaultMinimumTries;
        // How long the streams' health is answered as it stands before it
        // is worked out again from the reports; 0: for every request.
        int healthRefreshMilliseconds = 60 * 1000;
        // How long a cache in front of the archive (a balancer, a CDN) may
        // keep a list: the same for every user, and changed by votes from
        // one moment to the next.
        int listMaxAgeSeconds = 10;
        // Connections the system keeps waiting while the server is busy.
        int listenBacklog = 4096;
        // Called for every answered request when set.
        std::function<void(const ServerLog::Access& access)> accessLog;
    };

    ArchiveServer(ArchiveDatabase* database, const Clock* clock, Options options, QObject* parent = nullptr);
    ~ArchiveServer() override;

    // Listens on the address; returns the port (useful with port 0), or 0
    // with the reason in error.
    quint16 listenOn(const QHostAddress& address, quint16 port, QString* error);

    // The answer to one request, on its own: votes are stored at once
    // instead of in the batch of the requests that arrive together.
    Answer answerTo(const ArchiveRequest& request);

    // Stops taking connections and ends the ones it has as their answers
    // are out: an idle one at once, one with a request underway once it is
    // answered (with "Connection: close"). Then, or after waitMs at the
    // latest, done() is called and the database's work has ended.
    void shutDown(int waitMs, std::function<void()> done);

protected:
    void timerEvent(QTimerEvent* event) override;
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
    // - memory: answers at once on the serving thread from what the server
    //   holds; it must not wait for the database;
    // - later: the same, for answers that may have to wait for the lists or
    //   the site to be read; it calls deliver once, now or later;
    // - database: runs on the database's thread with nothing but the
    //   database and the request (see ArchiveHandlers);
    // - counted: reads a vote, flag or judgement from the form; the server
    //   counts those that arrive together in one transaction.
    struct Route
    {
        const char* path = "";
        // What the metrics call it.
        const char* name = "";
        bool prefix = false; // the path is a folder: everything below it
        // The method the path takes ("GET", "POST"); others get 405.
        // nullptr: the handler looks at the method itself.
        const char* method = nullptr;
        Answer (ArchiveServer::*memory)(const RequestContext& context) = nullptr;
        void (ArchiveServer::*later)(const RequestContext& context, const Delivery& deliver) = nullptr;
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

    // What a piece of database work tells about the database, taken on its
    // thread right after a failure.
    struct DatabaseNote
    {
        bool failed = false;
        QString error;
        bool reconnected = false;
        void take(ArchiveDatabase& database);
    };

    // What a look for changes found.
    struct Refresh
    {
        DatabaseNote note;
        bool generationsRead = false;
        ArchiveDatabase::Generations generations;
        bool channelsRead = false;
        QList<ArchiveChannel> channels;
        bool siteRead = false;
        Announcement announcement;
        QByteArray message;
    };

    void dispatch(const ArchiveRequest& request, AnswerWriter::Slot slot);
    RequestContext contextOf(const ArchiveRequest& request) const;
    void countLater(
        const ArchiveHandlers::CountedPost& post, const RequestContext& context, const Delivery& deliver);
    // Hands the votes collected so far to the database; unless forced, only
    // when no batch is being counted (the next one then waits and grows).
    void flushCounts(bool force);
    void runOnDatabase(const Route& route, const RequestContext& context, const Delivery& deliver);
    bool ensureWorker(QString* error);
    void noteDatabase(const DatabaseNote& note);
    void noteDatabaseSilent();

    // Play reports: thanked for at once, stored together a few times a second.
    void report(const RequestContext& context, const Delivery& deliver);
    enum class ReportFlush {
        WhenIdle, // one store, when none is under way
        OneMore, // one store, also while another is under way
        All, // every report waiting, in stores one after the other
    };
    void flushReports(ReportFlush flush);
    void streamHealth(const RequestContext& context, const Delivery& deliver);
    // Calls then(available) once the streams' health is as fresh as the
    // server keeps it; available is false when there is none.
    void whenHealthFresh(std::function<void(bool available)> then);
    void channelList(const RequestContext& context, const Delivery& deliver);
    void channelDetails(const RequestContext& context, const Delivery& deliver);
    void playlist(const RequestContext& context, const Delivery& deliver);
    // The programme guide's answers (GuideAnswers.cpp), from the packed
    // schedules read on the database's thread.
    void guide(const RequestContext& context, const Delivery& deliver);
    void xmltvGuide(const RequestContext& context, const Delivery& deliver);
    void guideAnswer(const RequestContext& context, bool xmltv, const Delivery& deliver);
    void whenGuideFresh(std::function<void(bool available)> then);
    void refreshGuide();
    Answer scriptNotFound(const RequestContext& context);
    Answer liveness(const RequestContext& context);
    void readiness(const RequestContext& context, const Delivery& deliver);
    Answer metrics(const RequestContext& context);
    bool isReady(QByteArray* reason) const;
    void finishShutdown();
    void siteRequest(const RequestContext& context, const Delivery& deliver);
    Answer siteAnswer(const RequestContext& context);
    Answer updateFile(const QString& name);
    Answer messagePage();
    Answer streamFile(const QString& name);

    // Calls then(available) once the lists (or the site) are as fresh as
    // the server keeps them; available is false when there are none.
    void whenListFresh(std::function<void(bool available)> then);
    void whenSiteFresh(std::function<void(bool available)> then);
    void refresh();
    void refreshed(const std::shared_ptr<Refresh>& result);
    void build(QList<ArchiveChannel> channels, const ArchiveDatabase::Generations& generations);
    void built(const std::shared_ptr<ListSnapshot>& snapshot);
    void serveList(const std::shared_ptr<ListSnapshot>& snapshot, const RequestContext& context, bool adult,
        const QList<QByteArray>& leftOut, const Delivery& deliver);
    void serveDetails(const std::shared_ptr<ListSnapshot>& snapshot, const RequestContext& context,
        bool adult, const QList<QByteArray>& leftOut, const Delivery& deliver);
    static Answer detailsAnswer(const RequestContext& context, const AnswerCache::Forms& forms);
    void servePlaylist(const std::shared_ptr<ListSnapshot>& snapshot, const RequestContext& context,
        const PlaylistCache::Choice& choice, const Delivery& deliver);
    // Makes what a snapshot lacks on another thread: work() runs there and
    // returns what keeps its result in the snapshot, which runs here, and
    // then then(). Requests under one key wait for one making.
    void offThread(
        const QByteArray& key, std::function<std::function<void()>()> work, std::function<void()> then);
    Answer listAnswer(
        const RequestContext& context, const AnswerCache::Forms& forms, const QByteArray& contentType) const;

    QString clientAddress(const ArchiveRequest& request) const;
    bool isTrustedProxy(const QHostAddress& address) const;

    ArchiveDatabase* m_database;
    const Clock* m_clock;
    Options m_options;
    QElapsedTimer m_uptime;
    std::unique_ptr<DatabaseWorker> m_worker;
    QThreadPool m_builders;
    bool m_databaseUp = true;
    ServerMetrics m_metrics;
    LimitedTcpServer* m_listener = nullptr;
    bool m_shuttingDown = false;
    std::function<void()> m_shutDown;
    QTimer m_shutdownDeadline;

    // Votes, flags and judgements that arrive together share one transaction;
    // their answers wait for the commit, so no vote is thanked for before it
    // is stored.
    QList<PendingCount> m_batch;
    bool m_countsFlushQueued = false;
    int m_countsInFlight = 0;
    bool m_answeringDirectly = false; // in answerTo, which hands over the batch itself

    // The lists, and who waits for them.
    std::shared_ptr<ListSnapshot> m_snapshot;
    qint64 m_snapshotBuiltAt = 0;
    bool m_listWanted = false; // built only once something asks for it
    bool m_listAskedSinceBuild = false;
    bool m_refreshRunning = false;
    bool m_refreshAgain = false;
    QList<std::function<void(bool)>> m_waitingForRefresh; // for the refresh that runs
    QList<std::function<void(bool)>> m_waitingForNextRefresh;
    QList<std::function<void(bool)>> m_waitingForBuild;
    bool m_building = false;
    std::shared_ptr<std::pair<QList<ArchiveChannel>, ArchiveDatabase::Generations>> m_nextBuild;
    ListSnapshot::Warm m_warm;

    // The programme guide, and who waits for it.
    GuideCache m_guide;
    qint64 m_guideGeneration = -1;
    qint64 m_guideCatalogueGeneration = -1;
    qint64 m_guideCheckedAt = 0;
    bool m_guideRefreshRunning = false;
    QList<std::function<void(bool)>> m_waitingForGuide;
    QHash<QByteArray, QList<std::function<void()>>> m_offThread; // what waits for a making, by its key
    QTimer m_refreshTimer;

    // Reports waiting to be stored together.
    static constexpr int ReportBatchMs = 200;
    static constexpr qsizetype MaxWaitingReports = 64 * 1024;
    // PostgreSQL stores these in about a third of a second, SQLite faster.
    static constexpr qsizetype MaxReportsPerStore = 8 * 1024;
    QList<ArchiveDatabase::ReportBatch> m_reports;
    qsizetype m_waitingReports = 0;
    int m_reportsInFlight = 0; // stores handed to the database
    qint64 m_droppedReports = 0;
    QBasicTimer m_reportTimer;

    // The streams' health as the reports of the last day give it, the
    // streams that fail, and the answer made of it.
    QHash<qint64, StreamHealth> m_health;
    QSet<qint64> m_failingStreams;
    quint64 m_healthRevision = 0;
    AnswerCache::Forms m_healthForms;
    bool m_healthBuilt = false;
    qint64 m_healthBuiltAt = 0; // by the server's clock, ms since 1970
    bool m_healthRunning = false;
    QList<std::function<void(bool)>> m_waitingForHealth;
    // The hour whose older reports were last let go.
    qint64 m_foldedHour = -1;

    bool m_siteWanted = false;
    bool m_siteLoaded = false;
    qint64 m_siteGeneration = -1;
    Announcement m_announcement;
    QByteArray m_message;
};
