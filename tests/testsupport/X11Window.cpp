// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11Window.h"

// Qt first: the X11 headers define macros (Bool, Status) that its headers use as names.
#include <QTest>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <QByteArray>
#include <QList>

#include <initializer_list>

namespace {
// Windows come and go while the tree is walked; Xlib's default handler would
// end the test on the first request about a window that just vanished.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// One connection for the whole test: Xvfb resets itself whenever its last
// client disconnects, and a program that connects during the reset fails to
// start.
Display* connection()
{
    static Display* const display = [] {
        XSetErrorHandler(ignoreErrors);
        return XOpenDisplay(nullptr);
    }();
    return display;
}

// A window property as Xlib returns it: 32-bit items arrive as longs.
template <typename Item>
QList<Item> propertyOf(Display* display, Window window, const char* name, Atom type, long maxItems)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    QList<Item> items;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, maxItems, False, type,
            &actualType, &format, &count, &after, &data)
            == Success
        && data) {
        if (actualType == type)
            items = QList<Item>(
                reinterpret_cast<const Item*>(data), reinterpret_cast<const Item*>(data) + count);
        XFree(data);
    }
    return items;
}

qint64 pidOf(Display* display, Window window)
{
    const QList<unsigned long> pid
        = propertyOf<unsigned long>(display, window, "_NET_WM_PID", XA_CARDINAL, 1);
    return pid.size() == 1 ? qint64(pid[0]) : -1;
}

QString titleOf(Display* display, Window window)
{
    const QList<char> title
        = propertyOf<char>(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False), 1024);
    return QString::fromUtf8(title.constData(), title.size());
}

// Top-level windows only: pop-ups are children of the root window.
int countPopups(Display* display, qint64 pid)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    int popups = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.override_redirect
            && attributes.map_state == IsViewable && pidOf(display, children[i]) == pid)
            ++popups;
    }
    if (children)
        XFree(children);
    return popups;
}

bool sendKey(Display* display, KeyCode code, bool withShift)
{
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (code == 0 || (withShift && shift == 0))
        return false;
    if (withShift)
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (withShift)
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XSync(display, False);
    return true;
}

bool hasState(Display* display, Window window, const char* state)
{
    const Atom wanted = XInternAtom(display, state, False);
    const QList<unsigned long> states
        = propertyOf<unsigned long>(display, window, "_NET_WM_STATE", XA_ATOM, 64);
    return states.contains(wanted);
}

// A client message about `window`, sent to `target` (the window itself, or
// the root window, where the window manager listens).
bool sendClientMessage(Display* display, Window target, Window window, const char* type,
    std::initializer_list<long> data, long eventMask)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    int item = 0;
    for (const long value : data)
        event.xclient.data.l[item++] = value;
    const bool sent = XSendEvent(display, target, False, eventMask, &event) != 0;
    XFlush(display);
    return sent;
}

// Any process when pid is negative.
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
        if (titleOf(display, children[i]) == title && (pid < 0 || pidOf(display, children[i]) == pid))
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
    Display* const display = connection();
    return display ? findIn(display, DefaultRootWindow(display), title, pid) : 0;
}

QList<QSize> X11Window::iconSizes(unsigned long window)
{
    Display* const display = connection();
    if (!display)
        return {};
    // Width, height, then width x height pixels, for each picture in turn;
    // room for all sizes up to 256 x 256 several times over.
    constexpr long MaxItems = 1 << 20;
    const QList<unsigned long> items
        = propertyOf<unsigned long>(display, window, "_NET_WM_ICON", XA_CARDINAL, MaxItems);
    QList<QSize> sizes;
    for (qsizetype at = 0; at + 1 < items.size();) {
        const auto width = qsizetype(items[at]);
        const auto height = qsizetype(items[at + 1]);
        if (width <= 0 || height <= 0 || at + 2 + width * height > items.size())
            break;
        sizes.append(QSize(int(width), int(height)));
        at += 2 + width * height;
    }
    return sizes;
}

