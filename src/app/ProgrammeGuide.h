// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "catalogue/ChannelList.h"
#include "guide/ChannelGuide.h"
#include "guide/GuideFormat.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <functional>
#include <future>
#include <memory>

class AppCore;
class Clock;
class HttpTransport;

// The programme guide of what the channel list shows. It keeps the guide
// in the data folder for the next start, reads it there in the background,
// fetches the guide of the chosen country, of the favourites or of every
// country when it is missing, a few hours old or about to run out, and
// binds it to the catalogue's channels. Nothing of it ever stops the
// window: reading, checking and writing run on a thread of their own, and
// a failed fetch is tried again later without a word.
class ProgrammeGuide : public QObject, public ChannelExtraText
{
    Q_OBJECT

public:
    static constexpr char GuideFileName[] = "guide.dat";
    static constexpr char SourcesFileName[] = "guide-sources.txt";
    // A guide is asked for again once it is this old ...
    static constexpr qint64 RefreshSeconds = 4 * 3600;
    // ... or sooner when it ends within this time;
    static constexpr qint64 AheadSeconds = 12 * 3600;
    // a failed fetch waits this long before the next try.
    static constexpr qint64 RetrySeconds = 10 * 60;
    static constexpr int CheckIntervalMs = 10 * 60 * 1000;
    // Schedules over this long ago go when the guide is next written.
    static constexpr qint64 KeptPastSeconds = 12 * 3600;
    // The whole guide is far smaller; a larger answer or file is no guide.
    static constexpr qint64 MaxGuideBytes = qint64(1) << 30;

    ProgrammeGuide(AppCore& core, HttpTransport& transport, const Clock& clock, QObject* parent = nullptr);
    ~ProgrammeGuide() override;

    // Reads the kept guide, then follows the list.
    void start();
    // What the list shows changed (a fill, a reload, the favourites): binds
    // the catalogue anew and fetches what is missing.
    void followList();
    // The catalogue changed: the channels are bound again on the next follow.
    void catalogueChanged() { m_boundChannels = -1; }

    const ChannelGuide& guide() const { return m_guide; }
    // Whether what is on now matches the filter field's text.
    Matches extraMatches(QByteArrayView foldedText) const override;
    qint64 now() const;
    // Whether a read, a fetch or a write is still under way.
    bool isBusy() const { return m_busy || m_fetching; }

    // The address of the guide of what the list shows, and the name it is
    // kept under.
    struct Scope
    {
        QByteArray key;
        QByteArray url;
        QByteArray coveringKey; // a scope whose guide holds this one's (every country's)
    };
    Scope currentScope() const;

    // Reads the XMLTV guide at an address (one an imported playlist names)
    // in the background and adds its schedules to the kept guide, for the
    // channels of this machine that it names by guide id or by name.
    void readXmltvGuide(const QByteArray& address);
    // How much of such a guide is read.
    static constexpr qint64 MaxXmltvBytes = qint64(256) * 1024 * 1024;

    // Builds a document of the answer's schedules and of the kept ones that
    // the answer does not replace and that are not over.
    static QByteArray merged(const GuideDocument* kept, const GuideDocument& answer, qint64 now);

Q_SIGNALS:
    // A new guide is bound: every row's programme may have changed.
    void guideChanged();

private:
    struct Source
    {
        QByteArray entityTag;
        qint64 fetchedAt = 0;
        qint64 until = 0; // the end of the guide it brought
    };
    struct Result
    {
        std::shared_ptr<const GuideDocument> document;
        QHash<QByteArray, Source> sources;
        bool written = true;
    };

    void bind();
    bool needsFetch(const Scope& scope) const;
    void fetch(const Scope& scope);
    void runInBackground(std::function<Result()> work, std::function<void(Result)> done);
    void adopt(Result result);
    void mergeXmltv(const QByteArray& xmltv);
    void writeSources();
    static QHash<QByteArray, Source> parseSources(const QByteArray& text);
    static QByteArray sourcesText(const QHash<QByteArray, Source>& sources);

    AppCore& m_core;
    HttpTransport& m_transport;
    const Clock& m_clock;
    ChannelGuide m_guide;
    QHash<QByteArray, Source> m_sources;
    QHash<QByteArray, qint64> m_lastAttempt;
    qsizetype m_boundChannels = -1;
    bool m_busy = false;
    bool m_fetching = false;
    bool m_followAgain = false;
    QByteArray m_waitingXmltv; // an XMLTV guide to read once the thread is free
    std::future<void> m_work;
    QTimer m_check;
};
