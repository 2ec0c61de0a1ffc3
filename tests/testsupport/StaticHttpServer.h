// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QTcpServer>
#include <QUrl>

// A small HTTP/1.1 file server on 127.0.0.1 for tests and benchmarks: GET
// and HEAD of fixed contents, byte ranges, one request per connection.
// Paths without contents answer 404.
class StaticHttpServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit StaticHttpServer(QObject* parent = nullptr);

    bool start(); // on a free port
    void setContents(const QByteArray& path, const QByteArray& body, const QByteArray& contentType);
    // Requests for the path get no answer at all: a stream that never opens.
    void setStalled(const QByteArray& path) { m_stalled.insert(path); }
    // Requests for the path get this status and no body.
    void setStatus(const QByteArray& path, int status) { m_statuses.insert(path, status); }
    // Requests for paths that start with the prefix get 403 Forbidden unless
    // they carry the header with exactly this value, as servers that hand
    // their streams only to their own web player do.
    void requireHeader(const QByteArray& pathPrefix, const QByteArray& name, const QByteArray& value);
    // The next `times` requests for the path get only the first `bytes` of
    // the body before the connection closes: a live stream that drops.
    void cutOff(const QByteArray& path, qsizetype bytes, int times);
    // The value of a header in the last request for the path; empty when
    // there was none.
    QByteArray lastHeader(const QByteArray& path, const QByteArray& name) const;
    QUrl url(const QByteArray& path) const;
    // How many requests asked for the path so far.
    int requestCount(const QByteArray& path) const { return m_requests.value(path); }

private:
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& method, const QByteArray& path, const QByteArray& head);

    struct Contents
    {
        QByteArray body;
        QByteArray type;
    };
    QHash<QByteArray, Contents> m_contents;
    QHash<QByteArray, int> m_requests;
    QSet<QByteArray> m_stalled;
    QHash<QByteArray, int> m_statuses;
    struct Requirement
    {
        QByteArray prefix;
        QByteArray name;
        QByteArray value;
    };
    QList<Requirement> m_requirements;
    struct CutOff
    {
        qsizetype bytes = 0;
        int times = 0;
    };
    QHash<QByteArray, CutOff> m_cutOffs;
    QHash<QByteArray, QByteArray> m_lastHeads;
};