QString X11Window::windowClass(unsigned long window)
{
    Display* const display = connection();
    if (!display)
        return {};
    // Two texts, each ended by a zero byte: the instance name, then the class.
    const QList<char> names = propertyOf<char>(display, window, "WM_CLASS", XA_STRING, 1024);
    const QByteArray both(names.constData(), names.size());
    return QString::fromLatin1(both.split('\0').value(1));
}

bool X11Window::requestClose(unsigned long window)
{
    Display* const display = connection();
    return display
        && sendClientMessage(display, window, window, "WM_PROTOCOLS",
            { long(XInternAtom(display, "WM_DELETE_WINDOW", False)), CurrentTime }, NoEventMask);
}

int X11Window::popupCount(qint64 pid)
{
    Display* const display = connection();
    return display ? countPopups(display, pid) : 0;
}

bool X11Window::focus(unsigned long window, int timeoutMs)
{
    Display* const display = connection();
    if (!display)
        return false;
    return QTest::qWaitFor(
        [display, window] {
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            return hasFocus(window);
        },
        timeoutMs);
}

bool X11Window::hasFocus(unsigned long window)
{
    Display* const display = connection();
    if (!display)
        return false;
    Window focused = 0;
    int revertTo = 0;
    XGetInputFocus(display, &focused, &revertTo);
    return focused == window;
}

bool X11Window::pressKey(const char* keyName, bool withShift)
{
    Display* const display = connection();
    const KeySym symbol = XStringToKeysym(keyName);
    return display && symbol != NoSymbol && sendKey(display, XKeysymToKeycode(display, symbol), withShift);
}

bool X11Window::typeText(QByteArrayView text)
{
    Display* const display = connection();
    if (!display)
        return false;
    for (const char character : text) {
        // Printable ASCII characters are their own keysyms.
        const auto symbol = KeySym(static_cast<unsigned char>(character));
        if (symbol < 0x20 || symbol > 0x7E)
            return false;
        const KeyCode code = XKeysymToKeycode(display, symbol);
        const bool shifted = code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
        if (!sendKey(display, code, shifted))
            return false;
    }
    return true;
}

bool X11Window::click(QPoint at)
{
    Display* const display = connection();
    if (!display)
        return false;
    XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    XSync(display, False);
    return true;
}

unsigned long X11Window::findAny(const QString& title)
{
    Display* const display = connection();
    return display ? findIn(display, DefaultRootWindow(display), title, -1) : 0;
}

QRect X11Window::geometry(unsigned long window)
{
    Display* const display = connection();
    XWindowAttributes attributes {};
    if (!display || !XGetWindowAttributes(display, window, &attributes))
        return {};
    int x = 0;
    int y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return {};
    return QRect(x, y, attributes.width, attributes.height);
}

bool X11Window::hasWindowManager()
{
    Display* const display = connection();
    if (!display)
        return false;
    // A window manager that ended may leave its mark on the root window;
    // only a live one's check window names itself.
    const QList<unsigned long> check = propertyOf<unsigned long>(
        display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    return check.size() == 1
        && propertyOf<unsigned long>(display, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1) == check;
}

bool X11Window::isManaged(unsigned long window)
{
    Display* const display = connection();
    if (!display)
        return false;
    // The window manager keeps WM_STATE on the windows it manages; 1 is
    // the normal, shown state.
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    const QList<unsigned long> state = propertyOf<unsigned long>(display, window, "WM_STATE", wmState, 2);
    return !state.isEmpty() && state[0] == 1;
}

bool X11Window::setMaximized(unsigned long window, bool maximized)
{
    Display* const display = connection();
    // The request a pager or the title bar's button sends, by the
    // window-manager specification: action, the two properties, and that an
    // application asks.
    return display
        && sendClientMessage(display, DefaultRootWindow(display), window, "_NET_WM_STATE",
            { maximized ? 1L : 0L, long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
                long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)), 1L },
            SubstructureRedirectMask | SubstructureNotifyMask);
}

bool X11Window::isMaximized(unsigned long window)
{
    Display* const display = connection();
    return display && hasState(display, window, "_NET_WM_STATE_MAXIMIZED_VERT")
        && hasState(display, window, "_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool X11Window::staysOnTop(unsigned long window)
{
    Display* const display = connection();
    return display && hasState(display, window, "_NET_WM_STATE_ABOVE");
}
