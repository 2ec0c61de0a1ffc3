// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "catalogue/Channel.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

class Clock;
class MainWindow;
class PlaybackController;
class PlayerControlBar;
class ProgrammeGuide;
class UiText;

// While a channel plays: its programme in the window's title and in the
// status bar after the player's own words, and how far the programme has
// got in the player bar, kept true at the programme's end and every
// minute in between.
class PlayingProgramme : public QObject
{
    Q_OBJECT

public:
    static constexpr int ProgressIntervalMs = 60 * 1000;

    PlayingProgramme(MainWindow& window, PlayerControlBar& bar, PlaybackController& playback,
        const ProgrammeGuide& guide, const Clock& clock);

    // The guide or the time changed: what is shown is looked at again.
    void refresh();

private:
    void findSchedule();

    MainWindow& m_window;
    PlayerControlBar& m_bar;
    const ProgrammeGuide& m_guide;
    const Clock& m_clock;
    QByteArray m_status; // the player's words, as it last gave them
    QString m_shownStatus; // what this put into the status bar
    QByteArray m_name;
    Channel m_channel;
    bool m_hasChannel = false;
    int m_schedule = -1;
    QTimer m_timer;
};
