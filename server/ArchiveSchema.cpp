// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveSchema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <array>
#include <iterator>

namespace {
// The steps, oldest first. A step that was ever released stays as it is: a
// change of the tables is a new step at the end of Steps, with its name in
// ArchiveSchema::Version (and a new table goes into ArchiveTables too). A
// statement for one dialect only starts with "SQLITE:" or "POSTGRES:".

// The first tables. Texts are kept as bytes (BLOB, BYTEA): the archive
// passes on whatever code page a user typed in, byte for byte. Ids come from
// the database so that several server processes can share one PostgreSQL
// archive.
const char* const FirstStep[] = {
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value BIGINT NOT NULL)",
    "INSERT INTO meta (key, value) VALUES ('catalogue_generation', 0), ('site_generation', 0)",
    "CREATE TABLE channels ("
    " id %ID%,"
    " name %BYTES% NOT NULL, stream %BYTES% NOT NULL, bitrate INTEGER NOT NULL,"
    " media_type %BYTES% NOT NULL, homepage %BYTES% NOT NULL, country %BYTES% NOT NULL,"
    " category %BYTES% NOT NULL, comment %BYTES% NOT NULL, reserved INTEGER NOT NULL,"
    " rating_sum BIGINT NOT NULL DEFAULT 0, rating_count BIGINT NOT NULL DEFAULT 0,"
    " works_fine BIGINT NOT NULL DEFAULT 0, not_working BIGINT NOT NULL DEFAULT 0,"
    " wrong_info BIGINT NOT NULL DEFAULT 0, duplicate BIGINT NOT NULL DEFAULT 0,"
    " spam BIGINT NOT NULL DEFAULT 0)",
    "CREATE INDEX channels_stream ON channels (stream)",
    // One row per address, channel and day: the key itself enforces the
    // one-vote and one-flag rules. In SQLite the rows live in the key's own
    // tree (WITHOUT ROWID), so a vote writes one tree instead of two.
    "CREATE TABLE votes (channel_id BIGINT NOT NULL, address TEXT NOT NULL, day BIGINT NOT NULL,"
    " rating INTEGER NOT NULL, PRIMARY KEY (channel_id, address, day))%KEYED%",
    "CREATE TABLE flags (channel_id BIGINT NOT NULL, address TEXT NOT NULL, day BIGINT NOT NULL,"
    " kind INTEGER NOT NULL, PRIMARY KEY (channel_id, address, day))%KEYED%",
    "CREATE TABLE submissions ("
    " id %ID%,"
    " channel_id BIGINT NOT NULL, status INTEGER NOT NULL DEFAULT 0,"
    " name %BYTES% NOT NULL, stream %BYTES% NOT NULL, bitrate INTEGER NOT NULL,"
    " media_type %BYTES% NOT NULL, homepage %BYTES% NOT NULL, country %BYTES% NOT NULL,"
    " category %BYTES% NOT NULL, comment %BYTES% NOT NULL,"
    " rating BIGINT NOT NULL DEFAULT 0, address TEXT NOT NULL, submitted_at BIGINT NOT NULL)",
    "CREATE INDEX submissions_pending ON submissions (status, channel_id)",
    "CREATE INDEX submissions_stream ON submissions (stream)",
    "CREATE TABLE judgements (submission_id BIGINT NOT NULL, address TEXT NOT NULL, day BIGINT NOT NULL,"
    " vote INTEGER NOT NULL, PRIMARY KEY (submission_id, address, day))%KEYED%",
    // A vote, flag or judgement is one INSERT, counted by these triggers in
    // the same statement: a busy archive then commits once per vote.
    "SQLITE:CREATE TRIGGER votes_count AFTER INSERT ON votes BEGIN"
    " UPDATE channels SET rating_sum = rating_sum + NEW.rating, rating_count = rating_count + 1"
    " WHERE id = NEW.channel_id; END",
    "SQLITE:CREATE TRIGGER flags_count AFTER INSERT ON flags BEGIN %FLAG_UPDATE%; END",
    "SQLITE:CREATE TRIGGER judgements_count AFTER INSERT ON judgements BEGIN"
    " UPDATE submissions SET rating = rating + NEW.vote WHERE id = NEW.submission_id; END",
    "POSTGRES:CREATE FUNCTION count_vote() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " UPDATE channels SET rating_sum = rating_sum + NEW.rating, rating_count = rating_count + 1"
    " WHERE id = NEW.channel_id; RETURN NULL; END $$",
    "POSTGRES:CREATE TRIGGER votes_count AFTER INSERT ON votes FOR EACH ROW EXECUTE FUNCTION count_vote()",
    "POSTGRES:CREATE FUNCTION count_flag() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN %FLAG_UPDATE%;"
    " RETURN NULL; END $$",
    "POSTGRES:CREATE TRIGGER flags_count AFTER INSERT ON flags FOR EACH ROW EXECUTE FUNCTION count_flag()",
    "POSTGRES:CREATE FUNCTION count_judgement() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " UPDATE submissions SET rating = rating + NEW.vote WHERE id = NEW.submission_id; RETURN NULL; END $$",
    "POSTGRES:CREATE TRIGGER judgements_count AFTER INSERT ON judgements FOR EACH ROW"
    " EXECUTE FUNCTION count_judgement()",
    // The maker's site: at most one row each.
    "CREATE TABLE announcement (id INTEGER PRIMARY KEY, version %BYTES% NOT NULL, md5 TEXT NOT NULL,"
    " size_kb BIGINT NOT NULL, program %BYTES% NOT NULL, signature %BYTES% NOT NULL)",
    "CREATE TABLE site_message (id INTEGER PRIMARY KEY, message %BYTES% NOT NULL)",
};

