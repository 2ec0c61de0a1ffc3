// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveServer.h"

#include "ArchiveDatabase.h"
#include "ByteSplit.h"
#include "DatabaseWorker.h"
#include "FormFields.h"
#include "Gzip.h"
#include "LimitedTcpServer.h"
#include "MakerSite.h"
#include "core/Clock.h"
#include "protocol/ArchiveProtocol.h"
#include "update/ReleaseStatement.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QTimerEvent>

#include <utility>

#include <sys/resource.h>
#include <unistd.h>

using namespace ArchiveProtocol;

namespace {
// A moderator's command may change the catalogue without the server
// noticing a generation (an operator's own SQL, say); the lists are built
// anew at least this often while they are asked for.
constexpr qint64 MaxListAgeMs = 60 * 1000;
// Threads that build the lists and make the answers a list does not hold
// yet: one builds while the other packs an odd answer.
constexpr int ListBuilderThreads = 2;
// The odd answers a new list has ready because they were asked for lately.
constexpr int MaxWarmAnswers = 8;

QByteArray contentTypeOf(const QString& fileName)
{
    static const QList<std::pair<QLatin1String, QByteArray>> types {
        { QLatin1String(".ts"), QByteArrayLiteral("video/mp2t") },
        { QLatin1String(".mp4"), QByteArrayLiteral("video/mp4") },
        { QLatin1String(".webm"), QByteArrayLiteral("video/webm") },
        { QLatin1String(".mkv"), QByteArrayLiteral("video/x-matroska") },
        { QLatin1String(".mp3"), QByteArrayLiteral("audio/mpeg") },
        { QLatin1String(".m3u8"), QByteArrayLiteral("application/vnd.apple.mpegurl") },
        // Logos of the channels the archive streams itself.
        { QLatin1String(".png"), QByteArrayLiteral("image/png") },
    };
    for (const auto& [suffix, type] : types) {
        if (fileName.endsWith(suffix, Qt::CaseInsensitive))
            return type;
    }
    return QByteArrayLiteral("application/octet-stream");
}

// A socket open to both IPv6 and IPv4 reports an IPv4 client in the mapped IPv6 form. One client
// must have one text form, or the once-a-day rule would count it twice and the comparison with the
// trusted proxies would miss it.
QHostAddress withoutIpv4Mapping(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}

// Whether an If-None-Match header names the tag: "*", or the tag among its
// entities, strong or weak (weak comparison, as for a GET).
bool matchesTag(QByteArrayView ifNoneMatch, QByteArrayView tag)
{
    for (QByteArrayView entity : splitBytes(ifNoneMatch, ',')) {
        entity = entity.trimmed();
        if (entity == "*")
            return true;
        if (entity.startsWith("W/"))
            entity = entity.sliced(2);
        if (entity.size() == tag.size() + 2 && entity.front() == '"' && entity.back() == '"'
            && entity.sliced(1, tag.size()) == tag)
            return true;
    }
    return false;
}

// Building and packing the lists takes a core for a tenth of a second at a
// time; on a busy machine the thread that serves answers must not wait for
// it. Threads of the builders' pool give way (nice 10; their own pool,
// which nothing else uses).
void yieldToServing()
{
    constexpr int BuilderNiceness = 10;
    thread_local bool lowered = false;
    if (!lowered) {
        ::setpriority(PRIO_PROCESS, pid_t(::gettid()), BuilderNiceness);
        lowered = true;
    }
}

bool takesMethod(const char* method, ArchiveRequest::Method actual)
{
    if (qstrcmp(method, "GET") == 0)
        return actual == ArchiveRequest::Method::Get;
    if (qstrcmp(method, "POST") == 0)
        return actual == ArchiveRequest::Method::Post;
    return false;
}
}

const std::vector<ArchiveServer::Route>& ArchiveServer::routes()
{
    using S = ArchiveServer;
    namespace H = ArchiveHandlers;
    static const std::vector<Route> all {
        // The archive the program talks to.
        { .path = ChannelListPath, .name = "get3.php", .method = "GET", .later = &S::channelList },
        { .path = ChannelDetailsPath,
            .name = "get_details.php",
            .method = "GET",
            .later = &S::channelDetails },
        { .path = CorrectionsPath, .name = "get_updates.php", .method = "GET", .database = &H::corrections },
        { .path = RatePath, .name = "rate.php", .method = "POST", .counted = &H::rating },
        { .path = FlagPath, .name = "flag.php", .method = "POST", .counted = &H::flag },
        { .path = SubmitPath, .name = "submit.php", .method = "POST", .database = &H::submitChannel },
        { .path = UpdatePath, .name = "update.php", .method = "POST", .database = &H::submitCorrection },
        { .path = JudgeCorrectionPath,
            .name = "rate_update.php",
            .method = "POST",
            .counted = &H::judgement },
        { .path = ReportPath, .name = "report.php", .method = "POST", .later = &S::report },
        { .path = HealthPath, .name = "health.php", .method = "GET", .later = &S::streamHealth },
        { .path = GuidePath, .name = "guide.php", .method = "GET", .later = &S::guide },
        { .path = ScriptFolder, .name = "other script", .prefix = true, .memory = &S::scriptNotFound },
        // The catalogue for any player.
        { .path = "/playlist.m3u", .name = "playlist.m3u", .method = "GET", .later = &S::playlist },
        { .path = XmltvGuidePath, .name = "guide.xml", .method = "GET", .later = &S::xmltvGuide },
        // For operators and their balancers: whether the process runs
        // (live), whether it can serve (ready), and what it did.
        { .path = "/health/live", .name = "health", .method = "GET", .memory = &S::liveness },
        { .path = "/health/ready", .name = "health", .method = "GET", .later = &S::readiness },
        { .path = "/health", .name = "health", .method = "GET", .later = &S::readiness },
        { .path = "/metrics", .name = "metrics", .method = "GET", .memory = &S::metrics },
        // The maker's site: the update files, the start page's message, the
        // help pages and the streams folder.
        { .path = "/", .name = "site", .prefix = true, .later = &S::siteRequest },
    };
    return all;
}

