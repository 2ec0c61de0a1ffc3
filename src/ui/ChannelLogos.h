// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <deque>

class QNetworkAccessManager;
class QNetworkReply;

// The channels' logos, fetched when a row that shows one comes into view:
// a few at a time, the newest wish first, from the archive's addresses
// (http and https only) or from a cache on disk that keeps the bytes of
// each one fetched, within a size. A logo server is anyone's: an answer is
// read up to a size, a stall ends it, and a picture is decoded only once
// its header has given a size within bounds, into the small size the list
// draws, on a thread of its own. What cannot be had is left alone for the
// rest of the run; its rows look as they always did.
class ChannelLogos : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        qint64 maxBytes = 512 * 1024; // of one logo's file
        int maxSide = 4096; // pixels of either side, before scaling
        int transferTimeout = 10000; // milliseconds without a byte
        int deadline = 30000; // milliseconds for one logo in all
        int atOnce = 4; // fetched or decoded at the same time
        int waiting = 64; // wishes kept; older ones are dropped, and asked again when painted again
        qint64 diskBytes = 64 * 1024 * 1024; // the cache on disk
        qint64 memoryBytes = 24 * 1024 * 1024; // the pictures at hand
    };

    // The cache folder is made when needed; empty: nothing is kept on disk.
    ChannelLogos(QNetworkAccessManager& network, QString cacheFolder, QObject* parent = nullptr);
    ~ChannelLogos() override;

    void setLimits(const Limits& limits);
    const Limits& limits() const { return m_limits; }

    // The logo at the address, scaled to fit the size (in pixels, the
    // picture's own proportions kept), when it is at hand; else a null
    // pixmap, and the logo is asked for. logosArrived() tells when more are
    // at hand.
    QPixmap logo(const QByteArray& address, QSize size);
    // Whether the address will never give a logo in this run.
    bool hasFailed(const QByteArray& address) const { return m_failed.contains(address); }

    // The file in the disk cache that holds the logo of an address.
    QString cacheFileOf(const QByteArray& address) const;

Q_SIGNALS:
    // Logos came in (several at once are told once).
    void logosArrived();

private:
    struct Wish
    {
        QByteArray address;
        QSize size;
    };
    struct Job;

    static QString keyOf(const QByteArray& address, QSize size);
    void start();
    void fetch(const Wish& wish);
    void fetched(QNetworkReply* reply, const Wish& wish);
    void decode(const Wish& wish, const QByteArray& bytes, bool fromDisk);
    void decoded(const Wish& wish, const QImage& image, bool fromDisk);
    void finish(const QByteArray& address);
    void fail(const QByteArray& address);
    void keepOnDisk(const QByteArray& address, const QByteArray& bytes);
    void trimDisk();

    QNetworkAccessManager& m_network;
    const QString m_cacheFolder;
    Limits m_limits;
    QCache<QString, QPixmap> m_pictures;
    std::deque<Wish> m_wishes; // newest last
    QSet<QByteArray> m_running; // addresses being fetched or decoded
    QSet<QByteArray> m_failed;
    int m_writesSinceTrim = 0;
    QThreadPool m_decoders;
    QTimer m_arrivalTimer;
};
