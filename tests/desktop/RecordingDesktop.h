// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

class SessionBus;
class RecordingDesktop;

// The desktop's screen saver service, as far as a player talks to it.
class RecordingScreenSaver : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    explicit RecordingScreenSaver(RecordingDesktop& desktop)
        : m_desktop(desktop)
    {
    }

public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason);
    void UnInhibit(uint cookie);

private:
    RecordingDesktop& m_desktop;
};

// The desktop portal's Inhibit, which answers with a request object whose
// Close ends the inhibition.
class RecordingPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")

public:
    explicit RecordingPortal(RecordingDesktop& desktop)
        : m_desktop(desktop)
    {
    }

public Q_SLOTS:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options);

private:
    RecordingDesktop& m_desktop;
};

class RecordingPortalRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    RecordingPortalRequest(RecordingDesktop& desktop, QString path)
        : m_desktop(desktop)
        , m_path(std::move(path))
    {
    }

public Q_SLOTS:
    void Close();

private:
    RecordingDesktop& m_desktop;
    const QString m_path;
};

// A desktop that offers the screen saver service, the portal or both on a
// test's bus, on a thread of its own (so the program's code may wait for it
// in the test's thread), and writes down every inhibition and release:
// "Inhibit Telvoran: Playing a channel", "UnInhibit", "Portal Inhibit 8:
// Playing a channel", "Portal Close". A release of something never handed
// out is written down as such.
class RecordingDesktop
{
public:
    enum Service { ScreenSaver = 1, Portal = 2 };

    RecordingDesktop(SessionBus& bus, int services);
    ~RecordingDesktop();

    bool isReady() const { return m_ready; }
    QStringList calls() const;
    // Inhibitions handed out and not released.
    int held() const;

    // Until answerHeld(), inhibitions are written down but not answered,
    // as a slow desktop does.
    void holdAnswers();
    void answerHeld();

private:
    friend class RecordingScreenSaver;
    friend class RecordingPortal;
    friend class RecordingPortalRequest;

    void record(const QString& call);
    // Answers now, or keeps the answer back while answers are held.
    void answer(const QDBusMessage& call, const QVariant& value, QDBusContext& context);
    uint addCookie();
    bool takeCookie(uint cookie);
    QString addPortalRequest();
    bool takePortalRequest(const QString& path);

    QThread m_thread;
    QDBusConnection m_connection;
    RecordingScreenSaver* m_screenSaver = nullptr;
    RecordingPortal* m_portal = nullptr;
    QList<RecordingPortalRequest*> m_requests;
    bool m_ready = false;

    mutable QMutex m_mutex;
    QStringList m_calls;
    QSet<uint> m_cookies;
    uint m_lastCookie = 0;
    QSet<QString> m_portalRequests;
    bool m_holding = false;
    QList<QDBusMessage> m_heldAnswers;
};
