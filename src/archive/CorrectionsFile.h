#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// One correction that a user sent for a channel, as the archive server lists
// it for its moderators.
struct Correction
{
    qint32 id = 0;
    QByteArray channelId;
    QByteArray name;
    QByteArray streamUrl;
    qint32 bitrate = 0;
    QByteArray mediaType;
    QByteArray homepage;
    QByteArray country;
    QByteArray category;
    QByteArray comment;
    qint32 rating = 0;

    bool operator==(const Correction&) const = default;
};

// The server's list of corrections: one per line, lines ended by LF, CR LF
// or a lone CR, eleven "|"-separated fields. Nothing is rejected: a short
// line gives empty texts and zeros, and a text that is no corrections list
// at all gives one correction per line of it.
QList<Correction> parseCorrections(QByteArrayView text);
