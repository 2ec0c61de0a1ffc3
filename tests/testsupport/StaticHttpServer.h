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
};