// PostgreSQL's index entries are limited to about 2,700 bytes, less than
// the stream addresses the archive keeps; its stream indexes hold a digest
// of the address instead.
const char* const StreamDigestStep[] = {
    "POSTGRES:DROP INDEX channels_stream",
    "POSTGRES:CREATE INDEX channels_stream_digest ON channels (md5(stream))",
    "POSTGRES:DROP INDEX submissions_stream",
    "POSTGRES:CREATE INDEX submissions_stream_digest ON submissions (md5(stream))",
};

// Programme guides: one schedule per guide channel that matched, and which
// channels of the catalogue each one is for. A channel has at most one.
const char* const GuideStep[] = {
    "INSERT INTO meta (key, value) VALUES ('guide_generation', 0)",
    "CREATE TABLE guide_schedules (id %ID%, guide_id %BYTES% NOT NULL, display_name %BYTES% NOT NULL,"
    " icon %BYTES% NOT NULL, first_start BIGINT NOT NULL, last_stop BIGINT NOT NULL,"
    " programmes BIGINT NOT NULL, imported_at BIGINT NOT NULL, data %BYTES% NOT NULL)",
    "CREATE TABLE guide_links (channel_id BIGINT PRIMARY KEY, schedule_id BIGINT NOT NULL)",
    "CREATE INDEX guide_links_schedule ON guide_links (schedule_id)",
};

// What a channel line cannot hold: a channel's guide id, logo, languages,
// quality, labels and the headers its stream needs, one row for a channel
// that has any; and the details a submission gives, NULL where it gives
// none.
const char* const DetailsStep[] = {
    "CREATE TABLE channel_details (channel_id BIGINT PRIMARY KEY,"
    " tvg_id %BYTES% NOT NULL, logo %BYTES% NOT NULL, languages %BYTES% NOT NULL,"
    " quality %BYTES% NOT NULL, labels %BYTES% NOT NULL, user_agent %BYTES% NOT NULL,"
    " referrer %BYTES% NOT NULL, origin %BYTES% NOT NULL)",
    "CREATE TABLE submission_details (submission_id BIGINT PRIMARY KEY,"
    " tvg_id %BYTES%, logo %BYTES%, languages %BYTES%, quality %BYTES%, labels %BYTES%,"
    " user_agent %BYTES%, referrer %BYTES%, origin %BYTES%)",
};