const ArchiveServer::Route& ArchiveServer::routeFor(const QString& path)
{
    for (const Route& route : routes()) {
        const QLatin1String routePath(route.path);
        if (route.prefix ? path.startsWith(routePath) : path == routePath)
            return route;
    }
    return routes().back(); // "/" takes whatever else comes
}

ArchiveServer::ArchiveServer(ArchiveDatabase* database, const Clock* clock, Options options, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_database(database)
    , m_clock(clock)
    , m_options(std::move(options))
{
    m_uptime.start();
    m_builders.setMaxThreadCount(ListBuilderThreads);
    if (!m_options.databaseThread)
        m_worker = std::make_unique<DatabaseWorker>(m_database);
    if (m_options.refreshMilliseconds > 0) {
        m_refreshTimer.setInterval(m_options.refreshMilliseconds);
        connect(&m_refreshTimer, &QTimer::timeout, this, &ArchiveServer::refresh);
    }
}

ArchiveServer::~ArchiveServer()
{
    flushCounts(true);
    flushReports(ReportFlush::All);
    m_builders.waitForDone();
    if (m_worker && !m_worker->stop(m_options.databaseTimeoutMs))
        m_worker.release(); // the database holds its thread: both end with the process
}

bool ArchiveServer::ensureWorker(QString* error)
{
    if (m_worker)
        return true;
    m_worker = DatabaseWorker::start(m_database->address(), m_options.databaseTimeoutMs, error, this);
    if (!m_worker)
        return false;
    if (m_options.refreshMilliseconds > 0)
        m_refreshTimer.start();
    return true;
}

quint16 ArchiveServer::listenOn(const QHostAddress& address, quint16 port, QString* error)
{
    if (!ensureWorker(error))
        return 0;
    LimitedTcpServer::Limits limits = m_options.connectionLimits;
    limits.maxRequestBytes = MaxRequestBytes;
    limits.unlimitedAddresses = m_options.trustedProxies;
    auto* tcpServer = new LimitedTcpServer(limits, this);
    // Qt's 50 made clients behind a balancer wait a second for each
    // connection the system dropped when many came at once; the system
    // caps this at net.core.somaxconn.
    tcpServer->setListenBacklogSize(m_options.listenBacklog);
    if (!tcpServer->listen(address, port)) {
        *error = tcpServer->errorString();
        delete tcpServer;
        return 0;
    }
    bind(tcpServer);
    m_listener = tcpServer;
    return tcpServer->serverPort();
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
bool ArchiveServer::handleRequest(const QHttpServerRequest& request, QHttpServerResponder& responder)
{
    const AnswerWriter::Recipient recipient = std::make_shared<QHttpServerResponder>(std::move(responder));
    dispatch(ArchiveRequest::from(request), AnswerWriter::reserve(recipient));
    return true;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
void ArchiveServer::missingHandler(const QHttpServerRequest&, QHttpServerResponder& responder)
#else
void ArchiveServer::missingHandler(const QHttpServerRequest&, QHttpServerResponder&& responder)
#endif
{
    AnswerWriter::send(
        std::make_shared<QHttpServerResponder>(std::move(responder)), ArchiveHandlers::notFound());
}
#else
bool ArchiveServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    dispatch(ArchiveRequest::from(request), AnswerWriter::reserve(socket));
    return true;
}

void ArchiveServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    AnswerWriter::reserve(socket)(ArchiveHandlers::notFound());
}
#endif

ArchiveServer::Answer ArchiveServer::answerTo(const ArchiveRequest& request)
{
    QString error;
    if (!ensureWorker(&error))
        return ArchiveHandlers::unavailable();
    std::optional<Answer> answer;
    m_answeringDirectly = true;
    dispatch(request, [&answer](const Answer& given) { answer = given; });
    m_answeringDirectly = false;
    flushCounts(true);
    if (!answer) {
        QEventLoop loop;
        while (!answer)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return *answer;
}

RequestContext ArchiveServer::contextOf(const ArchiveRequest& request) const
{
    // Only a post counts for someone, at a moment; for anything else the
    // connection's address says enough.
    if (request.method != ArchiveRequest::Method::Post)
        return RequestContext { request, withoutIpv4Mapping(request.remoteAddress).toString() };
    const QDateTime now = m_clock->utcNow();
    return RequestContext { request, clientAddress(request), now.date().toJulianDay(),
        now.toSecsSinceEpoch() };
}

void ArchiveServer::dispatch(const ArchiveRequest& request, AnswerWriter::Slot slot)
{
    const Route& route = routeFor(request.url.path());
    QElapsedTimer arrived;
    arrived.start();
    std::shared_ptr<ServerLog::Access> access;
    if (m_options.accessLog) {
        access = std::make_shared<ServerLog::Access>();
        access->client = clientAddress(request);
        access->method = request.method == ArchiveRequest::Method::Get ? "GET"
            : request.method == ArchiveRequest::Method::Post           ? "POST"
                                                                       : "other";
        access->target = request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    }
    const Delivery deliver
        = [this, slot = std::move(slot), arrived, name = route.name, access](const Answer& given) {
              if (m_shuttingDown) {
                  Answer last = given;
                  last.closeConnection = true;
                  slot(last);
              } else {
                  slot(given);
              }
              const double seconds = double(arrived.nsecsElapsed()) / 1e9;
              m_metrics.request(name, int(given.status), seconds);
              if (access) {
                  access->time = QDateTime::currentDateTimeUtc();
                  access->status = int(given.status);
                  access->bytes = given.file.isEmpty() ? given.body.size() : QFileInfo(given.file).size();
                  access->seconds = seconds;
                  m_options.accessLog(*access);
              }
          };
    if (route.method && !takesMethod(route.method, request.method)) {
        deliver(ArchiveHandlers::wrongMethod(route.method));
        return;
    }
    const RequestContext context = contextOf(request);
    if (route.counted) {
        const ArchiveHandlers::CountedPost post = route.counted(FormFields(request.body));
        if (post.refusal)
            deliver(*post.refusal);
        else
            countLater(post, context, deliver);
        return;
    }
    if (route.database)
        runOnDatabase(route, context, deliver);
    else if (route.later)
        (this->*route.later)(context, deliver);
    else
        deliver((this->*route.memory)(context));
}

void ArchiveServer::countLater(
    const ArchiveHandlers::CountedPost& post, const RequestContext& context, const Delivery& deliver)
{
    PendingCount pending { post.count, post.texts, deliver };
    pending.count.address = context.clientAddress;
    pending.count.day = context.day;
    m_batch.append(std::move(pending));
    if (!m_countsFlushQueued && !m_answeringDirectly) {
        // The votes that arrive in the same turn of the event loop go
        // together.
        m_countsFlushQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_countsFlushQueued = false;
            flushCounts(false);
        });
    }
}

