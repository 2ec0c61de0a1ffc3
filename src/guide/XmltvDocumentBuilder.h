// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GuideFormat.h"
#include "XmltvReader.h"

#include <QByteArray>
#include <QHash>

#include <vector>

// A guide document of an XMLTV guide as the program reads one itself (the
// guide an imported playlist names): a schedule per guide channel, found
// by the channel's guide id and by each of its display names, with the
// programmes of a window of time.
class XmltvDocumentBuilder : public XmltvReader::Handler
{
public:
    static constexpr qsizetype MaxTitleBytes = 1000;
    static constexpr qsizetype MaxDescriptionBytes = 16 * 1024;

    XmltvDocumentBuilder(qint64 keepFrom, qint64 keepUntil);

    void channel(const XmltvChannel& channel) override;
    void programme(const XmltvProgramme& programme) override;

    QByteArray finish(qint64 createdAt);
    qsizetype programmesKept() const { return m_kept; }

private:
    struct Channel
    {
        QByteArray id;
        QList<QByteArray> names;
        ScheduleBuilder builder;
    };
    Channel& channelOf(QByteArrayView id);

    qint64 m_keepFrom;
    qint64 m_keepUntil;
    QHash<QByteArray, size_t> m_index;
    std::vector<Channel> m_channels;
    qsizetype m_kept = 0;
};
