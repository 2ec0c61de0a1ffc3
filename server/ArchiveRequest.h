// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QUrl>

class QHttpServerRequest;

// What the archive reads of a request. The HTTP layer's own request object
// cannot be made outside it, and what it offers changes between Qt versions.
struct ArchiveRequest
{
    enum class Method { Get, Post, Other };

    Method method = Method::Get;
    QUrl url;
    QByteArray body;
    QHostAddress remoteAddress;
    QByteArray forwardedFor; // the X-Forwarded-For header
    QByteArray acceptEncoding; // read for downloads
    QByteArray ifNoneMatch; // read for downloads: the list a cache holds

    static ArchiveRequest from(const QHttpServerRequest& request);
};

// A request with what the server knows of it. A handler may run on another
// thread than the one the request arrived on, and after it: the context
// holds its own copy.
struct RequestContext
{
    ArchiveRequest request;
    // The client: the connection's address, or behind a trusted proxy the
    // address its X-Forwarded-For names.
    QString clientAddress;
    // The day of the one-vote rule: today in UTC as a Julian day.
    qint64 day = 0;
    // Seconds since 1970.
    qint64 now = 0;
};
