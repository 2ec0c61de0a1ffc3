// SPDX-License-Identifier: GPL-3.0-or-later
#include "MprisAdaptors.h"

#include "MprisService.h"

#include <QCoreApplication>

#include <algorithm>

// Answers the desktop's property reads from the media session and turns its method calls and
// volume writes into the session's request signals. Nothing here changes the session itself, so a
// read straight after a request can still give the old value until the player has acted and
// reported back through the session's setters.
MprisRootAdaptor::MprisRootAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service)
    , m_service(service)
{
}

QString MprisRootAdaptor::identity() const
{
    return QCoreApplication::applicationName();
}

QString MprisRootAdaptor::desktopEntry() const
{
    return m_service.desktopEntry();
}

void MprisRootAdaptor::Raise()
{
    Q_EMIT m_service.session().raiseRequested();
}

void MprisRootAdaptor::Quit()
{
    Q_EMIT m_service.session().quitRequested();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service)
    , m_service(service)
{
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return MprisService::playbackStatusOf(m_service.session().status());
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return MprisService::metadataOf(m_service.session().track());
}

double MprisPlayerAdaptor::volume() const
{
    return m_service.session().volume();
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    // Louder than full is not on the program's volume scale.
    Q_EMIT m_service.session().volumeRequested(std::clamp(volume, 0.0, 1.0));
}

bool MprisPlayerAdaptor::hasTrack() const
{
    // A title alone is enough, since an address the user typed has no channel id.
    return !m_service.session().track().isEmpty();
}

void MprisPlayerAdaptor::Next()
{
    Q_EMIT m_service.session().channelStepRequested(1);
}

void MprisPlayerAdaptor::Previous()
{
    Q_EMIT m_service.session().channelStepRequested(-1);
}

void MprisPlayerAdaptor::Pause()
{
    // Starting counts as running, so a stream that is still opening can be paused too.
    if (m_service.session().isRunning())
        Q_EMIT m_service.session().pauseRequested();
}

void MprisPlayerAdaptor::PlayPause()
{
    // Play checks for a track itself, so toggling before anything has played emits nothing.
    if (m_service.session().isRunning())
        Pause();
    else
        Play();
}

void MprisPlayerAdaptor::Stop()
{
    // Unlike Pause, this also acts on a paused stream.
    if (m_service.session().status() != MediaSession::Status::Stopped)
        Q_EMIT m_service.session().stopRequested();
}

void MprisPlayerAdaptor::Play()
{
    // Covers both Paused and Stopped, as long as the session still holds a track.
    if (!m_service.session().isRunning() && hasTrack())
        Q_EMIT m_service.session().playRequested();
}

// Accepted without effect: the session keeps no playing position that could be moved.
void MprisPlayerAdaptor::Seek(qlonglong) { }

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath&, qlonglong) { }

void MprisPlayerAdaptor::OpenUri(const QString&) { }
