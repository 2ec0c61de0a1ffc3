// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelLogos.h"

#include "archiveclient/HttpTransport.h"
#include "catalogue/ChannelDetails.h"
#include "core/SafeFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace {
// Logos that come in together are told of at once: one repaint of the
// rows, not one per logo.
constexpr int ArrivalDelayMs = 50;
// A trim lists the whole cache folder, so it is not done for every write. Between two trims the
// folder may outgrow its limit by the files written meanwhile.
constexpr int WritesBetweenTrims = 32;
constexpr int MaxRedirects = 3;

// The picture scaled to fit `size`, never larger than it came; a null
// image for anything that is no picture, or one larger than maxSide
// either way, which is refused before a single pixel is decoded.
QImage decodeLogo(const QByteArray& bytes, QSize size, int maxSide)
{
    // QBuffer wants a pointer to a byte array it may change; this copy shares the data and costs
    // little.
    QByteArray data = bytes;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    // A format that cannot tell its size before decoding gives an invalid one and is refused
    // below.
    const QSize full = reader.size();
    if (!reader.canRead() || !full.isValid() || full.isEmpty() || full.width() > maxSide
        || full.height() > maxSide)
        return {};
    // For a 32x32 place a 200x100 picture becomes 32x16. A 16x8 picture would grow to 32x16, so it
    // keeps its own size.
    QSize target = full.scaled(size, Qt::KeepAspectRatio);
    if (target.width() > full.width() || target.height() > full.height())
        target = full;
    // A very flat picture can round down to nothing: 1000x1 fitted into 32x32 gives 32x0, which
    // becomes 32x1.
    target = target.expandedTo(QSize(1, 1));
    reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.size() != target)
        image = image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// Empty when the file cannot be opened or is too large. To decode() that is a failed picture, and
// the cached file is then removed.
QByteArray readSmallFile(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return {};
    return file.read(maxBytes + 1);
}

bool isWebScheme(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}
}

ChannelLogos::ChannelLogos(QNetworkAccessManager& network, QString cacheFolder, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_cacheFolder(std::move(cacheFolder))
{
    // The cache counts its cost in units of 1024 bytes, as decoded() does when it inserts a
    // picture.
    m_pictures.setMaxCost(m_limits.memoryBytes / 1024);
    m_decoders.setMaxThreadCount(2);
    m_arrivalTimer.setSingleShot(true);
    m_arrivalTimer.setInterval(ArrivalDelayMs);
    connect(&m_arrivalTimer, &QTimer::timeout, this, &ChannelLogos::logosArrived);
    // The bound holds from the start, whatever earlier runs left.
    QTimer::singleShot(0, this, &ChannelLogos::trimDisk);
}

ChannelLogos::~ChannelLogos()
{
    // Decoding threads report to this object: none may outlive it.
    m_decoders.clear();
    // Jobs that have not begun were dropped above, so this waits only for those already running.
    m_decoders.waitForDone();
}

void ChannelLogos::setLimits(const Limits& limits)
{
    m_limits = limits;
    m_pictures.setMaxCost(qsizetype(m_limits.memoryBytes / 1024));
}

// The size is part of the key, as one address may be held in several sizes, for example "32x16 "
// followed by the address.
QString ChannelLogos::keyOf(const QByteArray& address, QSize size)
{
    return QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height())
        + QLatin1Char(' ') + QString::fromUtf8(address);
}

// The hash gives a valid file name of 40 hex digits whatever the address contains. The size plays
// no part: the file holds the bytes as received and serves every size. Empty when there is no
// cache folder.
QString ChannelLogos::cacheFileOf(const QByteArray& address) const
{
    if (m_cacheFolder.isEmpty())
        return {};
    return QDir(m_cacheFolder)
        .filePath(QString::fromLatin1(QCryptographicHash::hash(address, QCryptographicHash::Sha1).toHex()));
}

// Never waits: returns the picture if it is in memory, otherwise a null pixmap, after noting a
// wish where the address can be tried. The caller asks again after logosArrived. An address in
// m_failed is not tried again.
QPixmap ChannelLogos::logo(const QByteArray& address, QSize size)
{
    if (address.isEmpty() || size.isEmpty() || m_failed.contains(address))
        return {};
    if (const QPixmap* picture = m_pictures.object(keyOf(address, size)))
        return *picture;
    if (!Details::isWebAddress(address)) {
        m_failed.insert(address);
        return {};
    }
    // Rows scrolled past are wished for no longer: the newest wishes count.
    for (auto it = m_wishes.begin(); it != m_wishes.end(); ++it) {
        if (it->address == address && it->size == size) {
            m_wishes.erase(it);
            break;
        }
    }
    // The newest wish stands at the back and the oldest falls off the front. With room for three,
    // A B C and then D leaves B C D, and asking for B again gives C D B. A dropped wish is not a
    // failure; the next call notes it anew.
    m_wishes.push_back({ address, size });
    while (qsizetype(m_wishes.size()) > m_limits.waiting)
        m_wishes.pop_front();
    start();
    return {};
}

// Fills the free places with the newest wishes first. Called for each new wish and again by
// finish() when a place comes free.
void ChannelLogos::start()
{
    while (m_running.size() < m_limits.atOnce && !m_wishes.empty()) {
        const Wish wish = m_wishes.back();
        m_wishes.pop_back();
        // An address runs once at a time, so a wish for a second size of it is dropped here and
        // has to be made again later.
        if (m_running.contains(wish.address) || m_failed.contains(wish.address)
            || m_pictures.contains(keyOf(wish.address, wish.size)))
            continue;
        m_running.insert(wish.address);
        const QString cached = cacheFileOf(wish.address);
        if (!cached.isEmpty() && QFileInfo::exists(cached))
            decode(wish, {}, true);
        else
            fetch(wish);
    }
}

