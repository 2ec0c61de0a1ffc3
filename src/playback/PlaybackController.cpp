// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaybackController.h"

#include "PlaybackHost.h"
#include "Player.h"
#include "WinampLauncher.h"
#include "catalogue/ChannelDetailsStore.h"
#include "catalogue/ChannelList.h"
#include "catalogue/StreamHealthList.h"
#include "core/Clock.h"
#include "core/EightBitText.h"
#include "core/SafeFile.h"
#include "core/Settings.h"
#include "i18n/UiText.h"

#include <QDir>

namespace {
TextId reasonText(MediaEngine::Failure failure)
{
    switch (failure) {
    case MediaEngine::Failure::CannotReach:
        return TextId::ReasonCannotReach;
    case MediaEngine::Failure::Refused:
        return TextId::ReasonRefused;
    case MediaEngine::Failure::Forbidden:
        return TextId::ReasonForbidden;
    case MediaEngine::Failure::NotFound:
        return TextId::ReasonNotFound;
    case MediaEngine::Failure::NoAnswer:
        return TextId::ReasonNoAnswer;
    case MediaEngine::Failure::Ended:
        return TextId::ReasonEnded;
    case MediaEngine::Failure::None:
    case MediaEngine::Failure::NotPlayable:
        break;
    }
    return TextId::ReasonNotPlayable;
}

// An 8-bit text as UTF-8, so that texts of either kind join into one that
// reads as either.
QByteArray asUtf8(const QByteArray& text)
{
    return decodeEightBitText(text).toUtf8();
}

// Built on first use and kept until the program ends, so m_clock can hold its address.
const Clock& systemClock()
{
    static const Clock clock;
    return clock;
}
}

