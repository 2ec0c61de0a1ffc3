// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaybackController.h"

#include "PlaybackHost.h"
#include "WinampLauncher.h"
#include "catalogue/ChannelDetailsStore.h"
#include "catalogue/ChannelList.h"
#include "core/Clock.h"
#include "core/SafeFile.h"
#include "core/Settings.h"
#include "i18n/UiText.h"

#include <QDir>

namespace {
TextId failureText(MediaEngine::Failure failure)
{
    switch (failure) {
    case MediaEngine::Failure::Refused:
        return TextId::ConnectionRefused;
    case MediaEngine::Failure::NotFound:
        return TextId::StreamNotFound;
    case MediaEngine::Failure::NoAnswer:
        return TextId::NoAnswerFromStream;
    case MediaEngine::Failure::None:
    case MediaEngine::Failure::NotPlayable:
        break;
    }
    return TextId::NotPlayableStream;
}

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
    if (MediaEngine* engine = host.playerEngine()) {
        connect(engine, &MediaEngine::stateChanged, this,
            [this, engine](MediaEngine::State state) { showStreamState(state, engine->failure()); });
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
    // The other streams of the channel, for when this one fails.
    QList<StreamSource> alternatives;
    if (const ChannelDetailsStore* details = m_channels.details()) {
        for (qsizetype other : details->alternatives(m_channels.catalogue(), catalogueIndex)) {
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
    // For the page and for the file, once the stream is on its way: the
    // browser reads the page only when the stream shows. Without a new
    // playlist the page names the one left from before, if any.
    if (request.player == PlayerKind::WindowsMedia)
        writeFileAtomically(
            QDir(m_dataDirectory).filePath(QLatin1String(PlaylistFileName)), playlistText(url));
    showStatus(TextId::NowWatching);
    Q_EMIT nowPlaying(m_title);
}

void PlaybackController::showStreamState(MediaEngine::State state, MediaEngine::Failure failure)
{
    if (m_replacingStream || m_title.isNull())
        return;
    switch (state) {
    case MediaEngine::State::Connecting: // started again from the player's controls
        showStatus(TextId::NowWatching);
        break;
    case MediaEngine::State::Idle:
        showStatus(TextId::Stopped);
        break;
    case MediaEngine::State::Ended:
        showStatus(TextId::StreamEnded);
        break;
    case MediaEngine::State::Failed:
        showStatus(failureText(failure));
        break;
    case MediaEngine::State::Playing:
    case MediaEngine::State::Paused:
        break;
    }
}

void PlaybackController::showStatus(TextId text)
{
    Q_EMIT statusTextChanged(" " + m_texts[text] + ": " + m_title);
}
