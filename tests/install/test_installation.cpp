// SPDX-License-Identifier: GPL-3.0-or-later
#include "X11Window.h"
#include "catalogue/ChannelFile.h"
#include "core/ProgramVersion.h"

#include "ProgramRun.h"
#include "TempDataDir.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QMap>
#include <QSet>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

// The programs as an installation lays them out, the way a desktop, a
// service manager and a user's shell find them. By default the build tree is
// installed into a temporary folder first; TELVORAN_INSTALLED_ROOT (the
// folder a package was unpacked into) and TELVORAN_INSTALLED_PREFIX (the
// prefix below it, such as /usr) check a package instead.
class TestInstallation : public QObject
{
    Q_OBJECT

    static constexpr char AppId[] = "io.github.telvoran.Telvoran";
    // The version macro is a string literal joined on at compile time, so the test looks for a
    // window that names the version it was built with.
    static constexpr char MainTitle[] = "Tavrin's Telvoran v" TELVORAN_VERSION;

    // Lives as long as the test object, so the installed tree stays in place for all tests and is
    // removed with the object at the end.
    QTemporaryDir m_destination;
    // Set once by initTestCase. Paths written inside installed files are absolute on the target
    // system, so they need this folder put in front before they can be looked up here.
    QString m_root;
    QString m_prefix;

    // A path below the installation's prefix, as it lies on this machine.
    QString installed(const QString& relative) const
    {
        // Nothing separates root and prefix, so a prefix that isn't empty has to begin with a
        // slash: /tmp/x and /usr with bin/telvoran give /tmp/x/usr/bin/telvoran.
        return m_root + m_prefix + QLatin1Char('/') + relative;
    }
    QString program(const QString& name) const { return installed(QStringLiteral("bin/") + name); }

    // The programs this build installs, in no promised order; binHoldsOnlyPrograms sorts them
    // before it compares.
    static QStringList programNames()
    {
        QStringList names { QStringLiteral("telvoran") };
        // An ordinary if, not an #if, so the build has to define the macro with a value in both
        // cases or this doesn't compile.
        if (TELVORAN_WITH_SERVER)
            names << QStringLiteral("telvoran-archive") << QStringLiteral("telvoran-sign");
        return names;
    }

    // Looks the tool up on the PATH. A missing one gives a warning that names its package and an
    // empty path, which the caller has to check so that the test fails instead of running nothing.
    static QString tool(const QString& name, const char* package)
    {
        const QString path = QStandardPaths::findExecutable(name);
        if (path.isEmpty())
            qWarning("%s is missing: install the Debian package %s", qPrintable(name), package);
        return path;
    }

    // The value of a key of the desktop entry's main group.
    QString desktopEntry(const QString& key) const
    {
        QFile file(installed(QStringLiteral("share/applications/%1.desktop").arg(QLatin1String(AppId))));
        // A missing file gives the same empty string as a missing key.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // The first match wins, so the main group has to come before other groups that use the
        // same key.
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The equals sign belongs to the match, so Name doesn't pick up Name[de]=. The value
            // is cut by the key's character count, which equals its bytes for the ASCII keys asked
            // for here: Icon starts at byte 5.
            if (line.startsWith(key.toUtf8() + '='))
                return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
        }
        return {};
    }

    // Searches the whole prefix, because the folder for units isn't assumed here. Gives an empty
    // path when there is none.
    QString installedUnit() const
    {
        QDirIterator files(m_root + m_prefix, { QStringLiteral("telvoran-archive.service") }, QDir::Files,
            QDirIterator::Subdirectories);
        return files.hasNext() ? files.next() : QString();
    }

