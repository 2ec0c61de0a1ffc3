// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DisplayPlatform.h"

#include <QTest>

// Checks which Qt platform requestedPlatform picks from a set of environment variables and
// command-line arguments. Each row of the data slot supplies both inputs and the expected name,
// and Qt Test runs the test slot of the same name once per row. The expected answer is "xcb" where
// a Wayland session also has an X display and the user chose no platform; in the other rows it is
// empty, meaning no request.
class TestDisplayPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void platformForTheSession_data()
    {
        QTest::addColumn<QStringList>("variables"); // NAME=value
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("platform");
        const QStringList none;
        QTest::newRow("X11 session") << QStringList { QStringLiteral("DISPLAY=:0") } << none << QByteArray();
        QTest::newRow("Wayland with XWayland")
            << QStringList { QStringLiteral("WAYLAND_DISPLAY=wayland-0"), QStringLiteral("DISPLAY=:0") }
            << none << QByteArray("xcb");
        // WAYLAND_DISPLAY is left out here, so the session type alone has to mark the session as
        // Wayland.
        QTest::newRow("Wayland session named only by its type")
            << QStringList { QStringLiteral("XDG_SESSION_TYPE=wayland"), QStringLiteral("DISPLAY=:1") }
            << none << QByteArray("xcb");
        QTest::newRow("Wayland without XWayland")
            << QStringList { QStringLiteral("WAYLAND_DISPLAY=wayland-0") } << none << QByteArray();
        // The variable is present but has no value, so a check for mere presence would wrongly
        // give "xcb".
        QTest::newRow("empty DISPLAY is none")
            << QStringList { QStringLiteral("WAYLAND_DISPLAY=wayland-0"), QStringLiteral("DISPLAY=") } << none
            << QByteArray();
        QTest::newRow("the user's platform") << QStringList { QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
            QStringLiteral("DISPLAY=:0"), QStringLiteral("QT_QPA_PLATFORM=wayland") }
                                             << none << QByteArray();
        QTest::newRow("the user's platform argument")
            << QStringList { QStringLiteral("WAYLAND_DISPLAY=wayland-0"), QStringLiteral("DISPLAY=:0") }
            << QStringList { QStringLiteral("-platform"), QStringLiteral("wayland") } << QByteArray();
        QTest::newRow("the user's platform argument with its value")
            << QStringList { QStringLiteral("WAYLAND_DISPLAY=wayland-0"), QStringLiteral("DISPLAY=:0") }
            << QStringList { QStringLiteral("--platform=wayland") } << QByteArray();
        // An argument unrelated to the platform must not count as the user's choice.
        QTest::newRow("a portable run still gets X11")
            << QStringList { QStringLiteral("WAYLAND_DISPLAY=wayland-0"), QStringLiteral("DISPLAY=:0") }
            << QStringList { QStringLiteral("/portable") } << QByteArray("xcb");
    }
    void platformForTheSession()
    {
        QFETCH(QStringList, variables);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, platform);
        // Starts empty, so the variables of the session running the test cannot change the result.
        QProcessEnvironment environment;
        // Splits at the first equals sign only: "DISPLAY=:0" gives DISPLAY and ":0", while
        // "DISPLAY=" inserts an empty value.
        for (const QString& variable : variables)
            environment.insert(
                variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
        QCOMPARE(requestedPlatform(environment, arguments), platform);
    }
};

// Runs on a QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestDisplayPlatform)
#include "test_displayplatform.moc"
