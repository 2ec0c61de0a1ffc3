// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamCheck.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

using ArchiveProtocol::PlayOutcome;

namespace {
// A playlist larger than this is no HLS playlist a player would read.
constexpr qint64 MaxPlaylistBytes = 1024 * 1024;
// A master playlist names a playlist, which names segments: no deeper.
constexpr int MaxPlaylistDepth = 2;

bool looksLikePlaylist(const QUrl& url, const QByteArray& contentType, const QByteArray& start)
{
    // Any one sign is enough, since servers often send playlists under a wrong type or from an
    // address without the usual ending.
    return contentType.toLower().contains("mpegurl") || url.path().endsWith(QLatin1String(".m3u8"))
        || start.startsWith("#EXTM3U");
}

// The first address a playlist names: in a master playlist the first
// variant, in a media playlist the first segment. Relative ones are taken
// from the playlist's own address.
QUrl firstEntry(const QByteArray& playlist, const QUrl& base, bool* isMaster)
{
    *isMaster = playlist.contains("#EXT-X-STREAM-INF");
    // Lines starting with "#" are tags or comments. trimmed() also takes off the "\r" of files
    // with CRLF line ends.
    for (QByteArray line : playlist.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // An entry "seg1.ts" in the playlist /a/live.m3u8 becomes /a/seg1.ts on the same host; a
        // full address stays as it is.
        return base.resolved(QUrl::fromEncoded(line));
    }
    // An empty QUrl is not valid, by which answered() knows that the playlist names nothing.
    return {};
}

PlayOutcome outcomeOfStatus(int status)
{
    switch (status) {
    case 401:
    case 403:
    case 451:
        return PlayOutcome::Forbidden;
    case 404:
    case 410:
        return PlayOutcome::NotFound;
    default:
        return PlayOutcome::NotPlayable;
    }
}

PlayOutcome outcomeOfError(QNetworkReply::NetworkError error)
{
    // Used when no HTTP status came at all; with a status, outcomeOfStatus() decides.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return PlayOutcome::Refused;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return PlayOutcome::NoAnswer;
    default:
        return PlayOutcome::Unreachable;
    }
}
}

// One target on its way through the check, from startNext() to end(), which deletes it. It may
// take several requests, one after another: reply is the current one and received holds that one's
// bytes, while clock and deadline run over all of them. The timer and reply callbacks hold a bare
// pointer to it, so they must be cut off before it is deleted.
struct StreamCheck::Probe
{
    Target target;
    QString host;
    QElapsedTimer clock;
    QTimer* deadline = nullptr;
    QNetworkReply* reply = nullptr;
    QByteArray received;
    int depth = 0; // playlists read so far
    bool expectSegment = false;
};

