// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveServer.h"

#include "ArchiveDatabase.h"
#include "FormFields.h"
#include "Gzip.h"
#include "LimitedTcpServer.h"
#include "MakerSite.h"
#include "core/Clock.h"
#include "core/LenientNumber.h"
#include "protocol/ArchiveProtocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QHttpHeaders>
#endif

#include <utility>

#include <array>

using namespace ArchiveProtocol;

namespace {
// Answers to form posts are shown to the user as they are, in a box titled
// "Message from server": short plain sentences.
const QByteArray RatingThanks = QByteArrayLiteral("Thank you for rating this channel.");
const QByteArray RatingRepeated = QByteArrayLiteral("You have already rated this channel today.");
const QByteArray FlagThanks = QByteArrayLiteral("Thank you for reporting on this channel.");
const QByteArray FlagRepeated = QByteArrayLiteral("You have already reported on this channel today.");
const QByteArray ChannelThanks
    = QByteArrayLiteral("Thank you! The channel will be listed once a moderator has checked it.");
const QByteArray CorrectionThanks
    = QByteArrayLiteral("Thank you! The update will be applied once a moderator has checked it.");
const QByteArray JudgementThanks = QByteArrayLiteral("Thank you for your judgement.");
const QByteArray JudgementRepeated = QByteArrayLiteral("You have already judged this update today.");
const QByteArray UnknownChannel = QByteArrayLiteral("This channel is not in the archive.");
const QByteArray UnknownCorrection = QByteArrayLiteral("This update is not waiting for a moderator.");
const QByteArray UnknownRating = QByteArrayLiteral("This rating is not known.");
const QByteArray UnknownFlag = QByteArrayLiteral("This flag is not known.");
const QByteArray UnknownJudgement = QByteArrayLiteral("This judgement is not known.");
const QByteArray InvalidChannel
    = QByteArrayLiteral("A channel needs a name and a stream address with \"://\".");
const QByteArray StreamInArchive
    = QByteArrayLiteral("A channel with this stream address is already in the archive.");
const QByteArray StreamPending
    = QByteArrayLiteral("A channel with this stream address is already waiting for a moderator.");
const QByteArray Unavailable
    = QByteArrayLiteral("The archive cannot take your request right now. Please try again later.");
const QByteArray NotFound = QByteArrayLiteral("Not found.");

const QString PlaylistPath = QStringLiteral("/playlist.m3u");

// A moderator's command or another server process may change the
// catalogue; the channel list is built anew at least this often so that
// their votes and flags show too.
constexpr qint64 MaxListAgeMs = 60 * 1000;

struct FieldRule
{
    const char* label;
    qsizetype maxBytes;
};

// What a too long field of a submission is called and its largest stored
// size, in the order of the fields.
constexpr std::array<FieldRule, ChannelFieldCount> SubmissionFields { {
    { "channel name", FieldLimit::Name },
    { "stream address", FieldLimit::StreamUrl },
    { "bitrate", FieldLimit::BitrateText },
    { "media type", FieldLimit::MediaType },
    { "homepage", FieldLimit::Homepage },
    { "country", FieldLimit::Country },
    { "category", FieldLimit::Category },
    { "description", FieldLimit::Comment },
} };

bool isValidRating(const QByteArray& rating)
{
    return rating == "4" || rating == "2" || rating == "0" || rating == "-2" || rating == "-4";
}

QByteArray contentTypeOf(const QString& fileName)
{
    static const QList<std::pair<QLatin1String, QByteArray>> types {
        { QLatin1String(".ts"), QByteArrayLiteral("video/mp2t") },
        { QLatin1String(".mp4"), QByteArrayLiteral("video/mp4") },
        { QLatin1String(".webm"), QByteArrayLiteral("video/webm") },
        { QLatin1String(".mkv"), QByteArrayLiteral("video/x-matroska") },
        { QLatin1String(".mp3"), QByteArrayLiteral("audio/mpeg") },
        { QLatin1String(".m3u8"), QByteArrayLiteral("application/vnd.apple.mpegurl") },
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

// Calls header(name, value) for each header of an answer besides its
// length; a busy archive sends thousands of answers a second, so nothing
// is collected on the way.
template <typename Header> void forEachHeader(const ArchiveServer::Answer& answer, Header header)
{
    header(QByteArrayView("Content-Type"), QByteArrayView(answer.contentType));
    // The program expects every answer fresh from the archive.
    header(QByteArrayView("Cache-Control"), QByteArrayView("no-store"));
    if (!answer.contentEncoding.isEmpty()) {
        header(QByteArrayView("Content-Encoding"), QByteArrayView(answer.contentEncoding));
        header(QByteArrayView("Vary"), QByteArrayView("Accept-Encoding"));
    }
    if (!answer.allow.isEmpty())
        header(QByteArrayView("Allow"), QByteArrayView(answer.allow));
    if (!answer.file.isEmpty()) {
        // The connection ends with the file: nothing else is read on it
        // meanwhile, so no later answer can get between its pieces.
        header(QByteArrayView("Connection"), QByteArrayView("close"));
    }
}

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
const char* reasonPhrase(ArchiveServer::Status status)
{
    using Status = ArchiveServer::Status;
    switch (status) {
    case Status::Ok:
        return "OK";
    case Status::BadRequest:
        return "Bad Request";
    case Status::NotFound:
        return "Not Found";
    case Status::MethodNotAllowed:
        return "Method Not Allowed";
    case Status::Conflict:
        return "Conflict";
    case Status::ServiceUnavailable:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Sends a file after the head of its answer without ever reading it whole:
// a piece is read only when the client has taken most of the last ones, so
// a slow reader holds at most SendWindow bytes of it in memory.
class FileSender : public QObject
{
public:
    static constexpr qint64 PieceBytes = 64 * 1024;
    static constexpr qint64 SendWindow = 4 * PieceBytes;

    FileSender(QTcpSocket* socket, QFile* file)
        : QObject(socket)
        , m_socket(socket)
        , m_file(file)
    {
        file->setParent(this);
        connect(socket, &QTcpSocket::bytesWritten, this, &FileSender::fill);
        fill();
    }

private:
    void fill()
    {
        while (m_socket->bytesToWrite() < SendWindow) {
            if (m_file->atEnd()) {
                // Closes once the last piece is out.
                m_socket->disconnectFromHost();
                deleteLater();
                return;
            }
            const QByteArray piece = m_file->read(PieceBytes);
            if (piece.isEmpty()) {
                // The file went away or shrank: the answer can only end
                // short, which the client tells from its length.
                m_socket->abort();
                return;
            }
            m_socket->write(piece);
        }
    }

    QTcpSocket* m_socket;
    QFile* m_file;
};
#endif
}

ArchiveRequest ArchiveRequest::from(const QHttpServerRequest& request)
{
    ArchiveRequest r;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
        r.method = Method::Get;
        break;
    case QHttpServerRequest::Method::Post:
        r.method = Method::Post;
        break;
    default:
        r.method = Method::Other;
        break;
    }
    r.url = request.url();
    r.body = request.body();
    r.remoteAddress = request.remoteAddress();
    // Each header is looked up only where the archive reads it: the client
    // behind a proxy counts for posts, and gzip is for downloads.
    if (r.method == Method::Post)
        r.forwardedFor = request.value(QByteArrayLiteral("X-Forwarded-For"));
    else if (r.method == Method::Get)
        r.acceptEncoding = request.value(QByteArrayLiteral("Accept-Encoding"));
    return r;
}

ArchiveServer::Answer ArchiveServer::wrongMethod(const char* method)
{
    return { Status::MethodNotAllowed, QByteArrayLiteral("Please send this request with ") + method + '.',
        QByteArrayLiteral("text/plain"), QByteArray(), QByteArray(method) };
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
    respond(ArchiveRequest::from(request), std::make_shared<QHttpServerResponder>(std::move(responder)));
    return true;
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
void ArchiveServer::missingHandler(const QHttpServerRequest&, QHttpServerResponder& responder)
#else
void ArchiveServer::missingHandler(const QHttpServerRequest&, QHttpServerResponder&& responder)
#endif
{
    send(std::make_shared<QHttpServerResponder>(std::move(responder)), { Status::NotFound, NotFound });
}
#else
bool ArchiveServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    respond(ArchiveRequest::from(request), socket);
    return true;
}

void ArchiveServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    send(socket, { Status::NotFound, NotFound });
}
#endif

ArchiveServer::Answer ArchiveServer::answerTo(const ArchiveRequest& request)
{
    commitBatch();
    return route(request);
}

void ArchiveServer::respond(const ArchiveRequest& request, Recipient recipient)
{
    if (!isCountedPost(request)) {
        // Whatever else comes sees every vote so far, and the answers go out
        // in the order of the requests.
        commitBatch();
    } else if (!m_batchOpen && m_database->beginBatch()) {
        m_batchOpen = true;
        QTimer::singleShot(0, this, &ArchiveServer::commitBatch);
    }
    const Answer answer = route(request);
    if (m_batchOpen)
        m_pendingAnswers.append({ std::move(recipient), answer });
    else
        send(recipient, answer);
}

bool ArchiveServer::isCountedPost(const ArchiveRequest& request)
{
    if (request.method != ArchiveRequest::Method::Post)
        return false;
    const QString path = request.url.path();
    return path == QLatin1String(RatePath) || path == QLatin1String(FlagPath)
        || path == QLatin1String(JudgeCorrectionPath);
}

void ArchiveServer::commitBatch()
{
    if (!m_batchOpen)
        return;
    m_batchOpen = false;
    const bool committed = m_database->commitBatch();
    if (!committed)
        noteDatabaseFailure();
    const QList<PendingAnswer> pending = std::exchange(m_pendingAnswers, {});
    for (const PendingAnswer& waiting : pending)
        send(waiting.recipient, committed ? waiting.answer : unavailable());
}

void ArchiveServer::send(const Recipient& recipient, const Answer& answer)
{
    if (!recipient)
        return; // the client went away meanwhile
    std::unique_ptr<QFile> file;
    if (!answer.file.isEmpty()) {
        file = std::make_unique<QFile>(answer.file);
        if (!file->open(QIODevice::ReadOnly)) {
            send(recipient, { Status::NotFound, NotFound });
            return;
        }
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QHttpHeaders fields;
    forEachHeader(
        answer, [&fields](QByteArrayView name, QByteArrayView value) { fields.append(name, value); });
    if (file)
        recipient->write(file.release(), fields, answer.status);
    else
        recipient->write(answer.body, fields, answer.status);
#elif QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    if (file) {
        // The responder adds the length and reads the file piece by piece.
        // (Its header list is an initializer list here.)
        recipient->write(file.release(),
            { { QByteArrayLiteral("Content-Type"), answer.contentType },
                { QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store") },
                { QByteArrayLiteral("Connection"), QByteArrayLiteral("close") } },
            answer.status);
        return;
    }
    recipient->writeStatusLine(answer.status);
    forEachHeader(answer, [&recipient](QByteArrayView name, QByteArrayView value) {
        recipient->writeHeader(name.toByteArray(), value.toByteArray());
    });
    recipient->writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(answer.body.size()));
    recipient->writeBody(answer.body);
#else
    constexpr qsizetype TypicalHeadBytes = 256;
    QByteArray head;
    head.reserve(TypicalHeadBytes);
    head.append("HTTP/1.1 ").append(QByteArray::number(int(answer.status))).append(' ');
    head.append(reasonPhrase(answer.status)).append("\r\n");
    forEachHeader(answer, [&head](QByteArrayView name, QByteArrayView value) {
        head.append(name).append(": ").append(value).append("\r\n");
    });
    head.append("Content-Length: ").append(QByteArray::number(file ? file->size() : answer.body.size()));
    head.append("\r\n\r\n");
    recipient->write(head);
    if (file) {
        // Whatever else the client sends on this connection is dropped.
        QTcpSocket* socket = recipient.data();
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        new FileSender(socket, file.release());
        return;
    }
    // Given the byte array itself, the socket keeps a reference to it
    // instead of copying megabytes of channel list for every download.
    recipient->write(answer.body);
#endif
}

ArchiveServer::Answer ArchiveServer::route(const ArchiveRequest& request)
{
    const QString path = request.url.path();
    if (path.startsWith(QLatin1String(ScriptFolder)))
        return archiveRequest(path, request);
    if (path == PlaylistPath) {
        if (request.method != ArchiveRequest::Method::Get)
            return wrongMethod("GET");
        return playlist(FormFields(request.url.query(QUrl::FullyEncoded).toLatin1()),
            acceptsGzip(request.acceptEncoding));
    }
    return siteRequest(path, request);
}

ArchiveServer::Answer ArchiveServer::archiveRequest(const QString& path, const ArchiveRequest& request)
{
    const auto is = [&path](const char* script) { return path == QLatin1String(script); };
    const bool isGet = request.method == ArchiveRequest::Method::Get;
    const bool isPost = request.method == ArchiveRequest::Method::Post;
    if (is(ChannelListPath) || is(CorrectionsPath)) {
        if (!isGet)
            return wrongMethod("GET");
        const FormFields query(request.url.query(QUrl::FullyEncoded).toLatin1());
        if (is(CorrectionsPath))
            return corrections(query);
        return channelList(query, acceptsGzip(request.acceptEncoding));
    }
    static constexpr std::array<const char*, 5> forms {
        RatePath,
        FlagPath,
        SubmitPath,
        UpdatePath,
        JudgeCorrectionPath,
    };
    if (std::none_of(forms.begin(), forms.end(), is))
        return { Status::NotFound, NotFound };
    if (!isPost)
        return wrongMethod("POST");
    const FormFields form(request.body);
    const QString address = clientAddress(request);
    if (is(RatePath))
        return rate(form, address);
    if (is(FlagPath))
        return flag(form, address);
    if (is(JudgeCorrectionPath))
        return judgeCorrection(form, address);
    return submit(form, address, is(UpdatePath));
}

ArchiveServer::Answer ArchiveServer::siteRequest(const QString& path, const ArchiveRequest& request)
{
    Answer answer;
    const bool isGet = request.method == ArchiveRequest::Method::Get;
    const QString updatePath = MakerSite::updatePath();
    static const QString streamsPath = QStringLiteral("/streams/");
    if (path.startsWith(updatePath)) {
        answer = updateFile(path.mid(updatePath.size()));
    } else if (path == QLatin1String("/message.php")) {
        answer = messagePage();
    } else if (path.startsWith(streamsPath) && !m_options.streamsFolder.isEmpty()) {
        answer = streamFile(path.mid(streamsPath.size()));
    } else {
        const FormFields query(request.url.query(QUrl::FullyEncoded).toLatin1());
        answer.body = MakerSite::page(path, query.value("page"), &answer.contentType);
        if (answer.body.isEmpty())
            answer = { Status::NotFound, NotFound };
    }
    if (answer.status != Status::NotFound && !isGet)
        return wrongMethod("GET");
    return answer;
}

ArchiveServer::Answer ArchiveServer::channelList(const FormFields& query, bool acceptGzip)
{
    if (!refreshChannelList())
        return unavailable();
    const bool adult = query.value(AdultKey) == "1";
    bool gzipped = false;
    Answer answer;
    // The program's HTTP client accepts gzip and unpacks it on its own; the
    // list shrinks to a fifth.
    answer.body
        = m_list.answer(adult, ChannelListCache::parseFilter(query.value(FilterKey)), acceptGzip, &gzipped);
    if (gzipped)
        answer.contentEncoding = QByteArrayLiteral("gzip");
    return answer;
}

ArchiveServer::Answer ArchiveServer::playlist(const FormFields& query, bool acceptGzip)
{
    if (!refreshChannelList())
        return databaseFailure();
    PlaylistCache::Choice choice;
    choice.adult = query.value(AdultKey) == "1";
    choice.country = query.value("country");
    choice.category = query.value("category");
    bool gzipped = false;
    Answer answer;
    answer.body = m_playlist.answer(choice, acceptGzip, &gzipped);
    answer.contentType = QByteArrayLiteral("audio/x-mpegurl; charset=utf-8");
    if (gzipped)
        answer.contentEncoding = QByteArrayLiteral("gzip");
    return answer;
}

ArchiveServer::Answer ArchiveServer::countedAnswer(ArchiveDatabase::Outcome outcome, const QByteArray& thanks,
    const QByteArray& repeated, const QByteArray& unknown)
{
    switch (outcome) {
    case ArchiveDatabase::Outcome::Counted:
        return { Status::Ok, thanks };
    case ArchiveDatabase::Outcome::AlreadyCounted:
        return { Status::Ok, repeated };
    case ArchiveDatabase::Outcome::UnknownTarget:
        return { Status::NotFound, unknown };
    case ArchiveDatabase::Outcome::Failed:
        break;
    }
    return databaseFailure();
}

ArchiveServer::Answer ArchiveServer::rate(const FormFields& form, const QString& address)
{
    const QByteArray rating = form.value(RatingKey);
    if (!isValidRating(rating))
        return { Status::BadRequest, UnknownRating };
    const qint64 channelId = parseStrictId(form.value(IdKey));
    if (channelId == 0)
        return { Status::NotFound, UnknownChannel };
    const ArchiveDatabase::Outcome outcome
        = m_database->rateChannel(channelId, address, today(), rating.toInt());
    m_countsChanged = m_countsChanged || outcome == ArchiveDatabase::Outcome::Counted;
    return countedAnswer(outcome, RatingThanks, RatingRepeated, UnknownChannel);
}

ArchiveServer::Answer ArchiveServer::flag(const FormFields& form, const QString& address)
{
    const std::optional<FlagKind> kind = flagKindFromWord(form.value(FlagKey));
    if (!kind)
        return { Status::BadRequest, UnknownFlag };
    const qint64 channelId = parseStrictId(form.value(IdKey));
    if (channelId == 0)
        return { Status::NotFound, UnknownChannel };
    const ArchiveDatabase::Outcome outcome = m_database->flagChannel(channelId, address, today(), *kind);
    m_countsChanged = m_countsChanged || outcome == ArchiveDatabase::Outcome::Counted;
    return countedAnswer(outcome, FlagThanks, FlagRepeated, UnknownChannel);
}

ArchiveServer::Answer ArchiveServer::submit(const FormFields& form, const QString& address, bool correction)
{
    std::array<QByteArray, SubmissionFields.size()> values;
    for (size_t i = 0; i < SubmissionFields.size(); ++i) {
        values[i] = cleanText(form.value(ChannelFieldKeys[i]));
        if (values[i].size() > SubmissionFields[i].maxBytes) {
            return { Status::BadRequest,
                QByteArrayLiteral("The ") + SubmissionFields[i].label + QByteArrayLiteral(" is too long.") };
        }
    }
    ChannelSubmission s;
    s.address = address;
    s.fields = ChannelFields::read([&values](ChannelField field) { return values[size_t(field)]; },
        [&values](ChannelField field) { return parseLenientInt(values[size_t(field)]); });
    if (s.fields.name.isEmpty() || !s.fields.streamUrl.contains("://"))
        return { Status::BadRequest, InvalidChannel };
    if (correction) {
        s.channelId = parseStrictId(form.value(IdKey));
        if (s.channelId == 0)
            return { Status::NotFound, UnknownChannel };
    }
    switch (m_database->submit(&s, m_clock->now().toSecsSinceEpoch())) {
    case ArchiveDatabase::SubmitOutcome::Accepted:
        return { Status::Ok, correction ? CorrectionThanks : ChannelThanks };
    case ArchiveDatabase::SubmitOutcome::StreamInArchive:
        return { Status::Conflict, StreamInArchive };
    case ArchiveDatabase::SubmitOutcome::StreamPending:
        return { Status::Conflict, StreamPending };
    case ArchiveDatabase::SubmitOutcome::UnknownChannel:
        return { Status::NotFound, UnknownChannel };
    case ArchiveDatabase::SubmitOutcome::Failed:
        break;
    }
    return databaseFailure();
}

ArchiveServer::Answer ArchiveServer::corrections(const FormFields& query)
{
    const qint64 channelId = parseStrictId(query.value(ChannelKey));
    QList<ChannelSubmission> pending;
    if (channelId != 0 && !m_database->pendingCorrections(channelId, &pending))
        return databaseFailure();
    Answer answer;
    for (const ChannelSubmission& correction : pending)
        answer.body += correctionLine(correction);
    return answer;
}

ArchiveServer::Answer ArchiveServer::judgeCorrection(const FormFields& form, const QString& address)
{
    const QByteArray vote = form.value(RatingKey);
    if (vote != "1" && vote != "-1")
        return { Status::BadRequest, UnknownJudgement };
    const qint64 submissionId = parseStrictId(form.value(IdKey));
    if (submissionId == 0)
        return { Status::NotFound, UnknownCorrection };
    return countedAnswer(m_database->judgeCorrection(submissionId, address, today(), vote.toInt()),
        JudgementThanks, JudgementRepeated, UnknownCorrection);
}

ArchiveServer::Answer ArchiveServer::updateFile(const QString& name)
{
    if (!refreshSite())
        return unavailable();
    if (m_announcement.isEmpty())
        return { Status::NotFound, NotFound };
    const QByteArray binary = QByteArrayLiteral("application/octet-stream");
    if (name == QLatin1String("version.txt"))
        return { Status::Ok, m_announcement.versionText() };
    if (name == QLatin1String("Telvoran.exe"))
        return { Status::Ok, m_announcement.program, binary };
    if (name == QLatin1String("Telvoran.exe.sig"))
        return { Status::Ok, m_announcement.signature, binary };
    return { Status::NotFound, NotFound };
}

ArchiveServer::Answer ArchiveServer::messagePage()
{
    if (!refreshSite())
        return unavailable();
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
        return { Status::NotFound, NotFound };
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
    m_playlist.rebuild(m_list.allLines());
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

ArchiveServer::Answer ArchiveServer::databaseFailure()
{
    noteDatabaseFailure();
    return unavailable();
}

ArchiveServer::Answer ArchiveServer::unavailable()
{
    return { Status::ServiceUnavailable, Unavailable };
}

void ArchiveServer::noteDatabaseFailure()
{
    qWarning("telvoran-archive: database error: %s", qPrintable(m_database->lastError()));
    if (m_database->reconnectIfLost())
        qWarning("telvoran-archive: connected to the database again");
}
