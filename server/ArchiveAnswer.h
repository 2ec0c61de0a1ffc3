// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHttpServerResponder>
#include <QString>

// One answer of the archive server, as the handlers make it and before it
// is written onto a connection.
struct ArchiveAnswer
{
    using Status = QHttpServerResponder::StatusCode;

    Status status = Status::Ok;
    QByteArray body;
    QByteArray contentType = QByteArrayLiteral("text/plain");
    QByteArray contentEncoding = QByteArray(); // set for a gzip body
    QByteArray allow = QByteArray(); // the methods a 405 answer names
    QByteArray reprDigest = QByteArray(); // the digest of the body as sent, where a client checks it
    // Instead of the body: a file sent piece by piece from the streams
    // folder.
    QString file = QString();
    // Most answers are for one user at one moment; the lists, the same for
    // everyone, may be kept by a cache in front of the archive.
    QByteArray cacheControl = QByteArrayLiteral("no-store");
    QByteArray etag = QByteArray();
    // A Link header: what else describes this answer.
    QByteArray link = QByteArray();
    // Whether the answer depends on the request's Accept-Encoding.
    bool variesByEncoding = false;
    // The connection ends after this answer (the server is shutting down).
    bool closeConnection = false;
};
