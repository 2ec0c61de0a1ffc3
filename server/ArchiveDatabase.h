// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Announcement.h"
#include "ArchiveChannel.h"
#include "ArchiveSchema.h"
#include "ChannelSubmission.h"
#include "StreamHealth.h"

#include <QElapsedTimer>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>

// The archive's store: a SQLite file, or a PostgreSQL database that several
// server processes share. Every statement takes its values as bound
// parameters; nothing a user sends becomes part of SQL text.
class ArchiveDatabase
{
public:
    enum class Creation { OpenExisting, CreateIfMissing };

    // What became of a vote, a flag or a judgement.
    enum class Outcome {
        Counted,
        AlreadyCounted, // the address already did this today; nothing changed
        UnknownTarget,
        Failed,
    };
    enum class SubmitOutcome { Accepted, StreamInArchive, StreamPending, UnknownChannel, Failed };

    // A vote on a channel, a flag of a channel or a judgement of a
    // correction, each counted once per address, target and day.
    enum class CountKind { Vote, Flag, Judgement };
    struct Count
    {
        CountKind kind = CountKind::Vote;
        qint64 target = 0; // the channel, or the correction judged
        QString address;
        qint64 day = 0;
        int value = 0; // the rating, the FlagKind, or the judgement (1 or -1)
    };

    ArchiveDatabase();
    ~ArchiveDatabase();
    ArchiveDatabase(const ArchiveDatabase&) = delete;
    ArchiveDatabase& operator=(const ArchiveDatabase&) = delete;

    // The address is a file path or a "postgresql://" address. Creates or
    // upgrades the tables.
    bool open(const QString& address, Creation creation, QString* error);
    bool isOpen() const { return m_db.isOpen(); }
    SqlDialect dialect() const { return m_dialect; }
    // Text of the last failure, for the server's log.
    QString lastError() const { return m_lastError; }

    QString address() const { return m_address; }
    // The name of its Qt SQL connection, for a statement of a test's own.
    QString connectionName() const { return m_connectionName; }

    // After a failed statement: when the PostgreSQL server has dropped the
    // connection (a restart, a network break), connects again, so that a
    // server process recovers by itself. True when it reconnected.
    bool reconnectIfLost();

    // For a server: no statement may take longer than this, and none waits
    // longer for a lock (PostgreSQL; kept across reconnections). 0: no limit.
    void setStatementTimeout(int milliseconds);
    // Whether the database answers a trivial query now.
    bool ping();

    static bool isPostgresAddress(const QString& address);
    // The address with any password taken out, fit for messages.
    static QString displayAddress(const QString& address);

    // Counters that change whenever the channel list or the maker's site
    // changes, so that a server process can tell that another one (or a
    // moderator's command) changed them.
    bool catalogueGeneration(qint64* generation);
    bool siteGeneration(qint64* generation);
    // Counted votes, flags and judgements change this one.
    struct Generations
    {
        qint64 catalogue = 0;
        qint64 counts = 0;
        qint64 site = 0;
        bool operator==(const Generations&) const = default;
    };
    bool generations(Generations* generations);

    // On PostgreSQL, counted votes, flags and judgements wait in a table of
    // their own and are added to their channels' and corrections' counters
    // here, by one process at a time (a process that finds another one at
    // it leaves it to that one). Every read adds what still waits, so this
    // changes what the counters hold, never what is read. folded: how many
    // waited. Nothing to do on SQLite.
    bool foldCounts(int* folded);

    bool channels(QList<ArchiveChannel>* channels);
    // Channels with an id above 0 replace the channel of that id or are
    // added with it; the others are added with a new id. A channel's rating
    // counts as one vote of that value.
    bool importChannels(const QList<ArchiveChannel>& channels, int* added, int* replaced);
    // Channels with an id above 0 get the eight fields and the details given
    // and keep their votes and flags; the others are added with a new id
    // and none.
    bool mergeChannels(const QList<ArchiveChannel>& channels, int* added, int* updated);
    // Gives channels their details, in place of what they had (none for
    // empty details); ids the archive lacks are counted and left out.
    bool setChannelDetails(
        const QList<std::pair<qint64, ChannelDetails>>& details, int* stored, int* unknown);

    // One transaction around several votes, flags and judgements: a busy
    // server then commits once for many of them. commitBatch rolls back
    // what it cannot commit.
    bool beginBatch() { return beginWrite(); }
    bool commitBatch() { return commit(); }

    // Counts them in one transaction; the outcomes come in the order given.
    // When the transaction fails every outcome is Failed and none of them
    // is stored.
    QList<Outcome> count(const QList<Count>& counts);

    Outcome rateChannel(qint64 channelId, const QString& address, qint64 day, int rating);
    Outcome flagChannel(qint64 channelId, const QString& address, qint64 day, FlagKind kind);
    Outcome judgeCorrection(qint64 submissionId, const QString& address, qint64 day, int vote);

    // Play reports (see StreamHealth): the reports of one request, with the
    // client's address and the hour the request came in.
    struct ReportBatch
    {
        QString address;
        qint64 hour = 0;
        QList<StreamReport> reports;
    };
    // Counts each report once per address, stream and hour, all batches in
    // one transaction; reports of streams the archive does not know are
    // passed over. counted: how many counted. False when the transaction
    // failed, with nothing stored.
    bool countReports(const QList<ReportBatch>& batches, qint64* counted = nullptr);
    // The reports of the hours before currentHour go (their counts stay,
    // without a trace of the addresses), and so do counts older than
    // StreamHealthRules::KeptHours.
    bool forgetOldReports(qint64 currentHour);
    // The counts from fromHour on: of one stream, or of every stream when
    // channelId is 0.
    bool healthCounts(qint64 fromHour, qint64 channelId, QList<HealthCount>* counts);