void ArchiveServer::flushCounts(bool force)
{
    // Two batches at a time: while the database counts one, the next one
    // gathers and waits in its queue.
    constexpr int MaxBatchesInFlight = 2;
    if (m_batch.isEmpty() || !m_worker || (!force && m_countsInFlight >= MaxBatchesInFlight))
        return;
    auto batch = std::make_shared<QList<PendingCount>>(std::exchange(m_batch, {}));
    QList<ArchiveDatabase::Count> counts;
    counts.reserve(batch->size());
    for (const PendingCount& pending : std::as_const(*batch))
        counts.append(pending.count);
    auto outcomes = std::make_shared<QList<ArchiveDatabase::Outcome>>();
    auto note = std::make_shared<DatabaseNote>();
    ++m_countsInFlight;
    m_worker->run(
        [counts, outcomes, note](ArchiveDatabase& database) {
            *outcomes = database.count(counts);
            if (outcomes->contains(ArchiveDatabase::Outcome::Failed))
                note->take(database);
        },
        [this, batch, outcomes, note](bool ran) {
            --m_countsInFlight;
            if (ran)
                noteDatabase(*note);
            else
                noteDatabaseSilent();
            for (qsizetype i = 0; i < batch->size(); ++i) {
                const ArchiveDatabase::Outcome outcome
                    = ran ? outcomes->value(i) : ArchiveDatabase::Outcome::Failed;
                m_metrics.counted((*batch)[i].count.kind, outcome);
                (*batch)[i].deliver(ArchiveHandlers::countedAnswer(outcome, *(*batch)[i].texts));
            }
            flushCounts(false);
        });
}

void ArchiveServer::report(const RequestContext& context, const Delivery& deliver)
{
    if (context.request.body.size() > MaxReportBytes) {
        deliver({ Status::PayloadTooLarge, QByteArrayLiteral("Too many reports.") });
        return;
    }
    // Unlike a vote, a report asks nothing of its answer, so it is thanked
    // for at once, and the reports of a fifth of a second are stored in one
    // transaction: under thousands of them the database is asked a few
    // times a second, not for every report.
    const QList<StreamReport> reports = parseReports(context.request.body);
    if (reports.isEmpty()) {
        deliver({ Status::Ok, QByteArrayLiteral("Thank you.") });
        return;
    }
    // A database that falls behind costs reports, never memory or the lists.
    if (m_waitingReports + reports.size() > MaxWaitingReports) {
        if (m_droppedReports++ == 0)
            qWarning(
                "telvoran-archive: play reports are dropped: the database stores them slower than they come");
    } else {
        m_reports.append({ context.clientAddress, StreamHealthRules::hourOf(context.now), reports });
        m_waitingReports += reports.size();
    }
    if (m_answeringDirectly)
        flushReports(ReportFlush::All);
    else if (!m_reportTimer.isActive() && m_reportsInFlight == 0)
        m_reportTimer.start(ReportBatchMs, this);
    deliver({ Status::Ok, QByteArrayLiteral("Thank you.") });
}

void ArchiveServer::flushReports(ReportFlush flush)
{
    m_reportTimer.stop();
    // One store at a time: while the database keeps one, the next gathers,
    // the larger the faster reports come, up to a size the database stores
    // well within its time limit, so that the votes and the lists queued
    // behind it never wait long.
    if (m_reports.isEmpty() || !m_worker || (m_reportsInFlight > 0 && flush == ReportFlush::WhenIdle))
        return;
    do {
        qsizetype batchCount = 0;
        qsizetype taken = 0;
        while (batchCount < m_reports.size() && taken < MaxReportsPerStore)
            taken += m_reports[batchCount++].reports.size();
        auto batches = std::make_shared<QList<ArchiveDatabase::ReportBatch>>(m_reports.first(batchCount));
        m_reports.remove(0, batchCount);
        m_waitingReports -= taken;
        // The first reports of a new hour also let go of the hours gone,
        // whether or not anyone asks this server for the health.
        qint64 newHour = 0;
        for (const ArchiveDatabase::ReportBatch& batch : std::as_const(*batches))
            newHour = std::max(newHour, batch.hour);
        if (newHour <= m_foldedHour)
            newHour = 0;
        else
            m_foldedHour = newHour;
        auto note = std::make_shared<DatabaseNote>();
        ++m_reportsInFlight;
        // When the database fails these reports are lost, as a program's are
        // when the archive is out of reach: the others will tell.
        m_worker->run(
            [batches, note, newHour](ArchiveDatabase& database) {
                if (!database.countReports(*batches) || (newHour > 0 && !database.forgetOldReports(newHour)))
                    note->take(database);
            },
            [this, note](bool ran) {
                --m_reportsInFlight;
                if (ran)
                    noteDatabase(*note);
                else
                    noteDatabaseSilent();
                if (m_droppedReports > 0 && m_reports.isEmpty()) {
                    qWarning("telvoran-archive: %lld play reports were dropped; the database keeps up again",
                        qlonglong(std::exchange(m_droppedReports, 0)));
                }
                // A whole store waiting goes on at once.
                if (m_waitingReports >= MaxReportsPerStore)
                    flushReports(ReportFlush::WhenIdle);
                else if (!m_reports.isEmpty() && !m_reportTimer.isActive())
                    m_reportTimer.start(ReportBatchMs, this);
            });
    } while (flush == ReportFlush::All && !m_reports.isEmpty());
}

