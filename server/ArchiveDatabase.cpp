// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveDatabase.h"

#include "ArchiveSchema.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <algorithm>
#include <numeric>
#include <tuple>

namespace {
using ArchiveProtocol::ChannelField;

// The SQL in this file spells these values out as "status = 0" in several statements, so a change
// here has to be made there too.
constexpr int SubmissionPending = 0;
constexpr int SubmissionApproved = 1;
constexpr int SubmissionRejected = 2;

// generations() repeats these three keys as literals in its query, and copyInto() raises whatever
// key ends in "_generation". A new key should keep that ending, or servers on a restored archive
// would not notice the change.
const QString CatalogueGeneration = QStringLiteral("catalogue_generation");
const QString SiteGeneration = QStringLiteral("site_generation");
const QString CountsGeneration = QStringLiteral("counts_generation");

// Only one process folds at a time; the others go on.
constexpr int FoldLockKey = 7412204;

// What waits in pending_counts, per channel or correction. counter 0 is a
// vote (amount: the rating), 1 to 5 the flag kinds, 6 a judgement.
const char PendingPerChannel[]
    = "SELECT target, COALESCE(SUM(amount) FILTER (WHERE counter = 0), 0) AS rating_sum,"
      " COUNT(*) FILTER (WHERE counter = 0) AS rating_count,"
      " COUNT(*) FILTER (WHERE counter = 1) AS works_fine, COUNT(*) FILTER (WHERE counter = 2) AS "
      "not_working,"
      " COUNT(*) FILTER (WHERE counter = 3) AS wrong_info, COUNT(*) FILTER (WHERE counter = 4) AS duplicate,"
      " COUNT(*) FILTER (WHERE counter = 5) AS spam FROM %1 WHERE counter BETWEEN 0 AND 5 GROUP BY target";
// The order matters in two places. copyWaitingCounts() binds columns 1 to 7 of PendingPerChannel
// to these names by position, and channels() reads the sum, the count and then the five flags in
// this order.
const char* const ChannelCounters[]
    = { "rating_sum", "rating_count", "works_fine", "not_working", "wrong_info", "duplicate", "spam" };

// The connection parameters an address may carry besides user, password,
// host, port and database; each goes to libpq as it is.
const QStringList PostgresOptions {
    QStringLiteral("sslmode"),
    QStringLiteral("sslrootcert"),
    QStringLiteral("sslcert"),
    QStringLiteral("sslkey"),
    QStringLiteral("connect_timeout"),
    QStringLiteral("application_name"),
};

// The order is that of ChannelField: bindChannelFields() binds by position and channelFieldsFrom()
// uses a field's value as a column offset. A column moved here has to move in
// updateChannelStatement(), submissionSelect() and channels() as well.
const char ChannelColumns[] = "name, stream, bitrate, media_type, homepage, country, category, comment";
// A channel's eight fields changed, and a new channel with them; votes and
// flags are counted elsewhere.
QString updateChannelStatement()
{
    return QStringLiteral("UPDATE channels SET name = ?, stream = ?, bitrate = ?, media_type = ?,"
                          " homepage = ?, country = ?, category = ?, comment = ? WHERE id = ?");
}

QString insertChannelStatement()
{
    // The eight placeholders belong to ChannelColumns; reserved is a fixed 0. The counters are not
    // named, so a new channel starts with the table's own defaults. Callers that need the new id
    // append " RETURNING id".
    return QStringLiteral("INSERT INTO channels (%1, reserved) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)")
        .arg(QLatin1String(ChannelColumns));
}

// Where a submission's details begin in the rows of submissionSelect().
constexpr int SubmissionDetailsColumn = 13;

// The columns of a channel's details, in the order of ChannelDetails::Field.
QString detailColumns()
{
    // The keys of the protocol are also the column names of both details tables and go into the
    // SQL as they are, so each key must be a plain SQL identifier.
    QStringList columns;
    for (const char* key : ArchiveProtocol::DetailKeys)
        columns.append(QLatin1String(key));
    return columns.join(QLatin1String(", "));
}

QString detailPlaceholders()
{
    // Each placeholder brings its own leading comma because the callers write the id's question
    // mark first: with three details "VALUES (?%2)" becomes "VALUES (?, ?, ?, ?)".
    return QStringLiteral(", ?").repeated(ArchiveProtocol::DetailCount);
}

// A value read, to be written into another archive: Qt reads an empty text
// or blob of some drivers as a null one, which it would write as SQL NULL.
QVariant copyable(const QSqlQuery& query, int column)
{
    // A real SQL NULL is passed on untouched, since it has a meaning of its own: in
    // submission_details it marks a field the submission leaves alone. Only a value that is not
    // NULL in the database but null in Qt is turned into an empty one.
    const QVariant value = query.value(column);
    if (query.isNull(column))
        return value;
    if (value.typeId() == QMetaType::QByteArray && value.toByteArray().isNull())
        return QByteArray("");
    if (value.typeId() == QMetaType::QString && value.toString().isNull())
        return QString(QLatin1String(""));
    return value;
}

// Qt binds a null byte array as SQL NULL; an empty text is a value.
QByteArray bytes(const QByteArray& text)
{
    return text.isNull() ? QByteArray("") : text;
}

// The columns of the eight fields come in the order of the protocol.
void bindChannelFields(QSqlQuery& query, const ChannelFields& fields)
{
    // Values are bound by position, so a caller has to bind what stands before and after the eight
    // fields at the right moment: an import binds the id first, while updateChannelStatement()
    // wants it last.
    fields.forEach([&query](ChannelField, const QByteArray& text) { query.addBindValue(bytes(text)); },
        [&query](ChannelField, qint32 number) { query.addBindValue(number); });
}

// The eight fields from the columns that begin at firstColumn.
ChannelFields channelFieldsFrom(const QSqlQuery& q, int firstColumn)
{
    // The field's numeric value is the offset from firstColumn: with firstColumn 3, as in a
    // submission, the field numbered 2 is read from column 5. The select list therefore has to
    // follow the enum.
    return ChannelFields::read(
        [&](ChannelField field) { return q.value(firstColumn + int(field)).toByteArray(); },
        [&](ChannelField field) { return q.value(firstColumn + int(field)).toInt(); });
}

// Binds all the details in the order of detailColumns(), unset ones as empty values and not as
// NULL. In channel_details an empty value means there is nothing to tell.
void bindDetails(QSqlQuery& query, const ChannelDetails& details)
{
    for (int field = 0; field < ChannelDetails::FieldCount; ++field)
        query.addBindValue(bytes(details[ChannelDetails::Field(field)]));
}

// A NULL column becomes an empty byte array, so a channel whose LEFT JOIN found no details row
// simply gets empty details.
ChannelDetails detailsFrom(const QSqlQuery& q, int firstColumn)
{
    ChannelDetails details;
    for (int field = 0; field < ChannelDetails::FieldCount; ++field)
        details[ChannelDetails::Field(field)] = q.value(firstColumn + field).toByteArray();
    return details;
}

// A row of submissionSelect(); its status (column 2) is read by the caller
// that needs it.
ChannelSubmission submissionFrom(const QSqlQuery& q)
{
    ChannelSubmission s;
    s.id = q.value(0).toLongLong();
    s.channelId = q.value(1).toLongLong();
    s.fields = channelFieldsFrom(q, 3);
    s.rating = q.value(11).toLongLong();
    s.address = q.value(12).toString();
    // Here NULL and empty differ. A NULL column leaves the optional unset, so approving the
    // correction keeps what the channel has; an empty value stays set and clears that field.
    for (int field = 0; field < ChannelDetails::FieldCount; ++field) {
        const QVariant value = q.value(SubmissionDetailsColumn + field);
        if (!value.isNull())
            s.details.values[size_t(field)] = value.toByteArray();
    }
    return s;
}

// A libpq connection value in quotes, so that spaces and quotes in it stay
// part of the value.
QString quotedOption(QString value)
{
    // Backslashes are doubled first. The other way round, the backslash put before a quote would
    // itself be doubled and the quote would end the value early. In the right order a\b'c becomes
    // 'a\\b\'c'.
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}
}

namespace {
// Qt keeps connections in one table for the whole process, and adding one under a name in use
// replaces the former. The counter gives each object, and each reconnection, a name of its own;
// being atomic, it also does so across threads.
QString newConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("telvoran-archive-%1").arg(counter.fetchAndAddRelaxed(1));
}
}

// Only the name is chosen here; there is no connection before open() succeeds.
ArchiveDatabase::ArchiveDatabase()
    : m_connectionName(newConnectionName())
{
}

ArchiveDatabase::~ArchiveDatabase()
{
    dropConnection();
}

