// SPDX-License-Identifier: GPL-3.0-or-later
#include "DisplayPlatform.h"

namespace {
bool namesPlatform(const QString& argument)
{
    // Qt takes the value as a separate word or joined with "=", so "-platform xcb" and
    // "--platform=xcb" both match. "-platformtheme" does not, because the joined form must contain
    // the "=".
    return argument == QLatin1String("-platform") || argument == QLatin1String("--platform")
        || argument.startsWith(QLatin1String("-platform="))
        || argument.startsWith(QLatin1String("--platform="));
}
}

QByteArray requestedPlatform(const QProcessEnvironment& environment, const QStringList& arguments)
{
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return {};
    for (const QString& argument : arguments) {
        if (namesPlatform(argument))
            return {};
    }
    const bool wayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
        || environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    const bool xwayland = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    // WAYLAND_DISPLAY=wayland-0 with DISPLAY=:0 gives "xcb". Without DISPLAY there is no X server
    // to connect to, so Qt chooses.
    return wayland && xwayland ? QByteArrayLiteral("xcb") : QByteArray();
}
