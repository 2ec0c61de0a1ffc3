// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoScreen.h"

#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QRasterWindow>
#include <QGridLayout>
#include <QPointer>

// A window that is black where nothing else is drawn (the engine draws into
// a window of its own inside it), and that may show one picture, centred and
// scaled to fit with its proportions kept.
class ScreenWindow : public QRasterWindow
{
public:
    ScreenWindow(std::function<void()> onDoubleClick, std::function<void()> onPointerMove)
        : m_onDoubleClick(std::move(onDoubleClick))
        , m_onPointerMove(std::move(onPointerMove))
    {
        // Keys stay with the widgets, where the full-screen keys live.
        setFlag(Qt::WindowDoesNotAcceptFocus);
    }

    void setImage(const QImage& image)
    {
        m_image = image;
        update();
    }
    QRect imageRect() const
    {
        if (m_image.isNull())
            return {};
        const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        return QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
        if (!m_image.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(imageRect(), m_image);
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        m_onDoubleClick();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        m_onPointerMove();
        event->accept();
    }

private:
    std::function<void()> m_onDoubleClick;
    std::function<void()> m_onPointerMove;
    QImage m_image;
};

namespace {
QWidget* container(QWindow* window, QWidget* parent, const QString& objectName)
{
    QWidget* widget = QWidget::createWindowContainer(window, parent);
    widget->setObjectName(objectName);
    widget->setFocusPolicy(Qt::NoFocus);
    return widget;
}
}

VideoScreen::VideoScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("videoScreen"));
    setAccessibleName(QStringLiteral("Video"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    buildWindows();
}

VideoScreen::~VideoScreen() = default;

void VideoScreen::buildWindows()
{
    const auto doubleClicked = [this] { Q_EMIT this->doubleClicked(); };
    const auto pointerMoved = [this] { Q_EMIT this->pointerMoved(); };
    m_video = new ScreenWindow(doubleClicked, pointerMoved);
    m_video->setObjectName(QStringLiteral("videoSurface"));
    m_picture = new ScreenWindow(doubleClicked, pointerMoved);
    m_picture->setObjectName(QStringLiteral("playerPicture"));
    m_videoContainer = container(m_video, this, QStringLiteral("videoSurfaceContainer"));
    m_pictureContainer = container(m_picture, this, QStringLiteral("playerPictureContainer"));
    m_pictureContainer->setAccessibleName(QStringLiteral("Connection status"));
    m_pictureContainer->hide();
    // Both fill the screen; the picture, made later, lies above the video.
    auto* grid = static_cast<QGridLayout*>(layout());
    grid->addWidget(m_videoContainer, 0, 0);
    grid->addWidget(m_pictureContainer, 0, 0);
    if (isVisible())
        m_videoContainer->show();
    setPointerHidden(m_pointerHidden);
}

void VideoScreen::setPointerHidden(bool hidden)
{
    m_pointerHidden = hidden;
    const QCursor cursor(hidden ? Qt::BlankCursor : Qt::ArrowCursor);
    for (QWindow* window : { static_cast<QWindow*>(m_video), static_cast<QWindow*>(m_picture) })
        window->setCursor(cursor);
    setCursor(cursor);
}

void VideoScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchTopLevel();
    QMetaObject::invokeMethod(this, &VideoScreen::followTopLevel, Qt::QueuedConnection);
}

void VideoScreen::watchTopLevel()
{
    QWidget* topLevel = window();
    QWindow* native = topLevel->windowHandle();
    if (topLevel == m_topLevel && native == m_topLevelWindow)
        return;
    if (m_topLevel)
        m_topLevel->removeEventFilter(this);
    if (m_topLevelWindow)
        m_topLevelWindow->removeEventFilter(this);
    m_topLevel = topLevel;
    m_topLevelWindow = native;
    topLevel->installEventFilter(this);
    if (native)
        native->installEventFilter(this);
}

bool VideoScreen::eventFilter(QObject* watched, QEvent* event)
{
    // A new native window of the top-level window is there once it shows;
    // the change of its id is announced before.
    const bool topLevelChanged = (watched == m_topLevelWindow && event->type() == QEvent::Expose)
        || (watched == m_topLevel && event->type() == QEvent::WinIdChange);
    if (topLevelChanged)
        QMetaObject::invokeMethod(this, &VideoScreen::followTopLevel, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

namespace {
WId nativeIdOf(const QWindow* window)
{
    return window && window->handle() ? window->winId() : 0;
}
}

bool VideoScreen::windowsOutlived() const
{
    // Moved along with the screen into another top-level window (full
    // screen), the windows live on; only the host's own native window being
    // made anew, or the host going, takes them along.
    if (m_hostId == 0)
        return false;
    const QWindow* host = window()->windowHandle();
    return m_host.isNull() || (host == m_host && nativeIdOf(host) != 0 && nativeIdOf(host) != m_hostId);
}

void VideoScreen::noteHost()
{
    if (!m_video->handle())
        return; // nothing made yet: the windows are made in whatever host shows them
    m_host = window()->windowHandle();
    m_hostId = nativeIdOf(m_host);
}

void VideoScreen::followTopLevel()
{
    watchTopLevel();
    if (!isVisible())
        return; // the windows are checked again when the screen shows
    if (windowsOutlived()) {
        rebuildWindows();
        noteHost();
        Q_EMIT videoWindowChanged();
        return;
    }
    noteHost();
}

void VideoScreen::rebuildWindows()
{
    delete m_videoContainer; // with its window
    delete m_pictureContainer;
    buildWindows();
    if (m_movie) {
        m_picture->setImage(m_movie->currentImage());
        m_pictureContainer->show();
        m_picture->raise();
    }
}

QWindow* VideoScreen::videoWindow() const
{
    return m_video;
}

QWindow* VideoScreen::pictureWindow() const
{
    return m_picture;
}

quintptr VideoScreen::videoWindowId()
{
    // The engine must never get a window that went with an old native
    // window of the top-level one: it would open a window of its own.
    if (isVisible() && windowsOutlived())
        rebuildWindows();
    const quintptr id = quintptr(m_video->winId());
    noteHost();
    return id;
}

void VideoScreen::showPicture(const QString& path)
{
    hidePicture();
    auto* movie = new QMovie(path, QByteArray(), this);
    if (!movie->isValid()) {
        delete movie;
        return;
    }
    m_movie = movie;
    m_picturePath = path;
    connect(m_movie, &QMovie::frameChanged, this, [this] { m_picture->setImage(m_movie->currentImage()); });
    m_movie->jumpToFrame(0);
    m_picture->setImage(m_movie->currentImage());
    m_movie->start();
    m_pictureContainer->show();
    m_picture->raise();
}

void VideoScreen::hidePicture()
{
    m_pictureContainer->hide();
    m_picture->setImage({});
    delete m_movie;
    m_movie = nullptr;
    m_picturePath.clear();
}

QRect VideoScreen::pictureRect() const
{
    return m_picturePath.isEmpty() ? QRect() : m_picture->imageRect().translated(m_pictureContainer->pos());
}
