#pragma once

#include <QWidget>

class QLabel;
class QMovie;

// The black screen a stream plays on: a native surface the engine draws
// into, and above it a picture (connecting, connection failed) scaled to the
// screen. Both are native windows, so the picture really covers the video.
class VideoScreen : public QWidget
{
    Q_OBJECT

public:
    explicit VideoScreen(QWidget* parent = nullptr);

    // The native window for the engine.
    quintptr videoWindow();
    QWidget* videoSurface() const { return m_surface; }

    // Shows the picture file above the video; a file that is missing or no
    // picture leaves the screen black.
    void showPicture(const QString& path);
    void hidePicture();
    // The file of the picture shown, empty when none shows.
    QString shownPicture() const { return m_picturePath; }

Q_SIGNALS:
    void doubleClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void scalePicture();

    QWidget* m_surface = nullptr;
    QLabel* m_picture = nullptr;
    QMovie* m_movie = nullptr;
    QString m_picturePath;
    QSize m_naturalSize;
};
