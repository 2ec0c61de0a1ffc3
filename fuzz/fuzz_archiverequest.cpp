// SPDX-License-Identifier: GPL-3.0-or-later
// Requests to telvoran-archive, answered by the server itself on an archive
// in memory. The input is the request in a form that mutations keep valid:
// the first byte chooses the method (GET, POST, another), then three lines
// give the target (path and query), X-Forwarded-For and Accept-Encoding,
// and the rest is the body. The HTTP layer's own parser is Qt's.

#include "FuzzSupport.h"

#include "ArchiveDatabase.h"
#include "ArchiveServer.h"
#include "core/Clock.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace {
// Votes and submissions pile up in the archive; a fresh one now and then
// keeps every run about as fast as the first.
constexpr int RunsPerArchive = 20000;

const QByteArray Catalogue
    = "1|Alpha News|http://a.example/1|300|mp|http://alpha.example/|Germany|News|German news|0|0|0|0|0|0|0\n"
      "2|Beta Kids|http://b.example/2|0|mp||Germany|Children||0|0|0|0|0|0|0\n"
      "3|Gamma|mms://c.example/3|150|rp||France|Cable|Cha\xEEne|2|7|0|1|0|0|0\n"
      "4|Night|http://d.example/4|0|mp||18+ Adult (Porno)|Porno||0|0|0|0|0|0|0\n"
      "5|Weather Now|http://e.example/5|0|mp||USA [a-l]|Web TV|Forecasts|-4|0|0|0|0|0|0\n";

struct Archive
{
    FixedClock clock { QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC) };
    ArchiveDatabase database;
    std::unique_ptr<ArchiveServer> server;
};

std::unique_ptr<Archive> freshArchive()
{
    static const QString streams = [] {
        QDir(fuzzFolder()).mkpath(QStringLiteral("streams"));
        QFile clip(fuzzFolder() + QStringLiteral("/streams/clip.ts"));
        if (clip.open(QIODevice::WriteOnly))
            clip.write("G");
        return fuzzFolder() + QStringLiteral("/streams");
    }();
    auto archive = std::make_unique<Archive>();
    QString error;
    if (!archive->database.open(
            QStringLiteral(":memory:"), ArchiveDatabase::Creation::CreateIfMissing, &error))
        qFatal("fuzz: cannot open an archive in memory: %s", qPrintable(error));
    QList<ArchiveChannel> channels;
    for (const QByteArray& line : Catalogue.split('\n')) {
        if (!line.isEmpty())
            channels.append(parseChannelLine(line));
    }
    int added = 0;
    int replaced = 0;
    if (!archive->database.importChannels(channels, &added, &replaced))
        qFatal("fuzz: cannot import the catalogue");
    ArchiveServer::Options options;
    options.trustedProxies = { QHostAddress(QHostAddress::LocalHost) };
    options.streamsFolder = streams;
    // The archive in memory is this connection's alone: the server works
    // on it at once instead of on a thread and connection of its own.
    options.databaseThread = false;
    archive->server = std::make_unique<ArchiveServer>(&archive->database, &archive->clock, options);
    return archive;
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    startFuzzApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Never destroyed at exit: Qt's registry of SQL connections may be gone
    // by then. The pointer keeps it reachable, so no leak is reported.
    static Archive* archive = nullptr;
    static int runs = 0;
    if (!archive || ++runs % RunsPerArchive == 0) {
        delete archive;
        archive = freshArchive().release();
    }
    if (size == 0)
        return 0;

    ArchiveRequest request;
    request.method = data[0] % 3 == 0 ? ArchiveRequest::Method::Get
        : data[0] % 3 == 1            ? ArchiveRequest::Method::Post
                                      : ArchiveRequest::Method::Other;
    const QByteArray rest = fuzzBytes(data + 1, size - 1);
    const QList<QByteArray> parts = rest.split('\n');
    QByteArray target = parts.value(0);
    if (!target.startsWith('/'))
        target.prepend('/');
    request.url = QUrl::fromEncoded("http://127.0.0.1" + target);
    request.forwardedFor = parts.value(1);
    request.acceptEncoding = parts.value(2);
    const qsizetype bodyStart = parts.value(0).size() + parts.value(1).size() + parts.value(2).size() + 3;
    request.body = rest.mid(bodyStart);
    request.remoteAddress = QHostAddress(QHostAddress::LocalHost);

    const ArchiveServer::Answer answer = archive->server->answerTo(request);
    FUZZ_CHECK(!answer.contentType.isEmpty());
    FUZZ_CHECK(int(answer.status) >= 200 && int(answer.status) < 600);
    return 0;
}
