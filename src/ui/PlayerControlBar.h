#pragma once

#include "playback/MediaEngine.h"

#include <QWidget>

class QSlider;
class QToolButton;

// The keys that work the player from wherever the user watches or chooses.
enum class PlayerKey { PauseResume, Mute, VolumeUp, VolumeDown };

// The slim bar below the video: play/pause, stop, volume with mute and full
// screen. Pause, stop and sound go straight to the engine; starting again
// after a stop, an end or a failure is the pane's, which knows the stream.
class PlayerControlBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int BarHeight = 26;
    // How far + and - move the volume (of 0 to 100).
    static constexpr int VolumeStep = 10;

    PlayerControlBar(MediaEngine& engine, QWidget* parent = nullptr);

    QToolButton* playPauseButton() const { return m_playPause; }

    // Does what the key asks of the bar's controls; false, and nothing done,
    // while the bar is hidden, that is while no stream is in the pane.
    bool pressKey(PlayerKey key);

Q_SIGNALS:
    void playRequested();
    void fullScreenRequested();
    // The row before or after the selected one in the channel list.
    void previousChannelRequested();
    void nextChannelRequested();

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
