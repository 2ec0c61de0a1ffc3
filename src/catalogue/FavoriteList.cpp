// SPDX-License-Identifier: GPL-3.0-or-later
#include "FavoriteList.h"

#include "core/BoundedFile.h"

#include <QFile>

// Reads a list of ids from one line of text, edits it in memory and writes it back with a bar
// after each id. An entry's id and its catalogue index sit at the same position in two parallel
// lists, so adding and removing touch both. Edits also move the position where the next id goes in
// and mark the list changed, which save() consults together with the outcome of load().
QList<QByteArray> FavoriteList::parse(QByteArrayView bytes)
{
    qsizetype lineEnd = 0;
    while (
        lineEnd < bytes.size() && bytes[lineEnd] != '\r' && bytes[lineEnd] != '\n' && bytes[lineEnd] != '\0')
        ++lineEnd;
    const QByteArrayView line = bytes.first(lineEnd);

    QList<QByteArray> ids;
    qsizetype start = 0;
    // "17|4203|x" has bars at 2 and 7, giving 17 and 4203; the x has no bar after it and is
    // dropped. Two bars in a row give an empty id.
    for (qsizetype bar = line.indexOf('|'); bar >= 0; bar = line.indexOf('|', start)) {
        ids.append(line.sliced(start, bar - start).toByteArray());
        start = bar + 1;
    }
    return ids;
}

FavoriteList::LoadResult FavoriteList::load(const QString& path)
{
    QByteArray bytes;
    LoadResult result = LoadResult::Missing;
    switch (BoundedFile::read(path, BoundedFile::FavoritesLimit, &bytes)) {
    case BoundedFile::Result::Read:
        m_ids = parse(bytes);
        // The file holds ids only, so no entry knows its catalogue record yet.
        m_channels = QList<qsizetype>(m_ids.size(), -1);
        // A file of zero bytes counts as a loaded empty list.
        result = !bytes.isEmpty() && m_ids.isEmpty() ? LoadResult::Unreadable : LoadResult::Loaded;
        break;
    case BoundedFile::Result::Missing:
        break;
    case BoundedFile::Result::Unreadable: // a folder, a device, a file no list of favourites can be
        result = LoadResult::Unreadable;
        break;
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
    // An empty list is stored as no file at all.
    if (m_ids.isEmpty()) {
        if (!QFile::exists(path))
            return SaveResult::Unchanged;
        return QFile::remove(path) ? SaveResult::Deleted : SaveResult::Failed;
    }
    if (!m_changed)
        return SaveResult::Unchanged;
    QByteArray bytes;
    // The last id needs its bar too, or parse() would drop it.
    for (const QByteArray& id : m_ids)
        bytes.append(id).append('|');
    return writeFileAtomically(path, bytes, makeFile) ? SaveResult::Written : SaveResult::Failed;
}

void FavoriteList::add(const QByteArray& id, qsizetype channel)
{
    // With A, B, C and the current position at 0, D goes in at 1 and becomes current, so the next
    // id follows D: ids added in a row keep their order.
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
        // The record that stood at catalogueIndex moved as well, hence >=. Unknown entries stay at
        // -1, below any valid index.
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
    // The next add() fills the gap; after removing entry 0 this is -1, and it inserts at the
    // front.
    m_current = entry - 1;
}