// The connection goes before its prepared statements: the database forgets
// them with the session, and freeing each one on a connection that is gone
// (after a restart of PostgreSQL) would only put a warning per statement in
// the log.
void ArchiveDatabase::dropConnection()
{
    if (m_db.isValid()) {
        m_db.close();
        // The handle must be let go before removeDatabase(): Qt warns of a connection still in use
        // while a QSqlDatabase object refers to it, and queries on it would stop working.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    releaseStatements();
}

// The test is a plain, case-sensitive comparison of the start. Whatever does not match is taken
// for the path of an SQLite file.
bool ArchiveDatabase::isPostgresAddress(const QString& address)
{
    return address.startsWith(QLatin1String("postgresql://"))
        || address.startsWith(QLatin1String("postgres://"));
}

// For messages and logs: a password in the address is left out, and a file path comes back
// unchanged.
QString ArchiveDatabase::displayAddress(const QString& address)
{
    if (!isPostgresAddress(address))
        return address;
    return QUrl(address).toString(QUrl::RemovePassword);
}

// Connects, brings the schema up in one write transaction and prepares the statements last,
// because they name tables which the schema step may just have created. Success means all of this
// is done; on failure *error holds the reason.
bool ArchiveDatabase::open(const QString& address, Creation creation, QString* error)
{
    m_address = address;
    const bool opened
        = isPostgresAddress(address) ? openPostgres(address, error) : openSqlite(address, creation, error);
    if (!opened)
        return false;
    // On SQLite this takes the write lock before the schema is looked at, so of two processes that
    // start on a new file the second waits and then finds the tables in place.
    if (!beginWrite()) {
        *error = m_lastError;
        return false;
    }
    if (!ArchiveSchema::prepare(m_db, m_dialect, error)) {
        rollback();
        return false;
    }
    if (!commit() || !prepareStatements()) {
        *error = m_lastError;
        return false;
    }
    return true;
}

// Checks the path before connecting, because SQLite's own message for a bad path says little. The
// connection is then tested for damage before its journal mode is set.
bool ArchiveDatabase::openSqlite(const QString& path, Creation creation, QString* error)
{
    const QFileInfo file(path);
    if (path.isEmpty() || file.isDir()) {
        *error = QStringLiteral("%1 is not a database file").arg(path);
        return false;
    }
    // SQLite creates a missing file but not a missing folder.
    if (!file.absoluteDir().exists()) {
        *error = QStringLiteral("the folder %1 does not exist")
                     .arg(QDir::toNativeSeparators(file.absolutePath()));
        return false;
    }
    // SQLite would create the file on opening it. Without this check a mistyped path would give a
    // new, empty archive instead of an error.
    if (creation == Creation::OpenExisting && !file.exists()) {
        *error = QStringLiteral("there is no archive at %1").arg(path);
        return false;
    }
    m_dialect = SqlDialect::Sqlite;
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(path);
    // A moderator's command may write while the server does; each waits
    // for the other instead of failing.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!m_db.open()) {
        *error = m_db.lastError().text();
        return false;
    }
    // This comes before the journal mode and, in open(), the schema are touched, so that neither
    // is written to a file found damaged.
    if (!checkIntegrity(error))
        return false;
    QSqlQuery pragma(m_db);
    // Write-ahead logging lets the server read while a command writes, and
    // NORMAL synchronisation keeps every committed vote safe from a crash of
    // the process (only a power cut can lose the last moments).
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL"))
        || !pragma.exec(QStringLiteral("PRAGMA synchronous = NORMAL"))) {
        *error = QStringLiteral("%1 is not a usable archive: %2").arg(path, pragma.lastError().text());
        return false;
    }
    return true;
}

// A damaged file reads as fewer rows, or as none, wherever the damage
// hides them; served or exported, it would replace every client's
// catalogue with a shorter one. quick_check reads every page of every table
// (not the indexes' agreement with them, which is what makes it quick).
bool ArchiveDatabase::checkIntegrity(QString* error)
{
    // quick_check stops after this many problems, which keeps the error message short for a badly
    // damaged file.
    constexpr int ShownProblems = 3;
    QSqlQuery check(m_db);
    check.setForwardOnly(true);
    QStringList problems;
    if (check.exec(QStringLiteral("PRAGMA quick_check(%1)").arg(ShownProblems))) {
        while (check.next())
            problems.append(check.value(0).toString());
    }
    // Damage can also make the statement itself fail, at the start or halfway through its rows.
    // The error is then added to the list, so that a broken-off check cannot pass for a good one.
    if (check.lastError().isValid())
        problems.append(check.lastError().text());
    // A sound file gives exactly one row, "ok". Everything else counts as damage, an empty list
    // included.
    if (problems == QStringList { QStringLiteral("ok") })
        return true;
    *error = QStringLiteral("the file is damaged (%1); restore it from a backup")
                 .arg(problems.join(QStringLiteral("; ")).simplified());
    return false;
}

// Takes the address apart with QUrl, adds the time limits and the permitted settings as libpq
// options, and connects. Messages show the address through displayAddress(), without its password.
bool ArchiveDatabase::openPostgres(const QString& address, QString* error)
{
    const QUrl url(address, QUrl::StrictMode);
    // The path of the URL begins with a slash: "/archive" gives the database "archive". An address
    // without a name, or with a second slash in the path, is refused below.
    const QString database = url.path().mid(1);
    if (!url.isValid() || database.isEmpty() || database.contains(QLatin1Char('/'))) {
        *error = QStringLiteral("%1 is not a PostgreSQL address of the form "
                                "postgresql://user@host:port/database")
                     .arg(displayAddress(address));
        return false;
    }
    // Asked before addDatabase(), which without the driver would only log a warning and leave a
    // connection that cannot be opened.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *error = QStringLiteral("this build has no PostgreSQL driver (Debian package libqt6sql6-psql)");
        return false;
    }
    QString host = url.host();
    // A database that stops answering must not hold a server for long: a
    // connection is given up after 5 seconds, and one whose packets go
    // unanswered (a dead network, a lost machine) is noticed within about
    // 15 seconds instead of the system's two hours.
    QStringList options { QStringLiteral("connect_timeout=5"), QStringLiteral("keepalives=1"),
        QStringLiteral("keepalives_idle=5"), QStringLiteral("keepalives_interval=2"),
        QStringLiteral("keepalives_count=3"), QStringLiteral("tcp_user_timeout=15000") };
    const QUrlQuery query(url);
    // Settings from the address are appended after the defaults, and libpq uses the last value
    // given for a keyword: connect_timeout=20 in the address replaces the 5 above. A semicolon
    // cannot be let through, since Qt splits the option string at it.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host")) {
            host = value; // a socket folder, as in libpq's own addresses
        } else if (PostgresOptions.contains(key) && !value.contains(QLatin1Char(';'))) {
            options.append(key + QLatin1Char('=') + quotedOption(value));
        } else {
            *error = QStringLiteral("the PostgreSQL address has an unknown setting \"%1\"").arg(key);
            return false;
        }
    }
    m_dialect = SqlDialect::Postgres;
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
    m_db.setHostName(host);
    // QUrl reports -1 when the address names no port; the driver's default then stays.
    if (url.port() > 0)
        m_db.setPort(url.port());
    m_db.setDatabaseName(database);
    m_db.setUserName(url.userName());
    // Without a password in the address libpq looks in PGPASSWORD and
    // ~/.pgpass, where a password does not show in the process list.
    if (!url.password().isEmpty())
        m_db.setPassword(url.password());
    m_db.setConnectOptions(options.join(QLatin1Char(';')));
    if (!m_db.open()) {
        *error = QStringLiteral("cannot connect to %1: %2")
                     .arg(displayAddress(address), m_db.lastError().text().simplified());
        return false;
    }
    return true;
}

