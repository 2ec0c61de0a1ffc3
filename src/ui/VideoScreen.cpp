#include "VideoScreen.h"

#include <QEvent>
#include <QLabel>
#include <QMovie>

namespace {
void makeBlackNative(QWidget* widget)
{
    widget->setAttribute(Qt::WA_NativeWindow);
    // Only these widgets need windows of their own; the main window stays as it is.
    widget->setAttribute(Qt::WA_DontCreateNativeAncestors);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
}
}

VideoScreen::VideoScreen(QWidget* parent)
    : QWidget(parent)
    , m_surface(new QWidget(this))
    , m_picture(new QLabel(this))
{
    setObjectName(QStringLiteral("videoScreen"));
    setAccessibleName(QStringLiteral("Video"));
    makeBlackNative(this);
    m_surface->setObjectName(QStringLiteral("videoSurface"));
    makeBlackNative(m_surface);
    // The engine draws here; Qt must not paint over it.
    m_surface->setAttribute(Qt::WA_OpaquePaintEvent);
    m_picture->setObjectName(QStringLiteral("playerPicture"));
    m_picture->setAccessibleName(QStringLiteral("Connection status"));
    makeBlackNative(m_picture);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->hide();
    m_surface->installEventFilter(this);
    m_picture->installEventFilter(this);
}

quintptr VideoScreen::videoWindow()
{
    return quintptr(m_surface->winId());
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
    m_movie->jumpToFrame(0);
    m_naturalSize = m_movie->currentImage().size().expandedTo(QSize(1, 1));
    m_picture->setMovie(m_movie);
    scalePicture();
    m_movie->start();
    m_picture->show();
    m_picture->raise();
}

void VideoScreen::hidePicture()
{
    m_picture->hide();
    m_picture->setMovie(nullptr);
    delete m_movie;
    m_movie = nullptr;
    m_picturePath.clear();
}

void VideoScreen::scalePicture()
{
    if (!m_movie)
        return;
    // The pictures keep their proportions and fill the screen's smaller side.
    m_movie->setScaledSize(m_naturalSize.scaled(size().expandedTo(QSize(1, 1)), Qt::KeepAspectRatio));
}

void VideoScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_surface->setGeometry(rect());
    m_picture->setGeometry(rect());
    scalePicture();
}

bool VideoScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && (watched == m_surface || watched == m_picture)) {
        Q_EMIT doubleClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VideoScreen::mouseDoubleClickEvent(QMouseEvent* event)
{
    Q_EMIT doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}
