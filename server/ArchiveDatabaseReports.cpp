// SPDX-License-Identifier: GPL-3.0-or-later
// The play reports of ArchiveDatabase: counted once per address, stream and
// hour, then kept as counts per stream, hour and outcome.
#include "ArchiveDatabase.h"

#include <QSqlError>
#include <QVariant>

#include <algorithm>
#include <numeric>
#include <tuple>

bool ArchiveDatabase::countReports(const QList<ReportBatch>& batches, QList<int>* counted)
{
    counted->fill(0, batches.size());
    if (batches.isEmpty())
        return true;
    if (!m_insertReport || !beginWrite())
        return false;
    // Taken in the order of their keys, as votes are: two server processes
    // never wait for each other's rows in opposite orders.
    struct Entry
    {
        qsizetype batch;
        const StreamReport* report;
    };
    std::vector<Entry> entries;
    for (qsizetype b = 0; b < batches.size(); ++b) {
        for (const StreamReport& report : batches[b].reports)
            entries.push_back({ b, &report });
    }
    const auto key = [&batches](const Entry& e) {
        return std::tie(e.report->channelId, batches[e.batch].address, batches[e.batch].hour);
    };
    std::stable_sort(
        entries.begin(), entries.end(), [&key](const Entry& a, const Entry& b) { return key(a) < key(b); });
    QSqlQuery& insert = *m_insertReport;
    for (const Entry& entry : entries) {
        const ReportBatch& batch = batches[entry.batch];
        insert.bindValue(0, entry.report->channelId);
        insert.bindValue(1, batch.address);
        insert.bindValue(2, batch.hour);
        insert.bindValue(3, int(entry.report->outcome));
        insert.bindValue(4, entry.report->firstPictureMs);
        insert.bindValue(5, entry.report->channelId);
        if (!exec(insert)) {
            rollback();
            counted->fill(0, batches.size());
            return false;
        }
        if (insert.numRowsAffected() > 0)
            ++(*counted)[entry.batch];
        insert.finish();
    }
    if (!commit()) {
        counted->fill(0, batches.size());
        return false;
    }
    return true;
}

bool ArchiveDatabase::foldReports(qint64 currentHour)
{
    if (!beginWrite())
        return false;
    const auto run = [this](const char* sql, std::initializer_list<QVariant> values) {
        QSqlQuery query(m_db);
        query.prepare(QString::fromLatin1(sql));
        for (const QVariant& value : values)
            query.addBindValue(value);
        return exec(query);
    };
    bool done = false;
    if (m_dialect == SqlDialect::Postgres) {
        // Another server process may fold at the same moment: each report
        // row is deleted, and so counted, by one of them only.
        done = run("WITH moved AS (DELETE FROM stream_reports WHERE hour < ?"
                   " RETURNING channel_id, hour, outcome, first_picture_ms)"
                   " INSERT INTO stream_health (channel_id, hour, outcome, reports, first_picture_ms)"
                   " SELECT channel_id, hour, outcome, COUNT(*), SUM(first_picture_ms) FROM moved"
                   " GROUP BY channel_id, hour, outcome ON CONFLICT (channel_id, hour, outcome) DO UPDATE"
                   " SET reports = stream_health.reports + EXCLUDED.reports,"
                   " first_picture_ms = stream_health.first_picture_ms + EXCLUDED.first_picture_ms",
            { currentHour });
    } else {
        // SQLite's write transaction keeps every other writer out meanwhile.
        done
            = run("INSERT INTO stream_health (channel_id, hour, outcome, reports, first_picture_ms)"
                  " SELECT channel_id, hour, outcome, COUNT(*), SUM(first_picture_ms) FROM stream_reports"
                  " WHERE hour < ? GROUP BY channel_id, hour, outcome ON CONFLICT (channel_id, hour, outcome)"
                  " DO UPDATE SET reports = reports + excluded.reports,"
                  " first_picture_ms = first_picture_ms + excluded.first_picture_ms",
                  { currentHour })
            && run("DELETE FROM stream_reports WHERE hour < ?", { currentHour });
    }
    done = done
        && run("DELETE FROM stream_health WHERE hour <= ?", { currentHour - StreamHealthRules::KeptHours });
    if (!done) {
        rollback();
        return false;
    }
    return commit();
}

bool ArchiveDatabase::healthCounts(qint64 fromHour, qint64 channelId, QList<HealthCount>* counts)
{
    const QString oneStream = channelId > 0 ? QStringLiteral(" AND channel_id = ?") : QString();
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT channel_id, hour, outcome, reports, first_picture_ms FROM stream_health"
                       " WHERE hour >= ?%1 UNION ALL"
                       " SELECT channel_id, hour, outcome, COUNT(*), SUM(first_picture_ms)"
                       " FROM stream_reports WHERE hour >= ?%1 GROUP BY channel_id, hour, outcome")
            .arg(oneStream));
    for (int part = 0; part < 2; ++part) {
        query.addBindValue(fromHour);
        if (channelId > 0)
            query.addBindValue(channelId);
    }
    if (!exec(query))
        return false;
    counts->clear();
    while (query.next()) {
        const int outcome = query.value(2).toInt();
        if (outcome < 0 || outcome >= ArchiveProtocol::PlayOutcomeCount)
            continue;
        counts->append(
            { query.value(0).toLongLong(), query.value(1).toLongLong(), ArchiveProtocol::PlayOutcome(outcome),
                query.value(3).toLongLong(), query.value(4).toLongLong() });
    }
    return allRowsRead(query);
}