    SubmitOutcome submit(ChannelSubmission* submission, qint64 submittedAt);
    bool pendingCorrections(qint64 channelId, QList<ChannelSubmission>* corrections);
    bool pendingSubmissions(QList<ChannelSubmission>* submissions);
    // Applies a pending submission: a new channel joins the catalogue, a
    // correction replaces the eight fields of its channel.
    bool approve(qint64 submissionId, qint64* channelId, QString* error);
    bool reject(qint64 submissionId, QString* error);

    // A backup of everything the archive holds, and its restore: every row
    // of every table is copied, as one moment of this archive saw it, into
    // target, which holds none yet (isEmpty); counts still waiting to be
    // folded go into the counters. copied: the rows of each table.
    bool copyInto(ArchiveDatabase& target, QList<std::pair<QString, qint64>>* copied);
    // Whether it holds nothing but its own tables' bookkeeping.
    bool isEmpty(bool* empty);
    // A copy of a SQLite file as it stands, with what its write-ahead log
    // holds, while others may write to it; the file itself is only read.
    static bool copySqliteFile(const QString& path, const QString& copy, QString* error);

    bool announce(const Announcement& announcement);
    bool announcement(Announcement* announcement);
    bool setSiteMessage(const QByteArray& message);
    bool siteMessage(QByteArray* message);

private:
    // The programme guide's tables are its own, on this connection.
    friend class GuideStore;

    bool openSqlite(const QString& path, Creation creation, QString* error);
    bool openPostgres(const QString& address, QString* error);
    bool prepareStatements();
    void releaseStatements();
    bool generation(const QString& key, qint64* generation);
    bool bumpGeneration(const QString& key);
    bool beginWrite();
    bool commit();
    void rollback();
    bool fail(const QSqlQuery& query);
    bool exec(QSqlQuery& query);
    // A failed step of a query ends its rows as if there were no more; these
    // tell the two apart. nextRow: false on failure, else hasRow tells
    // whether a row came. allRowsRead: after a loop over next(), false when
    // it ended on a failure.
    bool nextRow(QSqlQuery& query, bool* hasRow);
    bool allRowsRead(const QSqlQuery& query);
    bool checkIntegrity(QString* error);
    Outcome countOne(const Count& count);
    Outcome countOnce(QSqlQuery& insertRow, qint64 target, const QString& address, qint64 day, int value,
        QSqlQuery& targetExists);
    bool rowExists(const char* sql, const QVariant& value, bool* exists);
    // sql with %1 where the condition on the stream column goes.
    bool streamExists(const char* sql, const QVariant& stream, bool* exists);
    bool loadSubmission(qint64 id, ChannelSubmission* submission, bool* pending);
    // Inside a write: a channel's details replaced, or removed when empty.
    bool storeDetails(qint64 channelId, const ChannelDetails& details);
    bool detailsOf(qint64 channelId, ChannelDetails* details);
    // Pending submissions, oldest first; `condition` (with one value to
    // bind) narrows them when given.
    bool pendingWhere(const char* condition, const QVariant& value, QList<ChannelSubmission>* submissions);

    // Closes the connection and forgets its prepared statements.
    void dropConnection();
    // Whether statements may go to the connection; reconnects first when a
    // failed reconnection left it closed.
    bool connectionUsable();
    // The statements that use the prepared ones; reconnects first when a
    // failed reconnection left none.
    bool statementsReady();
    bool applySessionSettings();
    // A read of one moment, for copyInto.
    bool beginSnapshot();
    bool copyTable(const QString& table, ArchiveDatabase& target, qint64* rows);
    // Adds what waits in pending_counts (PostgreSQL) to target's counters.
    bool copyWaitingCounts(ArchiveDatabase& target);
    // The counters of channels and corrections with what still waits to be
    // folded (see foldCounts).
    QString countedChannelColumns() const;
    QString submissionSelect() const;

    QString m_address;
    int m_statementTimeoutMs = 0;
    QString m_connectionName;
    QSqlDatabase m_db;
    SqlDialect m_dialect = SqlDialect::Sqlite;
    QString m_lastError;
    QElapsedTimer m_lastReconnect;
    // The first reconnection follows the loss at once, the next ones after
    // this, doubled after each failure up to a second.
    static constexpr int FirstReconnectDelayMs = 100;
    int m_reconnectDelayMs = FirstReconnectDelayMs;
    bool m_inTransaction = false; // between beginWrite and commit or rollback

    // Prepared once: the statements a busy server runs thousands of times
    // a second.
    std::unique_ptr<QSqlQuery> m_insertVote;
    std::unique_ptr<QSqlQuery> m_insertFlag;
    std::unique_ptr<QSqlQuery> m_insertJudgement;
    std::unique_ptr<QSqlQuery> m_channelExists;
    std::unique_ptr<QSqlQuery> m_correctionPending;
    // A statement that inserts ReportRowsPerStatement reports at once:
    // PostgreSQL is asked once per many reports instead of once per report.
    static constexpr int ReportRowsPerStatement = 256;
    std::unique_ptr<QSqlQuery> m_insertReports;
    std::unique_ptr<QSqlQuery> m_insertReport;
    std::unique_ptr<QSqlQuery> m_addHealthCount;
};
