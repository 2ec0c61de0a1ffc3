// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class FrameView;
class QMovie;
class QWindow;
class ScreenWindow;
class VideoFrames;

// The black screen a stream plays on, with the pictures (connecting,
// connection failed) scaled to the screen above the video.
//
// On X11 the engine draws into a native window of the screen's, as fast as
// libVLC can draw anywhere: its own output converts and scales the pictures
// on the graphics card. The pictures lie in a second native window above
// it. They are plain windows in containers, not native widgets: a main
// window that composes its widgets with OpenGL (the browser view makes it
// do so) cannot paint native child widgets.
//
// A Wayland session has no window to hand to libVLC: there the engine
// hands its pictures over as frames, which the screen draws itself.
class VideoScreen : public QWidget
{
    Q_OBJECT

public:
    enum class Output { NativeWindow, Frames };
    // Native windows on X11, frames elsewhere.
    static Output outputForPlatform();

    explicit VideoScreen(QWidget* parent = nullptr);
    VideoScreen(Output output, QWidget* parent = nullptr);
    ~VideoScreen() override;

    Output output() const { return m_output; }
    // The frames for the engine; nullptr with native windows.
    VideoFrames* frames() const { return m_frames; }
    // Forgets the last frame: the screen is black again.
    void clearFrames();

    // The native window for the engine; nullptr with frames.
    QWindow* videoWindow() const;
    QWindow* pictureWindow() const;
    // Makes the windows anew first when they went with an old native window
    // of the top-level window; 0 with frames.
    quintptr videoWindowId();

    // Shows the picture file above the video; a file that is missing or no
    // picture leaves the screen black.
    void showPicture(const QString& path);
    void hidePicture();
    // A channel's logo over the picture while one shows; a null image takes
    // it away, and so does hiding the picture.
    void setLogo(const QImage& logo);
    const QImage& logo() const { return m_logo; }
    // A line below the picture that says more (why the stream failed);
    // it goes with the picture.
    void setCaption(const QString& caption);
    const QString& caption() const { return m_caption; }
    // The picture as shown: with the logo over it, when there is one.
    QImage withLogo(const QImage& picture) const;
    QImage withCaption(const QImage& picture) const;
    // The file of the picture shown, empty when none shows.
    QString shownPicture() const { return m_picturePath; }
    // Where the picture is drawn, in the screen's coordinates.
    QRect pictureRect() const;

    // Hides the mouse pointer over the screen, as video players do in full
    // screen while the pointer rests.
    void setPointerHidden(bool hidden);
    bool isPointerHidden() const { return m_pointerHidden; }

Q_SIGNALS:
    void doubleClicked();
    // The mouse pointer moved over the screen.
    void pointerMoved();
    // The video window is a new native window: an engine that drew into
    // the old one must be given this one.
    void videoWindowChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindows();
    void rebuildWindows();
    void watchTopLevel();
    void followTopLevel();
    bool windowsOutlived() const;
    void noteHost();
    void setPictureImage(const QImage& image);

    Output m_output = Output::NativeWindow;
    VideoFrames* m_frames = nullptr;
    FrameView* m_frameView = nullptr;
    ScreenWindow* m_video = nullptr;
    ScreenWindow* m_picture = nullptr;
    QWidget* m_videoContainer = nullptr;
    QWidget* m_pictureContainer = nullptr;
    QMovie* m_movie = nullptr;
    QString m_picturePath;
    QImage m_logo;
    QString m_caption;
    bool m_pointerHidden = false;
    // Changing a top-level widget's flags (always on top) makes its native
    // window anew, and the native windows inside the old one go with it
    // while Qt still reports their ids. The screen follows its top-level
    // widget and the window it shows in, and the host window its own windows
    // were made in with its native id then, to make them anew when that
    // changed.
    QPointer<QWidget> m_topLevel;
    QPointer<QWindow> m_topLevelWindow;
    QPointer<QWindow> m_host;
    WId m_hostId = 0;
};