// Votes, flags and judgements no longer change a channel's row as they are
// counted: on PostgreSQL two server processes counting votes for one
// popular channel then waited for each other's row until commit, and could
// deadlock. Each counted row is appended to pending_counts instead, which
// no two transactions contend for, and folded into the channels' counters
// from time to time (ArchiveDatabase::foldCounts); reads add what is not
// folded yet. A generation of the counts tells other processes when to
// build their lists again. (SQLite has one writer at a time and keeps
// counting in the row.) Running it twice changes nothing.
const char* const PendingCountsStep[] = {
    "INSERT INTO meta (key, value) VALUES ('counts_generation', 0) ON CONFLICT (key) DO NOTHING",
    "POSTGRES:CREATE TABLE IF NOT EXISTS pending_counts (target BIGINT NOT NULL, counter INTEGER NOT NULL,"
    " amount INTEGER NOT NULL)",
    "POSTGRES:CREATE OR REPLACE FUNCTION count_vote() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " INSERT INTO pending_counts (target, counter, amount) VALUES (NEW.channel_id, 0, NEW.rating);"
    " RETURN NULL; END $$",
    "POSTGRES:CREATE OR REPLACE FUNCTION count_flag() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " INSERT INTO pending_counts (target, counter, amount) VALUES (NEW.channel_id, 1 + NEW.kind, 1);"
    " RETURN NULL; END $$",
    "POSTGRES:CREATE OR REPLACE FUNCTION count_judgement() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
    " INSERT INTO pending_counts (target, counter, amount) VALUES (NEW.submission_id, 6, NEW.vote);"
    " RETURN NULL; END $$",
};

// The maker's signed statement of a release, beside the announced program
// (at most one row, like the announcement). Running it twice changes
// nothing.
const char* const ReleaseStatementStep[] = {
    "CREATE TABLE IF NOT EXISTS release_statement (id INTEGER PRIMARY KEY, statement %BYTES% NOT NULL)",
};

// Play reports. A report is kept as a row of its own only while its hour
// lasts, where the key refuses a second one of the same address, stream and
// hour; then it becomes part of the counts per stream, hour and outcome.
// Running it twice changes nothing.
const char* const StreamReportStep[] = {
    "CREATE TABLE IF NOT EXISTS stream_reports (channel_id BIGINT NOT NULL, address TEXT NOT NULL, hour "
    "BIGINT NOT NULL,"
    " outcome INTEGER NOT NULL, first_picture_ms INTEGER NOT NULL,"
    " PRIMARY KEY (channel_id, address, hour))%KEYED%",
    "CREATE TABLE IF NOT EXISTS stream_health (channel_id BIGINT NOT NULL, hour BIGINT NOT NULL, outcome "
    "INTEGER NOT NULL,"
    " reports BIGINT NOT NULL, first_picture_ms BIGINT NOT NULL,"
    " PRIMARY KEY (channel_id, hour, outcome))%KEYED%",
};

// Each report counted now adds to its counts as it is stored, and the
// health is read from the counts alone: the reports not yet counted become
// counts here. The key of the reports starts with the hour, so that the rows
// of hours gone leave as one range of it.
const char* const CountedReportStep[] = {
    "INSERT INTO stream_health (channel_id, hour, outcome, reports, first_picture_ms)"
    " SELECT channel_id, hour, outcome, COUNT(*), SUM(first_picture_ms) FROM stream_reports WHERE hour >= 0"
    " GROUP BY channel_id, hour, outcome ON CONFLICT (channel_id, hour, outcome) DO UPDATE"
    " SET reports = stream_health.reports + excluded.reports,"
    " first_picture_ms = stream_health.first_picture_ms + excluded.first_picture_ms",
    "CREATE TABLE stream_reports_by_hour (channel_id BIGINT NOT NULL, address TEXT NOT NULL, hour BIGINT"
    " NOT NULL, outcome INTEGER NOT NULL, first_picture_ms INTEGER NOT NULL,"
    " PRIMARY KEY (hour, channel_id, address))%KEYED%",
    ("INSERT INTO stream_reports_by_hour (channel_id, address, hour, outcome, first_picture_ms)"
     " SELECT channel_id, address, hour, outcome, first_picture_ms FROM stream_reports"),
    "DROP TABLE stream_reports",
    "ALTER TABLE stream_reports_by_hour RENAME TO stream_reports",
};