void ArchiveServer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_reportTimer.timerId())
        flushReports(ReportFlush::WhenIdle);
    else
        QAbstractHttpServer::timerEvent(event);
}

void ArchiveServer::whenHealthFresh(std::function<void(bool available)> then)
{
    // Measured by the server's clock, which a test can move on; a clock set
    // back makes the health due at once.
    const qint64 age = m_clock->utcNow().toMSecsSinceEpoch() - m_healthBuiltAt;
    if (m_healthBuilt && age >= 0 && age < m_options.healthRefreshMilliseconds) {
        then(true);
        return;
    }
    // A health due for renewal is still answered, at once, while the new one
    // is read: no request waits for the reading of a day of counts, which
    // takes the database a good part of a second. Only a server that works
    // it out anew for every request (refresh 0) has each request wait.
    if (m_healthBuilt && m_options.healthRefreshMilliseconds > 0)
        then(true);
    else
        m_waitingForHealth.append(std::move(then));
    if (m_healthRunning)
        return;
    if (!m_worker) {
        for (const auto& waiting : std::exchange(m_waitingForHealth, {}))
            waiting(m_healthBuilt);
        return;
    }
    m_healthRunning = true;
    // The reports so far go first, so that the health read after them has
    // them; under a flood of reports, a store's worth of them.
    flushReports(ReportFlush::OneMore);
    const qint64 hour = StreamHealthRules::hourOf(m_clock->utcNow().toSecsSinceEpoch());
    // The reports of hours gone are no longer needed once an hour.
    const bool fold = hour != m_foldedHour;
    const int minimum = m_options.healthMinimumTries;
    struct Result
    {
        DatabaseNote note;
        bool read = false;
        QHash<qint64, StreamHealth> health;
        AnswerCache::Forms forms;
    };
    auto result = std::make_shared<Result>();
    m_worker->run(
        [result, fold, hour, minimum](ArchiveDatabase& database) {
            QList<HealthCount> counts;
            if ((fold && !database.forgetOldReports(hour))
                || !database.healthCounts(hour - ArchiveProtocol::HealthHours + 1, 0, &counts)) {
                result->note.take(database);
                return;
            }
            result->health = StreamHealthRules::derive(counts, hour, minimum);
            result->forms = AnswerCache::prepare(healthAnswer(result->health));
            result->read = true;
        },
        [this, result, fold, hour](bool ran) {
            m_healthRunning = false;
            if (ran)
                noteDatabase(result->note);
            else
                noteDatabaseSilent();
            if (ran && result->read) {
                if (fold)
                    m_foldedHour = hour;
                m_health = std::move(result->health);
                m_failingStreams.clear();
                for (auto stream = m_health.cbegin(); stream != m_health.cend(); ++stream) {
                    if (stream->verdict == ArchiveProtocol::StreamVerdict::Fails)
                        m_failingStreams.insert(stream.key());
                }
                ++m_healthRevision;
                m_healthForms = std::move(result->forms);
                m_healthBuilt = true;
                m_healthBuiltAt = m_clock->utcNow().toMSecsSinceEpoch();
            }
            // The last health is better than none.
            for (const auto& waiting : std::exchange(m_waitingForHealth, {}))
                waiting(m_healthBuilt);
        });
}

void ArchiveServer::streamHealth(const RequestContext& context, const Delivery& deliver)
{
    whenHealthFresh([this, context, deliver](bool available) {
        if (!available) {
            deliver(ArchiveHandlers::unavailable());
            return;
        }
        Answer answer = listAnswer(context, m_healthForms, QByteArrayLiteral("text/plain"));
        answer.variesByEncoding = true;
        deliver(answer);
    });
}

void ArchiveServer::runOnDatabase(const Route& route, const RequestContext& context, const Delivery& deliver)
{
    if (!m_worker) {
        deliver(ArchiveHandlers::unavailable());
        return;
    }
    // Whatever comes after a vote sees it.
    flushCounts(true);
    auto answer = std::make_shared<Answer>();
    auto note = std::make_shared<DatabaseNote>();
    const auto handler = route.database;
    m_worker->run(
        [handler, context, answer, note](ArchiveDatabase& database) {
            *answer = handler(database, context);
            if (answer->status == Status::ServiceUnavailable)
                note->take(database);
        },
        [this, answer, note, deliver](bool ran) {
            if (!ran) {
                noteDatabaseSilent();
                deliver(ArchiveHandlers::unavailable());
                return;
            }
            noteDatabase(*note);
            deliver(*answer);
        });
}

void ArchiveServer::DatabaseNote::take(ArchiveDatabase& database)
{
    failed = true;
    error = database.lastError().simplified();
    reconnected = database.reconnectIfLost();
}

// The log tells of a failing database once, and of its return once, not
// of every request it failed.
void ArchiveServer::noteDatabase(const DatabaseNote& note)
{
    if (note.failed)
        m_metrics.databaseError();
    if (note.failed) {
        if (m_databaseUp)
            qWarning("telvoran-archive: database error: %s", qPrintable(note.error));
        m_databaseUp = false;
    }
    if (note.reconnected) {
        qWarning("telvoran-archive: connected to the database again");
        m_databaseUp = true;
    } else if (!note.failed && !m_databaseUp) {
        qWarning("telvoran-archive: the database answers again");
        m_databaseUp = true;
    }
}

void ArchiveServer::noteDatabaseSilent()
{
    m_metrics.databaseError();
    if (m_databaseUp) {
        qWarning("telvoran-archive: database error: no answer within %d ms", m_options.databaseTimeoutMs);
        m_databaseUp = false;
    }
}

void ArchiveServer::whenListFresh(std::function<void(bool available)> then)
{
    m_listWanted = true;
    m_listAskedSinceBuild = true;
    if (m_options.refreshMilliseconds > 0 && m_snapshot) {
        then(true);
        return;
    }
    // Without a list yet, or when every answer is to show every change so
    // far: after a look for changes that starts after this request.
    (m_refreshRunning ? m_waitingForNextRefresh : m_waitingForRefresh).append(std::move(then));
    if (m_refreshRunning)
        m_refreshAgain = true;
    else
        refresh();
}

