/*
 * Finds another process's window by walking the X window tree, and asks a window to close with a
 * client message. Each public function opens its own connection through DisplayHandle and closes
 * it on return, so nothing is kept between calls but the error handler, which Xlib holds for the
 * whole process. Without a display the answers are 0 and false.
 */
#include "X11Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <QByteArray>

namespace {
// Windows come and go while the tree is walked; Xlib's default handler would
// end the test on the first request about a window that just vanished.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

struct DisplayHandle
{
    DisplayHandle() { XSetErrorHandler(ignoreErrors); }
    Display* display = XOpenDisplay(nullptr);
    ~DisplayHandle()
    {
        if (display)
            XCloseDisplay(display);
    }
};

// Gives -1 when the property is missing or has another shape, so such a window matches no real
// process.
qint64 pidOf(Display* display, Window window)
{
    const Atom netPid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    qint64 pid = -1;
    if (XGetWindowProperty(display, window, netPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data) {
        // Xlib hands out format 32 data as C longs, 8 bytes each on 64-bit Linux, hence the cast
        // to unsigned long.
        if (count == 1 && format == 32)
            pid = qint64(*reinterpret_cast<const unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

QString titleOf(Display* display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    QString title;
    // The length counts 32-bit units, so at most 4096 bytes of a title are read.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data)
            == Success
        && data) {
        title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        XFree(data);
    }
    return title;
}

// Searches depth first: a child is tested before its own descendants, and the first match ends the
// walk. The parent itself is not tested.
Window findIn(Display* display, Window parent, const QString& title, qint64 pid)
{
    Window root = 0;
    Window parentOut = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (titleOf(display, children[i]) == title && pidOf(display, children[i]) == pid)
            found = children[i];
        else
            found = findIn(display, children[i], title, pid);
    }
    if (children)
        XFree(children);
    return found;
}
}

unsigned long X11Window::find(const QString& title, qint64 pid)
{
    DisplayHandle handle;
    return handle.display ? findIn(handle.display, DefaultRootWindow(handle.display), title, pid) : 0;
}

bool X11Window::requestClose(unsigned long window)
{
    DisplayHandle handle;
    if (!handle.display)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(handle.display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(handle.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers to the client that created the window. The
    // result does not tell whether the window closed.
    const bool sent = XSendEvent(handle.display, window, False, NoEventMask, &event) != 0;
    XFlush(handle.display);
    return sent;
}
