// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;

enum class SqlDialect { Sqlite, Postgres };

// The archive's tables. Every change of them is a numbered step; opening an
// archive runs the steps it lacks, in order and in one transaction, so an
// archive is always at one known version.
class ArchiveSchema
{
public:
    static int currentVersion();

    // The version each step brings an archive to, in the order of the
    // steps, for what has to name one (a test of an older archive). A new
    // step gets its name here, before LatestVersion, which names it too.
    enum Version : int {
        FirstVersion = 1,
        StreamDigestVersion,
        GuideVersion,
        DetailsVersion,
        PendingCountsVersion,
        ReleaseStatementVersion,
        StreamReportVersion,
        CountedReportVersion,
        PackedGuideVersion,
        // The newest: every step has a name above it.
        LatestVersion = PackedGuideVersion
    };

    // Creates the tables of a new archive or brings an older archive up to
    // date, inside the caller's write transaction. Refuses an archive
    // written by a newer server, and a SQLite file that holds tables of
    // another program.
    static bool prepare(QSqlDatabase& db, SqlDialect dialect, QString* error);

    // Every table of the archive, in the order of the steps that made them.
    static QStringList tables();

private:
    static bool onlyArchiveTables(QSqlDatabase& db, QString* error);
    static bool readVersion(QSqlDatabase& db, SqlDialect dialect, int* version, QString* error);
    static bool runSteps(QSqlDatabase& db, SqlDialect dialect, int fromVersion, QString* error);
};
