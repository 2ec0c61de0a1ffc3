// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoScreen.h"

#include "playback/VideoFrames.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QRasterWindow>
#include <QGridLayout>
#include <QPointer>

namespace {
// Where an image of this size shows in an area, centred, proportions kept.
QRect fitted(const QSize& image, const QRect& area)
{
    if (image.isEmpty())
        return {};
    const QSize scaled = image.scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(
        area.topLeft() + QPoint((area.width() - scaled.width()) / 2, (area.height() - scaled.height()) / 2),
        scaled);
}
}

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
        return m_image.isNull() ? QRect() : fitted(m_image.size(), QRect(QPoint(0, 0), size()));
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

// The screen where the engine hands over frames: the newest frame, and the
// picture over it, drawn as the widget paints.
class FrameView : public QWidget
{
public:
    FrameView(VideoFrames& frames, std::function<void()> onDoubleClick, std::function<void()> onPointerMove,
        QWidget* parent)
        : QWidget(parent)
        , m_frames(frames)
        , m_onDoubleClick(std::move(onDoubleClick))
        , m_onPointerMove(std::move(onPointerMove))
    {
        setObjectName(QStringLiteral("videoFrames"));
        // Every pixel is painted, black where there is no picture.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }

    void setPicture(const QImage& picture)
    {
        m_picture = picture;
        update();
    }
    QRect pictureRect() const { return m_picture.isNull() ? QRect() : fitted(m_picture.size(), rect()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        // Held while drawing, so that the engine fills other frames meanwhile.
        const std::shared_ptr<const VideoFrames::Frame> frame = m_frames.latest();
        if (frame) {
            const QImage image(
                frame->pixels(), frame->width, frame->height, frame->pitch, QImage::Format_RGB32);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const QSize shape(qRound(frame->aspect * frame->height), frame->height);
            painter.drawImage(fitted(shape, rect()), image);
        }
        if (!m_picture.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(pictureRect(), m_picture);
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
    VideoFrames& m_frames;
    std::function<void()> m_onDoubleClick;
    std::function<void()> m_onPointerMove;
    QImage m_picture;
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

VideoScreen::Output VideoScreen::outputForPlatform()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") ? Output::NativeWindow : Output::Frames;
}

VideoScreen::VideoScreen(QWidget* parent)
    : VideoScreen(outputForPlatform(), parent)
{
}

VideoScreen::VideoScreen(Output output, QWidget* parent)
    : QWidget(parent)
    , m_output(output)
{
    setObjectName(QStringLiteral("videoScreen"));
    setAccessibleName(QStringLiteral("Video"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_output == Output::NativeWindow) {
        buildWindows();
        return;
    }
    m_frames = new VideoFrames(this);
    m_frameView = new FrameView(
        *m_frames, [this] { Q_EMIT doubleClicked(); }, [this] { Q_EMIT pointerMoved(); }, this);
    layout->addWidget(m_frameView, 0, 0);
    // Queued: the engine announces frames from its own threads.
    connect(
        m_frames, &VideoFrames::frameReady, m_frameView, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void VideoScreen::clearFrames()
{
    if (!m_frames)
        return;
    m_frames->clear();
    m_frameView->update();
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
    if (m_output == Output::NativeWindow) {
        for (QWindow* window : { static_cast<QWindow*>(m_video), static_cast<QWindow*>(m_picture) })
            window->setCursor(cursor);
    } else {
        m_frameView->setCursor(cursor);
    }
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
    if (m_output != Output::NativeWindow)
        return; // nothing native to lose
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
        m_picture->setImage(withCaption(withLogo(m_movie->currentImage())));
        m_pictureContainer->show();
        m_picture->raise();
    }
}

void VideoScreen::setLogo(const QImage& logo)
{
    m_logo = logo;
    if (m_movie)
        setPictureImage(m_movie->currentImage());
}

void VideoScreen::setCaption(const QString& caption)
{
    m_caption = caption;
    if (m_movie)
        setPictureImage(m_movie->currentImage());
}

QImage VideoScreen::withCaption(const QImage& picture) const
{
    if (m_caption.isEmpty() || picture.isNull())
        return picture;
    // Drawn at twice the picture's size, which is scaled up to the screen
    // anyway, so that the letters stay sharp; between the picture's own
    // text and its last line, in that text's colour.
    QImage composed = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                          .scaled(picture.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&composed);
    QFont font = painter.font();
    font.setPixelSize(qMax(8, composed.height() / 20));
    painter.setFont(font);
    painter.setPen(QColor(0xF0, 0x80, 0x70));
    const QRect line(0, composed.height() * 4 / 5, composed.width(), composed.height() / 10);
    painter.drawText(line, Qt::AlignCenter | Qt::TextSingleLine,
        painter.fontMetrics().elidedText(m_caption, Qt::ElideRight, composed.width() * 9 / 10));
    return composed;
}

QImage VideoScreen::withLogo(const QImage& picture) const
{
    if (m_logo.isNull() || picture.isNull())
        return picture;
    // In the upper part, never wider than a third of the picture nor
    // larger than it came.
    QImage composed = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QSize size = m_logo.size();
    const QSize room(composed.width() / 3, composed.height() / 3);
    if (size.width() > room.width() || size.height() > room.height())
        size = size.scaled(room, Qt::KeepAspectRatio);
    QPainter painter(&composed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(
        QRect(QPoint((composed.width() - size.width()) / 2, composed.height() / 8), size), m_logo);
    return composed;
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
    if (m_output != Output::NativeWindow)
        return 0;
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
    connect(m_movie, &QMovie::frameChanged, this, [this] { setPictureImage(m_movie->currentImage()); });
    m_movie->jumpToFrame(0);
    setPictureImage(m_movie->currentImage());
    m_movie->start();
    if (m_output == Output::NativeWindow) {
        m_pictureContainer->show();
        m_picture->raise();
    }
}

void VideoScreen::setPictureImage(const QImage& image)
{
    const QImage shown = withCaption(withLogo(image));
    if (m_output == Output::NativeWindow)
        m_picture->setImage(shown);
    else
        m_frameView->setPicture(shown);
}

void VideoScreen::hidePicture()
{
    if (m_output == Output::NativeWindow)
        m_pictureContainer->hide();
    setPictureImage({});
    m_logo = QImage();
    m_caption.clear();
    delete m_movie;
    m_movie = nullptr;
    m_picturePath.clear();
}

QRect VideoScreen::pictureRect() const
{
    if (m_picturePath.isEmpty())
        return {};
    if (m_output == Output::Frames)
        return m_frameView->pictureRect();
    return m_picture->imageRect().translated(m_pictureContainer->pos());
}
