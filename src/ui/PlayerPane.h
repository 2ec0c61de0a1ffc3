// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "VideoScreen.h"
#include "playback/MediaEngine.h"
#include "playback/PlaybackHost.h"
#include "playback/Player.h"

#include <QSize>
#include <QWidget>

#include <memory>

class ChannelLogos;
class PlayerControlBar;
class QTimer;
class QWebEngineView;

// The pane on the left of the main window, where channels play: on a video
// screen with the connecting and connection-failed pictures around the
// stream and a control bar below it. Web pages (the start page) show in a
// browser view in the same place; a player page becomes the browser's
// document behind the video. Showing anything ends what played.
class PlayerPane : public QWidget, public PlaybackHost
{
    Q_OBJECT

public:
    // With the libVLC engine, drawing as the platform allows.
    explicit PlayerPane(QWidget* parent = nullptr);
    explicit PlayerPane(std::unique_ptr<MediaEngine> engine, QWidget* parent = nullptr);
    PlayerPane(std::unique_ptr<MediaEngine> engine, VideoScreen::Output output, QWidget* parent = nullptr);
    ~PlayerPane() override;

    void showStartPage(const QString& dataDirectory);
    void play(const PlayRequest& request) override;
    Player* player() override { return m_player; }

    // The player page in the browser, byte for byte; empty while a web page
    // shows. The browser itself gets it once the stream shows or fails.
    const QByteArray& currentPlayerPage() const { return m_request.document; }
    // What plays, or played last; empty while a web page shows.
    const PlayRequest& request() const { return m_request; }
    MediaEngine& engine() const { return *m_engine; }
    // The player that drives the engine: the stream, its alternatives, reconnects.
    Player& playbackPlayer() const { return *m_player; }
    QWebEngineView* pageView() const { return m_web; }
    VideoScreen* videoScreen() const { return m_screen; }
    PlayerControlBar* controlBar() const { return m_controls; }

    bool isVideoFullScreen() const;
    void setVideoFullScreen(bool fullScreen);
    // In full screen the control bar shows while the mouse moves and hides,
    // with the pointer, once it rested this long.
    static constexpr int ControlsRestMs = 2000;
    // The full-screen window, made the first time it is needed.
    QWidget* fullScreenWindow() const { return m_fullScreenWindow; }

    // The name of the channel that plays, for the full-screen view.
    void setChannelName(const QString& name);
    // Why the stream failed, under the failed picture; gone with it.
    void setFailureCaption(const QString& reason);
    // Where the logo shown while a channel connects comes from; without,
    // the connecting picture shows alone.
    void setLogos(ChannelLogos* logos);
    // The size the connecting logo is drawn at most.
    static constexpr QSize ConnectingLogoSize { 240, 135 };

Q_SIGNALS:
    // A stream's first picture is on the screen (also in the benchmark).
    void videoStarted();
    // The video is back in the pane and the main window active again; the
    // keyboard belongs where the window wants it.
    void videoFullScreenLeft();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildFullScreenWindow();
    void stopPlayback();
    void loadPlayerDocument();
    void prepareVideo();
    void startStream();
    void showConnectingLogo();
    void reattachVideo();
    void showPlayerState(Player::State state);
    void showVideo();
    void layoutChildren();
    void showPageWindow();
    // The screen and the player bar, leaving the browser as it is.
    void layoutScreen();
    void revealControls();
    void restControls();

    std::unique_ptr<MediaEngine> m_engine;
    ChannelLogos* m_logos = nullptr;
    Player* m_player = nullptr;
    QWidget* m_pageWindow = nullptr; // the browser's own window, owned here
    QWebEngineView* m_web = nullptr;
    QWidget* m_pageContainer = nullptr; // shows m_pageWindow in the pane
    VideoScreen* m_screen = nullptr;
    PlayerControlBar* m_controls = nullptr;
    QWidget* m_fullScreenWindow = nullptr;
    QTimer* m_documentDelay = nullptr;
    QTimer* m_controlsRest = nullptr;
    bool m_playerDocumentLoaded = false;
    PlayRequest m_request;
    bool m_playerMode = false;
};
