// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MediaEngine.h"
#include "PlayerPage.h"
#include "Player.h"
#include "i18n/TextId.h"

#include <QByteArray>
#include <QObject>

#include <functional>

class ChannelList;
struct Channel;
class Clock;
class PlaybackHost;
class UiText;
struct Settings;

// watchChannel: turns a channel or a typed address into a play request for
// the player pane, with the player page for the browser behind the video,
// writes the Windows Media playlist, hands NSV streams to Winamp and names
// what plays in the status bar.
class PlaybackController : public QObject
{
    Q_OBJECT

public:
    // dataDirectory: where the playlist is written and the page's pictures
    // lie. clock: nullptr for the system clock.
    PlaybackController(const Settings& settings, const UiText& texts, ChannelList& channels,
        PlaybackHost& host, QString dataDirectory, const Clock* clock = nullptr, QObject* parent = nullptr);
    ~PlaybackController() override;

    // An empty media type plays the list's selected row (the address is then
    // ignored); otherwise the address plays as "Custom channel". False when
    // nothing was played: no such row.
    bool watchChannel(const QByteArray& mediaType, const QByteArray& address, qsizetype selectedRow);
    // Plays a row of the channel list and marks it as the watched channel.
    bool watchRow(qsizetype row);
    // Plays a channel of the catalogue, shown in the list or not, and marks
    // it as the watched channel. False when there is no such channel.
    bool watchCatalogueChannel(qsizetype index);
    // Plays an address given by the user, leaving the watched channel alone.
    // False for an empty media type, which means a row.
    bool watchAddress(const QByteArray& mediaType, const QByteArray& address);

    // Replaces the start of Winamp (tests). Gets the expanded address.
    void setWinampStarter(std::function<bool(const QByteArray&)> starter)
    {
        m_startWinamp = std::move(starter);
    }

Q_SIGNALS:
    // The text for the status bar's field.
    void statusTextChanged(const QByteArray& text);
    // Why the pane's stream failed, after the last of the channel's streams.
    void failureExplained(const QByteArray& reason);
    // A new stream was put into the pane under this name.
    void nowPlaying(const QByteArray& name);
    // A channel of the catalogue started, from the list or elsewhere.
    void channelWatched(const Channel& channel);

private:
    void playChannel(const Channel& channel, qsizetype catalogueIndex);
    // A channel of the catalogue as a stream to play: its address and the
    // headers its details name.
    StreamSource streamOf(qsizetype catalogueIndex) const;
    void play(const QByteArray& mediaType, const StreamSource& stream, const QByteArray& title,
        const QByteArray& channelId, bool adult, const QList<StreamSource>& alternatives,
        const QByteArray& logo);
    void showPlayerState(Player::State state);
    void showAnotherStream(int index);
    void followOutcome(const PlayOutcome& outcome);
    void showConnecting();
    // The text with %1, %2, ... replaced by the values, as UTF-8.
    static QByteArray filledIn(const QByteArray& text, const QList<QByteArray>& values);
    void showStatus(TextId text);
    void showText(const QByteArray& text);

    const Settings& m_settings;
    const UiText& m_texts;
    ChannelList& m_channels;
    PlaybackHost& m_host;
    const QString m_dataDirectory;
    const Clock* m_clock;
    std::function<bool(const QByteArray&)> m_startWinamp;
    // What plays, for the status bar; null before the first request.
    QByteArray m_title;
    // The host is replacing the stream: the old one's end is no news.
    bool m_replacingStream = false;
};
