// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveFixture.h"

#include "ArchiveSchema.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <algorithm>

// Runs an archive server on a database filled with a small catalogue and talks to it over HTTP on
// 127.0.0.1. start() opens the database, imports the catalogue and then starts the server on it;
// requests need the port that start() stores. Beside the server, the damage functions overwrite a
// page of the SQLite file and archiveDump reads the tables, both through connections of their own
// where they need one. This address is shared by the fixtures of the process and read in start(),
// so it has to be set before that.
QString ArchiveFixture::s_databaseAddress;

QByteArray fixtureCatalogue()
{
    return QByteArrayLiteral(
        "1|Alpha News|http://a.example/1|300|mp|http://alpha.example/|Germany|News|German "
        "news|0|0|0|0|0|0|0\n"
        "2|Beta Kids|http://b.example/2|0|mp||Germany|Children||0|0|0|0|0|0|0\n"
        "3|Gamma|mms://c.example/3|150|rp||France|Cable|Cha\xEEne|2|7|0|1|0|0|0\n"
        "4|Night|http://d.example/4|0|mp||18+ Adult (Porno)|Porno||0|0|0|0|0|0|0\n"
        "5|Weather Now|http://e.example/5|0|mp||USA [a-l]|Web TV|Forecasts|-4|0|0|0|0|0|0\n");
}

QByteArray fixtureLine(int n)
{
    // Splitting takes the line end away, so it is put back. A number outside the catalogue gives a
    // lone line end, as value() returns an empty array there.
    return fixtureCatalogue().split('\n').value(n - 1) + '\n';
}

QByteArray numberedCatalogue(int count)
{
    QByteArray catalogue;
    for (int n = 1; n <= count; ++n) {
        // 7 becomes 00007. With equal lengths no name is the beginning of another, so a search for
        // one channel does not stop at a longer number. Beyond 99999 the numbers grow to six
        // digits.
        const QByteArray number = QByteArray::number(n).rightJustified(5, '0');
        catalogue += number + "|Channel " + number + "|http://s.example/" + number
            + "|500|mp|http://home.example/|Peru|News|Channel number " + number + "|0|0|0|0|0|0|0\n";
    }
    return catalogue;
}

bool damagePageHolding(const QString& databaseFile, const QByteArray& marker, Damage damage)
{
    QFile file(databaseFile);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf(marker);
    // A SQLite file starts with a header of 100 bytes; a shorter file has no page size to read.
    if (at < 0 || bytes.size() < 100)
        return false;
    // The page size is a big-endian number at offset 16 of the header; 1
    // stands for 65536.
    const int sizeField = (quint8(bytes[16]) << 8) | quint8(bytes[17]);
    // The bytes 10 00 in hex give 4096. Two bytes cannot hold 65536, hence the special value.
    const qint64 pageSize = sizeField == 1 ? 65536 : sizeField;
    // The division drops the remainder: a marker at 10000 with pages of 4096 gives page 2, which
    // starts at 8192. A marker that runs across a border counts for the page it begins in.
    const qint64 pageStart = at / pageSize * pageSize;
    QByteArray page = bytes.mid(pageStart, pageSize);
    switch (damage) {
    case Damage::ZeroedPage:
        page.fill('\0');
        break;
    // Inverting changes each of these bytes whatever it held. The rest of the page, the rows
    // included, stays.
    case Damage::FlippedPageHeader:
        // The page type, the first free block, the cell count and the
        // start of the cell area.
        for (int i = 0; i < 8; ++i)
            page[i] = char(~quint8(page[i]));
        break;
    }
    // The page is written back in place, so the file keeps its size. The flush hands the bytes to
    // the system before the caller lets another connection read them.
    return file.seek(pageStart) && file.write(page) == page.size() && file.flush();
}