// Every end of the request, an abort included, arrives at the finished handler, which is where the
// address gets out of m_running. The size limit is checked on the announced length, while reading
// and at the end, because a server need not announce a length.
void ChannelLogos::fetch(const Wish& wish)
{
    QNetworkRequest request(QUrl::fromEncoded(wish.address));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(HttpTransport::UserAgent));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(MaxRedirects);
    request.setTransferTimeout(m_limits.transferTimeout);
    QNetworkReply* reply = m_network.get(request);
    auto received = std::make_shared<QByteArray>();
    // The transfer timeout only catches a stalled connection; this one also ends an answer that
    // keeps trickling in. The timer is the reply's child and goes with it.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(m_limits.deadline);
    const qint64 maxBytes = m_limits.maxBytes;
    // A redirect may lead only to another web address.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (!isWebScheme(target))
            reply->abort();
    });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes)
            reply->abort();
    });
    // An endless answer is cut off at the limit, never held whole.
    connect(reply, &QIODevice::readyRead, reply, [reply, received, maxBytes] {
        // Reads at most one byte past the limit, which is enough to tell a full answer from one
        // too long: with a limit of 1000 and 990 held, up to 11 more are read.
        received->append(reply->read(maxBytes + 1 - received->size()));
        if (received->size() > maxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, wish, received] {
        // Takes what is still unread; an aborted reply may be closed already.
        if (reply->isOpen())
            received->append(reply->read(m_limits.maxBytes + 1 - received->size()));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool whole = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300
            && received->size() <= m_limits.maxBytes && !received->isEmpty();
        reply->deleteLater();
        if (!whole) {
            fail(wish.address);
            return;
        }
        decode(wish, *received, false);
    });
}

void ChannelLogos::decode(const Wish& wish, const QByteArray& bytes, bool fromDisk)
{
    // The path and limits are copied here, on the object's own thread, since the job runs on
    // another one. The result returns by a queued call, so the members, the disk writes and the
    // pixmap stay on this side.
    const QString cached = cacheFileOf(wish.address);
    const qint64 maxBytes = m_limits.maxBytes;
    const int maxSide = m_limits.maxSide;
    m_decoders.start([this, wish, bytes, fromDisk, cached, maxBytes, maxSide] {
        const QByteArray data = fromDisk ? readSmallFile(cached, maxBytes) : bytes;
        const QImage image = data.isEmpty() ? QImage() : decodeLogo(data, wish.size, maxSide);
        QMetaObject::invokeMethod(
            this,
            [this, wish, image, fromDisk, data] {
                // A picture is kept on disk only once it decoded.
                if (!fromDisk && !image.isNull())
                    keepOnDisk(wish.address, data);
                decoded(wish, image, fromDisk);
            },
            Qt::QueuedConnection);
    });
}

void ChannelLogos::decoded(const Wish& wish, const QImage& image, bool fromDisk)
{
    if (image.isNull()) {
        // A cached file that does not decode would fail again in every later run, so it goes.
        if (fromDisk)
            QFile::remove(cacheFileOf(wish.address));
        fail(wish.address);
        return;
    }
    // Counts four bytes per pixel: 32x32 makes 4096 bytes, entered as 4096 / 1024 + 1 = 5. The
    // added one keeps tiny pictures from costing nothing. The cache owns the pixmap from here on.
    const qint64 bytes = qint64(image.width()) * image.height() * 4;
    m_pictures.insert(
        keyOf(wish.address, wish.size), new QPixmap(QPixmap::fromImage(image)), qsizetype(bytes / 1024 + 1));
    finish(wish.address);
}

void ChannelLogos::fail(const QByteArray& address)
{
    // Marked before finish() starts the next wishes, so that start() skips this address in any
    // other size.
    m_failed.insert(address);
    finish(address);
}

void ChannelLogos::finish(const QByteArray& address)
{
    // Must come before start(), which counts the running addresses to find a free place.
    m_running.remove(address);
    // A running timer is not restarted, so a steady flow of logos cannot put the signal off.
    if (!m_arrivalTimer.isActive())
        m_arrivalTimer.start();
    start();
}

void ChannelLogos::keepOnDisk(const QByteArray& address, const QByteArray& bytes)
{
    if (m_cacheFolder.isEmpty() || !QDir().mkpath(m_cacheFolder))
        return;
    // Written as a whole, so a broken-off write leaves no half picture under this name.
    writeFileAtomically(cacheFileOf(address), bytes);
    if (++m_writesSinceTrim >= WritesBetweenTrims)
        trimDisk();
}

void ChannelLogos::trimDisk()
{
    m_writesSinceTrim = 0;
    if (m_cacheFolder.isEmpty())
        return;
    // Newest first: the oldest go until a quarter of the room is free again.
    const QFileInfoList files = QDir(m_cacheFolder).entryInfoList(QDir::Files, QDir::Time);
    qint64 total = 0;
    for (const QFileInfo& file : files)
        total += file.size();
    if (total <= m_limits.diskBytes)
        return;
    // With a limit of 100 MB, a folder of 110 MB shrinks to 75 MB or less, which leaves room
    // before the next trim has to delete. A file that cannot be removed still counts.
    for (qsizetype i = files.size() - 1; i >= 0 && total > m_limits.diskBytes * 3 / 4; --i) {
        if (QFile::remove(files[i].filePath()))
            total -= files[i].size();
    }
}
