// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GzipJoin.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class ArchiveDatabase;
class QSqlQuery;

// The programme guide's part of the archive: schedules, and which channels
// of the catalogue each one is for.
class GuideStore
{
public:
    explicit GuideStore(ArchiveDatabase* database);
    ~GuideStore();

    // What a guide is matched against.
    struct CatalogueChannel
    {
        qint64 id = 0;
        QByteArray name;
        QByteArray country;
        QByteArray guideId; // the channel's id in guides (tvg-id), if known
    };
    bool catalogueChannels(QList<CatalogueChannel>* channels);

    struct Schedule
    {
        QByteArray guideId;
        QByteArray displayName;
        QByteArray icon;
        qint64 firstStart = 0;
        qint64 lastStop = 0;
        qint64 programmes = 0;
        DeflatedPiece packed; // the schedule block of the guide format, packed for gzip answers
        DeflatedPiece xmltv; // its programmes as XMLTV, packed
        qint64 importedAt = 0;
        QList<qint64> channels;
    };
    // In one transaction: each schedule becomes the one of its channels,
    // whatever they had before; schedules that no channel has any more,
    // and those over before dropBefore, go.
    bool replace(const std::vector<Schedule>& schedules, qint64 importedAt, qint64 dropBefore);
    // The same a schedule at a time, so that a whole guide need not be held:
    // beginReplace, addSchedule for each, then endReplace, or abortReplace
    // to leave everything as it was.
    bool beginReplace(qint64 importedAt);
    bool addSchedule(const Schedule& schedule);
    bool endReplace(qint64 dropBefore);
    void abortReplace();

    bool generation(qint64* generation);

    // A schedule as the server answers from it: packed, with the channels
    // it is for.
    struct PackedSchedule
    {
        qint64 id = 0;
        QByteArray guideId;
        QByteArray displayName;
        QByteArray icon;
        qint64 importedAt = 0;
        DeflatedPiece packed;
        DeflatedPiece xmltv;
        struct Channel
        {
            qint64 id;
            QByteArray country;
        };
        QList<Channel> channels;
    };
    // Every schedule that a channel has, in the order of their ids.
    bool packedSchedules(std::vector<PackedSchedule>* schedules);

    struct Link
    {
        qint64 channel = 0;
        qint64 schedule = 0;
    };
    bool links(std::vector<Link>* links);
    // A schedule without its block, and its block on its own.
    bool scheduleInfo(qint64 id, Schedule* schedule);
    bool scheduleData(qint64 id, QByteArray* block);

    QString lastError() const;

private:
    ArchiveDatabase* m_database;
    qint64 m_importedAt = 0;
    std::unique_ptr<QSqlQuery> m_insert;
    std::unique_ptr<QSqlQuery> m_link;
};