// The order of the steps matters. SQLite reads a page from the journal while it is there, so
// damage done before the checkpoint could stay hidden. The update comes last because a connection
// keeps its cached pages until it sees a change by another one. On failure error says which step
// failed, so it must not be null.
bool damageOpenArchive(const QString& databaseFile, const QByteArray& marker, Damage damage, QString* error)
{
    const QString connection = QStringLiteral("damage");
    bool done = false;
    {
        // The database and the query live in a block of their own, because Qt wants no object
        // using a connection when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databaseFile);
        QSqlQuery query(db);
        // A busy checkpoint (first column 1) leaves pages in the journal.
        if (!db.open() || !query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) || !query.next()
            || query.value(0).toInt() != 0) {
            *error = QStringLiteral("checkpoint: ") + query.lastError().text();
        } else if (!damagePageHolding(databaseFile, marker, damage)) {
            *error = QStringLiteral("the marker is not in the file");
        } else if (!query.exec(
                       QStringLiteral("UPDATE meta SET value = value + 1 WHERE key = 'site_generation'"))) {
            *error = QStringLiteral("change: ") + query.lastError().text();
        } else {
            done = true;
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return done;
}

ArchiveFixture::ArchiveFixture()
    : m_clock(QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC))
{
}

ArchiveFixture::~ArchiveFixture()
{
    // The server holds a plain pointer to the database, so it has to go first. Both are gone
    // before m_dir removes the folder with the file.
    m_server.reset();
    m_database.reset();
}

bool ArchiveFixture::start(ArchiveServer::Options options, QString* error)
{
    m_address
        = s_databaseAddress.isEmpty() ? m_dir.filePath(QStringLiteral("archive.db")) : s_databaseAddress;
    m_database = std::make_unique<ArchiveDatabase>();
    if (!m_database->open(m_address, ArchiveDatabase::Creation::CreateIfMissing, error))
        return false;
    QList<ArchiveChannel> channels;
    // The catalogue ends in a line end, so the split yields an empty last piece, which is no
    // channel.
    for (const QByteArray& line : fixtureCatalogue().split('\n')) {
        if (!line.isEmpty())
            channels.append(parseChannelLine(line));
    }
    int added = 0;
    int replaced = 0;
    if (!m_database->importChannels(channels, &added, &replaced)) {
        *error = m_database->lastError();
        return false;
    }
    options.refreshMilliseconds = 0; // every change shows at once
    m_server = std::make_unique<ArchiveServer>(m_database.get(), &m_clock, options);
    // Port 0 lets the system pick a free one, so fixtures running side by side do not collide. The
    // real port comes back, or 0 on failure.
    m_port = m_server->listenOn(QHostAddress::LocalHost, 0, error);
    return m_port != 0;
}

bool ArchiveFixture::start(QString* error)
{
    ArchiveServer::Options options;
    // The server listens on this address and the test client connects from it. postAs and
    // postTogether depend on it being trusted.
    options.trustedProxies = { QHostAddress(QHostAddress::LocalHost) };
    return start(options, error);
}

HttpAnswer ArchiveFixture::get(const QString& target, const HeaderList& headers)
{
    return httpExchange(m_network, m_port, QByteArrayLiteral("GET"), target, QByteArray(), headers);
}

HttpAnswer ArchiveFixture::post(const QString& target, const QByteArray& body, const HeaderList& headers)
{
    return httpExchange(m_network, m_port, QByteArrayLiteral("POST"), target, body, headers);
}

HttpAnswer ArchiveFixture::postAs(const QByteArray& address, const QString& target, const QByteArray& body)
{
    return post(target, body, { { QByteArrayLiteral("X-Forwarded-For"), address } });
}

namespace {
QNetworkRequest formRequest(quint16 port, const QString& target, const HeaderList& headers)
{
    // The target is put in last, so a percent escape in it such as %20 is not taken for a place
    // marker. It has to begin with a slash, which separates it from the port.
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(target)));
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // Set after the content type, so a test can replace that as well.
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    return request;
}

