// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playback/MediaEngine.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QSlider;
class QToolButton;
struct Settings;

// The keys that work the player from wherever the user watches or chooses.
enum class PlayerKey { PauseResume, Mute, VolumeUp, VolumeDown };

// What those keys work.
class PlayerKeyTarget
{
public:
    virtual ~PlayerKeyTarget() = default;
    // False, and nothing done, when nothing plays that the key could act on:
    // the key then goes on to the widget it was meant for.
    virtual bool pressKey(PlayerKey key) = 0;
};

// The slim bar below the video: play/pause, stop, volume with mute and full
// screen. Pause, stop and sound go straight to the engine; starting again
// after a stop, an end or a failure is the pane's, which knows the stream.
class PlayerControlBar : public QWidget, public PlayerKeyTarget
{
    Q_OBJECT

public:
    static constexpr int BarHeight = 26;
    // How far + and - move the volume (of 0 to 100).
    static constexpr int VolumeStep = 10;
    static constexpr int ProgressSteps = 1000;

    PlayerControlBar(MediaEngine& engine, QWidget* parent = nullptr);

    QToolButton* playPauseButton() const { return m_playPause; }

    // Does what the key asks of the bar's controls; false, and nothing done,
    // while the bar is hidden because no stream is in the pane.
    bool pressKey(PlayerKey key) override;

    // Takes the volume and mute from the settings and keeps every later
    // change there, so that the sound holds for the next channel and run.
    void keepSoundIn(Settings& settings);
    int volume() const;
    void setVolume(int volume);
    bool isMuted() const;

    // The name of what plays; shown in the bar where the window title is out
    // of sight (full screen).
    void setChannelName(const QString& name);
    void setChannelNameShown(bool shown);
    QLabel* channelNameLabel() const { return m_channelName; }

    // How far the programme on has got, from the guide; an empty title
    // hides the bar.
    void setProgramme(const QString& title, const QString& times, double progress);
    QProgressBar* programmeProgress() const { return m_programme; }

    // What the buttons do, for the desktop's media controls. play() resumes
    // a paused stream and starts the last one again after a stop, an end or
    // a failure; pause() holds a stream that plays.
    void play();
    void pause();
    void stop();

    // Out of sight while the pointer rests in full screen; the keys still
    // work the player then.
    void setResting(bool resting);

Q_SIGNALS:
    void playRequested();
    void fullScreenRequested();
    // The row before or after the selected one in the channel list.
    void previousChannelRequested();
    void nextChannelRequested();
    // A key worked the player.
    void keyPressed();
    // The volume slider moved, whoever moved it.
    void volumeChanged(int volume);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // In a narrow pane the controls used least go first (the volume slider,
    // the channel steps, stop, mute), so that the rest keep their size.
    void fitToWidth();
    void showState(MediaEngine::State state);
    void playOrPause();
    QToolButton* addButton(const QString& objectName, const QString& accessibleName);

    MediaEngine& m_engine;
    QToolButton* m_playPause = nullptr;
    QToolButton* m_stop = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QLabel* m_channelName = nullptr;
    QProgressBar* m_programme = nullptr;
    bool m_hasProgramme = false;
    bool m_resting = false;
    QToolButton* m_mute = nullptr;
    QSlider* m_volume = nullptr;
    QToolButton* m_fullScreen = nullptr;
};
