// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "MediaEngine.h"
#include "PlayerPage.h"
#include "i18n/TextId.h"

#include <QByteArray>
#include <QObject>

#include <functional>

class ChannelList;
struct Channel;
class Clock;
class PlayerPageHost;
class UiText;
struct Settings;

// watchChannel: turns a channel or a typed address into a player page for
// the browser pane, writes the Windows Media playlist, hands NSV streams to
// Winamp and names what plays in the status bar.
class PlaybackController : public QObject
{
    Q_OBJECT

public:
    // dataDirectory: where the playlist is written and the page's pictures
    // lie. clock: nullptr for the system clock.
    PlaybackController(const Settings& settings, const UiText& texts, ChannelList& channels,
        PlayerPageHost& host, QString dataDirectory, const Clock* clock = nullptr, QObject* parent = nullptr);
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
    // A new stream was put into the pane under this name.
    void nowPlaying(const QByteArray& name);
    // A channel of the catalogue started, from the list or elsewhere.
    void channelWatched(const Channel& channel);

private:
    void playChannel(const Channel& channel);
    void play(const QByteArray& mediaType, const QByteArray& address, const QByteArray& title, bool adult);
    void showStreamState(MediaEngine::State state, MediaEngine::Failure failure);
    void showStatus(TextId text);

    const Settings& m_settings;
    const UiText& m_texts;
    ChannelList& m_channels;
    PlayerPageHost& m_host;
    const QString m_dataDirectory;
    const Clock* m_clock;
    std::function<bool(const QByteArray&)> m_startWinamp;
    // What plays, for the status bar; null before the first page.
    QByteArray m_title;
    // The host is replacing the page: the old stream's end is no news.
    bool m_replacingPage = false;
};
