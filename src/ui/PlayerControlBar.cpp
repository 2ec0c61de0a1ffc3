// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerControlBar.h"

#include "GlyphIcon.h"
#include "PlainLabel.h"
#include "core/Settings.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>

#include <array>

using GlyphIcon::Glyph;

// Builds the row of player controls and turns clicks, keys and outside calls into engine calls or
// signals. The mute button and the slider hold the sound state: keys, settings and setVolume
// change only these widgets, whose signals carry the change on to the engine and the settings. The
// engine's state comes back through showState, which sets the play icon and enables stop. Each
// resize or new programme runs fitToWidth, which decides what there is room for.
PlayerControlBar::PlayerControlBar(MediaEngine& engine, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
{
    setObjectName(QStringLiteral("playerControls"));
    setAccessibleName(QStringLiteral("Player controls"));
    setFixedHeight(BarHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(2);

    m_playPause = addButton(QStringLiteral("playPauseButton"), QStringLiteral("Play or pause"));
    connect(m_playPause, &QToolButton::clicked, this, &PlayerControlBar::playOrPause);
    m_stop = addButton(QStringLiteral("stopButton"), QStringLiteral("Stop"));
    m_stop->setIcon(GlyphIcon::make(Glyph::Stop, m_stop));
    connect(m_stop, &QToolButton::clicked, &m_engine, &MediaEngine::stop);
    // The key is only written into the tooltip here; it binds no shortcut to the button.
    const auto addChannelStep
        = [this](const QString& objectName, const QString& name, Glyph glyph, QKeyCombination key) {
              QToolButton* button = addButton(objectName, name);
              button->setToolTip(
                  name + QStringLiteral(" (") + QKeySequence(key).toString(QKeySequence::NativeText) + u')');
              button->setIcon(GlyphIcon::make(glyph, button));
              return button;
          };
    m_previous = addChannelStep(QStringLiteral("previousChannelButton"), QStringLiteral("Previous channel"),
        Glyph::PreviousChannel, Qt::ControlModifier | Qt::Key_PageUp);
    connect(m_previous, &QToolButton::clicked, this, &PlayerControlBar::previousChannelRequested);
    m_next = addChannelStep(QStringLiteral("nextChannelButton"), QStringLiteral("Next channel"),
        Glyph::NextChannel, Qt::ControlModifier | Qt::Key_PageDown);
    connect(m_next, &QToolButton::clicked, this, &PlayerControlBar::nextChannelRequested);
    m_channelName = plainLabel({}, this);
    m_channelName->setObjectName(QStringLiteral("channelName"));
    m_channelName->setAccessibleName(QStringLiteral("Channel"));
    m_channelName->setMinimumWidth(0);
    // With its size hint ignored, a long name is cut short instead of widening the bar.
    m_channelName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_channelName->hide();
    layout->addWidget(m_channelName, 1);
    // setChannelNameShown finds this stretch as the item right after the name, so nothing may be
    // added between the two.
    layout->addStretch(1);
    m_programme = new QProgressBar(this);
    m_programme->setObjectName(QStringLiteral("programmeProgress"));
    m_programme->setAccessibleName(QStringLiteral("Programme"));
    m_programme->setRange(0, ProgressSteps);
    m_programme->setTextVisible(false);
    m_programme->setFixedSize(90, 8);
    m_programme->hide();
    layout->addWidget(m_programme);

    m_mute = addButton(QStringLiteral("muteButton"), QStringLiteral("Mute"));
    m_mute->setCheckable(true);
    m_mute->setIcon(GlyphIcon::make(Glyph::Volume, m_mute));
    // Connected to toggled, not clicked, so that a mute by key or from the settings also reaches
    // the engine and the icon.
    connect(m_mute, &QToolButton::toggled, this, [this](bool muted) {
        m_mute->setIcon(GlyphIcon::make(muted ? Glyph::Muted : Glyph::Volume, m_mute));
        m_engine.setMuted(muted);
    });
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setObjectName(QStringLiteral("volumeSlider"));
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    m_volume->setRange(0, 100);
    // Set before the connections below, so this starting value is sent to nobody.
    m_volume->setValue(100);
    m_volume->setFixedWidth(80);
    // Reached with Tab, never taken from the channel list by a click.
    m_volume->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(m_volume);
    connect(m_volume, &QSlider::valueChanged, &m_engine, &MediaEngine::setVolume);
    connect(m_volume, &QSlider::valueChanged, this, &PlayerControlBar::volumeChanged);

    m_fullScreen = addButton(QStringLiteral("fullScreenButton"), QStringLiteral("Full screen"));
    m_fullScreen->setIcon(GlyphIcon::make(Glyph::FullScreen, m_fullScreen));
    connect(m_fullScreen, &QToolButton::clicked, this, &PlayerControlBar::fullScreenRequested);

    connect(&m_engine, &MediaEngine::stateChanged, this, &PlayerControlBar::showState);
    // stateChanged tells only of later changes; the icon and the stop button need the present
    // state now.
    showState(m_engine.state());
}

void PlayerControlBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitToWidth();
}

// Adds up the room for all controls as if shown, then hides them one by one until the rest fit.
// With button hints of 22 pixels, six buttons, spacing and margins need 148 and the slider makes
// it 230; in a bar of 200 the slider goes and the rest stays. Play/pause and full screen are
// counted but never hidden here, and the channel name is not counted, as it takes only spare room.
void PlayerControlBar::fitToWidth()
{
    const auto* row = static_cast<QHBoxLayout*>(layout());
    const QMargins margins = row->contentsMargins();
    // The size hint is there for a hidden button too, so a control can come back when the bar
    // grows.
    const auto widthOf
        = [row](const QWidget* control) { return control->sizeHint().width() + row->spacing(); };
    int needed = margins.left() + margins.right();
    for (const QWidget* control : { m_playPause, m_stop, m_previous, m_next, m_mute, m_fullScreen })
        needed += widthOf(control);
    needed += m_volume->width() + row->spacing();
    // The programme's progress, when there is one, goes first.
    if (m_hasProgramme) {
        needed += m_programme->width() + row->spacing();
        const bool fits = needed <= width();
        m_programme->setVisible(fits);
        if (!fits)
            needed -= m_programme->width() + row->spacing();
    }
    const std::array<QWidget*, 5> leastUsedFirst { m_volume, m_previous, m_next, m_stop, m_mute };
    // Once one control fits, the sum stops shrinking and the ones after it are shown as well.
    for (QWidget* control : leastUsedFirst) {
        const bool fits = needed <= width();
        control->setVisible(fits);
        // Must take off exactly what was added above: the slider counts with its fixed width, the
        // buttons with their hints.
        if (!fits)
            needed -= control == m_volume ? m_volume->width() + row->spacing() : widthOf(control);
    }
}

// Appends to the row, so the order of calls is the order from left to right, and the layout must
// be set before the first call.
QToolButton* PlayerControlBar::addButton(const QString& objectName, const QString& accessibleName)
{
    auto* button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setAutoRaise(true);
    // A click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    button->setIconSize(QSize(16, 16));
    layout()->addWidget(button);
    return button;
}

bool PlayerControlBar::pressKey(PlayerKey key)
{
    // A resting bar is hidden too, but its stream is still there, so m_resting tells the two cases
    // apart.
    if (isHidden() && !m_resting)
        return false;
    switch (key) {
    case PlayerKey::PauseResume:
        playOrPause();
        break;
    case PlayerKey::Mute:
        // Works through the button even when fitToWidth has hidden it.
        m_mute->toggle();
        break;
    case PlayerKey::VolumeUp:
        // The slider keeps the value within its range: 95 and a step of 10 give 100.
        m_volume->setValue(m_volume->value() + VolumeStep);
        break;
    case PlayerKey::VolumeDown:
        m_volume->setValue(m_volume->value() - VolumeStep);
        break;
    }
    // Sent even when the key changed nothing, as at full volume; the pane brings a resting bar
    // back on it.
    Q_EMIT keyPressed();
    return true;
}

// The values are applied before the connections are made, so loading them does not write them
// back. The settings are held by reference and must outlive the bar; a second call would add a
// second pair of connections.
void PlayerControlBar::keepSoundIn(Settings& settings)
{
    m_volume->setValue(settings.Volume);
    m_mute->setChecked(settings.Muted != 0);
    connect(m_volume, &QSlider::valueChanged, this, [&settings](int volume) { settings.Volume = volume; });
    connect(m_mute, &QToolButton::toggled, this, [&settings](bool muted) { settings.Muted = muted ? 1 : 0; });
}

void PlayerControlBar::setResting(bool resting)
{
    // Keeps the reason for the hiding, which pressKey needs to go on taking keys.
    m_resting = resting;
    setVisible(!resting);
}

int PlayerControlBar::volume() const
{
    return m_volume->value();
}

void PlayerControlBar::setVolume(int volume)
{
    m_volume->setValue(volume);
}

bool PlayerControlBar::isMuted() const
{
    return m_mute->isChecked();
}

void PlayerControlBar::setChannelName(const QString& name)
{
    m_channelName->setText(name);
}

void PlayerControlBar::setProgramme(const QString& title, const QString& times, double progress)
{
    m_hasProgramme = !title.isEmpty();
    m_programme->setVisible(m_hasProgramme);
    // A progress of 0.25 gives step 250; anything above 1 stops at 1000.
    m_programme->setValue(int(std::clamp(progress, 0.0, 1.0) * ProgressSteps));
    m_programme->setToolTip(times + QStringLiteral("  ") + title);
    m_programme->setAccessibleDescription(title);
    // The progress was shown above without a look at the room, so this may hide it again, or let
    // other controls return once it is gone.
    fitToWidth();
}

void PlayerControlBar::setChannelNameShown(bool shown)
{
    m_channelName->setVisible(shown);
    // The stretch after the name takes the room while the name is hidden.
    static_cast<QHBoxLayout*>(layout())->setStretch(layout()->indexOf(m_channelName) + 1, shown ? 0 : 1);
}

void PlayerControlBar::showState(MediaEngine::State state)
{
    const bool running = state == MediaEngine::State::Playing || state == MediaEngine::State::Connecting;
    m_playPause->setIcon(GlyphIcon::make(running ? Glyph::Pause : Glyph::Play, m_playPause));
    // Stop stays enabled after an end or a failure; only an idle engine has nothing to stop.
    m_stop->setEnabled(state != MediaEngine::State::Idle);
}

void PlayerControlBar::playOrPause()
{
    if (m_engine.state() == MediaEngine::State::Playing)
        pause();
    else
        play();
}

// A repeated call while the stream plays or connects changes nothing, so it does not start again.
// The bar does not know the stream, so after a stop, an end or a failure it only asks for it with
// playRequested.
void PlayerControlBar::play()
{
    switch (m_engine.state()) {
    case MediaEngine::State::Paused:
        m_engine.setPaused(false);
        break;
    case MediaEngine::State::Playing:
    case MediaEngine::State::Connecting:
        break;
    case MediaEngine::State::Idle:
    case MediaEngine::State::Ended:
    case MediaEngine::State::Failed:
        Q_EMIT playRequested();
        break;
    }
}

void PlayerControlBar::pause()
{
    // While a stream connects there is nothing to pause yet; stopping is
    // what ends a slow connection.
    if (m_engine.state() == MediaEngine::State::Playing)
        m_engine.setPaused(true);
}

void PlayerControlBar::stop()
{
    // An ended or failed stream is still passed to the engine, which is left alone only when idle.
    if (m_engine.state() != MediaEngine::State::Idle)
        m_engine.stop();
}
