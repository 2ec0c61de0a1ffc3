// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnswerWriter.h"

#include "LimitedTcpServer.h"

#include <QFile>

#include <deque>
#include <optional>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QHttpHeaders>
#endif

namespace {
// Calls header(name, value) for each header of an answer besides its
// length; a busy archive sends thousands of answers a second, so nothing
// is collected on the way.
template <typename Header> void forEachHeader(const ArchiveAnswer& answer, Header header)
{
    header(QByteArrayView("Content-Type"), QByteArrayView(answer.contentType));
    header(QByteArrayView("Cache-Control"), QByteArrayView(answer.cacheControl));
    if (!answer.etag.isEmpty())
        header(QByteArrayView("ETag"), QByteArrayView(answer.etag));
    if (!answer.link.isEmpty())
        header(QByteArrayView("Link"), QByteArrayView(answer.link));
    if (!answer.contentEncoding.isEmpty())
        header(QByteArrayView("Content-Encoding"), QByteArrayView(answer.contentEncoding));
    if (!answer.contentEncoding.isEmpty() || answer.variesByEncoding)
        header(QByteArrayView("Vary"), QByteArrayView("Accept-Encoding"));
    if (!answer.allow.isEmpty())
        header(QByteArrayView("Allow"), QByteArrayView(answer.allow));
    if (!answer.reprDigest.isEmpty())
        header(QByteArrayView("Repr-Digest"), QByteArrayView(answer.reprDigest));
    if (!answer.file.isEmpty() || answer.closeConnection) {
        // The connection ends with a file: nothing else is read on it
        // meanwhile, so no later answer can get between its pieces.
        header(QByteArrayView("Connection"), QByteArrayView("close"));
    }
}

// A 304 answer has no body, and says so by having no length either.
bool hasBody(const ArchiveAnswer& answer)
{
    return answer.status != ArchiveAnswer::Status::NotModified;
}

#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
const char* reasonPhrase(ArchiveAnswer::Status status)
{
    using Status = ArchiveAnswer::Status;
    switch (status) {
    case Status::Ok:
        return "OK";
    case Status::NotModified:
        return "Not Modified";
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

// The answers of one connection that wait for an earlier one.
class AnswerQueue : public QObject
{
public:
    explicit AnswerQueue(QTcpSocket* socket)
        : QObject(socket)
        , m_socket(socket)
    {
        setObjectName(name());
    }

    static AnswerQueue* of(QTcpSocket* socket)
    {
        // Found by its name: the class has no meta-object of its own that a
        // cast could check.
        QObject* queue = socket->findChild<QObject*>(name(), Qt::FindDirectChildrenOnly);
        return queue ? static_cast<AnswerQueue*>(queue) : new AnswerQueue(socket);
    }

    quint64 reserve()
    {
        m_waiting.emplace_back();
        tellOwed();
        return m_next++;
    }

    void fill(quint64 place, const ArchiveAnswer& answer)
    {
        const quint64 index = place - (m_next - m_waiting.size());
        if (m_ended || index >= m_waiting.size())
            return;
        m_waiting[size_t(index)] = answer;
        while (!m_waiting.empty() && m_waiting.front()) {
            const ArchiveAnswer ready = std::move(*m_waiting.front());
            m_waiting.pop_front();
            AnswerWriter::send(m_socket, ready);
            if (!ready.file.isEmpty() || ready.closeConnection) {
                // The connection ends with this answer.
                m_ended = true;
                m_waiting.clear();
            }
        }
        tellOwed();
    }

private:
    static QString name() { return QStringLiteral("telvoran answer queue"); }

    void tellOwed()
    {
        if (m_socket)
            m_socket->setProperty(LimitedTcpServer::AnswersOwedProperty, int(m_waiting.size()));
    }

    QPointer<QTcpSocket> m_socket;
    std::deque<std::optional<ArchiveAnswer>> m_waiting;
    quint64 m_next = 0;
    bool m_ended = false;
};
#endif
}

AnswerWriter::Slot AnswerWriter::reserve(const Recipient& recipient)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // The HTTP layer reads a connection's next request only once the
    // answer to the last one is written.
    return [recipient](const ArchiveAnswer& answer) { send(recipient, answer); };
#else
    if (!recipient)
        return [](const ArchiveAnswer&) {};
    QPointer<AnswerQueue> queue = AnswerQueue::of(recipient.data());
    const quint64 place = queue->reserve();
    return [queue, place](const ArchiveAnswer& answer) {
        if (queue)
            queue->fill(place, answer);
    };
#endif
}

qint64 AnswerWriter::send(const Recipient& recipient, const ArchiveAnswer& answer)
{
    if (!recipient)
        return 0; // the client went away meanwhile
    std::unique_ptr<QFile> file;
    if (!answer.file.isEmpty()) {
        file = std::make_unique<QFile>(answer.file);
        if (!file->open(QIODevice::ReadOnly)) {
            ArchiveAnswer missing { ArchiveAnswer::Status::NotFound, QByteArrayLiteral("Not found.") };
            missing.closeConnection = answer.closeConnection;
            return send(recipient, missing);
        }
    }
    const qint64 bodyBytes = file ? file->size() : answer.body.size();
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
                { QByteArrayLiteral("Cache-Control"), answer.cacheControl },
                { QByteArrayLiteral("Connection"), QByteArrayLiteral("close") } },
            answer.status);
        return bodyBytes;
    }
    recipient->writeStatusLine(answer.status);
    forEachHeader(answer, [&recipient](QByteArrayView name, QByteArrayView value) {
        recipient->writeHeader(name.toByteArray(), value.toByteArray());
    });
    if (hasBody(answer))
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
    if (hasBody(answer))
        head.append("Content-Length: ").append(QByteArray::number(bodyBytes)).append("\r\n");
    head.append("\r\n");
    recipient->write(head);
    if (file) {
        // Whatever else the client sends on this connection is dropped.
        QTcpSocket* socket = recipient.data();
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        new FileSender(socket, file.release());
        return bodyBytes;
    }
    // Given the byte array itself, the socket keeps a reference to it
    // instead of copying megabytes of channel list for every download.
    if (hasBody(answer))
        recipient->write(answer.body);
    if (answer.closeConnection)
        recipient->disconnectFromHost();
#endif
    return bodyBytes;
}
