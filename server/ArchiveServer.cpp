// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveServer.h"

#include "ArchiveDatabase.h"
#include "ByteSplit.h"
#include "FormFields.h"
#include "Gzip.h"
#include "LimitedTcpServer.h"
#include "MakerSite.h"
#include "core/Clock.h"
#include "protocol/ArchiveProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

using namespace ArchiveProtocol;

namespace {
// A moderator's command or another server process may change the
// catalogue; the channel list is built anew at least this often so that
// their votes and flags show too.
constexpr qint64 MaxListAgeMs = 60 * 1000;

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
        { .path = ChannelListPath, .method = "GET", .memory = &S::channelList },
        { .path = ChannelDetailsPath, .method = "GET", .memory = &S::channelDetails },
        { .path = CorrectionsPath, .method = "GET", .database = &H::corrections },
        { .path = RatePath, .method = "POST", .counted = &H::rating },
        { .path = FlagPath, .method = "POST", .counted = &H::flag },
        { .path = SubmitPath, .method = "POST", .database = &H::submitChannel },
        { .path = UpdatePath, .method = "POST", .database = &H::submitCorrection },
        { .path = JudgeCorrectionPath, .method = "POST", .counted = &H::judgement },
        { .path = ScriptFolder, .prefix = true, .memory = &S::scriptNotFound },
        // The catalogue for any player.
        { .path = "/playlist.m3u", .method = "GET", .memory = &S::playlist },
        // The maker's site: the update files, the start page's message, the
        // help pages and the streams folder.
        { .path = "/", .prefix = true, .memory = &S::siteRequest },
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
}

ArchiveServer::~ArchiveServer()
{
    commitBatch();
}

quint16 ArchiveServer::listenOn(const QHostAddress& address, quint16 port, QString* error)
{
    LimitedTcpServer::Limits limits = m_options.connectionLimits;
    limits.maxRequestBytes = MaxRequestBytes;
    limits.unlimitedAddresses = m_options.trustedProxies;
    auto* tcpServer = new LimitedTcpServer(limits, this);
    if (!tcpServer->listen(address, port)) {
        *error = tcpServer->errorString();
        delete tcpServer;
        return 0;
    }
    bind(tcpServer);
    return tcpServer->serverPort();
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
bool ArchiveServer::handleRequest(const QHttpServerRequest& request, QHttpServerResponder& responder)
{
    const AnswerWriter::Recipient recipient = std::make_shared<QHttpServerResponder>(std::move(responder));
    dispatch(ArchiveRequest::from(request),
        [recipient](const Answer& answer) { AnswerWriter::send(recipient, answer); });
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
    const AnswerWriter::Recipient recipient = socket;
    dispatch(ArchiveRequest::from(request),
        [recipient](const Answer& answer) { AnswerWriter::send(recipient, answer); });
    return true;
}

void ArchiveServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    AnswerWriter::send(socket, ArchiveHandlers::notFound());
}
#endif

ArchiveServer::Answer ArchiveServer::answerTo(const ArchiveRequest& request)
{
    commitBatch();
    Answer answer;
    m_answeringDirectly = true;
    dispatch(request, [&answer](const Answer& given) { answer = given; });
    m_answeringDirectly = false;
    commitBatch();
    return answer;
}

void ArchiveServer::dispatch(const ArchiveRequest& request, const Delivery& deliver)
{
    const Route& route = routeFor(request.url.path());
    if (route.method && !takesMethod(route.method, request.method)) {
        commitBatch();
        deliver(ArchiveHandlers::wrongMethod(route.method));
        return;
    }
    const RequestContext context { request,
        request.method == ArchiveRequest::Method::Post ? clientAddress(request)
                                                       : withoutIpv4Mapping(request.remoteAddress).toString(),
        today(), m_clock->now().toSecsSinceEpoch() };
    if (route.counted) {
        const ArchiveHandlers::CountedPost post = route.counted(FormFields(request.body));
        if (!post.refusal) {
            countLater(post, context, deliver);
            return;
        }
        commitBatch();
        deliver(*post.refusal);
        return;
    }
    // Whatever else comes sees every vote so far, and the answers go out in
    // the order of the requests.
    commitBatch();
    if (route.database)
        runOnDatabase(route, context, deliver);
    else
        deliver((this->*route.memory)(context));
}