PlaybackController::PlaybackController(const Settings& settings, const UiText& texts, ChannelList& channels,
    PlaybackHost& host, QString dataDirectory, const Clock* clock, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_texts(texts)
    , m_channels(channels)
    , m_host(host)
    , m_dataDirectory(std::move(dataDirectory))
    , m_clock(clock ? clock : &systemClock())
    , m_startWinamp(
          [this](const QByteArray& address) { return WinampLauncher().start(address, m_dataDirectory); })
{
    if (Player* player = host.player()) {
        connect(player, &Player::stateChanged, this, &PlaybackController::showPlayerState);
        connect(player, &Player::tryingAnotherStream, this, &PlaybackController::showAnotherStream);
        connect(player, &Player::attemptSettled, this, &PlaybackController::followOutcome);
    }
}

PlaybackController::~PlaybackController() = default;

bool PlaybackController::watchChannel(
    const QByteArray& mediaType, const QByteArray& address, qsizetype selectedRow)
{
    return mediaType.isEmpty() ? watchRow(selectedRow) : watchAddress(mediaType, address);
}

bool PlaybackController::watchRow(qsizetype row)
{
    if (row < 0 || row >= m_channels.rowCount())
        return false;
    m_channels.markWatched(row);
    const qsizetype index = m_channels.catalogueIndex(row);
    playChannel(m_channels.catalogue().channel(index), index);
    return true;
}

bool PlaybackController::watchCatalogueChannel(qsizetype index)
{
    if (index < 0 || index >= m_channels.catalogue().size())
        return false;
    m_channels.markWatchedChannel(index);
    playChannel(m_channels.catalogue().channel(index), index);
    return true;
}

StreamSource PlaybackController::streamOf(qsizetype catalogueIndex) const
{
    const ChannelCatalogue& catalogue = m_channels.catalogue();
    StreamSource stream;
    stream.address = catalogue.text(catalogueIndex, ChannelCatalogue::StreamUrl).toByteArray();
    stream.catalogueIndex = catalogueIndex;
    // What its server wants to see, from the channel's details.
    if (const ChannelDetailsStore* details = m_channels.details())
        stream.headers = details->headers(catalogue, catalogueIndex);
    return stream;
}

void PlaybackController::playChannel(const Channel& channel, qsizetype catalogueIndex)
{
    StreamSource stream = streamOf(catalogueIndex);
    stream.address = channel.streamUrl;
    // The other streams of the channel, for when this one fails: those that
    // play best for everyone first.
    QList<StreamSource> alternatives;
    if (const ChannelDetailsStore* details = m_channels.details()) {
        std::vector<qsizetype> others = details->alternatives(m_channels.catalogue(), catalogueIndex);
        if (const StreamHealthList* health = m_channels.health())
            health->preferHealthy(m_channels.catalogue(), others);
        for (qsizetype other : others) {
            StreamSource alternative = streamOf(other);
            alternative.address = expandDatePlaceholders(alternative.address, *m_clock);
            alternatives.append(alternative);
        }
    }
    QByteArray logo;
    if (const ChannelDetailsStore* details = m_channels.details())
        logo = details->detail(m_channels.catalogue(), catalogueIndex, ChannelDetails::Logo).toByteArray();
    play(channel.mediaType, stream, channel.name, channel.id, channel.country == adultCountryName(),
        alternatives, logo);
    Q_EMIT channelWatched(channel);
}

bool PlaybackController::watchAddress(const QByteArray& mediaType, const QByteArray& address)
{
    if (mediaType.isEmpty())
        return false;
    StreamSource stream;
    stream.address = address;
    // No channel of the list plays: no row may look as if it did.
    m_channels.markNothingWatched();
    play(mediaType, stream, QByteArrayLiteral("Custom channel"), {}, false, {}, {});
    return true;
}

void PlaybackController::play(const QByteArray& mediaType, const StreamSource& stream,
    const QByteArray& title, const QByteArray& channelId, bool adult, const QList<StreamSource>& alternatives,
    const QByteArray& logo)
{
    PlayRequest request;
    request.stream = stream;
    request.alternatives = alternatives;
    request.logo = logo;
    request.stream.address = expandDatePlaceholders(stream.address, *m_clock);
    const QByteArray& url = request.stream.address;
    request.player = choosePlayer(m_settings.UseWinamp != 0, m_settings.UseVLC != 0, mediaType, url);
    if (request.player == PlayerKind::Winamp)
        m_startWinamp(url); // no message either way: a missing Winamp just leaves the page black
    request.alternatives = alternatives;
    request.channelName = title;
    request.channelId = channelId;
    // The pictures the playlist frames a Windows Media stream with; the
    // other players' plug-ins showed pictures of their own at those times.
    request.connectingPicture = QDir(m_dataDirectory).filePath(QLatin1String(ConnectingPictureName));
    request.failedPicture = QDir(m_dataDirectory).filePath(QLatin1String(FailedPictureName));
    request.document = buildPlayerPage(request.player, url, adult, m_settings.WMPVersion);
    request.documentBase = m_dataDirectory;
    m_title = title;
    m_replacingStream = true;
    m_host.play(request);
    m_replacingStream = false;
    // A stream of the pane's is on its way until its first picture; what
    // plays elsewhere, or nothing, is named at once.
    const Player* player = m_host.player();
    if (player && request.playsInPane())
        showConnecting();
    else
        showStatus(TextId::NowWatching);
    // For the page and for the file, once the stream is on its way: the
    // browser reads the page only when the stream shows. Without a new
    // playlist the page names the one left from before, if any.
    if (request.player == PlayerKind::WindowsMedia)
        writeFileAtomically(
            QDir(m_dataDirectory).filePath(QLatin1String(PlaylistFileName)), playlistText(url));
    Q_EMIT nowPlaying(m_title);
}

void PlaybackController::showPlayerState(Player::State state)
{
    const Player* player = m_host.player();
    if (m_replacingStream || m_title.isNull() || !player)
        return;
    switch (state) {
    case Player::State::Connecting: // started again from the player's controls
        showConnecting();
        break;
    case Player::State::Playing:
        showStatus(TextId::NowWatching);
        break;
    case Player::State::Reconnecting:
        showText(filledIn(m_texts[TextId::ReconnectingTo], { m_title }));
        break;
    case Player::State::Idle:
        showStatus(TextId::Stopped);
        break;
    case Player::State::Failed: {
        const QByteArray& reason = m_texts[reasonText(player->failure())];
        showText(filledIn(m_texts[TextId::ConnectionFailedBecause], { m_title, reason }));
        Q_EMIT failureExplained(reason);
        break;
    }
    case Player::State::Paused:
        break;
    }
}

void PlaybackController::showAnotherStream(int index)
{
    const Player* player = m_host.player();
    if (!player || m_title.isNull())
        return;
    showText(filledIn(m_texts[TextId::TryingAnotherStream],
        { m_title, QByteArray::number(index + 1), QByteArray::number(player->streamCount()) }));
}

void PlaybackController::followOutcome(const PlayOutcome& outcome)
{
    // The watched mark goes to the stream that plays; the row the user
    // chose stays selected.
    if (outcome.played && outcome.streamNumber > 1 && outcome.stream.catalogueIndex >= 0)
        m_channels.markWatchedChannel(outcome.stream.catalogueIndex);
}

void PlaybackController::showConnecting()
{
    showText(filledIn(m_texts[TextId::ConnectingTo], { m_title }));
}

QByteArray PlaybackController::filledIn(const QByteArray& text, const QList<QByteArray>& values)
{
    QByteArray filled = asUtf8(text);
    for (qsizetype i = values.size(); i > 0; --i)
        filled.replace("%" + QByteArray::number(i), asUtf8(values[i - 1]));
    return filled;
}

void PlaybackController::showStatus(TextId text)
{
    // For a typed address the field ends in ": Custom channel".
    Q_EMIT statusTextChanged(" " + m_texts[text] + ": " + m_title);
}

void PlaybackController::showText(const QByteArray& text)
{
    Q_EMIT statusTextChanged(" " + text);
}
