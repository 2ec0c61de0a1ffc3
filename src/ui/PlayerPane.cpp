// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerPane.h"

#include "ChannelLogos.h"

#include "PlayerControlBar.h"
#include "VideoScreen.h"
#include "core/startfiles/StartFiles.h"
#include "playback/vlc/VlcEngine.h"

#include <QDir>
#include <QOpenGLWidget>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {
// The longest a player page waits for its stream before the browser gets it.
constexpr int DocumentDelayMs = 3000;
}

PlayerPane::PlayerPane(QWidget* parent)
    : PlayerPane(std::make_unique<VlcEngine>(), parent)
{
}

PlayerPane::PlayerPane(std::unique_ptr<MediaEngine> engine, QWidget* parent)
    : PlayerPane(std::move(engine), VideoScreen::outputForPlatform(), parent)
{
}

PlayerPane::PlayerPane(std::unique_ptr<MediaEngine> engine, VideoScreen::Output output, QWidget* parent)
    : QWidget(parent)
    , m_engine(std::move(engine))
    , m_player(new Player(*m_engine, this))
    , m_pageWindow(new QWidget)
    , m_web(new QWebEngineView(m_pageWindow))
    , m_screen(new VideoScreen(output, this))
    , m_controls(new PlayerControlBar(*m_engine, this))
    , m_documentDelay(new QTimer(this))
    , m_controlsRest(new QTimer(this))
{
    setObjectName(QStringLiteral("playerPane"));
    setAccessibleName(QStringLiteral("Player"));
    setContextMenuPolicy(Qt::NoContextMenu);
    setMinimumSize(0, 0);
    // The browser draws with OpenGL, and a window with a widget that draws
    // with OpenGL composes every one of its widgets through OpenGL: where
    // there is no graphics driver, in software, the whole window at every
    // repaint of the list. In a window of its own, embedded in the pane,
    // the browser keeps OpenGL to itself. An idle OpenGL widget there from
    // the start makes that window compose with OpenGL from its creation on:
    // the browser's first page would otherwise make Qt re-create it.
    auto* composition = new QOpenGLWidget(m_pageWindow);
    composition->setObjectName(QStringLiteral("compositionAnchor"));
    composition->setGeometry(0, 0, 0, 0);
    composition->hide();
    auto* pageLayout = new QVBoxLayout(m_pageWindow);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(m_web);
    m_pageWindow->winId();
    m_pageContainer = QWidget::createWindowContainer(m_pageWindow->windowHandle(), this);
    m_pageContainer->setObjectName(QStringLiteral("pageContainer"));
    m_web->setObjectName(QStringLiteral("pageView"));
    m_web->setContextMenuPolicy(Qt::NoContextMenu);
    // A frame that cannot be loaded (the maker's message on the start page,
    // offline) stays empty instead of showing the browser's error page.
    m_web->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // A page's window.close() arrives as windowCloseRequested; it is left
    // unconnected on purpose, so only the user can close the main window.
    m_engine->setVideoFrames(m_screen->frames());
    m_screen->hide();
    m_controls->hide();
    m_documentDelay->setSingleShot(true);
    m_documentDelay->setInterval(DocumentDelayMs);
    connect(m_documentDelay, &QTimer::timeout, this, &PlayerPane::loadPlayerDocument);
    m_controlsRest->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the bar promises a full rest.
    m_controlsRest->setTimerType(Qt::PreciseTimer);
    m_controlsRest->setInterval(ControlsRestMs);
    connect(m_controlsRest, &QTimer::timeout, this, &PlayerPane::restControls);
    connect(m_screen, &VideoScreen::pointerMoved, this, &PlayerPane::revealControls);
    connect(m_controls, &PlayerControlBar::keyPressed, this, &PlayerPane::revealControls);

    connect(m_player, &Player::stateChanged, this, &PlayerPane::showPlayerState);
    connect(m_player, &Player::videoStarted, this, &PlayerPane::showVideo);
    connect(m_controls, &PlayerControlBar::playRequested, this, &PlayerPane::startStream);
    connect(m_screen, &VideoScreen::videoWindowChanged, this, &PlayerPane::reattachVideo);
    connect(m_controls, &PlayerControlBar::fullScreenRequested, this, [this] { setVideoFullScreen(true); });
    connect(
        m_screen, &VideoScreen::doubleClicked, this, [this] { setVideoFullScreen(!isVideoFullScreen()); });
    auto* fullScreenKey = new QShortcut(QKeySequence(Qt::Key_F11), this);
    fullScreenKey->setContext(Qt::WindowShortcut);
    // The full-screen window belongs to the pane's window, so the key also
    // works there and leaves full screen again.
    connect(fullScreenKey, &QShortcut::activated, this, [this] { setVideoFullScreen(!isVideoFullScreen()); });
}