void ArchiveServer::countLater(
    const ArchiveHandlers::CountedPost& post, const RequestContext& context, const Delivery& deliver)
{
    PendingCount pending { post.count, post.texts, deliver };
    pending.count.address = context.clientAddress;
    pending.count.day = context.day;
    if (m_batch.isEmpty() && !m_answeringDirectly)
        QTimer::singleShot(0, this, &ArchiveServer::commitBatch);
    m_batch.append(std::move(pending));
}

void ArchiveServer::commitBatch()
{
    if (m_batch.isEmpty())
        return;
    const QList<PendingCount> batch = std::exchange(m_batch, {});
    QList<ArchiveDatabase::Count> counts;
    counts.reserve(batch.size());
    for (const PendingCount& pending : batch)
        counts.append(pending.count);
    const QList<ArchiveDatabase::Outcome> outcomes = m_database->count(counts);
    if (outcomes.contains(ArchiveDatabase::Outcome::Failed))
        noteDatabaseFailure();
    for (qsizetype i = 0; i < batch.size(); ++i) {
        m_countsChanged = m_countsChanged || outcomes[i] == ArchiveDatabase::Outcome::Counted;
        batch[i].deliver(ArchiveHandlers::countedAnswer(outcomes[i], *batch[i].texts));
    }
}

void ArchiveServer::runOnDatabase(const Route& route, const RequestContext& context, const Delivery& deliver)
{
    const Answer answer = route.database(*m_database, context);
    if (answer.status == Status::ServiceUnavailable)
        noteDatabaseFailure();
    deliver(answer);
}

ArchiveServer::Answer ArchiveServer::channelList(const RequestContext& context)
{
    if (!refreshChannelList())
        return ArchiveHandlers::unavailable();
    const FormFields query(context.request.url.query(QUrl::FullyEncoded).toLatin1());
    const bool adult = query.value(AdultKey) == "1";
    bool gzipped = false;
    Answer answer;
    // The program's HTTP client accepts gzip and unpacks it on its own; the
    // list shrinks to a fifth. The list replaces the program's catalogue, so
    // its digest lets the program tell a whole list from a cut one even
    // where a proxy passes it on without a length.
    answer.body = m_list.answer(adult, ChannelListCache::parseFilter(query.value(FilterKey)),
        acceptsGzip(context.request.acceptEncoding), &gzipped, &answer.reprDigest);
    if (gzipped)
        answer.contentEncoding = QByteArrayLiteral("gzip");
    return answer;
}

ArchiveServer::Answer ArchiveServer::channelDetails(const RequestContext& context)
{
    if (!refreshChannelList())
        return ArchiveHandlers::unavailable();
    const FormFields query(context.request.url.query(QUrl::FullyEncoded).toLatin1());
    // The details of exactly the list the same query gets.
    const QByteArray list
        = m_list.answer(query.value(AdultKey) == "1", ChannelListCache::parseFilter(query.value(FilterKey)));
    const ChannelDetailsCache::Answer details
        = m_details.answer(list, acceptsGzip(context.request.acceptEncoding));
    Answer answer;
    // The same tag for the gzip and the plain form, so it is a weak one.
    answer.etag = "W/\"" + details.tag + '"';
    answer.variesByEncoding = true;
    if (matchesTag(context.request.ifNoneMatch, details.tag)) {
        answer.status = Status::NotModified;
        return answer;
    }
    answer.body = details.body;
    // Like the list, the details take the place of what the program had.
    answer.reprDigest = details.digest;
    answer.contentType = QByteArrayLiteral("text/tab-separated-values; charset=utf-8");
    if (details.gzipped)
        answer.contentEncoding = QByteArrayLiteral("gzip");
    return answer;
}

ArchiveServer::Answer ArchiveServer::playlist(const RequestContext& context)
{
    if (!refreshChannelList()) {
        noteDatabaseFailure();
        return ArchiveHandlers::unavailable();
    }
    const FormFields query(context.request.url.query(QUrl::FullyEncoded).toLatin1());
    PlaylistCache::Choice choice;
    choice.adult = query.value(AdultKey) == "1";
    choice.country = query.value("country");
    choice.category = query.value("category");
    bool gzipped = false;
    Answer answer;
    answer.body = m_playlist.answer(choice, acceptsGzip(context.request.acceptEncoding), &gzipped);
    answer.contentType = QByteArrayLiteral("audio/x-mpegurl; charset=utf-8");
    if (gzipped)
        answer.contentEncoding = QByteArrayLiteral("gzip");
    return answer;
}

