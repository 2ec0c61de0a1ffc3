// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChannelListSource.h"
#include "archiveclient/CorrectionsFile.h"
#include "archiveclient/HttpTransport.h"
#include "archiveclient/Submission.h"
#include "catalogue/Channel.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AppCore;
class Clock;
class ServerAddresses;

// What the program asks of the channel archive server, and what it changes
// locally in return: the channel list download with its once-in-12-hours
// rule, ratings and flags, submissions and corrections, and the corrections
// other users sent. Rows are rows of the channel list as shown when the
// command is given. Every request runs on the event loop; what a command
// changes locally happens once the server's answer has been shown, as it
// always has, and a command reports its end to an optional continuation.
class ArchiveClient : public QObject, public ChannelListSource
{
    Q_OBJECT

public:
    static constexpr qint64 MinimumDownloadInterval = 43200; // seconds
    // Where the bar ends for a list whose length the server does not announce.
    static constexpr int ProgressMaximum = 238;

    using Done = std::function<void()>;

    ArchiveClient(AppCore& core, HttpTransport& transport, const Clock& clock, QObject* parent = nullptr);

    const ServerAddresses& addresses() const;
    HttpTransport& transport() { return m_transport; }

    // Fetches channels.dat and scrambles it; does not reload the catalogue.
    // Also what the start-up question about an empty catalogue runs. The old
    // file stays unless a channel list arrived whole.
    void downloadChannelList(std::function<void(bool downloaded)> done) override;
    // The menu command: at most once in 12 hours, then download and reload.
    void updateChannelList(Done done = {});
    // After the adult-content option changed: download and reload, whatever the time.
    void reloadAfterAdultChange(Done done = {});

    void rateChannel(qsizetype row, qint32 rating);
    void flagChannel(qsizetype row, FlagState state);

    // A correction of the channel of a row: which record it changes and what
    // the form started with.
    struct CorrectionTarget
    {
        qsizetype row = -1;
        qsizetype catalogueIndex = -1;
        QByteArray channelId;
        ChannelFields baseline;
    };
    std::optional<CorrectionTarget> correctionTarget(qsizetype row) const;

    // Sends a new channel or a correction; once the answer is in, adds or
    // changes the channel locally and calls `sent`. False (after the
    // warning, without calling `sent`, with nothing changed) when the form
    // is not valid or a new channel's stream is in the catalogue already.
    bool submitChannel(
        const SubmissionForm& form, const std::optional<CorrectionTarget>& correction, Done sent = {});

    // The channel of a row for the corrections viewer, as the archive holds
    // it (before any correction sent from here), or nothing (after the
    // warning) for a channel that was added on this machine.
    std::optional<Channel> channelForCorrections(qsizetype row);
    // The corrections the server holds for a channel; none when it cannot be
    // reached. Nothing arrives once `context` is gone.
    void fetchCorrections(const QByteArray& channelId, QObject* context,
        std::function<void(const QList<Correction>& corrections)> received);
    void judgeCorrection(qint32 correctionId, bool recommend);

Q_SIGNALS:
    // A channel list arrived whole and replaced the channel file.
    void channelListDownloaded();

private:
    // A flag waiting for the server's answer before it shows.
    struct PendingFlag
    {
        qsizetype catalogueIndex;
        QByteArray channelId;
        FlagState state;
    };
    // Marks the channel; the record marked, or -1 when the channel is gone.
    qsizetype applyFlag(const PendingFlag& mark);
    // The program closes: flags still waiting for an answer are marked, so
    // that the shutdown writes them.
    void keepPendingFlags();
    // Whatever the outcome, the catalogue is read again from the file;
    // `downloaded` runs first when a list arrived whole and replaced it.
    void downloadAndReload(Done done, Done downloaded = {});
    bool keepDownloadedList(const QString& download, const HttpTransport::DownloadResult* details,
        const QString& detailsDownload);
    // The details that came with a list take the place of the archive's
    // old ones when they are whole and for this very list.
    void keepDownloadedDetails(
        const QByteArray& list, const HttpTransport::DownloadResult* result, const QString& download);
    bool isRow(qsizetype row) const;
    // The record at `index` if it still is the channel `id`, else the first
    // one with that id; -1 when there is none.
    qsizetype recordOf(qsizetype index, QByteArrayView id) const;
    void postForm(const char* path, const QByteArray& body, Done answered = {});
    // The same for a vote, which says so when it never reached the archive.
    void postVote(const char* path, const QByteArray& body, Done answered = {}, Done notSent = {});
    void submitCorrection(const ChannelFields& values, const CorrectionTarget& target, Done sent);
    void submitNewChannel(const ChannelFields& values, Done sent);
    void addNewChannel(const ChannelFields& values);
    bool hasStream(QByteArrayView streamUrl) const;

    AppCore& m_core;
    HttpTransport& m_transport;
    const Clock& m_clock;
    std::vector<std::shared_ptr<PendingFlag>> m_pendingFlags;
    // A correction changes the channel here at once; the archive changes it
    // only once a moderator approves. These are the channels as the archive
    // has them, by their records, until the next channel list.
    struct ArchiveOriginal
    {
        qsizetype catalogueIndex;
        Channel channel;
    };
    QList<ArchiveOriginal> m_archiveOriginals;
};