PlayerPane::~PlayerPane()
{
    // The engine draws into the screen's window: it goes first.
    m_engine.reset();
    // The browser's window goes with its widget, before the container
    // would delete it under the widget.
    delete m_pageWindow;
}

void PlayerPane::showStartPage(const QString& dataDirectory)
{
    stopPlayback();
    m_playerMode = false;
    // The start page, a file, frames the message page of the maker's site.
    m_web->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    m_web->load(QUrl::fromLocalFile(QDir(dataDirectory).filePath(QLatin1String(StartPageFileName))));
    layoutChildren();
}

void PlayerPane::play(const PlayRequest& request)
{
    stopPlayback();
    m_playerMode = true;
    m_request = request;
    layoutScreen();
    prepareVideo();
    m_player->play(request);
    // Putting the browser away takes a millisecond or two, which the
    // stream's opening need not wait for; nothing is drawn in between.
    m_pageContainer->setVisible(false);
    showPageWindow();
    // The browser takes the page once the stream shows (or fails), so that
    // it does not compete with the opening stream; without a stream, now.
    if (m_player->state() == Player::State::Connecting)
        m_documentDelay->start();
    else
        loadPlayerDocument();
}

void PlayerPane::loadPlayerDocument()
{
    m_documentDelay->stop();
    if (!m_playerMode || m_playerDocumentLoaded)
        return;
    m_playerDocumentLoaded = true;
    QString base = QDir(m_request.documentBase).absolutePath();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // A player page reaches nothing outside: its stream plays in the pane.
    m_web->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    m_web->setContent(m_request.document, QStringLiteral("text/html"), QUrl::fromLocalFile(base));
}

void PlayerPane::stopPlayback()
{
    setVideoFullScreen(false);
    m_player->stop();
    m_screen->hidePicture();
    m_screen->clearFrames();
    m_documentDelay->stop();
    m_playerDocumentLoaded = false;
    m_request = {};
}

void PlayerPane::prepareVideo()
{
    if (m_request.playsInPane() && m_screen->output() == VideoScreen::Output::NativeWindow)
        m_engine->setVideoWindow(m_screen->videoWindowId());
}

void PlayerPane::startStream()
{
    if (!m_request.playsInPane())
        return; // an empty page stays black
    prepareVideo();
    m_player->replay();
}

void PlayerPane::setLogos(ChannelLogos* logos)
{
    if (m_logos)
        disconnect(m_logos, nullptr, this, nullptr);
    m_logos = logos;
    // A logo that comes while the channel still connects shows at once.
    if (logos)
        connect(logos, &ChannelLogos::logosArrived, this, &PlayerPane::showConnectingLogo);
}

void PlayerPane::showConnectingLogo()
{
    if (!m_logos || m_request.logo.isEmpty() || m_screen->shownPicture() != m_request.connectingPicture
        || (m_player->state() != Player::State::Connecting
            && m_player->state() != Player::State::Reconnecting)
        || !m_screen->logo().isNull())
        return;
    const QPixmap logo = m_logos->logo(m_request.logo, ConnectingLogoSize * devicePixelRatioF());
    if (!logo.isNull())
        m_screen->setLogo(logo.toImage());
}

void PlayerPane::reattachVideo()
{
    // libVLC cannot move a running picture into another window: the stream
    // starts again in the new one.
    switch (m_player->state()) {
    case Player::State::Connecting:
    case Player::State::Playing:
    case Player::State::Paused:
    case Player::State::Reconnecting:
        startStream();
        break;
    case Player::State::Idle:
    case Player::State::Failed:
        break; // the next start takes the new window
    }
}

void PlayerPane::showPlayerState(Player::State state)
{
    switch (state) {
    case Player::State::Connecting:
    case Player::State::Reconnecting:
        // Another stream, or the same one again, on its way.
        m_screen->clearFrames();
        m_screen->showPicture(m_request.connectingPicture);
        showConnectingLogo();
        break;
    case Player::State::Playing:
        // A picture took its place by now, or the stream is sound only.
        m_screen->hidePicture();
        break;
    case Player::State::Failed:
        m_screen->clearFrames();
        m_screen->showPicture(m_request.failedPicture);
        loadPlayerDocument();
        break;
    case Player::State::Idle:
        m_screen->hidePicture();
        m_screen->clearFrames();
        break;
    case Player::State::Paused:
        break;
    }
}

