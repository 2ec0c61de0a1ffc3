// SPDX-License-Identifier: GPL-3.0-or-later
// The play reports of ArchiveDatabase: counted once per address, stream and
// hour into counts per stream, hour and outcome.
#include "ArchiveDatabase.h"

#include <QSqlError>
#include <QVariant>

#include <algorithm>
#include <map>
#include <numeric>
#include <tuple>

// Play reports become counts here, and the counts are read back and aged out. countReports stores
// the reports in one write transaction, sums the rows its inserts hand back and adds those sums to
// the counts before it commits, so rows and counts change together or not at all. healthCounts
// reads stream_health alone, which is why forgetOldReports can drop the single reports of past
// hours while their counts stay for longer.
bool ArchiveDatabase::countReports(const QList<ReportBatch>& batches, qint64* counted)
{
    if (counted)
        *counted = 0;
    struct Entry
    {
        const ReportBatch* batch;
        const StreamReport* report;
    };
    std::vector<Entry> entries;
    for (const ReportBatch& batch : batches) {
        for (const StreamReport& report : batch.reports)
            entries.push_back({ &batch, &report });
    }
    if (entries.empty())
        return true;
    if (!m_insertReports || !m_insertReport || !beginWrite())
        return false;
    // Taken in the order of their keys, as votes are: two server processes
    // never wait for each other's rows in opposite orders.
    const auto key
        = [](const Entry& e) { return std::tie(e.report->channelId, e.batch->address, e.batch->hour); };
    // Entries with equal keys keep the order in which they came. Only pointers move, so batches
    // must stay unchanged until the last insert.
    std::stable_sort(
        entries.begin(), entries.end(), [&key](const Entry& a, const Entry& b) { return key(a) < key(b); });
    // What counted, added up per stream, hour and outcome: a batch adds to
    // each count once.
    std::map<std::tuple<qint64, qint64, int>, std::pair<qint64, qint64>> added;
    qint64 stored = 0;
    for (size_t from = 0; from < entries.size();) {
        // A full statement while enough entries are left, then one row at a time: if a statement
        // took 100 rows, 250 entries would go as two full statements and 50 single ones.
        const size_t rows
            = entries.size() - from >= size_t(ReportRowsPerStatement) ? size_t(ReportRowsPerStatement) : 1;
        QSqlQuery& insert = rows == 1 ? *m_insertReport : *m_insertReports;
        int place = 0;
        for (size_t i = from; i < from + rows; ++i) {
            insert.bindValue(place++, entries[i].report->channelId);
            insert.bindValue(place++, entries[i].batch->address);
            insert.bindValue(place++, entries[i].batch->hour);
            insert.bindValue(place++, int(entries[i].report->outcome));
            insert.bindValue(place++, entries[i].report->firstPictureMs);
        }
        if (!exec(insert)) {
            rollback();
            return false;
        }
        // The sums come from the rows handed back, not from the entries sent, so a report that the
        // statement does not return adds nothing.
        while (insert.next()) {
            auto& [reports, firstPictureMs] = added[{
                insert.value(0).toLongLong(), insert.value(1).toLongLong(), insert.value(2).toInt() }];
            ++reports;
            firstPictureMs += insert.value(3).toLongLong();
            ++stored;
        }
        // next() returns false at the end of the rows and also on an error, so the loop's end
        // alone does not prove that every row was seen.
        if (!allRowsRead(insert)) {
            rollback();
            return false;
        }
        insert.finish();
        from += rows;
    }
    // In the order of their keys, as the rows above.
    QSqlQuery& add = *m_addHealthCount;
    for (const auto& [key, amounts] : added) {
        const auto& [channelId, hour, outcome] = key;
        add.bindValue(0, channelId);
        add.bindValue(1, hour);
        add.bindValue(2, outcome);
        add.bindValue(3, amounts.first);
        // A sum of milliseconds, not an average: reports of 400, 600 and 800 ms in one group add 3
        // and 1800.
        add.bindValue(4, amounts.second);
        if (!exec(add)) {
            rollback();
            return false;
        }
        add.finish();
    }
    if (!commit())
        return false;
    // Set only after the commit; on every failure the caller reads 0.
    if (counted)
        *counted = stored;
    return true;
}

bool ArchiveDatabase::forgetOldReports(qint64 currentHour)
{
    if (!beginWrite())
        return false;
    const auto run = [this](const char* sql, qint64 value) {
        QSqlQuery query(m_db);
        query.prepare(QString::fromLatin1(sql));
        query.addBindValue(value);
        return exec(query);
    };
    // Rows of the current hour stay, since they are what refuses a repeat. If KeptHours were 24
    // and the hour 1000, counts up to hour 976 would go and 977 to 1000 stay.
    if (!run("DELETE FROM stream_reports WHERE hour < ?", currentHour)
        || !run("DELETE FROM stream_health WHERE hour <= ?", currentHour - StreamHealthRules::KeptHours)) {
        rollback();
        return false;
    }
    return commit();
}

bool ArchiveDatabase::healthCounts(qint64 fromHour, qint64 channelId, QList<HealthCount>* counts)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT channel_id, hour, outcome, reports, first_picture_ms FROM stream_health"
                       " WHERE hour >= ?%1")
            .arg(channelId > 0 ? QStringLiteral(" AND channel_id = ?") : QString()));
    query.addBindValue(fromHour);
    // An id of 0 or less asks for all channels; the second value is bound only when its
    // placeholder was added above.
    if (channelId > 0)
        query.addBindValue(channelId);
    if (!exec(query))
        return false;
    // A query that fails to run leaves the caller's list untouched, but an error while reading
    // leaves it partly filled.
    counts->clear();
    while (query.next()) {
        const int outcome = query.value(2).toInt();
        // Checked before the cast, so that no number outside the enum's range reaches the caller.
        if (outcome < 0 || outcome >= ArchiveProtocol::PlayOutcomeCount)
            continue;
        counts->append(
            { query.value(0).toLongLong(), query.value(1).toLongLong(), ArchiveProtocol::PlayOutcome(outcome),
                query.value(3).toLongLong(), query.value(4).toLongLong() });
    }
    return allRowsRead(query);
}