ArchiveServer::Answer ArchiveServer::scriptNotFound(const RequestContext&)
{
    return ArchiveHandlers::notFound();
}

ArchiveServer::Answer ArchiveServer::siteRequest(const RequestContext& context)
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
    if (!refreshSite())
        return ArchiveHandlers::unavailable();
    if (m_announcement.isEmpty())
        return ArchiveHandlers::notFound();
    const QByteArray binary = QByteArrayLiteral("application/octet-stream");
    if (name == QLatin1String("version.txt"))
        return { Status::Ok, m_announcement.versionText() };
    if (name == QLatin1String("Telvoran.exe"))
        return { Status::Ok, m_announcement.program, binary };
    if (name == QLatin1String("Telvoran.exe.sig"))
        return { Status::Ok, m_announcement.signature, binary };
    return ArchiveHandlers::notFound();
}

ArchiveServer::Answer ArchiveServer::messagePage()
{
    if (!refreshSite())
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

bool ArchiveServer::refreshChannelList()
{
    const qint64 now = m_uptime.elapsed();
    bool stale = !m_list.isBuilt();
    qint64 generation = 0;
    bool generationKnown = false;
    if (!stale && now - m_catalogueCheckedAt >= m_options.refreshMilliseconds) {
        m_catalogueCheckedAt = now;
        if (!m_database->catalogueGeneration(&generation)) {
            noteDatabaseFailure();
            return true; // the last good list is better than none
        }
        generationKnown = true;
        stale = generation != m_listGeneration || now - m_listBuiltAt >= MaxListAgeMs;
    }
    // Votes and flags change the counts of one line each; at thousands a
    // second the list is built again at most once per refresh interval.
    if (!stale && m_countsChanged && now - m_listBuiltAt >= m_options.refreshMilliseconds)
        stale = true;
    if (!stale)
        return true;
    QList<ArchiveChannel> channels;
    if ((!generationKnown && !m_database->catalogueGeneration(&generation))
        || !m_database->channels(&channels)) {
        noteDatabaseFailure();
        return m_list.isBuilt(); // the last good list is better than none
    }
    m_list.rebuild(channels);
    m_details.rebuild(channels);
    m_playlist.rebuild(m_list.allLines(), &m_details);
    m_listGeneration = generation;
    m_listBuiltAt = now;
    m_catalogueCheckedAt = now;
    m_countsChanged = false;
    return true;
}

bool ArchiveServer::refreshSite()
{
    const qint64 now = m_uptime.elapsed();
    if (m_siteLoaded && now - m_siteCheckedAt < m_options.refreshMilliseconds)
        return true;
    m_siteCheckedAt = now;
    qint64 generation = 0;
    if (!m_database->siteGeneration(&generation)) {
        noteDatabaseFailure();
        return m_siteLoaded;
    }
    if (m_siteLoaded && generation == m_siteGeneration)
        return true;
    Announcement announcement;
    QByteArray message;
    if (!m_database->announcement(&announcement) || !m_database->siteMessage(&message)) {
        noteDatabaseFailure();
        return m_siteLoaded;
    }
    m_announcement = announcement;
    m_message = message;
    m_siteGeneration = generation;
    m_siteLoaded = true;
    return true;
}

QString ArchiveServer::clientAddress(const ArchiveRequest& request) const
{
    QHostAddress client = withoutIpv4Mapping(request.remoteAddress);
    if (isTrustedProxy(client)) {
        // Each proxy appends the address it got the request from; the first
        // address from the right that is not one of ours is the client.
        const QList<QByteArray> hops = request.forwardedFor.split(',');
        for (auto hop = hops.crbegin(); hop != hops.crend(); ++hop) {
            const QHostAddress address(QString::fromLatin1(hop->trimmed()));
            if (address.isNull())
                break;
            client = withoutIpv4Mapping(address);
            if (!isTrustedProxy(client))
                break;
        }
    }
    return client.toString();
}

bool ArchiveServer::isTrustedProxy(const QHostAddress& address) const
{
    for (const QHostAddress& proxy : m_options.trustedProxies) {
        if (withoutIpv4Mapping(proxy) == address)
            return true;
    }
    return false;
}

qint64 ArchiveServer::today() const
{
    return m_clock->now().toUTC().date().toJulianDay();
}

void ArchiveServer::noteDatabaseFailure()
{
    qWarning("telvoran-archive: database error: %s", qPrintable(m_database->lastError()));
    if (m_database->reconnectIfLost())
        qWarning("telvoran-archive: connected to the database again");
}