bool StreamCheck::canProbe(const QByteArray& address)
{
    const QUrl url = QUrl::fromEncoded(address);
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

StreamCheck::StreamCheck(QNetworkAccessManager& network, Options options, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_options(std::move(options))
{
}

StreamCheck::~StreamCheck()
{
    for (Probe* probe : std::as_const(m_running)) {
        if (probe->reply) {
            // Disconnected first, because abort() emits finished(), which would call answered() in
            // the middle of the destructor. The deadline timers are children of this object and go
            // with it.
            probe->reply->disconnect(this);
            probe->reply->abort();
            probe->reply->deleteLater();
        }
        delete probe;
    }
}

void StreamCheck::run(const QList<Target>& targets)
{
    m_waiting.assign(targets.begin(), targets.end());
    startNext();
}

void StreamCheck::startNext()
{
    // The next target whose host is not being asked already.
    while (m_running.size() < std::max(m_options.parallel, 1)) {
        // Searches from the front and leaves targets of busy hosts in their place, so they are
        // tried again first when a probe ends.
        auto next = std::find_if(m_waiting.begin(), m_waiting.end(), [this](const Target& target) {
            return !m_busyHosts.contains(QUrl::fromEncoded(target.address).host());
        });
        // Either nothing waits or each waiting host is busy. In the second case end() calls back
        // here once a host is free.
        if (next == m_waiting.end())
            break;
        auto* probe = new Probe;
        probe->target = *next;
        m_waiting.erase(next);
        probe->host = QUrl::fromEncoded(probe->target.address).host();
        ++m_busyHosts[probe->host];
        m_running.append(probe);
        probe->clock.start();
        probe->deadline = new QTimer(this);
        probe->deadline->setSingleShot(true);
        connect(
            probe->deadline, &QTimer::timeout, this, [this, probe] { end(probe, PlayOutcome::NoAnswer); });
        probe->deadline->start(m_options.timeoutMs);
        request(probe, QUrl::fromEncoded(probe->target.address));
    }
    // With an empty target list this is reached at once, so finished() can be emitted inside
    // run(); connect to it beforehand.
    if (m_running.isEmpty() && m_waiting.empty())
        Q_EMIT finished();
}

void StreamCheck::request(Probe* probe, const QUrl& url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_options.userAgent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The bytes of the playlist before must not mix with those of the next answer.
    probe->received.clear();
    probe->reply = m_network.get(request);
    connect(probe->reply, &QNetworkReply::readyRead, this, [this, probe] { readSome(probe); });
    connect(probe->reply, &QNetworkReply::finished, this, [this, probe] { answered(probe); });
}

void StreamCheck::readSome(Probe* probe)
{
    QNetworkReply* reply = probe->reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        return; // the status decides once the answer ends
    const QByteArray contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // peek() leaves the bytes in the reply, so the start can be judged before the limit for
    // reading is known. It is judged anew on each call, as the first bytes may come in pieces.
    const bool playlist = !probe->expectSegment
        && looksLikePlaylist(reply->url(), contentType, probe->received + reply->peek(16));
    const qint64 limit = playlist ? MaxPlaylistBytes : m_options.sampleBytes;
    probe->received += reply->read(limit - probe->received.size());
    if (probe->received.size() >= limit) {
        if (playlist) {
            end(probe, PlayOutcome::NotPlayable); // larger than any playlist
            return;
        }
        // Enough of the stream has come: it plays. The rest is not asked for.
        reply->disconnect(this);
        // Cut off before abort(), whose finished() would otherwise run answered() a second time
        // for this reply.
        reply->abort();
        answered(probe);
    }
}

void StreamCheck::answered(Probe* probe)
{
    QNetworkReply* reply = probe->reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QByteArray contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QUrl url = reply->url();
    // The reply may have been aborted in readSome(), and a closed device cannot be read.
    if (reply->isOpen())
        probe->received += reply->readAll().left(MaxPlaylistBytes);
    reply->disconnect(this);
    reply->deleteLater();
    // Cleared so that end() does not abort a reply that is already done with.
    probe->reply = nullptr;

    // Status 0 means that no HTTP answer came; it goes on to the check below, where the network
    // error gives the outcome.
    if (status != 0 && (status < 200 || status > 299)) {
        end(probe, outcomeOfStatus(status));
        return;
    }
    if (probe->received.isEmpty()) {
        // A 200 with an empty body is NotPlayable, while a refused connection has status 0 and
        // becomes Refused.
        end(probe, status == 0 ? outcomeOfError(error) : PlayOutcome::NotPlayable);
        return;
    }
    if (probe->expectSegment || !looksLikePlaylist(url, contentType, probe->received)) {
        // An error page of a server that answers 200 is no stream.
        const bool page = contentType.toLower().startsWith("text/html")
            || probe->received.trimmed().toLower().startsWith("<!doctype html")
            || probe->received.trimmed().toLower().startsWith("<html");
        end(probe, page ? PlayOutcome::NotPlayable : PlayOutcome::Played);
        return;
    }
    bool isMaster = false;
    const QUrl next = firstEntry(probe->received, url, &isMaster);
    // A master playlist makes depth 1 and its media playlist 2, after which the segment is asked
    // for. A third playlist makes it 3 and ends the probe, which also stops playlists that name
    // each other in a circle.
    if (!next.isValid() || ++probe->depth > MaxPlaylistDepth) {
        end(probe, PlayOutcome::NotPlayable);
        return;
    }
    // What a media playlist names is taken as a segment whatever it looks like; what a master
    // names is examined as a playlist again.
    probe->expectSegment = !isMaster;
    request(probe, next);
}

void StreamCheck::end(Probe* probe, PlayOutcome outcome)
{
    // Compares the pointer only, so a second call for a probe that has ended returns before
    // touching it.
    if (!m_running.removeOne(probe))
        return;
    if (probe->reply) {
        probe->reply->disconnect(this);
        probe->reply->abort();
        probe->reply->deleteLater();
    }
    probe->deadline->stop();
    probe->deadline->deleteLater(); // it may be what called
    if (--m_busyHosts[probe->host] <= 0)
        m_busyHosts.remove(probe->host);
    // Copied out of the probe before it is deleted. The time covers the playlists as well as the
    // segment.
    const Result result { probe->target.channelId, outcome,
        outcome == PlayOutcome::Played ? int(probe->clock.elapsed()) : 0 };
    delete probe;
    // Comes before startNext(), which may emit finished().
    Q_EMIT probed(result);
    startNext();
}