void PlayerPane::showVideo()
{
    m_screen->hidePicture();
    Q_EMIT videoStarted();
    loadPlayerDocument();
}

bool PlayerPane::isVideoFullScreen() const
{
    return m_fullScreenWindow && m_screen->parentWidget() == m_fullScreenWindow;
}

void PlayerPane::buildFullScreenWindow()
{
    m_fullScreenWindow = new QWidget(this, Qt::Window);
    m_fullScreenWindow->setObjectName(QStringLiteral("fullScreenVideo"));
    m_fullScreenWindow->setAccessibleName(QStringLiteral("Full screen video"));
    m_fullScreenWindow->setWindowTitle(window()->windowTitle());
    auto* layout = new QVBoxLayout(m_fullScreenWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* leave = new QShortcut(QKeySequence(Qt::Key_Escape), m_fullScreenWindow);
    leave->setContext(Qt::WindowShortcut);
    connect(leave, &QShortcut::activated, this, [this] { setVideoFullScreen(false); });
}

void PlayerPane::setVideoFullScreen(bool fullScreen)
{
    if (fullScreen == isVideoFullScreen() || (fullScreen && !m_playerMode))
        return;
    // The screen moves between windows as it is: its native window, which
    // the engine draws into, is only reparented.
    if (fullScreen) {
        if (!m_fullScreenWindow)
            buildFullScreenWindow();
        m_fullScreenWindow->setWindowTitle(window()->windowTitle());
        static_cast<QVBoxLayout*>(m_fullScreenWindow->layout())->addWidget(m_screen, 1);
        m_screen->show();
        // Below the video, not over it: nothing draws above the engine's window.
        if (m_controls->isVisible()) {
            m_fullScreenWindow->layout()->addWidget(m_controls);
            m_controls->setChannelNameShown(true);
            revealControls();
        }
        // Placed by hand as well, for desktops without a window manager to do it.
        m_fullScreenWindow->setGeometry(screen()->geometry());
        m_fullScreenWindow->showFullScreen();
        m_fullScreenWindow->activateWindow();
    } else {
        m_controlsRest->stop();
        m_screen->setPointerHidden(false);
        m_fullScreenWindow->layout()->removeWidget(m_screen);
        m_screen->setParent(this);
        if (m_controls->parentWidget() != this) {
            m_fullScreenWindow->layout()->removeWidget(m_controls);
            m_controls->setParent(this);
            m_controls->setChannelNameShown(false);
            m_controls->setResting(false);
        }
        m_fullScreenWindow->hide();
        layoutChildren();
        window()->activateWindow();
        Q_EMIT videoFullScreenLeft();
    }
}

void PlayerPane::setFailureCaption(const QString& reason)
{
    if (m_player->state() == Player::State::Failed)
        m_screen->setCaption(reason);
}

void PlayerPane::setChannelName(const QString& name)
{
    m_controls->setChannelName(name);
}

void PlayerPane::revealControls()
{
    if (!isVideoFullScreen() || m_controls->parentWidget() != m_fullScreenWindow)
        return;
    m_controls->setResting(false);
    m_screen->setPointerHidden(false);
    m_controlsRest->start();
}

void PlayerPane::restControls()
{
    if (!isVideoFullScreen())
        return;
    // A pointer on the bar is in use, not resting.
    if (m_controls->underMouse()) {
        m_controlsRest->start();
        return;
    }
    m_controls->setResting(true);
    m_screen->setPointerHidden(true);
}

void PlayerPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void PlayerPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showPageWindow();
}

void PlayerPane::showPageWindow()
{
    // The container places the browser's window; its widget needs a size
    // and a show of its own, or it stays unmapped.
    m_pageWindow->resize(m_pageContainer->size());
    m_pageWindow->setVisible(m_pageContainer->isVisible());
}

void PlayerPane::layoutChildren()
{
    m_pageContainer->setVisible(!m_playerMode);
    showPageWindow();
    layoutScreen();
}

void PlayerPane::layoutScreen()
{
    if (isVideoFullScreen())
        return; // the screen and the bar are in the full-screen window
    m_controls->setVisible(m_playerMode && m_request.playsInPane());
    if (!m_playerMode) {
        m_pageContainer->setGeometry(rect());
        m_pageWindow->resize(m_pageContainer->size());
        m_screen->hide();
        return;
    }
    const int barHeight = m_controls->isVisible() ? PlayerControlBar::BarHeight : 0;
    m_controls->setGeometry(0, height() - barHeight, width(), barHeight);
    m_screen->setGeometry(0, 0, width(), height() - barHeight);
    m_screen->show();
}