// Each schedule also packed, as a piece of a gzip answer, and as XMLTV:
// the archive answers by putting packed pieces together. The guides are
// read again by the next import.
const char* const PackedGuideStep[] = {
    "DELETE FROM guide_links",
    "DROP TABLE guide_schedules",
    "CREATE TABLE guide_schedules (id %ID%, guide_id %BYTES% NOT NULL, display_name %BYTES% NOT NULL,"
    " icon %BYTES% NOT NULL, first_start BIGINT NOT NULL, last_stop BIGINT NOT NULL,"
    " programmes BIGINT NOT NULL, imported_at BIGINT NOT NULL, packed %BYTES% NOT NULL,"
    " packed_crc BIGINT NOT NULL, packed_bytes BIGINT NOT NULL, xmltv %BYTES% NOT NULL,"
    " xmltv_crc BIGINT NOT NULL, xmltv_bytes BIGINT NOT NULL)",
};

struct Step
{
    const char* const* begin;
    const char* const* end;
};

template <size_t N> constexpr Step step(const char* const (&statements)[N])
{
    return { std::begin(statements), std::end(statements) };
}

// Every table the steps create. An archive file holding any other table is
// some other program's database, which the archive must not write into.
const char* const ArchiveTables[] = {
    "meta",
    "channels",
    "votes",
    "flags",
    "submissions",
    "judgements",
    "announcement",
    "site_message",
    "guide_schedules",
    "guide_links",
    "channel_details",
    "submission_details",
    "pending_counts",
    "release_statement",
    "stream_reports",
    "stream_health",
};

// One step for each version (see ArchiveSchema::Version), in their order:
// a step without its version, or a version without its step, does not build.
constexpr std::array<Step, ArchiveSchema::LatestVersion> Steps { {
    step(FirstStep),
    step(StreamDigestStep),
    step(GuideStep),
    step(DetailsStep),
    step(PendingCountsStep),
    step(ReleaseStatementStep),
    step(StreamReportStep),
    step(CountedReportStep),
    step(PackedGuideStep),
} };
static_assert(std::all_of(Steps.begin(), Steps.end(), [](const Step& s) { return s.begin != s.end; }),
    "every version has a step");

const std::array<Step, ArchiveSchema::LatestVersion>& steps()
{
    return Steps;
}

// The flag kinds are the counters in their order (FlagKind).
const char FlagUpdate[] = "UPDATE channels SET"
                          " works_fine = works_fine + CASE WHEN NEW.kind = 0 THEN 1 ELSE 0 END,"
                          " not_working = not_working + CASE WHEN NEW.kind = 1 THEN 1 ELSE 0 END,"
                          " wrong_info = wrong_info + CASE WHEN NEW.kind = 2 THEN 1 ELSE 0 END,"
                          " duplicate = duplicate + CASE WHEN NEW.kind = 3 THEN 1 ELSE 0 END,"
                          " spam = spam + CASE WHEN NEW.kind = 4 THEN 1 ELSE 0 END"
                          " WHERE id = NEW.channel_id";

// The statement for the dialect, or the empty text when it belongs to the
// other one.
QString forDialect(const char* statement, SqlDialect dialect)
{
    QString sql = QString::fromLatin1(statement);
    const bool postgres = dialect == SqlDialect::Postgres;
    const QLatin1String ownPrefix = postgres ? QLatin1String("POSTGRES:") : QLatin1String("SQLITE:");
    const QLatin1String otherPrefix = postgres ? QLatin1String("SQLITE:") : QLatin1String("POSTGRES:");
    if (sql.startsWith(otherPrefix))
        return QString();
    if (sql.startsWith(ownPrefix))
        sql.remove(0, ownPrefix.size());
    sql.replace(QLatin1String("%FLAG_UPDATE%"), QLatin1String(FlagUpdate));
    sql.replace(QLatin1String("%ID%"),
        postgres ? QLatin1String("BIGSERIAL PRIMARY KEY") : QLatin1String("INTEGER PRIMARY KEY"));
    sql.replace(QLatin1String("%BYTES%"), postgres ? QLatin1String("BYTEA") : QLatin1String("BLOB"));
    sql.replace(QLatin1String("%KEYED%"), postgres ? QLatin1String("") : QLatin1String(" WITHOUT ROWID"));
    return sql;
}