// Creates the statements kept for the life of a connection. They belong to the session, so open()
// and reconnectIfLost() both run this on a new connection.
bool ArchiveDatabase::prepareStatements()
{
    // Returns a null pointer when the database refuses the statement and leaves the reason in
    // m_lastError; the check at the end of the method turns one null pointer into a failure.
    const auto prepared = [this](const char* sql) {
        auto query = std::make_unique<QSqlQuery>(m_db);
        if (!query->prepare(QString::fromLatin1(sql))) {
            m_lastError = query->lastError().text();
            return std::unique_ptr<QSqlQuery>();
        }
        return query;
    };
    // One statement each, counted by the tables' triggers. The row is only
    // written for a known target; the key of the table refuses a second
    // row of the same address, target and day.
    m_insertVote
        = prepared("INSERT INTO votes (channel_id, address, day, rating)"
                   " SELECT CAST(? AS BIGINT), CAST(? AS TEXT), CAST(? AS BIGINT), CAST(? AS INTEGER)"
                   " WHERE EXISTS (SELECT 1 FROM channels WHERE id = ?) ON CONFLICT DO NOTHING");
    // In a SELECT list PostgreSQL has no column to take a parameter's type from, hence the casts.
    // The target is bound twice, as parameter 0 for the new row and as parameter 4 for the EXISTS;
    // countOnce() counts on this layout in all three inserts.
    m_insertFlag
        = prepared("INSERT INTO flags (channel_id, address, day, kind)"
                   " SELECT CAST(? AS BIGINT), CAST(? AS TEXT), CAST(? AS BIGINT), CAST(? AS INTEGER)"
                   " WHERE EXISTS (SELECT 1 FROM channels WHERE id = ?) ON CONFLICT DO NOTHING");
    // A judgement needs a pending submission that corrects a channel; channel_id 0 is a proposal
    // for a new one. The condition must stay the same as in m_correctionPending, or countOnce()
    // would report a closed correction as one already judged.
    m_insertJudgement
        = prepared("INSERT INTO judgements (submission_id, address, day, vote)"
                   " SELECT CAST(? AS BIGINT), CAST(? AS TEXT), CAST(? AS BIGINT), CAST(? AS INTEGER)"
                   " WHERE EXISTS (SELECT 1 FROM submissions"
                   " WHERE id = ? AND status = 0 AND channel_id <> 0) ON CONFLICT DO NOTHING");
    m_channelExists = prepared("SELECT 1 FROM channels WHERE id = ?");
    m_correctionPending
        = prepared("SELECT 1 FROM submissions WHERE id = ? AND status = 0 AND channel_id <> 0");
    // The rows come as VALUES; only those of a known channel are written,
    // and the key refuses a second report of one address, stream and hour.
    const auto insertReports = [](int rows) {
        // The text grows with the number of rows, five parameters for each: two rows give "VALUES
        // (...), (...)" with ten parameters. The casts are needed here too, as a bare VALUES list
        // has no column types.
        QByteArray sql = "WITH v (c, a, h, o, m) AS (VALUES ";
        for (int row = 0; row < rows; ++row) {
            sql += row == 0 ? "" : ", ";
            sql += "(CAST(? AS BIGINT), CAST(? AS TEXT), CAST(? AS BIGINT), CAST(? AS INTEGER),"
                   " CAST(? AS INTEGER))";
        }
        // The rows counted come back, to be added to their counts.
        return sql
            + ") INSERT INTO stream_reports (channel_id, address, hour, outcome, first_picture_ms)"
              " SELECT c, a, h, o, m FROM v WHERE EXISTS (SELECT 1 FROM channels WHERE id = v.c)"
              " ON CONFLICT DO NOTHING RETURNING channel_id, hour, outcome, first_picture_ms";
    };
    m_insertReports = prepared(insertReports(ReportRowsPerStatement).constData());
    m_insertReport = prepared(insertReports(1).constData());
    // An existing row is added to, not replaced: 4 reports stored and 2 new ones make 6.
    // first_picture_ms is a running sum in this table, so a mean needs a division by the reports.
    m_addHealthCount
        = prepared("INSERT INTO stream_health (channel_id, hour, outcome, reports, first_picture_ms) VALUES "
                   "(?, ?, ?, ?, ?)"
                   " ON CONFLICT (channel_id, hour, outcome) DO UPDATE SET reports = stream_health.reports + "
                   "excluded.reports,"
                   " first_picture_ms = stream_health.first_picture_ms + excluded.first_picture_ms");
    return m_insertVote && m_insertFlag && m_insertJudgement && m_channelExists && m_correctionPending
        && m_insertReports && m_insertReport && m_addHealthCount;
}

// Null pointers are also the sign that a connection was dropped: statementsReady() looks for one
// before a statement is used.
void ArchiveDatabase::releaseStatements()
{
    m_insertVote.reset();
    m_insertFlag.reset();
    m_insertJudgement.reset();
    m_channelExists.reset();
    m_correctionPending.reset();
    m_insertReports.reset();
    m_insertReport.reset();
    m_addHealthCount.reset();
}

// Returns true only when a new connection was made and made ready. False covers both a connection
// that works and an attempt that failed or was not due, so callers look at the connection's state
// as well.
bool ArchiveDatabase::reconnectIfLost()
{
    // Inside a transaction every statement after a failed one fails too, the
    // probe included: that says nothing about the connection, and
    // reconnecting would silently drop what the transaction already wrote.
    // Between attempts a while passes, or a database that does not answer
    // would hold up every request for the connection timeout.
    if (m_dialect != SqlDialect::Postgres || !m_db.isValid() || m_inTransaction
        || (m_lastReconnect.isValid() && m_lastReconnect.elapsed() < m_reconnectDelayMs))
        return false;
    // isOpen() only says that the connection was opened once, not that the server still answers,
    // so a small query finds out.
    if (m_db.isOpen()) {
        QSqlQuery probe(m_db);
        if (probe.exec(QStringLiteral("SELECT 1")))
            return false; // the connection works; the failure was another one
    }
    // Started before the attempt, so the delay is measured from its beginning and holds after a
    // failed one too.
    m_lastReconnect.start();
    // A new connection with the same settings takes the lost one's place.
    const QString freshName = newConnectionName();
    // The clone must be made before dropConnection(), because it copies the settings from the old
    // connection by its name. After a failed open the clone stays in m_db, closed, and is the
    // source of the next attempt.
    const QSqlDatabase fresh = QSqlDatabase::cloneDatabase(m_connectionName, freshName);
    dropConnection();
    m_connectionName = freshName;
    m_db = fresh;
    // A restart of the database is over in well under a second: the first
    // attempts come soon after each other, so that it costs the votes little
    // more than the restart; one that stays away is tried once a second.
    constexpr int LongestReconnectDelayMs = 1000;
    if (!m_db.open()) {
        m_lastError = m_db.lastError().text().simplified();
        // The delay doubles up to the limit: after 300 ms come 600 ms and then 1000 ms, not 1200.
        m_reconnectDelayMs = std::min(2 * m_reconnectDelayMs, LongestReconnectDelayMs);
        return false;
    }
    m_reconnectDelayMs = FirstReconnectDelayMs;
    // Timeouts and prepared statements ended with the old session and have to be made again before
    // the connection is of use.
    return applySessionSettings() && prepareStatements();
}

bool ArchiveDatabase::connectionUsable()
{
    // A failed reconnection leaves the connection closed. Qt's driver warns
    // of every statement tried on a closed one, a line in the log for each
    // request for as long as the database is away: such a connection fails
    // at once instead, and is opened again now and then.
    if (m_db.isOpen())
        return true;
    if (m_dialect == SqlDialect::Postgres && reconnectIfLost())
        return true;
    // An error already noted, such as the reason the reconnection failed, tells more than this
    // general one and is kept.
    if (m_lastError.isEmpty())
        m_lastError = QStringLiteral("not connected to the database");
    return false;
}

bool ArchiveDatabase::statementsReady()
{
    if (m_insertVote)
        return true;
    // A reconnection failed (the database was still down): try again, at
    // most once in a while, and fail cleanly until then.
    if (!reconnectIfLost() && !m_insertVote) {
        if (m_lastError.isEmpty())
            m_lastError = QStringLiteral("not connected to the database");
        return false;
    }
    return m_insertVote != nullptr;
}

// The value is stored as well as applied, so that reconnectIfLost() can set it again on a new
// session. It takes effect at once only on an open PostgreSQL connection.
void ArchiveDatabase::setStatementTimeout(int milliseconds)
{
    m_statementTimeoutMs = milliseconds;
    applySessionSettings();
}

bool ArchiveDatabase::applySessionSettings()
{
    if (m_dialect != SqlDialect::Postgres || !m_db.isOpen())
        return true;
    QSqlQuery query(m_db);
    // PostgreSQL takes 0 as no limit, so a negative value switches both limits off. The same
    // number limits the statement as a whole and its wait for a lock.
    const int ms = std::max(0, m_statementTimeoutMs);
    return (query.exec(QStringLiteral("SET statement_timeout = %1").arg(ms))
               && query.exec(QStringLiteral("SET lock_timeout = %1").arg(ms)))
        || fail(query);
}

// Reads a row back instead of trusting an open handle. connectionUsable() may reconnect first, so
// a ping can also bring a lost connection back.
bool ArchiveDatabase::ping()
{
    if (!connectionUsable())
        return false;
    QSqlQuery query(m_db);
    return (query.exec(QStringLiteral("SELECT 1")) && query.next()) || fail(query);
}

// Always returns false, which lets callers write "query.exec(...) || fail(query)" and pass the
// error on in one expression.
bool ArchiveDatabase::fail(const QSqlQuery& query)
{
    m_lastError = query.lastError().text();
    return false;
}

bool ArchiveDatabase::exec(QSqlQuery& query)
{
    return query.exec() || fail(query);
}

// Keeps two cases apart that next() reports alike. Without a row the result is true and *hasRow
// false; only an error while reading gives false.
bool ArchiveDatabase::nextRow(QSqlQuery& query, bool* hasRow)
{
    *hasRow = query.next();
    return *hasRow || allRowsRead(query);
}

// To be asked after each loop over next(), which ends in the same way on an error as after the
// last row. Without it a broken-off read would pass for a shorter, complete result.
bool ArchiveDatabase::allRowsRead(const QSqlQuery& query)
{
    return !query.lastError().isValid() || fail(query);
}