// Waits for the reply and reads it; status 0 when no answer came.
HttpAnswer answerOf(QNetworkReply* reply)
{
    QSignalSpy finished(reply, &QNetworkReply::finished);
    HttpAnswer answer;
    // A reply may have finished while an earlier one was waited for. Its signal will not come
    // again, so waiting for it would use up the 20 seconds. The wait runs the event loop, which
    // the client needs to make progress.
    if (reply->isFinished() || finished.wait(20000)) {
        // A failed connection leaves this attribute unset, which also converts to 0.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        for (const auto& [name, value] : reply->rawHeaderPairs())
            answer.headers.insert(name.toLower(), value);
    }
    reply->deleteLater();
    return answer;
}
}

HttpAnswer httpExchange(QNetworkAccessManager& network, quint16 port, const QByteArray& method,
    const QString& target, const QByteArray& body, const HeaderList& headers)
{
    // Taking the method as text lets GET and POST share one path.
    return answerOf(network.sendCustomRequest(formRequest(port, target, headers), method, body));
}

QList<HttpAnswer> ArchiveFixture::postTogether(
    const QString& target, const QList<std::pair<QByteArray, QByteArray>>& posts)
{
    QList<QNetworkReply*> replies;
    // post() returns at once, so the requests are under way together before the loop below waits
    // for the first.
    for (const auto& [address, body] : posts)
        replies.append(m_network.post(formRequest(m_port, target, { { "X-Forwarded-For", address } }), body));
    QList<HttpAnswer> answers;
    for (QNetworkReply* reply : replies)
        answers.append(answerOf(reply));
    return answers;
}

QByteArray ArchiveFixture::listedLine(qint64 channelId)
{
    // The bar belongs to the prefix: without it channel 1 would also match the line of channel 10.
    const QByteArray prefix = QByteArray::number(channelId) + '|';
    const HttpAnswer list = get(QStringLiteral("/scripts/tv/get3.php?adult=1"));
    for (const QByteArray& line : list.body.split('\n')) {
        if (line.startsWith(prefix))
            return line + '\n';
    }
    return QByteArray();
}

QByteArray archiveDump(const QString& address)
{
    const QString connection = QStringLiteral("dump");
    QByteArrayList lines;
    {
        const bool postgres = ArchiveDatabase::isPostgresAddress(address);
        QSqlDatabase db = QSqlDatabase::addDatabase(
            postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), connection);
        if (postgres) {
            const QUrl url(address);
            db.setHostName(url.host());
            // An address without a port gives -1, which Qt takes as the driver's default.
            db.setPort(url.port());
            db.setUserName(url.userName());
            // The path is a slash and the database name; the slash is dropped.
            db.setDatabaseName(url.path().mid(1));
        } else {
            db.setDatabaseName(address);
        }
        if (!db.open())
            return "cannot open " + address.toUtf8() + ": " + db.lastError().text().toUtf8();
        for (const QString& table : ArchiveSchema::tables()) {
            // Differences in this table do not show in the dump.
            if (table == QLatin1String("pending_counts"))
                continue;
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("SELECT * FROM %1").arg(table))) {
                lines.append(table.toUtf8() + ": " + query.lastError().text().toUtf8());
                continue;
            }
            while (query.next()) {
                QByteArray line = table.toUtf8();
                const QSqlRecord record = query.record();
                for (int i = 0; i < record.count(); ++i) {
                    const QVariant value = query.value(i);
                    line += '|' + record.fieldName(i).toUtf8() + '=';
                    // NULL is spelled out, or it would look like an empty text.
                    if (query.isNull(i))
                        line += "NULL";
                    else if (value.typeId() == QMetaType::QByteArray)
                        line += "x" + value.toByteArray().toHex();
                    else
                        line += value.toString().toUtf8();
                }
                // A line reads meta|key=site_generation|value=5. The bar after the name ties the
                // match to the end of a field, which works while another column follows the key.
                const bool bookkeeping = table == QLatin1String("meta")
                    && (line.contains("_generation|") || line.contains("key=schema_version|"));
                if (!bookkeeping)
                    lines.append(line);
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    // A SELECT without an order may return rows in a different sequence in each database, so
    // sorting makes two dumps comparable.
    std::sort(lines.begin(), lines.end());
    return lines.join('\n');
}
