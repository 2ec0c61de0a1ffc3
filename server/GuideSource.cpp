// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuideSource.h"

#include "guide/XmltvReader.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

bool isGuideAddress(const QString& source)
{
    return source.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || source.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

namespace {
bool readFromFile(const QString& path, XmltvReader* reader, QString* error)
{
    QFile file;
    const bool opened = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                   : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!opened) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    if (reader->readAll(&file))
        return true;
    *error = reader->errorString();
    return false;
}

bool readFromAddress(const QString& address, XmltvReader* reader, int stallMilliseconds, QString* error)
{
    QNetworkAccessManager network;
    QNetworkRequest request { QUrl(address) };
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("telvoran-archive"));
    request.setTransferTimeout(stallMilliseconds);
    QNetworkReply* reply = network.get(request);
    bool refused = false;
    QEventLoop loop;
    // abort() makes the reply finish, which ends the loop; the flag keeps further data from a
    // reader that has already refused.
    QObject::connect(reply, &QIODevice::readyRead, &loop, [&] {
        if (!refused && !reader->read(reply->readAll())) {
            refused = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // If the reply has already finished, no later signal would quit the loop and exec() would
    // never return.
    if (!reply->isFinished())
        loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!refused && reply->isOpen())
        refused = !reader->read(reply->readAll());
    const QNetworkReply::NetworkError failure = reply->error();
    const QString reason = reply->errorString();
    reply->deleteLater();
    // Refusal is tested first because abort() leaves OperationCanceledError behind, which would
    // otherwise be reported below as a stall.
    if (refused) {
        *error = reader->errorString();
        return false;
    }
    // The status is 0 when no HTTP answer came. Qt also turns a 404 into a network error, so
    // testing the status first reports it by number.
    if (status != 0 && (status < 200 || status > 299)) {
        *error = QStringLiteral("%1 answered with HTTP status %2").arg(address).arg(status);
        return false;
    }
    if (failure == QNetworkReply::OperationCanceledError) {
        *error = QStringLiteral("%1 sent nothing for %2 seconds; the guide was given up")
                     .arg(address)
                     .arg(stallMilliseconds / 1000.0);
        return false;
    }
    if (failure != QNetworkReply::NoError) {
        *error = QStringLiteral("cannot fetch %1: %2").arg(address, reason);
        return false;
    }
    if (reader->finish())
        return true;
    *error = reader->errorString();
    return false;
}
}

bool readGuideSource(const QString& source, XmltvReader* reader, int stallMilliseconds, QString* error)
{
    if (isGuideAddress(source))
        return readFromAddress(source, reader, stallMilliseconds, error);
    return readFromFile(source, reader, error);
}