// SQLite's IMMEDIATE transactions take the write lock at once: a deferred
// one that reads first can fail instead of waiting when another process
// writes in between.
bool ArchiveDatabase::beginWrite()
{
    if (!connectionUsable())
        return false;
    // QSqlDatabase::transaction() sends a plain BEGIN, which on SQLite is the deferred kind, so
    // the statement is written out here.
    if (m_dialect == SqlDialect::Sqlite) {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return fail(query);
    } else if (!m_db.transaction()) {
        m_lastError = m_db.lastError().text();
        return false;
    }
    // From here on rollback() has something to undo and reconnectIfLost() keeps its hands off the
    // connection.
    m_inTransaction = true;
    return true;
}

// A failed commit is rolled back here, so the transaction is over whatever the result. The error
// text is taken first, before the rollback can replace it.
bool ArchiveDatabase::commit()
{
    if (m_db.commit()) {
        m_inTransaction = false;
        return true;
    }
    m_lastError = m_db.lastError().text();
    rollback();
    return false;
}

// Does nothing without a transaction, so error paths may call it without knowing how far they got,
// even after beginWrite() itself failed.
void ArchiveDatabase::rollback()
{
    if (m_inTransaction)
        m_db.rollback();
    m_inTransaction = false;
}

// A key without a row reads as generation 0 and is not an error.
bool ArchiveDatabase::generation(const QString& key, qint64* generation)
{
    if (!connectionUsable())
        return false;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT value FROM meta WHERE key = ?"));
    query.addBindValue(key);
    bool found = false;
    if (!exec(query) || !nextRow(query, &found))
        return false;
    *generation = found ? query.value(0).toLongLong() : 0;
    return true;
}

// Meant to run inside the transaction of the change it announces: then nobody can see the new
// number with the old data, or the new data with the old number. An UPDATE that finds no such key
// still succeeds.
bool ArchiveDatabase::bumpGeneration(const QString& key)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("UPDATE meta SET value = value + 1 WHERE key = ?"));
    query.addBindValue(key);
    return exec(query);
}

bool ArchiveDatabase::catalogueGeneration(qint64* value)
{
    return generation(CatalogueGeneration, value);
}

bool ArchiveDatabase::siteGeneration(qint64* value)
{
    return generation(SiteGeneration, value);
}

// Reads all three numbers with one statement, so they belong to the same moment and cost one round
// trip.
bool ArchiveDatabase::generations(Generations* generations)
{
    if (!connectionUsable())
        return false;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT key, value FROM meta WHERE key IN"
                                   " ('catalogue_generation', 'counts_generation', 'site_generation')")))
        return fail(query);
    *generations = Generations();
    while (query.next()) {
        const QString key = query.value(0).toString();
        const qint64 value = query.value(1).toLongLong();
        // The last branch takes whatever is neither catalogue nor counts. This holds because the
        // query names just three keys; a fourth one needs a branch of its own.
        if (key == CatalogueGeneration)
            generations->catalogue = value;
        else if (key == CountsGeneration)
            generations->counts = value;
        else
            generations->site = value;
    }
    return allRowsRead(query);
}

// Moves the rows waiting in pending_counts into the counters of channels and submissions. True
// with *folded 0 means there was nothing to do: an SQLite archive, an empty table or another
// process already folding.
bool ArchiveDatabase::foldCounts(int* folded)
{
    *folded = 0;
    if (m_dialect != SqlDialect::Postgres)
        return true;
    if (!beginWrite())
        return false;
    // The "try" form returns at once instead of waiting, and the lock belongs to the transaction,
    // so commit or rollback frees it and no unlock is needed.
    QSqlQuery lock(m_db);
    bool hasRow = false;
    if (!lock.exec(QStringLiteral("SELECT pg_try_advisory_xact_lock(%1)").arg(FoldLockKey))
        || !nextRow(lock, &hasRow) || !hasRow) {
        fail(lock);
        rollback();
        return false;
    }
    if (!lock.value(0).toBool()) {
        rollback();
        return true; // another process is at it
    }
    // Gives "rating_sum = c.rating_sum + n.rating_sum, " and so on for each counter; the chop
    // below takes off the last comma and space.
    QString sets;
    for (const char* counter : ChannelCounters)
        sets += QStringLiteral("%1 = c.%1 + n.%1, ").arg(QLatin1String(counter));
    sets.chop(2);
    QSqlQuery fold(m_db);
    // One statement does it all on one snapshot: what DELETE returns is exactly what is added, and
    // a vote that arrives meanwhile waits for the next fold. Two waiting votes of 4 and 5 add 9 to
    // rating_sum and 2 to rating_count. The generation goes up only if rows were taken.
    const QString sql = QStringLiteral(
        "WITH taken AS (DELETE FROM pending_counts RETURNING target, counter, amount),"
        " per_channel AS (%1),"
        " channels_changed AS (UPDATE channels c SET %2 FROM per_channel n WHERE c.id = n.target"
        " RETURNING c.id),"
        " per_correction AS (SELECT target, SUM(amount) AS amount FROM taken WHERE counter = 6"
        " GROUP BY target),"
        " corrections_changed AS (UPDATE submissions s SET rating = s.rating + j.amount"
        " FROM per_correction j WHERE s.id = j.target RETURNING s.id),"
        " bumped AS (UPDATE meta SET value = value + 1 WHERE key = 'counts_generation'"
        " AND EXISTS (SELECT 1 FROM taken) RETURNING value)"
        " SELECT (SELECT COUNT(*) FROM taken)")
                            .arg(QString::fromLatin1(PendingPerChannel).arg(QLatin1String("taken")), sets);
    if (!fold.exec(sql) || !nextRow(fold, &hasRow) || !hasRow) {
        fail(fold);
        rollback();
        return false;
    }
    *folded = fold.value(0).toInt();
    fold.finish();
    return commit();
}

// On PostgreSQL a counter is what was folded plus what still waits: 20 folded and 4 waiting read
// as 24. The alias p must be joined by the caller; COALESCE covers channels with nothing waiting.
QString ArchiveDatabase::countedChannelColumns() const
{
    if (m_dialect != SqlDialect::Postgres) {
        return QStringLiteral("c.rating_sum, c.rating_count, c.works_fine, c.not_working, c.wrong_info,"
                              " c.duplicate, c.spam");
    }
    QStringList columns;
    for (const char* counter : ChannelCounters)
        columns.append(QStringLiteral("c.%1 + COALESCE(p.%1, 0)").arg(QLatin1String(counter)));
    return columns.join(QStringLiteral(", "));
}

// Reads the whole catalogue in one statement. On PostgreSQL this also matters for the counts: the
// folded and waiting parts come from one snapshot, so a fold in between can neither hide a vote
// nor count it twice.
bool ArchiveDatabase::channels(QList<ArchiveChannel>* channels)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const bool postgres = m_dialect == SqlDialect::Postgres;
    const QString pending = postgres
        ? QStringLiteral(" LEFT JOIN (%1) p ON p.target = c.id")
              .arg(QString::fromLatin1(PendingPerChannel).arg(QLatin1String("pending_counts")))
        : QString();
    // The result's columns are read by number: 0 the id, 1 to 8 the fields, 9 reserved, 10 and 11
    // the rating's sum and count, 12 to 16 the flags, then the details. The left joins keep
    // channels without details or waiting counts.
    if (!query.exec(QStringLiteral("SELECT c.id, c.name, c.stream, c.bitrate, c.media_type, c.homepage,"
                                   " c.country, c.category, c.comment, c.reserved, %1, %2 FROM channels c"
                                   " LEFT JOIN channel_details ON channel_id = c.id%3 ORDER BY c.id")
                        .arg(countedChannelColumns(), detailColumns(), pending)))
        return fail(query);
    channels->clear();
    while (query.next()) {
        ArchiveChannel c;
        static_cast<ChannelFields&>(c) = channelFieldsFrom(query, 1);
        c.id = query.value(0).toLongLong();
        c.reserved = query.value(9).toInt();
        c.rating = roundedMean(query.value(10).toLongLong(), query.value(11).toLongLong());
        for (int i = 0; i < FlagKindCount; ++i)
            c.flagCounts[size_t(i)] = query.value(12 + i).toLongLong();
        c.details = detailsFrom(query, 12 + FlagKindCount);
        channels->append(c);
    }
    return allRowsRead(query);
}

