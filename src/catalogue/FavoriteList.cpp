// SPDX-License-Identifier: GPL-3.0-or-later
#include "FavoriteList.h"

#include <QFile>

QList<QByteArray> FavoriteList::parse(QByteArrayView bytes)
{
    qsizetype lineEnd = 0;
    while (
        lineEnd < bytes.size() && bytes[lineEnd] != '\r' && bytes[lineEnd] != '\n' && bytes[lineEnd] != '\0')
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

FavoriteList::LoadResult FavoriteList::load(const QString& path)
{
    QFile file(path);
    LoadResult result = LoadResult::Missing;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        m_ids = parse(bytes);
        m_channels = QList<qsizetype>(m_ids.size(), -1);
        const bool failed = file.error() != QFileDevice::NoError || (!bytes.isEmpty() && m_ids.isEmpty());
        result = failed ? LoadResult::Unreadable : LoadResult::Loaded;
    } else if (QFile::exists(path)) {
        result = LoadResult::Unreadable;
    }
    m_unreadableFile = result == LoadResult::Unreadable;
    moveCurrentToLast();
    return result;
}

FavoriteList::SaveResult FavoriteList::save(const QString& path, const SaveFileMaker& makeFile) const
{
    // Whatever the file holds may be the user's list in a form this program
    // cannot read: it is not for an empty list to delete it.
    if (m_unreadableFile && !m_changed)
        return SaveResult::Unchanged;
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
    return writeFileAtomically(path, bytes, makeFile) ? SaveResult::Written : SaveResult::Failed;
}

void FavoriteList::add(const QByteArray& id, qsizetype channel)
{
    m_ids.insert(m_current + 1, id);
    m_channels.insert(m_current + 1, channel);
    ++m_current;
    m_changed = true;
}

void FavoriteList::replaceId(qsizetype entry, const QByteArray& id)
{
    m_ids[entry] = id;
    m_channels[entry] = -1;
    m_changed = true;
}

void FavoriteList::channelInserted(qsizetype catalogueIndex)
{
    for (qsizetype& channel : m_channels) {
        if (channel >= catalogueIndex)
            ++channel;
    }
}

void FavoriteList::removeAt(qsizetype entry)
{
    m_changed = true;
    if (entry < 0 || entry >= m_ids.size())
        return;
    m_ids.removeAt(entry);
    m_channels.removeAt(entry);
    m_current = entry - 1;
}