void ArchiveServer::whenSiteFresh(std::function<void(bool available)> then)
{
    m_siteWanted = true;
    if (m_options.refreshMilliseconds > 0 && m_siteLoaded) {
        then(true);
        return;
    }
    (m_refreshRunning ? m_waitingForNextRefresh : m_waitingForRefresh).append(std::move(then));
    if (m_refreshRunning)
        m_refreshAgain = true;
    else
        refresh();
}

// One look, on the database's thread, for what changed since the lists and
// the site were read: PostgreSQL's waiting counts are folded on the way.
void ArchiveServer::refresh()
{
    if (m_refreshRunning || !m_worker) {
        m_refreshAgain = m_refreshRunning;
        return;
    }
    m_refreshRunning = true;
    // Whatever was counted before shows.
    flushCounts(true);
    auto result = std::make_shared<Refresh>();
    const bool listWanted = m_listWanted;
    // The lists are built again only once someone asks for them after a
    // change: a server that counts votes and serves no list (one of several
    // behind a balancer, or at night) packs nothing.
    const bool listAsked = m_listAskedSinceBuild || !m_snapshot;
    const bool siteWanted = m_siteWanted;
    const bool listOld = !m_snapshot || m_uptime.elapsed() - m_snapshotBuiltAt >= MaxListAgeMs;
    const std::optional<ArchiveDatabase::Generations> known
        = m_snapshot ? std::optional(m_snapshot->generations) : std::nullopt;
    const qint64 siteGeneration = m_siteLoaded ? m_siteGeneration : -1;
    m_worker->run(
        [result, listWanted, listAsked, siteWanted, listOld, known, siteGeneration](
            ArchiveDatabase& database) {
            int folded = 0;
            ArchiveDatabase::Generations& now = result->generations;
            if (!database.foldCounts(&folded) || !database.generations(&now)) {
                result->note.take(database);
                return;
            }
            result->generationsRead = true;
            const bool listChanged
                = !known || known->catalogue != now.catalogue || known->counts != now.counts;
            if (listWanted && (listChanged || listOld) && listAsked) {
                if (!database.channels(&result->channels)) {
                    result->note.take(database);
                    return;
                }
                result->channelsRead = true;
            }
            if (siteWanted && now.site != siteGeneration) {
                if (!database.announcement(&result->announcement)
                    || !database.siteMessage(&result->message)) {
                    result->note.take(database);
                    return;
                }
                result->siteRead = true;
            }
        },
        [this, result](bool ran) {
            if (!ran)
                result->note.failed = true;
            refreshed(result);
        });
}

void ArchiveServer::refreshed(const std::shared_ptr<Refresh>& result)
{
    m_refreshRunning = false;
    if (result->note.error.isEmpty() && result->note.failed)
        noteDatabaseSilent();
    else
        noteDatabase(result->note);
    if (result->siteRead) {
        m_announcement = result->announcement;
        m_message = result->message;
        m_siteGeneration = result->generations.site;
        m_siteLoaded = true;
    }
    QList<std::function<void(bool)>> waiting = std::exchange(m_waitingForRefresh, {});
    if (result->channelsRead) {
        // They wait for the list being built.
        m_waitingForBuild += waiting;
        waiting.clear();
        build(std::move(result->channels), result->generations);
    }
    for (const auto& then : waiting)
        then(m_snapshot != nullptr || m_siteLoaded);
    if (std::exchange(m_refreshAgain, false) || !m_waitingForNextRefresh.isEmpty()) {
        m_waitingForRefresh = std::exchange(m_waitingForNextRefresh, {});
        if (!m_waitingForRefresh.isEmpty())
            refresh();
    }
}

void ArchiveServer::build(QList<ArchiveChannel> channels, const ArchiveDatabase::Generations& generations)
{
    if (m_building) {
        // Only the newest state is worth building next.
        m_nextBuild = std::make_shared<std::pair<QList<ArchiveChannel>, ArchiveDatabase::Generations>>(
            std::move(channels), generations);
        return;
    }
    m_building = true;
    m_listAskedSinceBuild = false;
    const ListSnapshot::Warm warm = std::exchange(m_warm, { {}, m_warm.playlists, {} });
    if (!m_options.databaseThread) {
        QElapsedTimer building;
        building.start();
        std::shared_ptr<ListSnapshot> snapshot = ListSnapshot::build(channels, generations, warm);
        m_metrics.listBuilt(double(building.nsecsElapsed()) / 1e9);
        built(snapshot);
        return;
    }
    QPointer<ArchiveServer> self(this);
    m_builders.start([self, channels = std::move(channels), generations, warm] {
        yieldToServing();
        QElapsedTimer building;
        building.start();
        std::shared_ptr<ListSnapshot> snapshot = ListSnapshot::build(channels, generations, warm);
        const double seconds = double(building.nsecsElapsed()) / 1e9;
        QMetaObject::invokeMethod(
            self,
            [self, snapshot, seconds] {
                self->m_metrics.listBuilt(seconds);
                self->built(snapshot);
            },
            Qt::QueuedConnection);
    });
}

void ArchiveServer::built(const std::shared_ptr<ListSnapshot>& snapshot)
{
    m_building = false;
    m_snapshot = snapshot;
    m_snapshotBuiltAt = m_uptime.elapsed();
    for (const auto& then : std::exchange(m_waitingForBuild, {}))
        then(true);
    if (m_nextBuild) {
        const auto next = std::exchange(m_nextBuild, nullptr);
        build(std::move(next->first), next->second);
    }
}