// Replaces all details of the channel: fields empty in the argument end up empty in the table. A
// caller that wants to keep old values has to merge them first. It opens no transaction; its
// callers hold one.
bool ArchiveDatabase::storeDetails(qint64 channelId, const ChannelDetails& details)
{
    QSqlQuery query(m_db);
    // Empty details are stored as no row at all, which detailsOf() and channels() read back as
    // empty details.
    if (details.isEmpty()) {
        query.prepare(QStringLiteral("DELETE FROM channel_details WHERE channel_id = ?"));
        query.addBindValue(channelId);
        return exec(query);
    }
    QStringList updates;
    // excluded is the row the INSERT would have written, so on a conflict each column takes its
    // new value.
    for (const char* key : ArchiveProtocol::DetailKeys)
        updates.append(QStringLiteral("%1 = excluded.%1").arg(QLatin1String(key)));
    query.prepare(QStringLiteral("INSERT INTO channel_details (channel_id, %1) VALUES (?%2)"
                                 " ON CONFLICT (channel_id) DO UPDATE SET %3")
                      .arg(detailColumns(), detailPlaceholders(), updates.join(QLatin1String(", "))));
    query.addBindValue(channelId);
    bindDetails(query, details);
    return exec(query);
}

// A channel without a details row is not an error; it gets empty details. Nor does the method
// check that the channel exists.
bool ArchiveDatabase::detailsOf(qint64 channelId, ChannelDetails* details)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT %1 FROM channel_details WHERE channel_id = ?").arg(detailColumns()));
    query.addBindValue(channelId);
    bool found = false;
    if (!exec(query) || !nextRow(query, &found))
        return false;
    *details = found ? detailsFrom(query, 0) : ChannelDetails();
    return true;
}

bool ArchiveDatabase::setChannelDetails(
    const QList<std::pair<qint64, ChannelDetails>>& details, int* stored, int* unknown)
{
    if (!beginWrite())
        return false;
    // Counted in local variables, so that the caller's numbers stay untouched when the run is
    // rolled back.
    int known = 0;
    int missing = 0;
    bool ok = true;
    for (qsizetype i = 0; ok && i < details.size(); ++i) {
        bool exists = false;
        ok = rowExists("SELECT 1 FROM channels WHERE id = ?", details[i].first, &exists);
        // An id the archive does not have is counted and skipped; only a database error ends the
        // run and undoes it.
        if (ok && !exists) {
            ++missing;
        } else if (ok) {
            ok = storeDetails(details[i].first, details[i].second);
            ++known;
        }
    }
    if (!ok || !bumpGeneration(CatalogueGeneration)) {
        rollback();
        return false;
    }
    *stored = known;
    *unknown = missing;
    return commit();
}

// Writes the channels with their counters, in one transaction. Unlike mergeChannels(), a channel
// with a known id loses its own rating and flag counts to those of the list. Details are not
// stored here.
bool ArchiveDatabase::importChannels(const QList<ArchiveChannel>& channels, int* added, int* replaced)
{
    // Run before and after the inserts, within the same transaction, to tell new rows from
    // replaced ones: 100 before, 110 after and a list of 30 make 10 added and 20 replaced.
    const auto count = [this](qint64* n) {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM channels")) || !query.next())
            return fail(query);
        *n = query.value(0).toLongLong();
        return true;
    };
    const QString columns = QStringLiteral("%1, reserved, rating_sum, rating_count, works_fine, not_working,"
                                           " wrong_info, duplicate, spam")
                                .arg(QLatin1String(ChannelColumns));
    QSqlQuery withId(m_db);
    QSqlQuery withoutId(m_db);
    qint64 before = 0;
    if (!beginWrite())
        return false;
    bool ok = count(&before)
        && (withId.prepare(
                QStringLiteral("INSERT INTO channels (id, %1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                               " ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET name = excluded.name,"
                               " stream = excluded.stream, bitrate = excluded.bitrate,"
                               " media_type = excluded.media_type, homepage = excluded.homepage,"
                               " country = excluded.country, category = excluded.category,"
                               " comment = excluded.comment, reserved = excluded.reserved,"
                               " rating_sum = excluded.rating_sum, rating_count = excluded.rating_count,"
                               " works_fine = excluded.works_fine, not_working = excluded.not_working,"
                               " wrong_info = excluded.wrong_info, duplicate = excluded.duplicate,"
                               " spam = excluded.spam")
                    .arg(columns))
            || fail(withId))
        && (withoutId.prepare(
                QStringLiteral("INSERT INTO channels (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                               " ?, ?, ?, ?, ?)")
                    .arg(columns))
            || fail(withoutId));
    for (qsizetype i = 0; ok && i < channels.size(); ++i) {
        const ArchiveChannel& c = channels[i];
        // An id above 0 is kept and may hit an existing channel; any other asks the database for a
        // new number. withId has 17 placeholders, the id first, and withoutId the same without it.
        QSqlQuery& query = c.id > 0 ? withId : withoutId;
        if (c.id > 0)
            query.addBindValue(c.id);
        bindChannelFields(query, c);
        query.addBindValue(c.reserved);
        query.addBindValue(qint64(c.rating));
        // The list carries a mean but not the number of votes behind it, so a rating enters as a
        // single vote: 4 becomes a sum of 4 and a count of 1. A rating of 0 means no votes and
        // leaves both at 0.
        query.addBindValue(c.rating != 0 ? 1 : 0);
        for (qint64 flagCount : c.flagCounts)
            query.addBindValue(flagCount);
        ok = exec(query);
    }
    if (ok && m_dialect == SqlDialect::Postgres) {
        // Explicit ids leave the id sequence behind; new channels must not
        // collide with them.
        QSqlQuery sync(m_db);
        // The last argument, false, makes the next number the one set here: with 250 as the
        // highest id the next channel gets 251, and an empty table begins at 1.
        ok = sync.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('channels', 'id'),"
                                      " (SELECT COALESCE(MAX(id), 0) + 1 FROM channels), false)"))
            || fail(sync);
    }
    qint64 after = 0;
    ok = ok && count(&after) && bumpGeneration(CatalogueGeneration);
    if (!ok) {
        rollback();
        return false;
    }
    *added = int(after - before);
    *replaced = int(channels.size()) - *added;
    return commit();
}

// Changes the fields and details of known channels and adds new ones; ratings and flags stay as
// they are. One failure undoes the whole merge.
bool ArchiveDatabase::mergeChannels(const QList<ArchiveChannel>& channels, int* added, int* updated)
{
    QSqlQuery update(m_db);
    QSqlQuery insert(m_db);
    bool ok = beginWrite() && (update.prepare(updateChannelStatement()) || fail(update))
        && (insert.prepare(insertChannelStatement() + QStringLiteral(" RETURNING id")) || fail(insert));
    int newChannels = 0;
    int changedChannels = 0;
    for (qsizetype i = 0; ok && i < channels.size(); ++i) {
        const ArchiveChannel& c = channels[i];
        QSqlQuery& query = c.id > 0 ? update : insert;
        bindChannelFields(query, c);
        if (c.id > 0)
            query.addBindValue(c.id);
        ok = exec(query);
        // An UPDATE that matches no row is no error to the database. Here it means the channel
        // went away since the list was made, and the merge is given up rather than reported as
        // complete.
        if (ok && c.id > 0 && query.numRowsAffected() == 0) {
            m_lastError = QStringLiteral("channel %1 is no longer in the archive").arg(c.id);
            ok = false;
        }
        qint64 id = c.id;
        if (ok && c.id <= 0) {
            bool inserted = false;
            ok = nextRow(insert, &inserted) && inserted;
            id = ok ? insert.value(0).toLongLong() : 0;
            // Ends the RETURNING result so that the statement can run again for the next new
            // channel.
            insert.finish();
        }
        // A known channel's details come merged with what it had.
        if (ok && (c.id > 0 || !c.details.isEmpty()))
            ok = storeDetails(id, c.details);
        ++(c.id > 0 ? changedChannels : newChannels);
    }
    if (!ok || !bumpGeneration(CatalogueGeneration)) {
        rollback();
        return false;
    }
    *added = newChannels;
    *updated = changedChannels;
    return commit();
}

// One row per target, address and day: the insert counts a vote only when
// the row is new, and the target's existence tells a repeat from a vote on
// nothing.
ArchiveDatabase::Outcome ArchiveDatabase::countOnce(QSqlQuery& insertRow, qint64 target,
    const QString& address, qint64 day, int value, QSqlQuery& targetExists)
{
    // Parameters 0 and 4 are both the target, as the prepared inserts lay down.
    insertRow.bindValue(0, target);
    insertRow.bindValue(1, address);
    insertRow.bindValue(2, day);
    insertRow.bindValue(3, value);
    insertRow.bindValue(4, target);
    if (!exec(insertRow))
        return Outcome::Failed;
    // No row written can mean two things, a repeat or an unknown target. The second query below
    // tells them apart and costs nothing in the usual case of a new vote.
    const bool counted = insertRow.numRowsAffected() > 0;
    insertRow.finish();
    if (counted)
        return Outcome::Counted;
    targetExists.bindValue(0, target);
    bool known = false;
    if (!exec(targetExists) || !nextRow(targetExists, &known))
        return Outcome::Failed;
    targetExists.finish();
    return known ? Outcome::AlreadyCounted : Outcome::UnknownTarget;
}

