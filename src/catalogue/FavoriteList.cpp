#include "FavoriteList.h"

#include "core/SafeFile.h"

#include <QFile>

QList<QByteArray> FavoriteList::parse(QByteArrayView bytes)
{
    qsizetype lineEnd = 0;
    while (lineEnd < bytes.size() && bytes[lineEnd] != '\r' && bytes[lineEnd] != '\n' && bytes[lineEnd] != '\0')
        ++lineEnd;
    const QByteArrayView line = bytes.first(lineEnd);

    QList<QByteArray> ids;
    qsizetype start = 0;
    for (qsizetype bar = line.indexOf('|'); bar >= 0; bar = line.indexOf('|', start)) {
        ids.append(line.sliced(start, bar - start).toByteArray());
        start = bar + 1;
    }
    return ids;
}

void FavoriteList::load(const QString& path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        m_ids = parse(file.readAll());
    moveCurrentToLast();
}

FavoriteList::SaveResult FavoriteList::save(const QString& path) const
{
    if (m_ids.isEmpty()) {
        if (!QFile::exists(path))
            return SaveResult::Unchanged;
        return QFile::remove(path) ? SaveResult::Deleted : SaveResult::Failed;
    }
    if (!m_changed)
        return SaveResult::Unchanged;
    QByteArray bytes;
    for (const QByteArray& id : m_ids)
        bytes.append(id).append('|');
    return writeFileAtomically(path, bytes) ? SaveResult::Written : SaveResult::Failed;
}

void FavoriteList::add(const QByteArray& id)
{
    m_ids.insert(m_current + 1, id);
    ++m_current;
    m_changed = true;
}

void FavoriteList::removeAt(qsizetype entry)
{
    m_changed = true;
    if (entry < 0 || entry >= m_ids.size())
        return;
    m_ids.removeAt(entry);
    m_current = entry - 1;
}
