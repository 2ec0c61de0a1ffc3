#pragma once

#include "playback/MediaEngine.h"

#include <QWidget>

class QSlider;
class QToolButton;

// The slim bar below the video: play/pause, stop, volume with mute and full
// screen. Pause, stop and sound go straight to the engine; starting again
// after a stop, an end or a failure is the pane's, which knows the stream.
class PlayerControlBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int BarHeight = 26;

    PlayerControlBar(MediaEngine& engine, QWidget* parent = nullptr);

    QToolButton* playPauseButton() const { return m_playPause; }

Q_SIGNALS:
    void playRequested();
    void fullScreenRequested();

private:
    void showState(MediaEngine::State state);
    void playOrPause();
    QToolButton* addButton(const QString& objectName, const QString& accessibleName);

    MediaEngine& m_engine;
    QToolButton* m_playPause = nullptr;
    QToolButton* m_stop = nullptr;
    QToolButton* m_mute = nullptr;
    QSlider* m_volume = nullptr;
    QToolButton* m_fullScreen = nullptr;
};
