#pragma once

#include <QWidget>

#include <functional>

class QMovie;
class QWindow;
class ScreenWindow;

// The black screen a stream plays on: a native window the engine draws
// into, and above it a second one for the pictures (connecting, connection
// failed), scaled to the screen. They are plain windows in containers, not
// native widgets: a main window that composes its widgets with OpenGL (the
// browser view makes it do so) cannot paint native child widgets.
class VideoScreen : public QWidget
{
    Q_OBJECT

public:
    explicit VideoScreen(QWidget* parent = nullptr);
    ~VideoScreen() override;

    // The native window for the engine.
    QWindow* videoWindow() const;
    QWindow* pictureWindow() const;
    quintptr videoWindowId() const;

    // Shows the picture file above the video; a file that is missing or no
    // picture leaves the screen black.
    void showPicture(const QString& path);
    void hidePicture();
    // The file of the picture shown, empty when none shows.
    QString shownPicture() const { return m_picturePath; }
    // Where the picture is drawn, in the screen's coordinates.
    QRect pictureRect() const;

Q_SIGNALS:
    void doubleClicked();

private:
    ScreenWindow* m_video = nullptr;
    ScreenWindow* m_picture = nullptr;
    QWidget* m_videoContainer = nullptr;
    QWidget* m_pictureContainer = nullptr;
    QMovie* m_movie = nullptr;
    QString m_picturePath;
};
