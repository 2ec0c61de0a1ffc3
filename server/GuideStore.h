// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

class ArchiveDatabase;

// The programme guide's part of the archive: schedules, and which channels
// of the catalogue each one is for.
class GuideStore
{
public:
    explicit GuideStore(ArchiveDatabase* database);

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
        QByteArray data; // the schedule block of the guide format
        QList<qint64> channels;
    };
    // In one transaction: each schedule becomes the one of its channels,
    // whatever they had before; schedules that no channel has any more,
    // and those over before dropBefore, go.
    bool replace(const std::vector<Schedule>& schedules, qint64 importedAt, qint64 dropBefore);

    bool generation(qint64* generation);

    struct Link
    {
        qint64 channel = 0;
        qint64 schedule = 0;
    };
    bool links(std::vector<Link>* links);
    // A schedule without its data, and its data on its own.
    bool scheduleInfo(qint64 id, Schedule* schedule);
    bool scheduleData(qint64 id, QByteArray* data);

    QString lastError() const;

private:
    ArchiveDatabase* m_database;
};