private Q_SLOTS:
    // Qt Test runs this before the other tests and runs none of them if it fails, so they can rely
    // on root and prefix being set.
    void initTestCase()
    {
        m_root = qEnvironmentVariable("TELVORAN_INSTALLED_ROOT");
        m_prefix = qEnvironmentVariable("TELVORAN_INSTALLED_PREFIX");
        // The root alone decides. With a root but no prefix, paths start directly below the root.
        if (!m_root.isEmpty())
            return;
        QVERIFY(m_destination.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The install step puts DESTDIR in front of the install prefix, so with /tmp/x and /usr
        // the programs land in /tmp/x/usr/bin and the real system isn't touched.
        environment.insert(QStringLiteral("DESTDIR"), m_destination.path());
        const ProgramRun install = runProgram(QStringLiteral(CMAKE_COMMAND),
            { QStringLiteral("--install"), QStringLiteral(BUILD_DIR) }, environment);
        QVERIFY2(install.exitCode == 0, install.err.constData());
        // The same split as for a package: the temporary folder is the root, and the prefix set at
        // build time stays below it.
        m_root = m_destination.path();
        m_prefix = QStringLiteral(INSTALL_PREFIX);
    }

    void binHoldsOnlyPrograms()
    {
        const QDir bin(installed(QStringLiteral("bin")));
        // The listing comes back sorted by name, so the expected names have to be sorted too:
        // telvoran, telvoran-archive, telvoran-sign.
        QStringList expected = programNames();
        expected.sort();
        // Compares the whole listing, hidden entries included, so a stray file or folder in bin
        // fails just as a missing program does.
        QCOMPARE(bin.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), expected);
        for (const QString& name : expected)
            QVERIFY2(QFileInfo(bin.filePath(name)).isExecutable(), qPrintable(name));
        // The languages live with the other shared data, where the program finds them.
        QVERIFY(QFileInfo(installed(QStringLiteral("share/telvoran/languages/Deutsch.txt"))).isFile());
    }

    void versionAndHelpNeedNoDisplayAndNoDataFolder_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("start");
        // The version text includes its line break, so a longer version such as one with a suffix
        // would fail. The help rows only fix how the output begins.
        QTest::newRow("--version") << QStringLiteral("--version")
                                   << QByteArray("telvoran " TELVORAN_VERSION "\n");
        QTest::newRow("-v") << QStringLiteral("-v") << QByteArray("telvoran " TELVORAN_VERSION "\n");
        QTest::newRow("--help") << QStringLiteral("--help") << QByteArray("usage: telvoran ");
        // The test body puts /portable in front for the option -h, which shows that the option is
        // also found when it isn't the first argument.
        QTest::newRow("-h after /portable") << QStringLiteral("-h") << QByteArray("usage: telvoran ");
    }

    void versionAndHelpNeedNoDisplayAndNoDataFolder()
    {
        QFETCH(QString, option);
        QFETCH(QByteArray, start);
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without these the program has no display to connect to and no platform plug-in chosen
        // for it. XDG_DATA_HOME has to go as well, or a data folder could be made outside the
        // empty home, where the last check wouldn't see it.
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_DATA_HOME" })
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("HOME"), home.path());
        QStringList arguments { option };
        if (option == QLatin1String("-h"))
            arguments.prepend(QStringLiteral("/portable"));
        const ProgramRun shown = runProgram(program(QStringLiteral("telvoran")), arguments, environment);
        QCOMPARE(shown.exitCode, 0);
        QVERIFY2(shown.out.startsWith(start), shown.out.constData());
        // Any message on the error output fails the test, even with exit code 0.
        QCOMPARE(shown.err, QByteArray());
        // Hidden entries count, because data and settings folders such as .local or .config would
        // be made under hidden names.
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    void desktopDataValidates()
    {
        // Both tools are looked up before the check, so one run names every package that is
        // missing.
        const QString desktopValidator = tool(QStringLiteral("desktop-file-validate"), "desktop-file-utils");
        const QString appstream = tool(QStringLiteral("appstreamcli"), "appstream");
        QVERIFY(!desktopValidator.isEmpty() && !appstream.isEmpty());
        const ProgramRun entry = runProgram(desktopValidator,
            { installed(QStringLiteral("share/applications/%1.desktop").arg(QLatin1String(AppId))) });
        // Output has to be empty too, so a hint or warning that leaves the exit code at 0 still
        // fails.
        QVERIFY2(entry.exitCode == 0 && entry.out.isEmpty(), entry.out + entry.err);
        // The option --no-net keeps the validator from trying the addresses in the file, so the
        // result doesn't depend on a connection.
        const ProgramRun metainfo = runProgram(appstream,
            { QStringLiteral("validate"), QStringLiteral("--no-net"),
                installed(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(QLatin1String(AppId))) });
        QVERIFY2(metainfo.exitCode == 0, metainfo.out + metainfo.err);
    }

    // The metainfo names the licence and points at real places, not at
    // placeholders of an example domain.
    void metainfoNamesTheLicenceAndRealAddresses()
    {
        QFile file(installed(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(QLatin1String(AppId))));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray metainfo = file.readAll();
        // A plain byte search, not an XML reading: spaces or line breaks inside the element would
        // fail it.
        QVERIFY(metainfo.contains("<project_license>GPL-3.0-or-later</project_license>"));
        QVERIFY2(!metainfo.contains("example."), metainfo.constData());
        // The address has to follow the tag directly and use https; on failure the message is the
        // type that is missing.
        for (const char* type : { "homepage", "help", "bugtracker" })
            QVERIFY2(metainfo.contains(QByteArray("<url type=\"") + type + "\">https://"), type);
    }

    // Every package carries /usr/share/doc/<package>/copyright in Debian's
    // machine-readable form: each licence its files name is spelled out.
    void packagesSayTheirLicences_data()
    {
        QTest::addColumn<QString>("package");
        QTest::newRow("telvoran") << QStringLiteral("telvoran");
        if (TELVORAN_WITH_SERVER)
            QTest::newRow("telvoran-archive") << QStringLiteral("telvoran-archive");
    }
    void packagesSayTheirLicences()
    {
        QFETCH(QString, package);
        QFile file(installed(QStringLiteral("share/doc/%1/copyright").arg(package)));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        // Paragraphs of "Field: value" lines, continued by indented lines.
        QList<QMap<QByteArray, QByteArray>> paragraphs(1);
        // The last field name read, so that an indented line knows which value it continues.
        QByteArray field;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.trimmed().isEmpty()) {
                // A new paragraph starts only when the last one holds something, so several blank
                // lines in a row count as one.
                if (!paragraphs.last().isEmpty())
                    paragraphs.append(QMap<QByteArray, QByteArray>());
                continue;
            }
            if (line.startsWith(' ')) {
                // A continuation line before the first field has nothing to join, so it fails.
                QVERIFY2(!field.isEmpty(), line.constData());
                // Only one leading space is dropped, which keeps deeper indentation. The added
                // line break later tells a licence with its text from a bare name: "MIT" followed
                // by an indented "Permission" becomes "MIT\nPermission".
                paragraphs.last()[field] += '\n' + line.mid(1);
                continue;
            }
            const qsizetype colon = line.indexOf(':');
            // Rejects a line without a colon (-1) and one with an empty name (0). Only the first
            // colon splits, so the address in the Format field stays whole.
            QVERIFY2(colon > 0, line.constData());
            field = line.left(colon);
            // A repeated field would otherwise overwrite the first one unnoticed.
            QVERIFY2(!paragraphs.last().contains(field), field.constData());
            paragraphs.last()[field] = line.mid(colon + 1).trimmed();
        }
        // The line break at the end of the file leaves an empty last piece, and blank lines there
        // leave an empty paragraph, which would fail the checks below for want of a licence.
        if (paragraphs.last().isEmpty())
            paragraphs.removeLast();
        QCOMPARE(paragraphs.first().value("Format"),
            QByteArray("https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
        QVERIFY(!paragraphs.first().value("Upstream-Name").isEmpty());
        QSet<QByteArray> named;
        QSet<QByteArray> spelledOut;
        bool allFiles = false;
        // The first paragraph describes the package as a whole and was checked above, so the loop
        // starts with the second.
        for (const auto& paragraph : paragraphs.mid(1)) {
            const QByteArray licence = paragraph.value("License");
            // The first line of the field is the short name; what follows, if anything, is the
            // licence's text.
            const QByteArray shortName = licence.split('\n').first();
            QVERIFY(!shortName.isEmpty());
            // A paragraph with Files says which licence some files have, and one without Files
            // spells a licence out for the others to refer to.
            if (paragraph.contains("Files")) {
                QVERIFY(!paragraph.value("Copyright").isEmpty());
                allFiles = allFiles || paragraph.value("Files") == "*";
                named.insert(shortName);
                // A Files paragraph may carry the text itself; it then needs no paragraph of its
                // own for that licence.
                if (licence.contains('\n'))
                    spelledOut.insert(shortName);
            } else if (licence.contains('\n')) {
                spelledOut.insert(shortName);
            }
        }
        QVERIFY(allFiles);
        QVERIFY(named.contains("GPL-3.0-or-later"));
        // Paragraphs may come in either order, so names and texts are collected first and compared
        // only here.
        for (const QByteArray& licence : std::as_const(named))
            QVERIFY2(spelledOut.contains(licence), licence.constData());
    }

    void menuEntryFindsItsProgramAndIcon()
    {
        // Takes the first word, so arguments may follow: "telvoran %U" gives telvoran. The entry
        // has to hold the bare name and not a path, which leaves finding it to the PATH.
        QCOMPARE(
            desktopEntry(QStringLiteral("Exec")).section(QLatin1Char(' '), 0, 0), QStringLiteral("telvoran"));
        QVERIFY(QFileInfo(program(QStringLiteral("telvoran"))).isExecutable());
        const QString icon = desktopEntry(QStringLiteral("Icon"));
        QCOMPARE(icon, QLatin1String(AppId));
        // Both %1 marks take the same number, so 48 gives the folder 48x48. An image that is
        // missing or can't be read has size 0 by 0 and fails the comparison.
        for (int side : { 16, 32, 48, 64, 128, 256 }) {
            const QString path
                = installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(side).arg(icon));
            QCOMPARE(QImage(path).size(), QSize(side, side));
        }
        QVERIFY(QFileInfo(installed(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(icon)))
                    .isFile());
    }

    // The icon's PNG sizes are kept in the source tree; they must show the
    // SVG as it stands (tools/make_appicons.sh draws them again).
    void iconSizesShowTheCurrentDrawing()
    {
        const QString renderer = tool(QStringLiteral("rsvg-convert"), "librsvg2-bin");
        QVERIFY(!renderer.isEmpty());
        // The source tree is compared here, not the installation, because that is where the PNGs
        // are kept and redrawn.
        const QString hicolor = QStringLiteral(TELVORAN_SOURCE_DIR "/share/icons/hicolor/");
        QTemporaryDir drawn;
        for (int side : { 16, 32, 48, 64, 128, 256 }) {
            const QString name = QStringLiteral("%1x%1/apps/%2.png").arg(side).arg(QLatin1String(AppId));
            const QString fresh = drawn.filePath(QString::number(side) + QStringLiteral(".png"));
            const ProgramRun draw = runProgram(renderer,
                { QStringLiteral("--width"), QString::number(side), QStringLiteral("--height"),
                    QString::number(side), QStringLiteral("--output"), fresh,
                    hicolor + QStringLiteral("scalable/apps/%1.svg").arg(QLatin1String(AppId)) });
            QCOMPARE(draw.exitCode, 0);
            // Both images get the same pixel format, so the way a PNG happens to be stored makes
            // no difference.
            const QImage kept = QImage(hicolor + name).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QImage expected = QImage(fresh).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // Also keeps the pixel loop in range, because an image that couldn't be read has no
            // pixels to ask for.
            QCOMPARE(kept.size(), QSize(side, side));
            QCOMPARE(expected.size(), kept.size());
            // Renderer versions may shade an edge pixel a little differently.
            constexpr int EdgeShading = 16;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const QRgb a = kept.pixel(x, y);
                    const QRgb b = expected.pixel(x, y);
                    // The largest difference among red, green, blue and alpha. Differences of 10,
                    // 0, 16 and 0 give 16 and pass; a single 17 fails.
                    const int differs = qMax(qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))),
                        qMax(qAbs(qBlue(a) - qBlue(b)), qAbs(qAlpha(a) - qAlpha(b))));
                    QVERIFY2(differs <= EdgeShading,
                        qPrintable(QStringLiteral("%1 at %2,%3").arg(name).arg(x).arg(y)));
                }
            }
        }
    }

    void installedProgramFindsLanguagesAndIcon_data()
    {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QByteArray>("languageAfterwards");
        QTest::newRow("installed language") << QByteArray("Deutsch") << QByteArray("Deutsch");
        // No language file of this name is installed, so the program is expected to go on in
        // English and to write that into its settings.
        QTest::newRow("language nowhere") << QByteArray("Klingon") << QByteArray("English");
    }

    void installedProgramFindsLanguagesAndIcon()
    {
        QFETCH(QByteArray, language);
        QFETCH(QByteArray, languageAfterwards);
        // Declared before the process, so it is destroyed after it: if a check returns early, the
        // program is ended before its folder is removed.
        TempDataDir data;
        QVERIFY(
            data.writeFile(QStringLiteral("config.ini"), "[Settings]\r\nLanguage = " + language + "\r\n"));
        // A catalogue, so that no question about downloading one comes up.
        QVERIFY(data.writeFile(QStringLiteral("channels.dat"),
            scrambled("1|Alpha|http://127.0.0.1:9/a|0|mp||Peru|News||0|0|0|0|0|0|0\n")));

        QProcess telvoran;
        // The update check and the start page's message stay on this machine.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TELVORAN_ARCHIVE_HOST"), QStringLiteral("127.0.0.1:9"));
        environment.insert(QStringLiteral("TELVORAN_MAKER_SITE"), QStringLiteral("http://127.0.0.1:9"));
        telvoran.setProcessEnvironment(environment);
        // The program has to run on the files written above, because config.ini is read back from
        // this same folder at the end.
        telvoran.setWorkingDirectory(data.path());
        // The program's messages show up in the test's own output, and no pipe has to be emptied
        // while the test waits.
        telvoran.setProcessChannelMode(QProcess::ForwardedChannels);
        // Runs in the child before the program starts. The kernel then kills the program if the
        // test dies, for example by a timeout, so that none is left running.
        telvoran.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        telvoran.start(program(QStringLiteral("telvoran")), { QStringLiteral("/portable") });
        QVERIFY(telvoran.waitForStarted());

        unsigned long window = 0;
        QList<QSize> iconSizes;
        QDeadlineTimer deadline(60000);
        // Ends early when the program exits, so a crash at the start doesn't cost the whole
        // minute.
        while (!deadline.hasExpired() && telvoran.state() == QProcess::Running) {
            // Without its language file the program says so before its window opens.
            if (const unsigned long warning
                = X11Window::find(QStringLiteral("Warning!"), telvoran.processId()))
                X11Window::requestClose(warning);
            window = X11Window::find(QLatin1String(MainTitle), telvoran.processId());
            // The window can be found before its icon is set, so the loop goes on until there are
            // icon sizes and not just a window.
            iconSizes = window ? X11Window::iconSizes(window) : QList<QSize>();
            if (!iconSizes.isEmpty())
                break;
            // More than a pause: no event loop runs here, so this call is what lets QProcess
            // notice that the program has ended. Without it state() would keep saying Running.
            telvoran.waitForFinished(200);
        }
        QVERIFY(window != 0);
        for (int side : { 16, 32, 48, 64, 128, 256 })
            QVERIFY2(iconSizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
        // A desktop uses this value to match an open window to its menu entry, so the two have to
        // agree exactly.
        QCOMPARE(X11Window::windowClass(window), desktopEntry(QStringLiteral("StartupWMClass")));

        // Up to 120 rounds of half a second, one minute in all. The window is looked up again each
        // round, so a close request that had no effect is repeated.
        for (int attempt = 0; attempt < 120 && telvoran.state() == QProcess::Running; ++attempt) {
            if (const unsigned long shown = X11Window::find(QLatin1String(MainTitle), telvoran.processId()))
                X11Window::requestClose(shown);
            telvoran.waitForFinished(500);
        }
        // The settings are read only once the program has ended by itself, when nothing can still
        // be writing them.
        QCOMPARE(telvoran.state(), QProcess::NotRunning);
        QVERIFY(data.readFile(QStringLiteral("config.ini"))
                    .contains("Language = " + languageAfterwards + "\r\n"));
    }

    void manualPagesAgreeWithHelp_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("telvoran") << QStringLiteral("telvoran") << QStringList();
        // Without the server only the main program has a page and help to compare.
        if (!TELVORAN_WITH_SERVER)
            return;
        QTest::newRow("telvoran-archive") << QStringLiteral("telvoran-archive") << QStringList();
        QTest::newRow("telvoran-sign") << QStringLiteral("telvoran-sign") << QStringList();
        // These rows run telvoran-archive with a command but still read the page of
        // telvoran-archive, so that one page has to hold the help of all its commands.
        for (const char* command :
            { "serve", "import", "import-guide", "export", "pending", "approve", "reject", "announce" })
            QTest::newRow(command) << QStringLiteral("telvoran-archive")
                                   << QStringList { QLatin1String(command) };
    }

    void manualPagesAgreeWithHelp()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, arguments);
        const QString groff = tool(QStringLiteral("groff"), "groff-base");
        QVERIFY(!groff.isEmpty());
        const QString page = installed(QStringLiteral("share/man/man1/%1.1").arg(name));
        const ProgramRun rendered = runProgram(groff,
            { QStringLiteral("-man"), QStringLiteral("-Tascii"), QStringLiteral("-P-cbou"),
                QStringLiteral("-rLL=200n"), QStringLiteral("-ww"), page });
        QCOMPARE(rendered.exitCode, 0);
        QCOMPARE(rendered.err, QByteArray()); // no warnings about the page's markup
        QVERIFY(rendered.out.contains("NAME"));

        // The program's own usage lines are its synopsis, without the word
        // "usage:"; a command's help is shown whole.
        bool inSynopsis = arguments.isEmpty();
        // This adds --help to the list itself, so inSynopsis has to be worked out beforehand,
        // while a row without a command still has an empty list.
        const ProgramRun help = runProgram(program(name), arguments << QStringLiteral("--help"));
        QCOMPARE(help.exitCode, 0);
        const QList<QByteArray> pageLines = rendered.out.split('\n');
        for (QByteArray line : help.out.split('\n')) {
            // The first blank line ends the usage lines; from there on lines are compared with
            // their own indentation.
            if (line.trimmed().isEmpty()) {
                inSynopsis = false;
                continue;
            }
            if (inSynopsis)
                line = line.trimmed().replace("usage: ", "");
            // The page indents the help, and keeps every line as it stands.
            const bool shown = std::any_of(pageLines.begin(), pageLines.end(),
                [&](const QByteArray& pageLine) { return pageLine.endsWith(line); });
            QVERIFY2(shown, line.constData());
        }
    }

    void archiveServiceUnitVerifies()
    {
        if (!TELVORAN_WITH_SERVER)
            QSKIP("built without the archive server");
        // A missing systemd-analyze skips the test instead of failing it, since not every system
        // runs systemd.
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not available here");
        const QString unitPath = installedUnit();
        QVERIFY(!unitPath.isEmpty());
        QFile unitFile(unitPath);
        QVERIFY(unitFile.open(QIODevice::ReadOnly));
        QString unit = QString::fromUtf8(unitFile.readAll());

        // The program and the settings the unit names are where it says.
        const QRegularExpressionMatch exec
            = QRegularExpression(QStringLiteral("^ExecStart=(\\S+)"), QRegularExpression::MultilineOption)
                  .match(unit);
        QVERIFY(exec.hasMatch());
        // The unit names the path on the target system, such as /usr/bin/telvoran-archive, so the
        // root goes in front.
        QVERIFY2(QFileInfo(m_root + exec.captured(1)).isExecutable(), qPrintable(exec.captured(1)));
        // A dash before the path tells systemd to accept a missing file. The pattern steps over
        // it, and the file has to be there all the same.
        const QRegularExpressionMatch settings = QRegularExpression(
            QStringLiteral("^EnvironmentFile=-?(\\S+)"), QRegularExpression::MultilineOption)
                                                     .match(unit);
        QVERIFY(settings.hasMatch());
        QVERIFY2(QFileInfo(m_root + settings.captured(1)).isFile(), qPrintable(settings.captured(1)));

        // systemd checks that the program exists, so the copy it checks
        // names the one unpacked here, and finds the manual page here too.
        QTemporaryDir checked;
        // Only the text in memory changes; the installed unit stays as it is. The copy keeps its
        // file name, because systemd reads the kind of unit from the ending.
        unit.replace(QStringLiteral("ExecStart=") + exec.captured(1),
            QStringLiteral("ExecStart=") + m_root + exec.captured(1));
        QVERIFY(writeWholeFile(checked.filePath(QStringLiteral("telvoran-archive.service")), unit.toUtf8()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MANPATH"), installed(QStringLiteral("share/man")));
        const ProgramRun verify = runProgram(analyze,
            { QStringLiteral("verify"), checked.filePath(QStringLiteral("telvoran-archive.service")) },
            environment);
        // Verify can warn and still exit with 0, so its error output has to be empty as well.
        QVERIFY2(verify.exitCode == 0 && verify.err.isEmpty(), verify.err.constData());
        // The sandboxing keeps the service's exposure low (0 is the least, 10 the most).
        const ProgramRun security = runProgram(analyze,
            { QStringLiteral("security"), QStringLiteral("--offline=yes"), QStringLiteral("--threshold=25"),
                checked.filePath(QStringLiteral("telvoran-archive.service")) },
            environment);
        // The threshold counts in tenths, so 25 allows an exposure of up to 2.5. The overall
        // result stands at the end of the long table, which is why the message shows the last 400
        // bytes.
        QVERIFY2(security.exitCode == 0, security.out.right(400) + security.err);
    }
};

// The test itself needs only a QCoreApplication, as QImage reads files without a GUI application.
// The program it starts does need an X11 display.
QTEST_GUILESS_MAIN(TestInstallation)
#include "test_installation.moc"
