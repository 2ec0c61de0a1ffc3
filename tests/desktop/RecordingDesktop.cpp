// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingDesktop.h"

#include "SessionBus.h"

#include <QMutexLocker>

// Answers inhibition calls on a test's bus in the place of a desktop and keeps a record of them.
// The exported slots run on m_thread: they note the call, hand out or take back a cookie or a
// request path, and give their value to answer(), which lets it go out at once or stores the reply
// for answerHeld(). The record, the open inhibitions and the stored replies are shared with the
// test's thread under m_mutex.
uint RecordingScreenSaver::Inhibit(const QString& application, const QString& reason)
{
    m_desktop.record(QStringLiteral("Inhibit ") + application + QStringLiteral(": ") + reason);
    const uint cookie = m_desktop.addCookie();
    m_desktop.answer(message(), cookie, *this);
    return cookie;
}

void RecordingScreenSaver::UnInhibit(uint cookie)
{
    // Taking a cookie removes it, so a second release with the same one is recorded as unknown.
    m_desktop.record(m_desktop.takeCookie(cookie) ? QStringLiteral("UnInhibit")
                                                  : QStringLiteral("UnInhibit of an unknown cookie"));
}

QDBusObjectPath RecordingPortal::Inhibit(const QString&, uint flags, const QVariantMap& options)
{
    m_desktop.record(QStringLiteral("Portal Inhibit %1: ").arg(flags)
        + options.value(QStringLiteral("reason")).toString());
    const QDBusObjectPath handle(m_desktop.addPortalRequest());
    m_desktop.answer(message(), QVariant::fromValue(handle), *this);
    return handle;
}

void RecordingPortalRequest::Close()
{
    m_desktop.record(m_desktop.takePortalRequest(m_path)
            ? QStringLiteral("Portal Close")
            : QStringLiteral("Portal Close of a closed request"));
}

RecordingDesktop::RecordingDesktop(SessionBus& bus, int services)
    : m_connection(bus.connect(QStringLiteral("recording desktop")))
{
    m_thread.start();
    if (!m_connection.isConnected())
        return;
    bool ready = true;
    if (services & ScreenSaver) {
        m_screenSaver = new RecordingScreenSaver(*this);
        // QtDBus runs slots in the thread of the object, so the move comes before the object can
        // be called.
        m_screenSaver->moveToThread(&m_thread);
        // The object is registered before the service name, so whoever sees the name finds the
        // object. After a first failure the && skips the remaining steps.
        ready = ready
            && m_connection.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), m_screenSaver,
                QDBusConnection::ExportAllSlots)
            && m_connection.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }
    if (services & Portal) {
        m_portal = new RecordingPortal(*this);
        m_portal->moveToThread(&m_thread);
        ready = ready
            && m_connection.registerObject(
                QStringLiteral("/org/freedesktop/portal/desktop"), m_portal, QDBusConnection::ExportAllSlots)
            && m_connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    m_ready = ready;
}

RecordingDesktop::~RecordingDesktop()
{
    // The order matters: off the bus first, then the thread's end, and only then the deletes, when
    // no slot can still be running. UnregisterTree takes the request objects below the portal's
    // path along.
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    m_connection.unregisterObject(
        QStringLiteral("/org/freedesktop/portal/desktop"), QDBusConnection::UnregisterTree);
    m_thread.quit();
    m_thread.wait();
    delete m_screenSaver;
    delete m_portal;
    qDeleteAll(m_requests);
}

QStringList RecordingDesktop::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

int RecordingDesktop::held() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_cookies.size() + m_portalRequests.size());
}

void RecordingDesktop::holdAnswers()
{
    QMutexLocker lock(&m_mutex);
    m_holding = true;
}

void RecordingDesktop::answerHeld()
{
    QList<QDBusMessage> answers;
    {
        QMutexLocker lock(&m_mutex);
        m_holding = false;
        // Holding ends and the list is emptied under one lock, so no reply is stored after the
        // swap and left behind. Sending needs no lock.
        answers.swap(m_heldAnswers);
    }
    for (const QDBusMessage& answer : answers)
        m_connection.send(answer);
}

void RecordingDesktop::record(const QString& call)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append(call);
}

void RecordingDesktop::answer(const QDBusMessage& call, const QVariant& value, QDBusContext& context)
{
    QMutexLocker lock(&m_mutex);
    if (!m_holding)
        return; // the slot's return value is the answer
    // QtDBus now ignores the slot's return value, and the stored reply is the only answer.
    context.setDelayedReply(true);
    m_heldAnswers.append(call.createReply(value));
}

uint RecordingDesktop::addCookie()
{
    QMutexLocker lock(&m_mutex);
    m_cookies.insert(++m_lastCookie);
    return m_lastCookie;
}

bool RecordingDesktop::takeCookie(uint cookie)
{
    QMutexLocker lock(&m_mutex);
    return m_cookies.remove(cookie);
}

QString RecordingDesktop::addPortalRequest()
{
    QString path;
    {
        QMutexLocker lock(&m_mutex);
        // Cookies and request paths share one counter: after cookie 1 the first request ends in
        // t2.
        path = QStringLiteral("/org/freedesktop/portal/desktop/request/1/t%1").arg(++m_lastCookie);
        m_portalRequests.insert(path);
    }
    auto* request = new RecordingPortalRequest(*this, path);
    request->moveToThread(&m_thread);
    m_requests.append(request);
    m_connection.registerObject(path, request, QDBusConnection::ExportAllSlots);
    return path;
}

bool RecordingDesktop::takePortalRequest(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    // The object is only taken off the bus, as its Close() is still running; the destructor
    // deletes it through m_requests.
    m_connection.unregisterObject(path);
    return m_portalRequests.remove(path);
}
