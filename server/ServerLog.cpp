// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerLog.h"

#include <QMutex>

#include <algorithm>

namespace {
// Builds logfmt records and sends Qt's messages to one file. install() sets the file, then the
// handler; from then on a message passes through writeRecord(), which puts it together with
// timeField() and field() and writes it under logMutex, the lock that guards logFile. Access lines
// come from the same two helpers but are handed back to the caller, not written.
FILE* logFile = nullptr;
QMutex logMutex;

bool needsQuotes(QByteArrayView value)
{
    // An empty value is quoted too, which gives key="". UTF-8 bytes from 0x80 up need no quotes;
    // as a signed char they would be negative and pass for control characters.
    return value.isEmpty() || std::any_of(value.begin(), value.end(), [](char c) {
        const auto byte = quint8(c);
        return byte <= ' ' || byte == '"' || byte == '=' || byte == '\\' || byte == 0x7F;
    });
}

const char* levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "error";
    case QtFatalMsg:
        return "fatal";
    }
    return "warning";
}

void writeRecord(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // The program's own messages name it; the record does that already.
    QString text = message;
    const QLatin1String ownName("telvoran-archive: ");
    if (text.startsWith(ownName))
        text.remove(0, ownName.size());
    const QByteArray line = ServerLog::timeField(QDateTime::currentDateTimeUtc()) + ' '
        + ServerLog::field("level", levelOf(type)) + ' ' + ServerLog::field("msg", text.toUtf8()) + '\n';
    QMutexLocker lock(&logMutex);
    if (logFile) {
        std::fwrite(line.constData(), 1, size_t(line.size()), logFile);
        // Flushed at once, because Qt ends the process after a fatal message and a record still in
        // the buffer would be lost.
        std::fflush(logFile);
    }
}
}

namespace ServerLog {
QByteArray field(QByteArrayView key, QByteArrayView value)
{
    QByteArray out = key.toByteArray() + '=';
    if (!needsQuotes(value))
        return out + value.toByteArray();
    out += '"';
    for (char c : value) {
        const auto byte = quint8(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            static const char digits[] = "0123456789abcdef";
            // The two hex digits are the high and low half of the byte: 0x1B becomes \x1b.
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + '"';
}

QByteArray timeField(const QDateTime& time)
{
    return "time=" + time.toUTC().toString(Qt::ISODateWithMs).toLatin1();
}

void install(FILE* out)
{
    {
        QMutexLocker lock(&logMutex);
        // Set before the handler goes in, so the first message already finds its file. With a null
        // file, writeRecord() drops the records.
        logFile = out;
    }
    qInstallMessageHandler(writeRecord);
}

QByteArray accessLine(const Access& access)
{
    return timeField(access.time) + " level=info msg=request " + field("client", access.client.toLatin1())
        + ' ' + field("method", access.method) + ' ' + field("target", access.target) + ' '
        + field("status", QByteArray::number(access.status)) + ' '
        + field("bytes", QByteArray::number(access.bytes)) + ' '
        + field("ms", QByteArray::number(access.seconds * 1000.0, 'f', 2)) + '\n';
}
}