// Writes a batch in one transaction, all or nothing, and returns one outcome for each entry at the
// same index as in the argument.
QList<ArchiveDatabase::Outcome> ArchiveDatabase::count(const QList<Count>& counts)
{
    QList<Outcome> outcomes(counts.size(), Outcome::Failed);
    if (counts.isEmpty() || !beginWrite())
        return outcomes;
    // Taken in the order of their keys: two transactions that count the
    // same rows then meet them in the same order, so neither can wait for
    // the other while holding what the other waits for.
    QList<qsizetype> order(counts.size());
    // Indexes are sorted, not the entries, so the outcomes keep the caller's order. For votes on
    // channels 9 and 3 the order is {1, 0}: channel 3 is written first, but its outcome still goes
    // to index 1.
    std::iota(order.begin(), order.end(), 0);
    const auto key = [&counts](qsizetype i) {
        const Count& c = counts[i];
        return std::tie(c.kind, c.target, c.address, c.day);
    };
    // Stable, so that of two entries with the same key the earlier one is counted and the later
    // one is reported as already counted.
    std::stable_sort(
        order.begin(), order.end(), [&key](qsizetype a, qsizetype b) { return key(a) < key(b); });
    for (qsizetype i : order) {
        outcomes[i] = countOne(counts[i]);
        // The rollback also takes back the entries written before this one, so none of them may
        // keep its Counted.
        if (outcomes[i] == Outcome::Failed) {
            rollback();
            return QList<Outcome>(counts.size(), Outcome::Failed);
        }
    }
    // On PostgreSQL the fold changes the generation: a row that all
    // processes' votes changed would make them wait for each other again.
    if (m_dialect == SqlDialect::Sqlite && outcomes.contains(Outcome::Counted)
        && !bumpGeneration(CountsGeneration)) {
        rollback();
        return QList<Outcome>(counts.size(), Outcome::Failed);
    }
    if (!commit())
        return QList<Outcome>(counts.size(), Outcome::Failed);
    return outcomes;
}

// The meaning of value depends on the kind: a rating, a flag's kind or the vote on a correction. A
// kind outside the enum ends in Failed.
ArchiveDatabase::Outcome ArchiveDatabase::countOne(const Count& count)
{
    if (!statementsReady())
        return Outcome::Failed;
    switch (count.kind) {
    case CountKind::Vote:
        return rateChannel(count.target, count.address, count.day, count.value);
    case CountKind::Flag:
        return flagChannel(count.target, count.address, count.day, FlagKind(count.value));
    case CountKind::Judgement:
        return judgeCorrection(count.target, count.address, count.day, count.value);
    }
    return Outcome::Failed;
}

// Neither opens a transaction nor raises the counts generation; count() does both around it. The
// same goes for flagChannel() and judgeCorrection().
ArchiveDatabase::Outcome ArchiveDatabase::rateChannel(
    qint64 channelId, const QString& address, qint64 day, int rating)
{
    if (!statementsReady())
        return Outcome::Failed;
    return countOnce(*m_insertVote, channelId, address, day, rating, *m_channelExists);
}

ArchiveDatabase::Outcome ArchiveDatabase::flagChannel(
    qint64 channelId, const QString& address, qint64 day, FlagKind kind)
{
    if (!statementsReady())
        return Outcome::Failed;
    return countOnce(*m_insertFlag, channelId, address, day, int(kind), *m_channelExists);
}

ArchiveDatabase::Outcome ArchiveDatabase::judgeCorrection(
    qint64 submissionId, const QString& address, qint64 day, int vote)
{
    if (!statementsReady())
        return Outcome::Failed;
    // Once the correction is approved or rejected, the insert writes nothing and the second
    // statement finds no row, so the answer is UnknownTarget even for an address that judged it
    // before.
    return countOnce(*m_insertJudgement, submissionId, address, day, vote, *m_correctionPending);
}

bool ArchiveDatabase::rowExists(const char* sql, const QVariant& value, bool* exists)
{
    QSqlQuery query(m_db);
    query.prepare(QString::fromLatin1(sql));
    query.addBindValue(value);
    return exec(query) && nextRow(query, exists);
}

bool ArchiveDatabase::streamExists(const char* sql, const QVariant& stream, bool* exists)
{
    // PostgreSQL finds the address through the index of its digest.
    const bool postgres = m_dialect == SqlDialect::Postgres;
    QSqlQuery query(m_db);
    // The digest narrows the search and the full comparison decides, so two addresses with the
    // same digest are not confused. The address is then bound twice, once for each placeholder.
    query.prepare(QString::fromLatin1(sql).arg(postgres
            ? QLatin1String("md5(stream) = md5(CAST(? AS BYTEA)) AND stream = ?")
            : QLatin1String("stream = ?")));
    query.addBindValue(stream);
    if (postgres)
        query.addBindValue(stream);
    return exec(query) && nextRow(query, exists);
}

// Checks and insert share one transaction. On SQLite this holds the write lock from the start, so
// two submissions of the same new stream cannot both pass the checks.
ArchiveDatabase::SubmitOutcome ArchiveDatabase::submit(ChannelSubmission* submission, qint64 submittedAt)
{
    if (!beginWrite())
        return SubmitOutcome::Failed;
    const auto refused = [this](SubmitOutcome outcome) {
        rollback();
        return outcome;
    };
    const QVariant stream = bytes(submission->fields.streamUrl);
    bool known = false;
    // A correction only needs its channel to exist. The stream is not looked up, because a
    // correction often carries the very address the archive has.
    if (submission->isCorrection()) {
        if (!rowExists("SELECT 1 FROM channels WHERE id = ?", submission->channelId, &known))
            return refused(SubmitOutcome::Failed);
        if (!known)
            return refused(SubmitOutcome::UnknownChannel);
    } else {
        if (!streamExists("SELECT 1 FROM channels WHERE %1", stream, &known))
            return refused(SubmitOutcome::Failed);
        if (known)
            return refused(SubmitOutcome::StreamInArchive);
        // Looks at pending proposals for new channels only, so a stream whose submission was
        // rejected can be submitted again.
        if (!streamExists(
                "SELECT 1 FROM submissions WHERE %1 AND status = 0 AND channel_id = 0", stream, &known))
            return refused(SubmitOutcome::Failed);
        if (known)
            return refused(SubmitOutcome::StreamPending);
    }
    QSqlQuery insert(m_db);
    // Eleven values: the channel's id, the eight fields, the sender's address and the time. Status
    // and rating are left to the table's defaults.
    insert.prepare(QStringLiteral("INSERT INTO submissions (channel_id, %1, address, submitted_at)"
                                  " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id")
                       .arg(QLatin1String(ChannelColumns)));
    insert.addBindValue(submission->channelId);
    bindChannelFields(insert, submission->fields);
    insert.addBindValue(submission->address);
    insert.addBindValue(submittedAt);
    bool inserted = false;
    if (!exec(insert) || !nextRow(insert, &inserted) || !inserted)
        return refused(SubmitOutcome::Failed);
    submission->id = insert.value(0).toLongLong();
    insert.finish();
    if (!submission->details.isEmpty()) {
        QSqlQuery details(m_db);
        details.prepare(QStringLiteral("INSERT INTO submission_details (submission_id, %1) VALUES (?%2)")
                            .arg(detailColumns(), detailPlaceholders()));
        details.addBindValue(submission->id);
        // NULL for what the submission leaves as it is.
        for (const std::optional<QByteArray>& value : submission->details.values)
            details.addBindValue(
                value ? QVariant(bytes(*value)) : QVariant(QMetaType::fromType<QByteArray>()));
        if (!exec(details))
            return refused(SubmitOutcome::Failed);
    }
    // commit() rolls back by itself when it fails, so refused() is not needed here.
    return commit() ? SubmitOutcome::Accepted : SubmitOutcome::Failed;
}

bool ArchiveDatabase::pendingCorrections(qint64 channelId, QList<ChannelSubmission>* corrections)
{
    return pendingWhere("channel_id = ?", channelId, corrections);
}

bool ArchiveDatabase::pendingSubmissions(QList<ChannelSubmission>* submissions)
{
    return pendingWhere(nullptr, {}, submissions);
}

// The condition becomes part of the SQL text, so it must be a fixed string from the code; whatever
// comes from outside goes through value. Without a condition, value is ignored. Ordering by id
// puts the oldest submission first.
bool ArchiveDatabase::pendingWhere(
    const char* condition, const QVariant& value, QList<ChannelSubmission>* submissions)
{
    QSqlQuery query(m_db);
    QString sql = submissionSelect() + QLatin1String(" WHERE status = 0");
    if (condition)
        sql += QLatin1String(" AND ") + QLatin1String(condition);
    query.prepare(sql + QLatin1String(" ORDER BY id"));
    if (condition)
        query.addBindValue(value);
    if (!exec(query))
        return false;
    submissions->clear();
    while (query.next())
        submissions->append(submissionFrom(query));
    return allRowsRead(query);
}