ArchiveServer::Answer ArchiveServer::listAnswer(
    const RequestContext& context, const AnswerCache::Forms& forms, const QByteArray& contentType) const
{
    // The program's HTTP client accepts gzip and unpacks it on its own; the
    // list shrinks to a fifth. The list replaces the program's catalogue, so
    // its digest lets the program tell a whole list from a cut one even
    // where a proxy passes it on without a length.
    const bool gzip = acceptsGzip(context.request.acceptEncoding) && !forms.gzip.isEmpty();
    Answer answer;
    // The same for every user: a cache in front may keep it a little while
    // and ask again with the tag, which is the same for both forms, so the
    // cache must keep them apart by the request's encoding.
    answer.cacheControl = "public, max-age=" + QByteArray::number(m_options.listMaxAgeSeconds);
    answer.etag = "W/\"" + forms.tag + '"';
    answer.variesByEncoding = true;
    if (matchesTag(context.request.ifNoneMatch, forms.tag)) {
        answer.status = Status::NotModified;
        return answer;
    }
    answer.body = forms.body(gzip);
    answer.contentType = contentType;
    answer.reprDigest = forms.digest(gzip);
    if (gzip)
        answer.contentEncoding = QByteArrayLiteral("gzip");
    // Programs that know the details ask for them; the list stays as it was.
    answer.link = QByteArray("<") + ChannelDetailsPath + ">; rel=\"describedby\"";
    return answer;
}

void ArchiveServer::offThread(
    const QByteArray& key, std::function<std::function<void()>()> work, std::function<void()> then)
{
    if (!m_options.databaseThread) {
        work()();
        then();
        return;
    }
    // Requests for the same answer wait for one making of it.
    QList<std::function<void()>>& waiting = m_offThread[key];
    waiting.append(std::move(then));
    if (waiting.size() > 1)
        return;
    QPointer<ArchiveServer> self(this);
    m_builders.start([self, key, work = std::move(work)] {
        yieldToServing();
        std::function<void()> finish = work();
        QMetaObject::invokeMethod(
            self,
            [self, key, finish] {
                finish();
                for (const auto& then : self->m_offThread.take(key))
                    then();
            },
            Qt::QueuedConnection);
    });
}

// The snapshot's key of a waiting making: answers of different snapshots
// are different answers.
static QByteArray snapshotKey(const std::shared_ptr<ListSnapshot>& snapshot, const QByteArray& key)
{
    return QByteArray::number(quintptr(snapshot.get()), 16) + ':' + key;
}

void ArchiveServer::channelList(const RequestContext& context, const Delivery& deliver)
{
    whenListFresh([this, context, deliver](bool available) {
        if (!available) {
            deliver(ArchiveHandlers::unavailable());
            return;
        }
        const FormFields query(context.request.url.query(QUrl::FullyEncoded).toLatin1());
        const bool adult = query.value(AdultKey) == "1";
        const QList<QByteArray> leftOut = ChannelListCache::parseFilter(query.value(FilterKey));
        serveList(m_snapshot, context, adult, leftOut, deliver);
    });
}

void ArchiveServer::serveList(const std::shared_ptr<ListSnapshot>& snapshot, const RequestContext& context,
    bool adult, const QList<QByteArray>& leftOut, const Delivery& deliver)
{
    const ChannelListCache::Choice choice = snapshot->list.choose(adult, leftOut);
    if (const AnswerCache::Forms* forms = snapshot->list.find(choice)) {
        deliver(listAnswer(context, *forms, QByteArrayLiteral("text/plain")));
        return;
    }
    // The next snapshot has it ready.
    const std::pair<bool, QList<QByteArray>> wanted { adult, leftOut };
    if (!m_warm.lists.contains(wanted) && m_warm.lists.size() < MaxWarmAnswers)
        m_warm.lists.append(wanted);
    offThread(
        snapshotKey(snapshot, "list:" + choice.key),
        [snapshot, choice]() -> std::function<void()> {
            auto forms = std::make_shared<AnswerCache::Forms>(snapshot->list.prepare(choice));
            return [snapshot, choice, forms] { snapshot->list.keep(choice, std::move(*forms)); };
        },
        [this, snapshot, context, adult, leftOut, deliver] {
            const AnswerCache::Forms* forms = snapshot->list.find(snapshot->list.choose(adult, leftOut));
            if (forms)
                deliver(listAnswer(context, *forms, QByteArrayLiteral("text/plain")));
            else
                serveList(snapshot, context, adult, leftOut, deliver); // pushed out meanwhile
        });
}

void ArchiveServer::channelDetails(const RequestContext& context, const Delivery& deliver)
{
    whenListFresh([this, context, deliver](bool available) {
        if (!available) {
            deliver(ArchiveHandlers::unavailable());
            return;
        }
        const FormFields query(context.request.url.query(QUrl::FullyEncoded).toLatin1());
        // The details of exactly the list the same query gets.
        serveDetails(m_snapshot, context, query.value(AdultKey) == "1",
            ChannelListCache::parseFilter(query.value(FilterKey)), deliver);
    });
}

void ArchiveServer::serveDetails(const std::shared_ptr<ListSnapshot>& snapshot, const RequestContext& context,
    bool adult, const QList<QByteArray>& leftOut, const Delivery& deliver)
{
    const ChannelListCache::Choice choice = snapshot->list.choose(adult, leftOut);
    if (const AnswerCache::Forms* forms = snapshot->detailsAnswers.find(choice.key)) {
        deliver(detailsAnswer(context, *forms));
        return;
    }
    const AnswerCache::Forms* list = snapshot->list.find(choice);
    const QByteArray plainList = list ? list->plain : QByteArray();
    offThread(
        snapshotKey(snapshot, "details:" + choice.key),
        [snapshot, choice, plainList]() -> std::function<void()> {
            const QByteArray plain = plainList.isNull() ? snapshot->list.prepare(choice).plain : plainList;
            auto forms = std::make_shared<AnswerCache::Forms>(snapshot->details.prepare(plain));
            return [snapshot, key = choice.key, forms] {
                snapshot->detailsAnswers.keep(key, std::move(*forms));
            };
        },
        [this, snapshot, context, adult, leftOut, deliver] {
            serveDetails(snapshot, context, adult, leftOut, deliver);
        });
}

