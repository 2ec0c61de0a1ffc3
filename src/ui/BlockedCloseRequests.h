// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

class QWidget;

// While a modal box or dialog is open, Qt drops the desktop's request to
// close the windows the box blocks: the close button of the main window
// does nothing, and a logout that asks the windows to close waits for ever.
// This sees the request itself on X11 (and XWayland), where it is the
// WM_DELETE_WINDOW message, and reports it, so that the program can end as
// it does on SIGTERM. Requests that Qt delivers itself are left to it.
class BlockedCloseRequests : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit BlockedCloseRequests(QWidget* window, QObject* parent = nullptr);
    ~BlockedCloseRequests() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    // Sent from the event loop, never from inside the filter.
    void closeRequested();

private:
    bool lookUpAtoms();

    QPointer<QWidget> m_window;
    quint32 m_protocols = 0;
    quint32 m_deleteWindow = 0;
    bool m_atomsLookedUp = false;
};