QString ArchiveDatabase::submissionSelect() const
{
    // The rating of a correction with the judgements not folded yet.
    const QLatin1String rating = m_dialect == SqlDialect::Postgres
        ? QLatin1String("rating + COALESCE((SELECT SUM(p.amount) FROM pending_counts p"
                        " WHERE p.counter = 6 AND p.target = submissions.id), 0)")
        : QLatin1String("rating");
    // submissionFrom() and loadSubmission() read by number: 0 the id, 1 the channel, 2 the status,
    // 3 to 10 the fields, 11 the rating, 12 the address and the details from 13 on. A column put
    // in between shifts them all.
    return QStringLiteral("SELECT id, channel_id, status, name, stream, bitrate, media_type, homepage,"
                          " country, category, comment, %1, address, %2 FROM submissions"
                          " LEFT JOIN submission_details ON submission_id = id")
        .arg(rating, detailColumns());
}

// Returns false for a database error and for a number that does not exist. A submission already
// decided gives true with *pending false, and m_lastError then says how it was decided, ready for
// approve() and reject() to hand on.
bool ArchiveDatabase::loadSubmission(qint64 id, ChannelSubmission* submission, bool* pending)
{
    QSqlQuery query(m_db);
    query.prepare(submissionSelect() + QLatin1String(" WHERE id = ?"));
    query.addBindValue(id);
    bool found = false;
    if (!exec(query) || !nextRow(query, &found))
        return false;
    if (!found) {
        m_lastError = QStringLiteral("there is no submission %1").arg(id);
        return false;
    }
    const int status = query.value(2).toInt();
    *submission = submissionFrom(query);
    *pending = status == SubmissionPending;
    if (!*pending) {
        m_lastError
            = QStringLiteral("submission %1 was already %2")
                  .arg(id)
                  .arg(status == SubmissionApproved ? QLatin1String("approved") : QLatin1String("rejected"));
    }
    return true;
}

// Applies the submission, marks it approved and raises the catalogue generation in one
// transaction, so that a submission cannot be approved without its change or applied twice.
// *channelId is of use only when the result is true.
bool ArchiveDatabase::approve(qint64 submissionId, qint64* channelId, QString* error)
{
    ChannelSubmission s;
    bool pending = false;
    bool ok = beginWrite() && loadSubmission(submissionId, &s, &pending) && pending;
    QSqlQuery change(m_db);
    if (ok && s.isCorrection()) {
        change.prepare(updateChannelStatement());
        bindChannelFields(change, s.fields);
        change.addBindValue(s.channelId);
        ok = exec(change);
        // The corrected channel may have gone since the submission came in. The submission then
        // stays pending, as everything is rolled back.
        if (ok && change.numRowsAffected() == 0) {
            m_lastError
                = QStringLiteral("channel %1, which submission %2 corrects, is no longer in the archive")
                      .arg(s.channelId)
                      .arg(submissionId);
            ok = false;
        }
        *channelId = s.channelId;
        ChannelDetails details;
        // A correction sets only some details: the stored ones are read, those it sets are laid
        // over them, and the result is written whole, since storeDetails() replaces everything.
        // Without details the stored ones are not touched.
        ok = ok
            && (s.details.isEmpty()
                || (detailsOf(s.channelId, &details)
                    && storeDetails(s.channelId, s.details.appliedTo(details))));
    } else if (ok) {
        change.prepare(insertChannelStatement() + QStringLiteral(" RETURNING id"));
        bindChannelFields(change, s.fields);
        bool inserted = false;
        ok = exec(change) && nextRow(change, &inserted) && inserted;
        if (ok)
            *channelId = change.value(0).toLongLong();
        change.finish();
        // A new channel has nothing to keep, so the submission's details are laid over empty ones.
        ok = ok && (s.details.isEmpty() || storeDetails(*channelId, s.details.appliedTo({})));
    }
    QSqlQuery mark(m_db);
    mark.prepare(QStringLiteral("UPDATE submissions SET status = ? WHERE id = ?"));
    mark.addBindValue(SubmissionApproved);
    mark.addBindValue(submissionId);
    ok = ok && exec(mark) && bumpGeneration(CatalogueGeneration);
    if (ok && commit())
        return true;
    // Reached from any failed step, also when no transaction is open any more; rollback() leaves
    // m_lastError alone, so the first cause is what the caller gets.
    rollback();
    *error = m_lastError;
    return false;
}

// The channel tables do not change, so no generation is raised. The pending check and the mark
// share one transaction, which keeps an approved submission from being rejected afterwards.
bool ArchiveDatabase::reject(qint64 submissionId, QString* error)
{
    ChannelSubmission s;
    bool pending = false;
    QSqlQuery mark(m_db);
    mark.prepare(QStringLiteral("UPDATE submissions SET status = ? WHERE id = ?"));
    mark.addBindValue(SubmissionRejected);
    mark.addBindValue(submissionId);
    if (beginWrite() && loadSubmission(submissionId, &s, &pending) && pending && exec(mark) && commit())
        return true;
    rollback();
    *error = m_lastError;
    return false;
}

bool ArchiveDatabase::isEmpty(bool* empty)
{
    *empty = true;
    for (const QString& table : ArchiveSchema::tables()) {
        // The meta table holds its bookkeeping rows in a new archive too and says nothing about
        // content.
        if (table == QLatin1String("meta"))
            continue;
        QSqlQuery query(m_db);
        // A table another dialect's archive has is not here.
        if (m_dialect == SqlDialect::Sqlite && table == QLatin1String("pending_counts"))
            continue;
        bool found = false;
        if (!query.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(table)) || !nextRow(query, &found))
            return fail(query);
        if (found) {
            *empty = false;
            return true;
        }
    }
    return true;
}

// Works on a file through a connection of its own, without an open ArchiveDatabase. SQLite writes
// the copy from one consistent moment, even while a server uses the file, and refuses a target
// that already has content.
bool ArchiveDatabase::copySqliteFile(const QString& path, const QString& copy, QString* error)
{
    static QAtomicInt counter;
    const QString connection = QStringLiteral("telvoran-copy-%1").arg(counter.fetchAndAddRelaxed(1));
    bool copied = false;
    {
        // The inner block ends the life of db and query before removeDatabase() is called, which
        // Qt requires for a connection to be removed without a warning.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        // Read-only, so a wrong path fails instead of creating an empty file, and the source
        // cannot be changed.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        QSqlQuery query(db);
        copied = db.open() && query.prepare(QStringLiteral("VACUUM INTO ?"));
        if (copied) {
            query.addBindValue(copy);
            copied = query.exec();
        }
        // The query has an error only if it got as far as running; a failure to open the file is
        // found on the connection.
        if (!copied)
            *error = (query.lastError().isValid() ? query.lastError() : db.lastError()).text();
    }
    QSqlDatabase::removeDatabase(connection);
    return copied;
}

bool ArchiveDatabase::beginSnapshot()
{
    QSqlQuery query(m_db);
    // SQLite's read transaction sees one moment from its first read on
    // (write-ahead logging); PostgreSQL's only with this isolation.
    const QString begin = m_dialect == SqlDialect::Postgres
        ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
        : QStringLiteral("BEGIN");
    if (!query.exec(begin))
        return fail(query);
    // Set although nothing will be written, so that rollback() ends the snapshot and no
    // reconnection replaces the connection in the middle of it.
    m_inTransaction = true;
    return true;
}

// Errors on the writing side are stored in the target's m_lastError, those on the reading side in
// this object's; copyInto() picks between them.
bool ArchiveDatabase::copyTable(const QString& table, ArchiveDatabase& target, qint64* rows)
{
    QSqlQuery read(m_db);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT * FROM %1").arg(table)))
        return fail(read);
    // The columns are named in the INSERT as the source has them, so the two archives may keep
    // them in a different order, but the target must know each name.
    const QSqlRecord record = read.record();
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns.append(record.fieldName(i));
    // The bookkeeping rows exist in every archive already; the schema's
    // version is the target's own.
    const bool meta = table == QLatin1String("meta");
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, columns.join(QLatin1String(", ")),
                          QStringLiteral("?, ").repeated(columns.size()).chopped(2));
    if (meta)
        sql += QStringLiteral(" ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    QSqlQuery write(target.m_db);
    if (!write.prepare(sql))
        return target.fail(write);
    *rows = 0;
    while (read.next()) {
        // Relies on key being the first column of meta.
        if (meta && read.value(0).toString() == QLatin1String("schema_version"))
            continue;
        for (int i = 0; i < columns.size(); ++i)
            write.addBindValue(copyable(read, i));
        if (!target.exec(write))
            return false;
        ++*rows;
    }
    return allRowsRead(read);
}