ArchiveServer::Answer ArchiveServer::detailsAnswer(
    const RequestContext& context, const AnswerCache::Forms& forms)
{
    Answer answer;
    // The same tag for the gzip and the plain form, so it is a weak one.
    answer.etag = "W/\"" + forms.tag + '"';
    answer.variesByEncoding = true;
    if (matchesTag(context.request.ifNoneMatch, forms.tag)) {
        answer.status = Status::NotModified;
        return answer;
    }
    const bool gzip = acceptsGzip(context.request.acceptEncoding) && !forms.gzip.isEmpty();
    answer.body = forms.body(gzip);
    // Like the list, the details take the place of what the program had.
    answer.reprDigest = forms.digest(gzip);
    answer.contentType = QByteArrayLiteral("text/tab-separated-values; charset=utf-8");
    if (gzip)
        answer.contentEncoding = QByteArrayLiteral("gzip");
    return answer;
}

void ArchiveServer::playlist(const RequestContext& context, const Delivery& deliver)
{
    m_warm.playlists = true;
    whenListFresh([this, context, deliver](bool available) {
        if (!available) {
            deliver(ArchiveHandlers::unavailable());
            return;
        }
        const FormFields query(context.request.url.query(QUrl::FullyEncoded).toLatin1());
        PlaylistCache::Choice choice;
        choice.adult = query.value(AdultKey) == "1";
        choice.country = query.value("country");
        choice.category = query.value("category");
        // The guide of the same channels, on this server as the client reached it.
        const QUrl& asked = context.request.url;
        if (!asked.host().isEmpty()) {
            QUrl guide;
            guide.setScheme(QStringLiteral("http"));
            guide.setHost(asked.host());
            guide.setPort(asked.port());
            guide.setPath(QLatin1String(XmltvGuidePath));
            if (!choice.country.isEmpty())
                guide.setQuery(QString::fromLatin1(
                    QByteArray(GuideCountryKey) + '=' + choice.country.toPercentEncoding()));
            choice.guideAddress = guide.toEncoded();
        }
        if (query.value("healthy") != "1") {
            servePlaylist(m_snapshot, context, choice, deliver);
            return;
        }
        // Without what fails for everyone lately.
        whenHealthFresh([this, context, choice, deliver](bool healthKnown) mutable {
            if (!healthKnown) {
                deliver(ArchiveHandlers::unavailable());
                return;
            }
            choice.leaveOut = m_failingStreams;
            choice.leaveOutRevision = m_healthRevision;
            servePlaylist(m_snapshot, context, choice, deliver);
        });
    });
}

void ArchiveServer::servePlaylist(const std::shared_ptr<ListSnapshot>& snapshot,
    const RequestContext& context, const PlaylistCache::Choice& choice, const Delivery& deliver)
{
    const auto retry
        = [this, snapshot, context, choice, deliver] { servePlaylist(snapshot, context, choice, deliver); };
    PlaylistCache& playlists = snapshot->playlist;
    if (!playlists.hasEntries()) {
        // The first playlist asked for since the server started: its
        // entries are made once, apart, from the list's lines.
        const QByteArray lines = snapshot->list.allLines();
        offThread(
            snapshotKey(snapshot, "playlist entries"),
            [lines, snapshot]() -> std::function<void()> {
                auto made = std::make_shared<PlaylistCache>();
                made->rebuild(lines, &snapshot->details);
                made->makeEntries();
                return [snapshot, made] {
                    if (!snapshot->playlist.hasEntries())
                        snapshot->playlist = std::move(*made);
                };
            },
            retry);
        return;
    }
    const QByteArray key = playlists.keyOf(choice);
    if (const AnswerCache::Forms* forms = playlists.find(key)) {
        deliver(listAnswer(context, *forms, QByteArrayLiteral("audio/x-mpegurl; charset=utf-8")));
        return;
    }
    if (!m_warm.playlistChoices.contains(choice) && m_warm.playlistChoices.size() < MaxWarmAnswers)
        m_warm.playlistChoices.append(choice);
    offThread(
        snapshotKey(snapshot, "playlist:" + key),
        [snapshot, choice, key]() -> std::function<void()> {
            auto forms = std::make_shared<AnswerCache::Forms>(snapshot->playlist.prepare(choice));
            return [snapshot, key, forms] { snapshot->playlist.keep(key, std::move(*forms)); };
        },
        retry);
}

ArchiveServer::Answer ArchiveServer::scriptNotFound(const RequestContext&)
{
    return ArchiveHandlers::notFound();
}

ArchiveServer::Answer ArchiveServer::liveness(const RequestContext&)
{
    if (m_shuttingDown)
        return { Status::ServiceUnavailable, QByteArrayLiteral("shutting down\n") };
    return { Status::Ok, QByteArrayLiteral("live\n") };
}

bool ArchiveServer::isReady(QByteArray* reason) const
{
    if (m_shuttingDown)
        *reason = QByteArrayLiteral("shutting down");
    else if (!m_snapshot)
        *reason = QByteArrayLiteral("the lists are not built yet");
    else if (!m_databaseUp || !m_worker || m_worker->isStuck())
        *reason = QByteArrayLiteral("the database does not answer");
    else
        return true;
    return false;
}

// Ready: the lists are built and the database answers. A process that is
// not ready still serves the lists it has.
void ArchiveServer::readiness(const RequestContext&, const Delivery& deliver)
{
    const auto answer = [this, deliver] {
        QByteArray reason;
        if (isReady(&reason))
            deliver({ Status::Ok, QByteArrayLiteral("ready\n") });
        else
            deliver({ Status::ServiceUnavailable, "not ready: " + reason + '\n' });
    };
    if (m_snapshot && m_options.refreshMilliseconds > 0) {
        answer();
        return;
    }
    whenListFresh([answer](bool) { answer(); });
}