bool execute(QSqlDatabase& db, const QString& sql, QString* error)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    *error = query.lastError().text();
    return false;
}
}

QStringList ArchiveSchema::tables()
{
    QStringList names;
    for (const char* table : ArchiveTables)
        names.append(QLatin1String(table));
    return names;
}

int ArchiveSchema::currentVersion()
{
    return int(steps().size());
}

bool ArchiveSchema::prepare(QSqlDatabase& db, SqlDialect dialect, QString* error)
{
    // Two processes opening a new archive at the same moment must not both
    // create it: the caller's write transaction (SQLite) or an advisory lock
    // (PostgreSQL) makes the second wait and then find the tables made.
    if (dialect == SqlDialect::Postgres
        && !execute(db, QStringLiteral("SELECT pg_advisory_xact_lock(7412203)"), error))
        return false;
    int version = 0;
    if (!readVersion(db, dialect, &version, error))
        return false;
    if (version > currentVersion()) {
        *error = QStringLiteral(
            "the archive was written by a newer telvoran-archive (schema %1, this one knows %2)")
                     .arg(version)
                     .arg(currentVersion());
        return false;
    }
    if (dialect == SqlDialect::Sqlite && !onlyArchiveTables(db, error))
        return false;
    return version == currentVersion() || runSteps(db, dialect, version, error);
}

bool ArchiveSchema::onlyArchiveTables(QSqlDatabase& db, QString* error)
{
    QSqlQuery query(db);
    // SQLite's own tables (sqlite_sequence, sqlite_stat1, ...) may be in any
    // database file.
    if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'view')"
                                   " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"))) {
        *error = query.lastError().text();
        return false;
    }
    QStringList foreign;
    while (query.next()) {
        const QString name = query.value(0).toString();
        if (std::find_if(std::begin(ArchiveTables), std::end(ArchiveTables),
                [&name](const char* table) { return name == QLatin1String(table); })
            == std::end(ArchiveTables))
            foreign.append(name);
    }
    if (query.lastError().isValid()) {
        *error = query.lastError().text();
        return false;
    }
    if (!foreign.isEmpty()) {
        *error = QStringLiteral("the file is not a Telvoran archive: it holds the table%1 %2")
                     .arg(foreign.size() == 1 ? QString() : QStringLiteral("s"),
                         foreign.join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

bool ArchiveSchema::readVersion(QSqlDatabase& db, SqlDialect dialect, int* version, QString* error)
{
    QSqlQuery probe(db);
    const QString sql = dialect == SqlDialect::Postgres
        ? QStringLiteral("SELECT COUNT(*) FROM information_schema.tables"
                         " WHERE table_schema = current_schema() AND table_name = 'meta'")
        : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
    if (!probe.exec(sql) || !probe.next()) {
        *error = probe.lastError().text();
        return false;
    }
    if (probe.value(0).toInt() == 0) {
        *version = 0;
        return true;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'schema_version'"))) {
        *error = query.lastError().text();
        return false;
    }
    if (!query.next()) {
        *error = query.lastError().isValid() ? query.lastError().text()
                                             : QStringLiteral("the archive has no schema version");
        return false;
    }
    *version = query.value(0).toInt();
    return true;
}

bool ArchiveSchema::runSteps(QSqlDatabase& db, SqlDialect dialect, int fromVersion, QString* error)
{
    for (int version = fromVersion; version < currentVersion(); ++version) {
        const Step& step = steps()[size_t(version)];
        for (const char* const* statement = step.begin; statement != step.end; ++statement) {
            const QString sql = forDialect(*statement, dialect);
            if (!sql.isEmpty() && !execute(db, sql, error))
                return false;
        }
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM meta WHERE key = 'schema_version'"));
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    query.prepare(QStringLiteral("INSERT INTO meta (key, value) VALUES ('schema_version', ?)"));
    query.addBindValue(currentVersion());
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}
