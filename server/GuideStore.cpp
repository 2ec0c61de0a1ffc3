// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuideStore.h"

#include "ArchiveDatabase.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
// Keeps guide schedules and their channel links in the archive's database, and reads them back. A
// replacement is one write transaction: beginReplace() opens it and prepares two statements,
// addSchedule() runs them for each schedule, and endReplace() tidies up, bumps the generation and
// commits. While m_insert is set, a replacement is open, and abortReplace() or the destructor
// rolls it back. The readers run queries of their own and leave error texts with the shared
// ArchiveDatabase, which this class does not own.
const QString GuideGeneration = QStringLiteral("guide_generation");

// An empty text, not NULL, for the NOT NULL columns.
QVariant bytes(const QByteArray& text)
{
    return text.isNull() ? QVariant(QByteArray("", 0)) : QVariant(text);
}
}

GuideStore::GuideStore(ArchiveDatabase* database)
    : m_database(database)
{
}

QString GuideStore::lastError() const
{
    return m_database->lastError();
}

// The left join keeps channels that have no details row; their guideId comes out empty. The list
// is cleared only once the query has run, so a query that fails to start leaves the caller's list
// as it was.
bool GuideStore::catalogueChannels(QList<CatalogueChannel>* channels)
{
    QSqlQuery query(m_database->m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT c.id, c.name, c.country, d.tvg_id FROM channels c"
                                   " LEFT JOIN channel_details d ON d.channel_id = c.id ORDER BY c.id")))
        return m_database->fail(query);
    channels->clear();
    while (query.next()) {
        CatalogueChannel c;
        c.id = query.value(0).toLongLong();
        c.name = query.value(1).toByteArray();
        c.country = query.value(2).toByteArray();
        c.guideId = query.value(3).toByteArray();
        channels->append(c);
    }
    // next() returns false both at the end of the rows and on an error, so the loop's end alone
    // does not prove that the list is complete.
    return m_database->allRowsRead(query);
}

GuideStore::~GuideStore()
{
    // Does nothing unless a replacement was begun and neither ended nor aborted; then its
    // transaction must not stay open.
    abortReplace();
}

// Needs no rollback of its own, since addSchedule() and endReplace() each undo the transaction
// before they return false.
bool GuideStore::replace(const std::vector<Schedule>& schedules, qint64 importedAt, qint64 dropBefore)
{
    if (!beginReplace(importedAt))
        return false;
    for (const Schedule& schedule : schedules) {
        if (!addSchedule(schedule))
            return false;
    }
    return endReplace(dropBefore);
}