ArchiveServer::Answer ArchiveServer::metrics(const RequestContext&)
{
    ServerMetrics::Gauges gauges;
    QByteArray reason;
    gauges.ready = isReady(&reason);
    gauges.databaseUp = m_databaseUp && m_worker && !m_worker->isStuck();
    gauges.connections = m_listener ? m_listener->connectionCount() : 0;
    gauges.databaseWorkWaiting = m_worker ? m_worker->pending() : 0;
    gauges.listChannels = m_snapshot ? m_snapshot->list.lineCount() : 0;
    gauges.uptimeSeconds = double(m_uptime.elapsed()) / 1000.0;
    return { Status::Ok, m_metrics.text(gauges),
        QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8") };
}

void ArchiveServer::shutDown(int waitMs, std::function<void()> done)
{
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    m_shutDown = std::move(done);
    m_refreshTimer.stop();
    m_shutdownDeadline.setSingleShot(true);
    connect(&m_shutdownDeadline, &QTimer::timeout, this, &ArchiveServer::finishShutdown);
    m_shutdownDeadline.start(waitMs);
    if (!m_listener) {
        QTimer::singleShot(0, this, &ArchiveServer::finishShutdown);
        return;
    }
    connect(m_listener, &LimitedTcpServer::drained, this, &ArchiveServer::finishShutdown);
    m_listener->drain();
}

void ArchiveServer::finishShutdown()
{
    if (!m_shutDown)
        return;
    const std::function<void()> done = std::exchange(m_shutDown, nullptr);
    const int left = std::max(0, m_shutdownDeadline.remainingTime());
    m_shutdownDeadline.stop();
    flushCounts(true);
    m_builders.waitForDone(left);
    if (m_worker && !m_worker->stop(left))
        qWarning("telvoran-archive: the database did not finish in time");
    done();
}

void ArchiveServer::siteRequest(const RequestContext& context, const Delivery& deliver)
{
    const QString path = context.request.url.path();
    const bool fromDatabase
        = path.startsWith(MakerSite::updatePath()) || path == QLatin1String("/message.php");
    if (!fromDatabase) {
        deliver(siteAnswer(context));
        return;
    }
    whenSiteFresh([this, context, deliver](bool) { deliver(siteAnswer(context)); });
}

ArchiveServer::Answer ArchiveServer::siteAnswer(const RequestContext& context)
{
    const QString path = context.request.url.path();
    Answer answer;
    const bool isGet = context.request.method == ArchiveRequest::Method::Get;
    const QString updatePath = MakerSite::updatePath();
    static const QString streamsPath = QStringLiteral("/streams/");
    if (path.startsWith(updatePath)) {
        answer = updateFile(path.mid(updatePath.size()));
    } else if (path == QLatin1String("/message.php")) {
        answer = messagePage();
    } else if (path.startsWith(streamsPath) && !m_options.streamsFolder.isEmpty()) {
        answer = streamFile(path.mid(streamsPath.size()));
    } else {
        const FormFields query(context.request.url.query(QUrl::FullyEncoded).toLatin1());
        answer.body = MakerSite::page(path, query.value("page"), &answer.contentType);
        if (answer.body.isEmpty())
            answer = ArchiveHandlers::notFound();
    }
    // What is not there is not there, whatever the method.
    if (answer.status != Status::NotFound && !isGet)
        return ArchiveHandlers::wrongMethod("GET");
    return answer;
}

ArchiveServer::Answer ArchiveServer::updateFile(const QString& name)
{
    if (!m_siteLoaded)
        return ArchiveHandlers::unavailable();
    if (m_announcement.isEmpty())
        return ArchiveHandlers::notFound();
    const QByteArray binary = QByteArrayLiteral("application/octet-stream");
    if (name == QLatin1String("version.txt"))
        return { Status::Ok, m_announcement.versionText() };
    if (name == QLatin1String("Telvoran.exe"))
        return { Status::Ok, m_announcement.program, binary };
    if (name == QLatin1String(ReleaseStatementName) && !m_announcement.release.isEmpty())
        return { Status::Ok, m_announcement.release, QByteArrayLiteral("text/plain") };
    if (name == QLatin1String("Telvoran.exe.sig"))
        return { Status::Ok, m_announcement.signature, binary };
    return ArchiveHandlers::notFound();
}

ArchiveServer::Answer ArchiveServer::messagePage()
{
    if (!m_siteLoaded)
        return ArchiveHandlers::unavailable();
    const QByteArray message = m_message.isEmpty() ? MakerSite::defaultMessage() : m_message;
    return { Status::Ok, MakerSite::messagePage(message), QByteArrayLiteral("text/html; charset=utf-8") };
}

ArchiveServer::Answer ArchiveServer::streamFile(const QString& name)
{
    // Plain file names only: nothing in the address can lead out of the
    // folder.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    const QDir folder(m_options.streamsFolder);
    const QFileInfo file(folder.filePath(name));
    if (!plainName.match(name).hasMatch() || !file.isFile() || file.isSymLink())
        return ArchiveHandlers::notFound();
    Answer answer { Status::Ok, QByteArray(), contentTypeOf(name) };
    answer.file = file.filePath();
    return answer;
}

// The result is the identity behind the once-a-day rules. With the header "a, b, p" from a trusted
// proxy, p being trusted too, p is passed over and b is the client; a is not looked at, since b
// could have written it itself. From any other sender the header is ignored.
QString ArchiveServer::clientAddress(const ArchiveRequest& request) const
{
    QHostAddress client = withoutIpv4Mapping(request.remoteAddress);
    if (isTrustedProxy(client)) {
        // Each proxy appends the address it got the request from; the first
        // address from the right that is not one of ours is the client.
        const QList<QByteArray> hops = request.forwardedFor.split(',');
        for (auto hop = hops.crbegin(); hop != hops.crend(); ++hop) {
            const QHostAddress address(QString::fromLatin1(hop->trimmed()));
            // A missing header splits into one empty entry and ends here as well; the client is
            // then the last proxy that was recognised.
            if (address.isNull())
                break;
            client = withoutIpv4Mapping(address);
            if (!isTrustedProxy(client))
                break;
        }
    }
    return client.toString();
}

// Expects an address that has already been through withoutIpv4Mapping; the configured side is
// converted here, so it may be written in either form.
bool ArchiveServer::isTrustedProxy(const QHostAddress& address) const
{
    for (const QHostAddress& proxy : m_options.trustedProxies) {
        if (withoutIpv4Mapping(proxy) == address)
            return true;
    }
    return false;
}
