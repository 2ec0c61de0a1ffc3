// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayingProgramme.h"

#include "DisplayText.h"
#include "MainWindow.h"
#include "PlayerControlBar.h"
#include "app/ProgrammeGuide.h"
#include "core/Clock.h"
#include "playback/PlaybackController.h"

namespace {
// Joins three sources into one display: the player's status words and channel name, which arrive
// by signal, and the programme guide. Each signal stores its part and then calls refresh(), which
// rebuilds the title, status bar and player bar from the stored state. findSchedule() turns the
// channel into an index into the current guide document, so it has to run again whenever the guide
// or the channel changes. Between signals a timer armed by refresh() keeps the display moving.
const QByteArray Dash = QByteArrayLiteral(" \xE2\x80\x93 ");
}

PlayingProgramme::PlayingProgramme(MainWindow& window, PlayerControlBar& bar, PlaybackController& playback,
    const ProgrammeGuide& guide, const Clock& clock)
    : QObject(&window)
    , m_window(window)
    , m_bar(bar)
    , m_guide(guide)
    , m_clock(clock)
{
    // Single shot, because refresh() picks a new delay each time it runs.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &PlayingProgramme::refresh);
    // These run after the player's own: the status and the title it set
    // get the programme added.
    connect(&playback, &PlaybackController::statusTextChanged, this, [this](const QByteArray& text) {
        m_status = text;
        refresh();
    });
    // Forgetting the channel keeps the previous channel's programme from appearing beside the new
    // name. channelWatched has to follow nowPlaying, or the channel it brought would be dropped
    // here.
    connect(&playback, &PlaybackController::nowPlaying, this, [this](const QByteArray& name) {
        m_name = name;
        m_hasChannel = false;
        m_schedule = -1;
        refresh();
    });
    connect(&playback, &PlaybackController::channelWatched, this, [this](const Channel& channel) {
        m_channel = channel;
        m_hasChannel = true;
        findSchedule();
        refresh();
    });
    connect(&guide, &ProgrammeGuide::guideChanged, this, [this] {
        findSchedule();
        refresh();
    });
}

void PlayingProgramme::findSchedule()
{
    m_schedule = -1;
    const auto& document = m_guide.guide().document();
    if (!m_hasChannel || !document)
        return;
    using GuideFormat::KeyKind;
    // The id is tried first and the name is the fallback; a channel with LocalChannelId is matched
    // by name alone.
    if (m_channel.id != LocalChannelId)
        m_schedule = document->scheduleFor(KeyKind::ChannelId, m_channel.id);
    if (m_schedule < 0)
        m_schedule = document->scheduleFor(KeyKind::Name, m_channel.name);
}

void PlayingProgramme::refresh()
{
    m_timer.stop();
    const auto& document = m_guide.guide().document();
    const qint64 now = m_clock.now().toSecsSinceEpoch();
    qsizetype programme = -1;
    GuideSchedule schedule;
    // The index is checked against the document as it is now, which may have fewer schedules than
    // when the index was found.
    if (m_schedule >= 0 && document && m_schedule < document->scheduleCount()) {
        schedule = document->schedule(m_schedule);
        programme = schedule.programmeAt(now);
    }
    QByteArray suffix;
    if (programme >= 0) {
        const qint64 start = schedule.start(programme);
        const qint64 stop = schedule.stop(programme);
        const QString times = programmeTimesText(start, stop);
        const QString title = displayLine(schedule.title(programme));
        suffix = Dash + schedule.title(programme).toByteArray();
        // From 1000 to 4000 with now at 1900, the bar gets 900 / 3000 = 0.3; a programme without
        // length gets 0.
        m_bar.setProgramme(title, times, stop > start ? double(now - start) / double(stop - start) : 0.0);
        // With 25 s left the timer waits 25000 ms, with an hour left 60000. The lower bound of a
        // second prevents a rapid loop right at the end.
        m_timer.start(int(std::clamp<qint64>((stop - now) * 1000, 1000, ProgressIntervalMs)));
        // The status bar adds the programme's times.
        const QString status = displayLine(m_status + suffix) + QStringLiteral(" (") + times + u')';
        // The status bar is rewritten only while it shows the player's words or the text put there
        // earlier, so a message from elsewhere stays.
        if (!m_status.isEmpty()
            && (m_window.statusText() == displayLine(m_status) || m_window.statusText() == m_shownStatus)) {
            m_window.setStatusText(status);
            m_shownStatus = status;
        }
    } else {
        m_bar.setProgramme({}, {}, 0);
        if (!m_status.isEmpty() && m_window.statusText() == m_shownStatus) {
            m_window.setStatusText(displayLine(m_status));
            m_shownStatus.clear();
        }
        // A guide that starts later still gets looked at.
        const qsizetype next = m_schedule >= 0 ? schedule.firstStartingFrom(now) : -1;
        // With no later programme the timer stays stopped, and the next signal brings the display
        // up to date.
        if (next >= 0 && next < schedule.count())
            m_timer.start(
                int(std::clamp<qint64>((schedule.start(next) - now) * 1000, 1000, ProgressIntervalMs)));
    }
    // The name is null until the first nowPlaying, and until then the title is left alone.
    if (!m_name.isNull())
        m_window.showPlayingChannel(m_name + suffix);
}