// Adds what still waits in a PostgreSQL source to the counters already copied, so the target
// starts with complete totals. It must run after channels and submissions are in the target, as
// its UPDATEs would otherwise find no rows.
bool ArchiveDatabase::copyWaitingCounts(ArchiveDatabase& target)
{
    if (m_dialect != SqlDialect::Postgres)
        return true;
    QSqlQuery read(m_db);
    read.setForwardOnly(true);
    if (!read.exec(QString::fromLatin1(PendingPerChannel).arg(QLatin1String("pending_counts"))))
        return fail(read);
    QString sets;
    for (const char* counter : ChannelCounters)
        sets += QStringLiteral("%1 = %1 + ?, ").arg(QLatin1String(counter));
    sets.chop(2);
    QSqlQuery channel(target.m_db);
    if (!channel.prepare(QStringLiteral("UPDATE channels SET %1 WHERE id = ?").arg(sets)))
        return target.fail(channel);
    while (read.next()) {
        // Columns 1 to 7 are the counters in the order of ChannelCounters, and column 0 is the
        // channel, which the statement wants last.
        for (int i = 1; i <= int(std::size(ChannelCounters)); ++i)
            channel.addBindValue(read.value(i).toLongLong());
        channel.addBindValue(read.value(0).toLongLong());
        if (!target.exec(channel))
            return false;
    }
    if (!allRowsRead(read))
        return false;
    // Judgements wait in the same table as counter 6, which PendingPerChannel leaves out, because
    // their target is a submission and not a channel.
    QSqlQuery judgements(m_db);
    judgements.setForwardOnly(true);
    if (!judgements.exec(QStringLiteral(
            "SELECT target, SUM(amount) FROM pending_counts WHERE counter = 6 GROUP BY target")))
        return fail(judgements);
    QSqlQuery rating(target.m_db);
    if (!rating.prepare(QStringLiteral("UPDATE submissions SET rating = rating + ? WHERE id = ?")))
        return target.fail(rating);
    while (judgements.next()) {
        rating.addBindValue(judgements.value(1).toLongLong());
        rating.addBindValue(judgements.value(0).toLongLong());
        if (!target.exec(rating))
            return false;
    }
    return allRowsRead(judgements);
}

// Copies everything from one snapshot of this archive into one transaction of the target, so a
// failure leaves the target as it was. The steps depend on each other: tables, clearing of what
// the triggers left, waiting counts, id sequences, generations.
bool ArchiveDatabase::copyInto(ArchiveDatabase& target, QList<std::pair<QString, qint64>>* copied)
{
    copied->clear();
    if (!beginSnapshot())
        return false;
    const auto failed = [this, &target] {
        // The failure may lie on either side. The target's message is preferred when it has one,
        // because the caller asks this object for the error.
        if (m_lastError.isEmpty() || !target.m_lastError.isEmpty())
            m_lastError = target.m_lastError;
        target.rollback();
        rollback();
        return false;
    };
    if (!target.beginWrite())
        return failed();
    // A vote, flag or judgement written counts itself (the tables'
    // triggers), but the counters come along as they are: so these rows go
    // first, while there is nothing to count them into, and on PostgreSQL
    // what they left waiting goes again.
    const QStringList counted { QStringLiteral("votes"), QStringLiteral("flags"),
        QStringLiteral("judgements") };
    QStringList tables = counted;
    for (const QString& table : ArchiveSchema::tables()) {
        // Folded into the counters instead, which also suits an archive
        // that has no such table.
        if (!counted.contains(table) && table != QLatin1String("pending_counts"))
            tables.append(table);
    }
    for (const QString& table : std::as_const(tables)) {
        qint64 rows = 0;
        if (!copyTable(table, target, &rows))
            return failed();
        if (table != QLatin1String("meta"))
            copied->append({ table, rows });
    }
    // The tables were copied with the counted ones in front; the report goes back to the schema's
    // order.
    std::sort(copied->begin(), copied->end(), [](const auto& a, const auto& b) {
        const QStringList all = ArchiveSchema::tables();
        return all.indexOf(a.first) < all.indexOf(b.first);
    });
    // Left in place, these rows would be added at the next fold to counters that already include
    // them: a channel copied with its ten votes would show twenty.
    if (target.m_dialect == SqlDialect::Postgres) {
        QSqlQuery clear(target.m_db);
        if (!clear.exec(QStringLiteral("DELETE FROM pending_counts"))) {
            target.fail(clear);
            return failed();
        }
    }
    if (!copyWaitingCounts(target))
        return failed();
    if (target.m_dialect == SqlDialect::Postgres) {
        // The ids came along; new rows must not collide with them.
        QSqlQuery numbered(target.m_db);
        // Picks the tables whose id is numbered by a sequence; the others have none that could
        // fall behind.
        if (!numbered.exec(QStringLiteral("SELECT table_name FROM information_schema.columns"
                                          " WHERE table_schema = current_schema() AND column_name = 'id'"
                                          " AND column_default LIKE 'nextval(%'"))) {
            target.fail(numbered);
            return failed();
        }
        QStringList tables;
        while (numbered.next())
            tables.append(numbered.value(0).toString());
        for (const QString& table : std::as_const(tables)) {
            QSqlQuery sync(target.m_db);
            if (!sync.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', 'id'),"
                                          " (SELECT COALESCE(MAX(id), 0) + 1 FROM %1), false)")
                               .arg(table))) {
                target.fail(sync);
                return failed();
            }
        }
    }
    // Servers on the target build their lists and site anew.
    QSqlQuery bump(target.m_db);
    // LIKE takes an underscore for any single character, so it is escaped to match itself. This
    // runs after meta was copied, so the new numbers are one above those of the source.
    if (!bump.exec(QStringLiteral(
            "UPDATE meta SET value = value + 1 WHERE key LIKE '%\\_generation' ESCAPE '\\'"))) {
        target.fail(bump);
        return failed();
    }
    rollback(); // the read of one moment ends; it wrote nothing
    return target.commit() || failed();
}

// There is a single announcement, kept in the row with id 1 and overwritten each time.
// Announcement, statement and site generation change in one transaction, so a new program is not
// seen next to the statement of the last.
bool ArchiveDatabase::announce(const Announcement& a)
{
    QSqlQuery query(m_db);
    query.prepare(
        QStringLiteral("INSERT INTO announcement (id, version, md5, size_kb, program, signature)"
                       " VALUES (1, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET"
                       " version = excluded.version, md5 = excluded.md5, size_kb = excluded.size_kb,"
                       " program = excluded.program, signature = excluded.signature"));
    query.addBindValue(bytes(a.version));
    query.addBindValue(QString::fromLatin1(a.md5));
    query.addBindValue(a.sizeKb);
    query.addBindValue(bytes(a.program));
    query.addBindValue(bytes(a.signature));
    // The statement belongs to this program file: one without replaces the last.
    QSqlQuery statement(m_db);
    statement.prepare(QStringLiteral("INSERT INTO release_statement (id, statement) VALUES (1, ?)"
                                     " ON CONFLICT (id) DO UPDATE SET statement = excluded.statement"));
    statement.addBindValue(bytes(a.release));
    if (beginWrite() && exec(query) && exec(statement) && bumpGeneration(SiteGeneration) && commit())
        return true;
    rollback();
    return false;
}

// An archive without an announcement gives an empty one and true; false is kept for database
// errors.
bool ArchiveDatabase::announcement(Announcement* a)
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral(
            "SELECT version, md5, size_kb, program, signature FROM announcement WHERE id = 1")))
        return fail(query);
    *a = Announcement();
    bool found = false;
    if (!nextRow(query, &found))
        return false;
    if (found) {
        a->version = query.value(0).toByteArray();
        a->md5 = query.value(1).toString().toLatin1();
        a->sizeKb = query.value(2).toLongLong();
        a->program = query.value(3).toByteArray();
        a->signature = query.value(4).toByteArray();
    }
    query.finish();
    QSqlQuery statement(m_db);
    if (!statement.exec(QStringLiteral("SELECT statement FROM release_statement WHERE id = 1")))
        return fail(statement);
    bool stated = false;
    if (!nextRow(statement, &stated))
        return false;
    // The statement is handed out only together with an announcement, never by itself.
    if (found && stated)
        a->release = statement.value(0).toByteArray();
    return true;
}

// Also a single row with id 1. An empty message is stored as an empty value, which siteMessage()
// returns just as it does a missing row.
bool ArchiveDatabase::setSiteMessage(const QByteArray& message)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT INTO site_message (id, message) VALUES (1, ?)"
                                 " ON CONFLICT (id) DO UPDATE SET message = excluded.message"));
    query.addBindValue(bytes(message));
    if (beginWrite() && exec(query) && bumpGeneration(SiteGeneration) && commit())
        return true;
    rollback();
    return false;
}

bool ArchiveDatabase::siteMessage(QByteArray* message)
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT message FROM site_message WHERE id = 1")))
        return fail(query);
    bool found = false;
    if (!nextRow(query, &found))
        return false;
    *message = found ? query.value(0).toByteArray() : QByteArray();
    return true;
}
