#include "VideoScreen.h"

#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QRasterWindow>
#include <QGridLayout>

// A window that is black where nothing else is drawn (the engine draws into
// a window of its own inside it), and that may show one picture, centred and
// scaled to fit with its proportions kept.
class ScreenWindow : public QRasterWindow
{
public:
    explicit ScreenWindow(std::function<void()> onDoubleClick)
        : m_onDoubleClick(std::move(onDoubleClick))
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

private:
    std::function<void()> m_onDoubleClick;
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

    const auto doubleClicked = [this] { Q_EMIT this->doubleClicked(); };
    m_video = new ScreenWindow(doubleClicked);
    m_video->setObjectName(QStringLiteral("videoSurface"));
    m_picture = new ScreenWindow(doubleClicked);
    m_picture->setObjectName(QStringLiteral("playerPicture"));
    m_videoContainer = container(m_video, this, QStringLiteral("videoSurfaceContainer"));
    m_pictureContainer = container(m_picture, this, QStringLiteral("playerPictureContainer"));
    m_pictureContainer->setAccessibleName(QStringLiteral("Connection status"));
    m_pictureContainer->hide();

    // Both fill the screen; the picture, made later, lies above the video.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_videoContainer, 0, 0);
    layout->addWidget(m_pictureContainer, 0, 0);
}

VideoScreen::~VideoScreen() = default;

QWindow* VideoScreen::videoWindow() const
{
    return m_video;
}

QWindow* VideoScreen::pictureWindow() const
{
    return m_picture;
}

quintptr VideoScreen::videoWindowId() const
{
    return quintptr(m_video->winId());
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