bool GuideStore::beginReplace(qint64 importedAt)
{
    if (!m_database->beginWrite())
        return false;
    m_importedAt = importedAt;
    m_insert = std::make_unique<QSqlQuery>(m_database->m_db);
    m_insert->prepare(
        QStringLiteral("INSERT INTO guide_schedules (guide_id, display_name, icon, first_start,"
                       " last_stop, programmes, imported_at, packed, packed_crc, packed_bytes,"
                       " xmltv, xmltv_crc, xmltv_bytes) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                       " RETURNING id"));
    m_link = std::make_unique<QSqlQuery>(m_database->m_db);
    // A channel has at most one link, so a later schedule takes it over. If channel 7 is in two
    // schedules of one replacement, the second one added keeps it.
    m_link->prepare(
        QStringLiteral("INSERT INTO guide_links (channel_id, schedule_id) VALUES (?, ?)"
                       " ON CONFLICT (channel_id) DO UPDATE SET schedule_id = excluded.schedule_id"));
    return true;
}

void GuideStore::abortReplace()
{
    if (!m_insert)
        return;
    m_insert.reset();
    m_link.reset();
    m_database->rollback();
}

// Call it only between beginReplace() and endReplace(). A failure rolls back the whole replacement
// and frees both statements, so after false the next call must be beginReplace() again.
bool GuideStore::addSchedule(const Schedule& schedule)
{
    const auto failed = [this](QSqlQuery& query) {
        m_database->fail(query);
        abortReplace();
        return false;
    };
    QSqlQuery& insert = *m_insert;
    // Values are bound by position, so this order must follow the column list in beginReplace().
    insert.addBindValue(bytes(schedule.guideId));
    insert.addBindValue(bytes(schedule.displayName));
    insert.addBindValue(bytes(schedule.icon));
    insert.addBindValue(schedule.firstStart);
    insert.addBindValue(schedule.lastStop);
    insert.addBindValue(schedule.programmes);
    insert.addBindValue(m_importedAt);
    insert.addBindValue(bytes(schedule.packed.deflated));
    // A CRC uses all 32 bits without a sign, so it is stored as a 64-bit integer and cast back to
    // quint32 when read.
    insert.addBindValue(qint64(schedule.packed.crc));
    insert.addBindValue(schedule.packed.length);
    insert.addBindValue(bytes(schedule.xmltv.deflated));
    insert.addBindValue(qint64(schedule.xmltv.crc));
    insert.addBindValue(schedule.xmltv.length);
    if (!insert.exec() || !insert.next())
        return failed(insert);
    const qint64 id = insert.value(0).toLongLong();
    // Ends the RETURNING result, so that the statement is no longer active and can be run again
    // for the next schedule.
    insert.finish();
    for (const qint64 channel : schedule.channels) {
        m_link->addBindValue(channel);
        m_link->addBindValue(id);
        if (!m_link->exec())
            return failed(*m_link);
    }
    return true;
}

bool GuideStore::endReplace(qint64 dropBefore)
{
    // The statements go before the commit so that neither is still open on the connection. From
    // here abortReplace() does nothing, which is why failures below roll back directly.
    m_insert.reset();
    m_link.reset();
    const auto failed = [this](QSqlQuery& query) {
        m_database->fail(query);
        m_database->rollback();
        return false;
    };
    QSqlQuery tidy(m_database->m_db);
    // A schedule whose channels were all taken over has no link left and goes here. With
    // dropBefore 1000, one that stopped at 999 goes and one that stopped at 1000 stays. Schedules
    // the new guide did not touch remain while they are linked and not over.
    tidy.prepare(QStringLiteral("DELETE FROM guide_schedules WHERE last_stop < ?"
                                " OR id NOT IN (SELECT schedule_id FROM guide_links)"));
    tidy.addBindValue(dropBefore);
    if (!tidy.exec())
        return failed(tidy);
    // Must come second: the deletion above can remove schedules that are still linked, and this
    // clears the links left pointing at them.
    if (!tidy.exec(QStringLiteral(
            "DELETE FROM guide_links WHERE schedule_id NOT IN (SELECT id FROM guide_schedules)")))
        return failed(tidy);
    // Being inside the transaction, the new generation becomes visible together with the new
    // schedules, or not at all.
    if (!m_database->bumpGeneration(GuideGeneration)) {
        m_database->rollback();
        return false;
    }
    return m_database->commit();
}

bool GuideStore::generation(qint64* value)
{
    return m_database->generation(GuideGeneration, value);
}

bool GuideStore::links(std::vector<Link>* links)
{
    QSqlQuery query(m_database->m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT channel_id, schedule_id FROM guide_links ORDER BY schedule_id, channel_id")))
        return m_database->fail(query);
    links->clear();
    while (query.next())
        links->push_back(Link { query.value(0).toLongLong(), query.value(1).toLongLong() });
    return m_database->allRowsRead(query);
}

// An unknown id is no error: the result is true with a default Schedule. The packed pieces,
// importedAt and channels are not filled in even when the row exists.
bool GuideStore::scheduleInfo(qint64 id, Schedule* schedule)
{
    QSqlQuery query(m_database->m_db);
    query.prepare(QStringLiteral("SELECT guide_id, display_name, icon, first_start, last_stop, programmes"
                                 " FROM guide_schedules WHERE id = ?"));
    query.addBindValue(id);
    bool found = false;
    if (!m_database->exec(query) || !m_database->nextRow(query, &found))
        return false;
    *schedule = Schedule();
    if (!found)
        return true;
    schedule->guideId = query.value(0).toByteArray();
    schedule->displayName = query.value(1).toByteArray();
    schedule->icon = query.value(2).toByteArray();
    schedule->firstStart = query.value(3).toLongLong();
    schedule->lastStop = query.value(4).toLongLong();
    schedule->programmes = query.value(5).toLongLong();
    return true;
}

// The block is empty when the id is unknown, and also when the piece does not inflate to exactly
// its recorded length; both return true.
bool GuideStore::scheduleData(qint64 id, QByteArray* block)
{
    QSqlQuery query(m_database->m_db);
    query.prepare(
        QStringLiteral("SELECT packed, packed_crc, packed_bytes FROM guide_schedules WHERE id = ?"));
    query.addBindValue(id);
    bool found = false;
    if (!m_database->exec(query) || !m_database->nextRow(query, &found))
        return false;
    *block = found ? inflatePiece(DeflatedPiece { query.value(0).toByteArray(),
                 quint32(query.value(1).toLongLong()), query.value(2).toLongLong() })
                   : QByteArray();
    return true;
}

bool GuideStore::packedSchedules(std::vector<PackedSchedule>* schedules)
{
    QSqlQuery query(m_database->m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, guide_id, display_name, icon, imported_at, packed, packed_crc,"
                                   " packed_bytes, xmltv, xmltv_crc, xmltv_bytes FROM guide_schedules"
                                   " WHERE id IN (SELECT schedule_id FROM guide_links) ORDER BY id")))
        return m_database->fail(query);
    schedules->clear();
    // Maps a schedule's id to its index in the vector. Schedules 4 and 9 give 4 -> 0 and 9 -> 1.
    // Indexes stay valid when push_back moves the elements, as pointers would not.
    QHash<qint64, size_t> places;
    while (query.next()) {
        PackedSchedule s;
        s.id = query.value(0).toLongLong();
        s.guideId = query.value(1).toByteArray();
        s.displayName = query.value(2).toByteArray();
        s.icon = query.value(3).toByteArray();
        s.importedAt = query.value(4).toLongLong();
        s.packed = DeflatedPiece { query.value(5).toByteArray(), quint32(query.value(6).toLongLong()),
            query.value(7).toLongLong() };
        s.xmltv = DeflatedPiece { query.value(8).toByteArray(), quint32(query.value(9).toLongLong()),
            query.value(10).toLongLong() };
        // Must precede the push_back: the size now is the index the schedule is about to get, and
        // s is moved from afterwards.
        places.insert(s.id, schedules->size());
        schedules->push_back(std::move(s));
    }
    if (!m_database->allRowsRead(query))
        return false;
    QSqlQuery links(m_database->m_db);
    links.setForwardOnly(true);
    if (!links.exec(
            QStringLiteral("SELECT l.schedule_id, l.channel_id, c.country FROM guide_links l"
                           " JOIN channels c ON c.id = l.channel_id ORDER BY l.schedule_id, l.channel_id")))
        return m_database->fail(links);
    while (links.next()) {
        const auto place = places.constFind(links.value(0).toLongLong());
        // Skips a link whose schedule the first query did not return, as there is no entry to add
        // the channel to.
        if (place == places.constEnd())
            continue;
        (*schedules)[*place].channels.append(
            PackedSchedule::Channel { links.value(1).toLongLong(), links.value(2).toByteArray() });
    }
    return m_database->allRowsRead(links);
}
