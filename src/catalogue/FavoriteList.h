#pragma once

#include "core/SafeFile.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The user's favourite channel ids, in order. Duplicates are allowed and ids
// without a channel in the catalogue are kept. New ids go in after the
// "current position", which follows the last add or removal.
class FavoriteList
{
public:
    enum class LoadResult { Loaded, Missing, Unreadable };
    enum class SaveResult { Unchanged, Written, Deleted, Failed };

    // "17|4203|" -> 17, 4203. Only the first line counts; text after the last
    // "|" is ignored.
    static QList<QByteArray> parse(QByteArrayView bytes);

    // Unreadable: the file is there but could not be read, or it holds bytes
    // but no favourite (a leading empty line, no "|", a zero byte first). The
    // list is then empty, and save() keeps the file as it is until the user
    // changes the list.
    LoadResult load(const QString& path);
    SaveResult save(const QString& path, const SaveFileMaker& makeFile = makeSaveFile) const;

    const QList<QByteArray>& ids() const { return m_ids; }
    qsizetype size() const { return m_ids.size(); }
    bool isChanged() const { return m_changed; }
    qsizetype currentPosition() const { return m_current; }

    void add(const QByteArray& id);
    void removeAt(qsizetype entry);
    // A complete walk of the list (the favourites view fill) ends on its last entry.
    void moveCurrentToLast() { m_current = m_ids.size() - 1; }

private:
    QList<QByteArray> m_ids;
    qsizetype m_current = -1;
    bool m_changed = false;
    bool m_unreadableFile = false;
};
