// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuideStore.h"

#include "ArchiveDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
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

bool GuideStore::catalogueChannels(QList<CatalogueChannel>* channels)
{
    QSqlQuery query(m_database->m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, name, country FROM channels ORDER BY id")))
        return m_database->fail(query);
    channels->clear();
    while (query.next()) {
        CatalogueChannel c;
        c.id = query.value(0).toLongLong();
        c.name = query.value(1).toByteArray();
        c.country = query.value(2).toByteArray();
        channels->append(c);
    }
    return m_database->allRowsRead(query);
}

bool GuideStore::replace(const std::vector<Schedule>& schedules, qint64 importedAt, qint64 dropBefore)
{
    if (!m_database->beginWrite())
        return false;
    const auto failed = [this](QSqlQuery& query) {
        m_database->fail(query);
        m_database->rollback();
        return false;
    };
    QSqlQuery insert(m_database->m_db);
    insert.prepare(QStringLiteral("INSERT INTO guide_schedules (guide_id, display_name, icon, first_start,"
                                  " last_stop, programmes, imported_at, data) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
                                  " RETURNING id"));
    QSqlQuery link(m_database->m_db);
    link.prepare(
        QStringLiteral("INSERT INTO guide_links (channel_id, schedule_id) VALUES (?, ?)"
                       " ON CONFLICT (channel_id) DO UPDATE SET schedule_id = excluded.schedule_id"));
    for (const Schedule& schedule : schedules) {
        insert.addBindValue(bytes(schedule.guideId));
        insert.addBindValue(bytes(schedule.displayName));
        insert.addBindValue(bytes(schedule.icon));
        insert.addBindValue(schedule.firstStart);
        insert.addBindValue(schedule.lastStop);
        insert.addBindValue(schedule.programmes);
        insert.addBindValue(importedAt);
        insert.addBindValue(bytes(schedule.data));
        if (!insert.exec() || !insert.next())
            return failed(insert);
        const qint64 id = insert.value(0).toLongLong();
        insert.finish();
        for (const qint64 channel : schedule.channels) {
            link.addBindValue(channel);
            link.addBindValue(id);
            if (!link.exec())
                return failed(link);
        }
    }
    QSqlQuery tidy(m_database->m_db);
    tidy.prepare(QStringLiteral("DELETE FROM guide_schedules WHERE last_stop < ?"
                                " OR id NOT IN (SELECT schedule_id FROM guide_links)"));
    tidy.addBindValue(dropBefore);
    if (!tidy.exec())
        return failed(tidy);
    if (!tidy.exec(QStringLiteral(
            "DELETE FROM guide_links WHERE schedule_id NOT IN (SELECT id FROM guide_schedules)")))
        return failed(tidy);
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

bool GuideStore::scheduleData(qint64 id, QByteArray* data)
{
    QSqlQuery query(m_database->m_db);
    query.prepare(QStringLiteral("SELECT data FROM guide_schedules WHERE id = ?"));
    query.addBindValue(id);
    bool found = false;
    if (!m_database->exec(query) || !m_database->nextRow(query, &found))
        return false;
    *data = found ? query.value(0).toByteArray() : QByteArray();
    return true;
}
