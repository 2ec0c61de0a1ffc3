#pragma once

#include "archive/CorrectionsFile.h"
#include "archive/Submission.h"
#include "catalogue/Channel.h"

#include <QByteArray>
#include <QList>

#include <optional>

class AppCore;
class Clock;
class ServerAddresses;
class HttpTransport;

// What the program asks of the channel archive server, and what it changes
// locally in return: the channel list download with its once-in-12-hours
// rule, ratings and flags, submissions and corrections, and the corrections
// other users sent. Rows are rows of the channel list as shown now.
class ArchiveClient
{
public:
    static constexpr qint64 MinimumDownloadInterval = 43200; // seconds
    static constexpr int ProgressMaximum = 238; // the bar is full at 238,000 bytes

    ArchiveClient(AppCore& core, HttpTransport& transport, const Clock& clock);

    const ServerAddresses& addresses() const;
    HttpTransport& transport() { return m_transport; }

    // Fetches channels.dat and scrambles it; does not reload the catalogue.
    // Also what the start-up question about an empty catalogue runs.
    bool downloadChannelList();
    // The menu command: at most once in 12 hours, then download and reload.
    void updateChannelList();
    // After the adult-content option changed: download and reload, whatever the time.
    void reloadAfterAdultChange();

    void rateChannel(qsizetype row, qint32 rating);
    void flagChannel(qsizetype row, FlagState state);

    // A correction of the channel of a row: which record it changes and what
    // the form started with.
    struct CorrectionTarget
    {
        qsizetype row = -1;
        qsizetype catalogueIndex = -1;
        QByteArray channelId;
        SubmissionValues baseline;
    };
    std::optional<CorrectionTarget> correctionTarget(qsizetype row) const;

    // Sends a new channel or a correction and adds or changes the channel
    // locally at once. False (after the warning) when the form is not valid.
    bool submitChannel(const SubmissionForm& form, const std::optional<CorrectionTarget>& correction);

    // The channel of a row for the corrections viewer, or nothing (after the
    // warning) for a channel that was added on this machine.
    std::optional<Channel> channelForCorrections(qsizetype row);
    // The corrections the server holds for a channel; none when it cannot be reached.
    QList<Correction> fetchCorrections(const QByteArray& channelId);
    void judgeCorrection(qint32 correctionId, bool recommend);

private:
    // Whatever the outcome, the catalogue is read again from the file.
    void downloadAndReload();
    bool isRow(qsizetype row) const;
    void reloadChannelFile();
    void postForm(const char* path, const QByteArray& body);
    void submitCorrection(const SubmissionValues& values, const CorrectionTarget& target);
    void submitNewChannel(const SubmissionValues& values);

    AppCore& m_core;
    HttpTransport& m_transport;
    const Clock& m_clock;
};
