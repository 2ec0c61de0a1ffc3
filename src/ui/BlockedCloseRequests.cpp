// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlockedCloseRequests.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {
// Watches the raw X11 events for the message that asks one window to close, and reports it while a
// modal widget is active. The constructor installs the object as a filter for the whole
// application, so the application object must exist first. Cheap tests come before the atom
// lookup, which waits for the X server. The filter returns false on every path, so Qt still
// handles each event.
constexpr quint8 EventTypeMask = 0x7f; // the top bit marks events sent by another client

xcb_connection_t* x11Connection()
{
    const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Asks for the atom without creating it, so 0 means that the name is unknown or the request
// failed. The reply is allocated by xcb and belongs to the caller.
quint32 atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 1, quint16(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const quint32 found = reply ? reply->atom : 0;
    std::free(reply);
    return found;
}
}

BlockedCloseRequests::BlockedCloseRequests(QWidget* window, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

// The application object may already be gone at this point.
BlockedCloseRequests::~BlockedCloseRequests()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool BlockedCloseRequests::lookUpAtoms()
{
    if (!m_atomsLookedUp) {
        // Set before the attempt: a failed lookup is not repeated, and the filter then reports
        // nothing.
        m_atomsLookedUp = true;
        if (xcb_connection_t* connection = x11Connection()) {
            m_protocols = atom(connection, "WM_PROTOCOLS");
            m_deleteWindow = atom(connection, "WM_DELETE_WINDOW");
        }
    }
    return m_protocols != 0 && m_deleteWindow != 0;
}

bool BlockedCloseRequests::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // Only a request Qt would drop: with nothing modal open it closes the
    // window itself, and asks first where the window says so.
    if (eventType != "xcb_generic_event_t" || !m_window || !QApplication::activeModalWidget())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // A client message is type 33. Sent by another client it arrives as 161 (33 + 128), and the
    // mask brings it back to 33.
    if ((event->response_type & EventTypeMask) != XCB_CLIENT_MESSAGE || !lookUpAtoms())
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    // WM_PROTOCOLS messages serve several purposes, and the first data word tells which one this
    // is.
    if (client->format == 32 && client->type == m_protocols && client->data.data32[0] == m_deleteWindow
        && client->window == m_window->winId())
        QMetaObject::invokeMethod(this, &BlockedCloseRequests::closeRequested, Qt::QueuedConnection);
    return false;
}
