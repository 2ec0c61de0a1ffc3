// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveRequest.h"

#include <QHttpServerRequest>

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
    // behind a proxy counts for posts (and the access log names it), gzip
    // and caches are for downloads.
    r.forwardedFor = request.value(QByteArrayLiteral("X-Forwarded-For"));
    if (r.method == Method::Get) {
        r.acceptEncoding = request.value(QByteArrayLiteral("Accept-Encoding"));
        r.ifNoneMatch = request.value(QByteArrayLiteral("If-None-Match"));
    }
    return r;
}
