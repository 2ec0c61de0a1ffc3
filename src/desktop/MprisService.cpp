// SPDX-License-Identifier: GPL-3.0-or-later
#include "MprisService.h"

#include "MprisAdaptors.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>

namespace {
// Offers a MediaSession to the desktop as an MPRIS player. Once publish has registered the object
// and taken a name, the two adaptors answer what comes in over the bus. The other way, a change of
// status, track or volume starts a timer, and sendChanges then compares the properties with those
// last noted and sends the differences. A filled m_serviceName is the mark of being published:
// publish, sendChanges and the destructor all go by it.
constexpr char PropertiesInterface[] = "org.freedesktop.DBus.Properties";
constexpr char TrackPathPrefix[] = "/io/github/telvoran/Telvoran/channel/";
// What a channel without an archive id (an address the user typed, an
// imported stream) is called on the bus.
constexpr char LocalTrackPath[] = "/io/github/telvoran/Telvoran/local";

// A channel id as one element of an object path, which allows only
// letters, digits and "_": every other byte becomes "_" and two hex digits.
QString pathElementOf(const QByteArray& id)
{
    QString element;
    for (const char byte : id) {
        // Without the cast a byte above 127 could be negative and give more than two digits. "_"
        // is escaped too, so different ids keep different paths: "a-1" becomes "a_2d1" and "a_1"
        // becomes "a_5f1".
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            element += QLatin1Char(byte);
        else
            element += QStringLiteral("_%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return element;
}
}

MprisService::MprisService(MediaSession& session, QString desktopEntry, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_desktopEntry(std::move(desktopEntry))
    , m_connection(QString())
    , m_changeTimer(new QTimer(this))
{
    // No pointer is kept: QtDBus finds adaptors among the children of the registered object, which
    // also deletes them.
    new MprisRootAdaptor(*this);
    new MprisPlayerAdaptor(*this);
    m_changeTimer->setSingleShot(true);
    // Zero still waits for the event loop, and a start while the timer runs only restarts it, so
    // several changes in a row end in one sendChanges.
    m_changeTimer->setInterval(0);
    connect(m_changeTimer, &QTimer::timeout, this, &MprisService::sendChanges);

    m_shownProperties = changingProperties();
    connect(&m_session, &MediaSession::statusChanged, m_changeTimer, qOverload<>(&QTimer::start));
    connect(&m_session, &MediaSession::trackChanged, m_changeTimer, qOverload<>(&QTimer::start));
    connect(&m_session, &MediaSession::volumeChanged, m_changeTimer, qOverload<>(&QTimer::start));
}

MprisService::~MprisService()
{
    if (m_serviceName.isEmpty())
        return;
    m_connection.unregisterService(m_serviceName);
    m_connection.unregisterObject(QLatin1String(ObjectPath));
}

bool MprisService::publish(const QDBusConnection& connection)
{
    // A second call returns false too, and leaves the first registration as it was.
    if (!m_serviceName.isEmpty() || !connection.isConnected())
        return false;
    m_connection = connection;
    // The object comes before the name, so whoever sees the name appear already finds the controls
    // behind it.
    if (!m_connection.registerObject(QLatin1String(ObjectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    const QString name = QLatin1String(ServiceName);
    // With process id 4321 the second candidate ends in ".instance4321".
    for (const QString& candidate :
        { name, name + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid()) }) {
        if (m_connection.registerService(candidate)) {
            m_serviceName = candidate;
            return true;
        }
    }
    m_connection.unregisterObject(QLatin1String(ObjectPath));
    return false;
}

QVariantMap MprisService::metadataOf(const MediaSession::Track& track)
{
    if (track.isEmpty())
        return {};
    // An empty id and "-1" both count as local, so all such channels share one track path and
    // differ only in title and logo.
    const bool archived = !track.channelId.isEmpty() && track.channelId != "-1";
    const QString path = archived ? QLatin1String(TrackPathPrefix) + pathElementOf(track.channelId)
                                  : QLatin1String(LocalTrackPath);
    QVariantMap metadata {
        { QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(path)) },
        { QStringLiteral("xesam:title"), track.title },
    };
    if (track.artUrl.isValid())
        metadata.insert(QStringLiteral("mpris:artUrl"), track.artUrl.toString(QUrl::FullyEncoded));
    return metadata;
}

QString MprisService::playbackStatusOf(MediaSession::Status status)
{
    switch (status) {
    case MediaSession::Status::Starting:
    case MediaSession::Status::Playing:
        return QStringLiteral("Playing");
    case MediaSession::Status::Paused:
        return QStringLiteral("Paused");
    case MediaSession::Status::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap MprisService::changingProperties() const
{
    // The keys below go out on the bus as they stand and must match the property names in
    // MprisPlayerAdaptor.
    const bool hasTrack = !m_session.track().isEmpty();
    return {
        { QStringLiteral("PlaybackStatus"), playbackStatusOf(m_session.status()) },
        { QStringLiteral("Metadata"), metadataOf(m_session.track()) },
        { QStringLiteral("Volume"), m_session.volume() },
        { QStringLiteral("CanPlay"), hasTrack },
        { QStringLiteral("CanPause"), hasTrack },
    };
}

void MprisService::sendChanges()
{
    const QVariantMap now = changingProperties();
    QVariantMap changed;
    for (auto property = now.begin(); property != now.end(); ++property) {
        // Volume going from 0.5 to 0.8 and back before the timer fires leaves nothing to send, nor
        // does Starting turning into Playing.
        if (property.value() != m_shownProperties.value(property.key()))
            changed.insert(property.key(), property.value());
    }
    // Noted even while unpublished, so older changes are not sent after publish.
    m_shownProperties = now;
    if (changed.isEmpty() || m_serviceName.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(ObjectPath), QLatin1String(PropertiesInterface), QStringLiteral("PropertiesChanged"));
    // The last argument lists properties changed without a value; it is empty because each one
    // travels with its value.
    signal << QLatin1String(PlayerInterface) << changed << QStringList();
    m_connection.send(signal);
}
