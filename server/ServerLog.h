// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <cstdio>

// What a server process tells its operators, one line per record in the
// logfmt style that log collectors read:
//     time=2027-01-04T04:20:34.123Z level=warning msg="database error: ..."
// A value with spaces, quotes, "=" or control characters is quoted, and
// line ends inside it are escaped, so that no record spans two lines.
namespace ServerLog {
// key=value, the value quoted where it has to be.
QByteArray field(QByteArrayView key, QByteArrayView value);
QByteArray timeField(const QDateTime& time);

// Qt's messages (qWarning() and the like, from any thread) go to the file
// as records from now on.
void install(FILE* out);

// One answered request, for the access log.
struct Access
{
    QDateTime time;
    QString client;
    QByteArrayView method;
    QByteArray target; // path and query, as sent
    int status = 0;
    qint64 bytes = 0; // of the body
    double seconds = 0; // from the request's arrival to its answer
};
QByteArray accessLine(const Access& access);
}
