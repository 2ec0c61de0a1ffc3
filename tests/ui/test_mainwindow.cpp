// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowFixture.h"
#include "core/ProgramVersion.h"
#include "ui/ChannelHeader.h"
#include "ui/MainMenus.h"
#include "ui/Mnemonics.h"
#include "ui/PaneSplitter.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QTextDocument>
#include <QToolTip>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QContextMenuEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>
#include <QWindow>

namespace {
// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// A rectangle in the coordinates of the area below the menu bar.
QRect placeOf(const QWidget* widget, const MainWindow& window)
{
    // mapTo() needs the canvas to be an ancestor of the widget, directly or through other widgets.
    // Measuring from the canvas keeps the menu bar's height, which depends on the platform, out of
    // the expected numbers.
    return QRect(widget->mapTo(window.canvas(), QPoint(0, 0)), widget->size());
}
}

class TestMainWindow : public QObject
{
    Q_OBJECT

    MainWindowFixture m_fixture;
    // These three are borrowed from the fixture: null before the first start(), and no longer
    // usable once cleanup() has reset it.
    MainWindow* m_window = nullptr;
    AppCore* m_core = nullptr;
    TempDataDir* m_dir = nullptr;

    // The pointers are taken over even when the start failed, so a test has to check the result
    // before it uses them. An empty config tests the defaults.
    bool start(const QByteArray& config)
    {
        const bool started = m_fixture.start(config, fixtureChannels());
        m_window = m_fixture.window.get();
        m_core = m_fixture.core.get();
        m_dir = m_fixture.dir.get();
        return started;
    }

    static QByteArray fixtureChannels()
    {
        // Three channels in Peru and one in Chile. "alpha" is in lower case to show the sort order
        // of capitals, and the one-letter comments let a filter text match a channel whose name
        // lacks it.
        return "1|Zeta|u|100|mp||Peru|News|c|2|0|0|0|0|0|0\n"
               "2|alpha|u|300|mp||Chile|Music|b|-4|0|3|0|0|0|0\n"
               "3|Beta|u|200|mp||Peru|Sports|a|4|0|0|0|2|0|0\n"
               "4|Gamma|u|50|mp||Peru|News|d|0|0|0|0|0|0|6\n";
    }

private Q_SLOTS:
    void cleanup() { m_fixture.reset(); }

    void resizeableDefaults()
    {
        QVERIFY(start({}));
        QCOMPARE(m_window->size(), QSize(600, 400));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Tavrin's Telvoran v" TELVORAN_VERSION));
        QCOMPARE(m_window->canvas()->y(), m_window->menuBar()->height());
        QCOMPARE(placeOf(m_window->splitter(), *m_window), QRect(5, 5, 590, 350));
        QCOMPARE(m_window->playerPane()->geometry(), QRect(0, 0, 340, 350));
        QCOMPARE(m_window->channelPanel()->geometry(), QRect(344, 0, 246, 350));
        QCOMPARE(m_window->countrySelector()->width(), 246);
        // The filter field lies below the selector; the list moved down by its height.
        QCOMPARE(m_window->filterField()->geometry(), QRect(0, 25, 246, 24));
        QCOMPARE(m_window->channelView()->geometry(), QRect(0, 50, 246, 280));
        QCOMPARE(m_window->findChild<QPushButton*>(QStringLiteral("submitButton"))->geometry(),
            QRect(0, 330, 123, 20));
        QCOMPARE(m_window->findChild<QPushButton*>(QStringLiteral("filterButton"))->geometry(),
            QRect(123, 330, 123, 20));
        QVERIFY(!m_window->toggleButton());
        const QHeaderView* header = m_window->channelView()->header();
        QCOMPARE(header->sectionSize(0), 80);
        QCOMPARE(header->sectionSize(4), 180);
        QCOMPARE(m_window->statusText(), QStringLiteral(" 4 channels shown, 0 filtered"));
    }

    void titleNamesThePlayingChannel_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("name first") << QByteArray("Zeta")
                                    << QStringLiteral("Zeta - Tavrin's Telvoran v" TELVORAN_VERSION);
        // The byte 0xe9 alone is not valid UTF-8 and has to come out as one accented letter.
        QTest::newRow("8-bit name") << QByteArray("Caf\xe9 TV")
                                    << QStringLiteral("Caf\u00e9 TV - Tavrin's Telvoran v" TELVORAN_VERSION);
        QTest::newRow("no name") << QByteArray() << QStringLiteral("Tavrin's Telvoran v" TELVORAN_VERSION);
    }
    void titleNamesThePlayingChannel()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, title);
        QVERIFY(start({}));
        // Another name is shown first, so that the row without a name proves that the old one
        // leaves the title.
        m_window->showPlayingChannel("Beta");
        m_window->showPlayingChannel(name);
        QCOMPARE(m_window->windowTitle(), title);
    }

    void hideableDefaultsAndToggle()
    {
        QVERIFY(start("[Settings]\r\nGUI Mode = 1\r\n"));
        QVERIFY(!m_window->splitter());
        QCOMPARE(placeOf(m_window->playerPane(), *m_window), QRect(5, 5, 370, 350));
        QCOMPARE(placeOf(m_window->toggleButton(), *m_window), QRect(378, 5, 15, 350));
        QCOMPARE(placeOf(m_window->channelPanel(), *m_window), QRect(395, 5, 200, 350));
        QCOMPARE(m_window->toggleButton()->text(), QStringLiteral("<"));
        QCOMPARE(m_window->filterField()->geometry(), QRect(0, 25, 200, 24));
        QCOMPARE(m_window->channelView()->geometry(), QRect(0, 50, 200, 280));

        QTest::mouseClick(m_window->toggleButton(), Qt::LeftButton);
        QTRY_COMPARE(m_window->width(), 395);
        QCOMPARE(m_window->playerPane()->width(), 370);
        QCOMPARE(m_window->toggleButton()->x(), 378);
        QCOMPARE(m_window->toggleButton()->text(), QStringLiteral(">"));
        QVERIFY(!m_window->channelPanel()->isVisible());

        QTest::mouseClick(m_window->toggleButton(), Qt::LeftButton);
        QTRY_COMPARE(m_window->width(), 600);
        QCOMPARE(placeOf(m_window->channelPanel(), *m_window), QRect(395, 5, 200, 350));
        QVERIFY(m_window->channelPanel()->isVisible());
    }

    void hideablePanelWidth_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("panelWidth");
        QTest::newRow("narrowest") << 0 << 100;
        QTest::newRow("widest") << 10 << 350;
        QTest::newRow("beyond the widest") << 2147483647 << 350;
        QTest::newRow("below the narrowest") << -2147483647 - 1 << 100;
    }
    void hideablePanelWidth()
    {
        QFETCH(int, step);
        QFETCH(int, panelWidth);
        QVERIFY(start("[Settings]\r\nGUI Mode = 1\r\nHideableWidth = " + QByteArray::number(step) + "\r\n"));
        QCOMPARE(m_window->channelPanel()->width(), panelWidth);
        QCOMPARE(m_window->playerPane()->width(), 600 - panelWidth - 30);
        QCOMPARE(m_window->countrySelector()->width(), panelWidth);
    }

    void maximisedHideableWindow()
    {
        QVERIFY(start("[Settings]\r\nGUI Mode = 1\r\n"));
        // Without a window manager the test plays its part: the window grows,
        // then carries the maximised state.
        m_window->resize(1000, 700);
        QTRY_COMPARE(m_window->width(), 1000);
        m_window->setWindowState(Qt::WindowMaximized);
        QVERIFY(m_window->isMaximized());
        QCOMPARE(placeOf(m_window->channelPanel(), *m_window), QRect(795, 5, 200, 650));
        QCOMPARE(m_window->playerPane()->width(), 770);
        QTest::mouseClick(m_window->toggleButton(), Qt::LeftButton);
        QCOMPARE(m_window->width(), 1000);
        QCOMPARE(m_window->playerPane()->width(), 975);
        QCOMPARE(m_window->toggleButton()->x(), 983);
        QCOMPARE(m_window->snapshot().state, WindowState::Maximized);
        QCOMPARE(m_core->settings().restoredWidth, 1000);
    }

    void splitterDragIsSavedAndKeepsThePanelWidth()
    {
        QVERIFY(start({}));
        QWidget* bar = m_window->splitter()->bar();
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(0, 100));
        QMouseEvent move(QEvent::MouseMove, QPointF(-90, 100), bar->mapToGlobal(QPointF(-90, 100)),
            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &move);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(-90, 100));
        QCOMPARE(m_window->splitter()->position(), 250);
        QCOMPARE(m_core->settings().ResizeableWidth, 250);
        QCOMPARE(m_window->channelPanel()->width(), 336);
        QCOMPARE(m_window->channelView()->width(), 336);

        m_window->resize(800, 400);
        QTRY_COMPARE(m_window->width(), 800);
        QCOMPARE(m_window->channelPanel()->width(), 336);
        QCOMPARE(m_window->splitter()->position(), 450);
        QCOMPARE(m_core->settings().ResizeableWidth, 450);

        // Too narrow for the panel: the browser pane goes first.
        m_window->resize(200, 400);
        QTRY_COMPARE(m_window->width(), 200);
        QCOMPARE(m_window->splitter()->position(), 0);
        QCOMPARE(m_window->channelPanel()->width(), 186);
    }

    // A splitter position saved in a wider (maximised) window must not hide
    // the channel panel in the window the program opens with.
    void savedSplitterLeavesThePanelItsWidth_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("browserWidth");
        QTest::addColumn<int>("panelWidth");
        const QByteArray defaultWindow = "[Settings]\r\nResizeableWidth = ";
        const QByteArray wideWindow = "[Window]\r\nWidth = 1000\r\n[Settings]\r\nResizeableWidth = ";
        QTest::newRow("saved while maximised") << defaultWindow + "1020\r\n" << 340 << 246;
        QTest::newRow("one pixel too far") << defaultWindow + "341\r\n" << 340 << 246;
        QTest::newRow("as far as fits") << defaultWindow + "340\r\n" << 340 << 246;
        QTest::newRow("panel wider than at the defaults") << defaultWindow + "250\r\n" << 250 << 336;
        QTest::newRow("browser pane dragged shut") << defaultWindow + "0\r\n" << 0 << 586;
        QTest::newRow("negative") << defaultWindow + "-100\r\n" << 0 << 586;
        QTest::newRow("largest number") << defaultWindow + "2147483647\r\n" << 340 << 246;
        QTest::newRow("wide window") << wideWindow + "1020\r\n" << 740 << 246;
    }
    void savedSplitterLeavesThePanelItsWidth()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, browserWidth);
        QFETCH(int, panelWidth);
        QVERIFY(start(config));
        QCOMPARE(m_window->playerPane()->width(), browserWidth);
        QCOMPARE(m_window->channelPanel()->width(), panelWidth);
        QCOMPARE(m_window->channelView()->width(), panelWidth);
        QCOMPARE(m_core->settings().ResizeableWidth, browserWidth);
    }

    // Maximised at the last exit: the window opens at its normal size first,
    // and returns to a layout with both panes when it is no longer maximised.
    void maximisedStartReturnsToBothPanes()
    {
        QVERIFY(start("[Window]\r\nMaximized = 1\r\n[Settings]\r\nResizeableWidth = 1020\r\n"));
        // Without a window manager the test plays its part, as the window
        // manager grows the window and later gives it back its size.
        m_window->resize(1270, 990);
        QTRY_COMPARE(m_window->width(), 1270);
        QCOMPARE(m_window->channelPanel()->width(), 246);
        QCOMPARE(m_window->playerPane()->width(), 1270 - 10 - 4 - 246);
        m_window->setWindowState(Qt::WindowNoState);
        m_window->resize(600, 400);
        QTRY_COMPARE(m_window->width(), 600);
        QCOMPARE(m_window->playerPane()->width(), 340);
        QCOMPARE(m_window->channelPanel()->width(), 246);
        QVERIFY(m_window->close());
        const QByteArray config = m_dir->readFile(QStringLiteral("config.ini"));
        QVERIFY2(config.contains("ResizeableWidth = 340\r\n"), config.constData());
    }

    // The normal and the maximised window each keep the list as wide as the
    // user made it there, in this run and the next, however the window
    // manager orders the new size and the new state.
    void eachWindowStateKeepsItsDivider_data()
    {
        QTest::addColumn<bool>("sizeFirst");
        QTest::newRow("size first") << true;
        QTest::newRow("state first") << false;
    }
    void eachWindowStateKeepsItsDivider()
    {
        QFETCH(bool, sizeFirst);
        QVERIFY(start({}));
        // Without a window manager the test plays its part, resizing the
        // window as the window manager does, from outside.
        const auto becomes = [this, sizeFirst](Qt::WindowState state, const QSize& size) {
            if (sizeFirst)
                m_window->windowHandle()->resize(size);
            m_window->setWindowState(state);
            if (!sizeFirst)
                m_window->windowHandle()->resize(size);
            QTRY_COMPARE(m_window->size(), size);
            QCOMPARE(m_window->windowState(), state);
        };
        const auto dragPanelTo = [this](int panelWidth) {
            QWidget* bar = m_window->splitter()->bar();
            const int by = m_window->channelPanel()->width() - panelWidth;
            QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(0, 100));
            QMouseEvent move(QEvent::MouseMove, QPointF(by, 100), bar->mapToGlobal(QPointF(by, 100)),
                Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(bar, &move);
            QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(by, 100));
        };
        const QSize wide(1270, 990);
        const QSize normal(600, 400);
        QCOMPARE(m_window->channelPanel()->width(), 246);
        becomes(Qt::WindowMaximized, wide);
        QCOMPARE(m_window->channelPanel()->width(), 246);
        dragPanelTo(500);
        QCOMPARE(m_window->channelPanel()->width(), 500);
        becomes(Qt::WindowNoState, normal);
        QCOMPARE(m_window->channelPanel()->width(), 246);
        dragPanelTo(300);
        becomes(Qt::WindowMaximized, wide);
        QCOMPARE(m_window->channelPanel()->width(), 500);
        QVERIFY(m_window->close());

        const QByteArray config = m_dir->readFile(QStringLiteral("config.ini"));
        QVERIFY2(
            config.contains("NormalPanelWidth = 300\r\nMaximizedPanelWidth = 500\r\n"), config.constData());
        QVERIFY(start(config));
        becomes(Qt::WindowMaximized, wide);
        QCOMPARE(m_window->channelPanel()->width(), 500);
        becomes(Qt::WindowNoState, normal);
        QCOMPARE(m_window->channelPanel()->width(), 300);
    }

    // A list made wider in the maximised window than the normal window is
    // gets that width back when the window maximises again, also when the
    // window manager gives the new state before the new size.
    void maximisedListWiderThanTheNormalWindow_data()
    {
        QTest::addColumn<bool>("sizeFirst");
        QTest::newRow("size first") << true;
        QTest::newRow("state first") << false;
    }
    void maximisedListWiderThanTheNormalWindow()
    {
        QFETCH(bool, sizeFirst);
        QVERIFY(
            start("[Settings]\r\nMaximizedPanelWidth = 500\r\n[Window]\r\nWidth = 400\r\nHeight = 300\r\n"));
        QTRY_COMPARE(m_window->width(), 400);
        const QSize wide(1270, 990);
        if (sizeFirst)
            m_window->windowHandle()->resize(wide);
        m_window->setWindowState(Qt::WindowMaximized);
        if (!sizeFirst)
            m_window->windowHandle()->resize(wide);
        QTRY_COMPARE(m_window->size(), wide);
        QCOMPARE(m_window->channelPanel()->width(), 500);
    }

    // A window manager that maximises the window may announce the new size
    // before the new state, or the other way round; either way the size saved
    // for the next start is the normal one.
    void maximisingKeepsTheNormalSize_data()
    {
        QTest::addColumn<bool>("sizeFirst");
        QTest::newRow("size first") << true;
        QTest::newRow("state first") << false;
    }
    void maximisingKeepsTheNormalSize()
    {
        QFETCH(bool, sizeFirst);
        QVERIFY(start("[Window]\r\nWidth = 640\r\nHeight = 420\r\n"));
        // Differs from the size in the file, so the size saved later must have been tracked and
        // not just copied from config.ini.
        m_window->resize(700, 450);
        QTRY_COMPARE(m_window->size(), QSize(700, 450));
        // Without a window manager the test plays its part. (Resizing a
        // maximised window here would end its maximised state, so the
        // state-first row keeps its size.)
        if (sizeFirst) {
            const QSize maximised = m_window->screen()->availableGeometry().size();
            // At this moment the window is as large as the screen but not yet marked as maximised,
            // so this size could be mistaken for the normal one.
            m_window->resize(maximised);
            QTRY_COMPARE(m_window->size(), maximised);
        }
        m_window->setWindowState(Qt::WindowMaximized);
        QTRY_VERIFY(m_window->isMaximized());
        QVERIFY(m_window->close());
        const QByteArray config = m_dir->readFile(QStringLiteral("config.ini"));
        QVERIFY2(config.contains("[Window]\r\nMaximized = 1\r\nWidth = 700\r\nHeight = 450\r\n"),
            config.constData());
    }

    // Sizes from a damaged or hand-edited config.ini: the window always
    // opens where it can be seen and grabbed, never larger than the screen,
    // and what it saves at exit is what it used.
    void hostileSizesStayWithinTheScreen_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QSize>("size"); // -1: the screen's free width or height
        // 200 x 150 is the smallest window. Here the height is not in the file and stays at its
        // default of 400.
        QTest::newRow("no width") << QByteArray("[Window]\r\nWidth = 0\r\n") << QSize(200, 400);
        QTest::newRow("width without digits")
            << QByteArray("[Window]\r\nWidth = wide\r\n") << QSize(200, 400);
        QTest::newRow("negative size")
            << QByteArray("[Window]\r\nWidth = -600\r\nHeight = -400\r\n") << QSize(200, 150);
        QTest::newRow("smallest numbers")
            << QByteArray("[Window]\r\nWidth = -2147483648\r\nHeight = -2147483648\r\n") << QSize(200, 150);
        QTest::newRow("largest width") << QByteArray("[Window]\r\nWidth = 2147483647\r\n") << QSize(-1, 400);
        QTest::newRow("largest size")
            << QByteArray("[Window]\r\nWidth = 2147483647\r\nHeight = 2147483647\r\n") << QSize(-1, -1);
        QTest::newRow("one pixel") << QByteArray("[Window]\r\nWidth = 1\r\nHeight = 1\r\n")
                                   << QSize(200, 150);
        // The panel's step must not stretch the window; these two rows check that the panel fits
        // inside the default size.
        QTest::newRow("largest panel step")
            << QByteArray("[Settings]\r\nGUI Mode = 1\r\nHideableWidth = 2147483647\r\n") << QSize(600, 400);
        QTest::newRow("smallest panel step")
            << QByteArray("[Settings]\r\nGUI Mode = 1\r\nHideableWidth = -2147483648\r\n") << QSize(600, 400);
    }
    void hostileSizesStayWithinTheScreen()
    {
        QFETCH(QByteArray, config);
        QFETCH(QSize, size);
        QVERIFY(start(config));
        const QSize available = m_window->screen()->availableGeometry().size();
        // The screen is known only when the test runs, so -1 in the table is replaced here by its
        // free width or height.
        const QSize expected(size.width() < 0 ? available.width() : size.width(),
            size.height() < 0 ? available.height() : size.height());
        QCOMPARE(m_window->size(), expected);
        QVERIFY(m_window->isVisible());
        QVERIFY(m_window->channelPanel()->isVisible());
        QVERIFY(m_window->channelPanel()->width() > 0);
        const QWidget* panel = m_window->channelPanel();
        // The panel's last pixel column, at width - 1, has to lie inside the window; a panel
        // pushed out to the right would still count as visible.
        QVERIFY(panel->mapTo(m_window, QPoint(panel->width() - 1, 0)).x() < m_window->width());
        // The window object is used again after close() by other tests, so closing must write the
        // settings without deleting it.
        QVERIFY(m_window->close());
        const QByteArray written = m_dir->readFile(QStringLiteral("config.ini"));
        const QByteArray window
            = "[Window]\r\nMaximized = 0\r\nWidth = " + QByteArray::number(expected.width())
            + "\r\nHeight = " + QByteArray::number(expected.height()) + "\r\n";
        QVERIFY2(written.contains(window), written.constData());
        QVERIFY2(!written.contains("HideableWidth = 2147483647"), written.constData());
    }

    // A window that starts maximised never reports a normal size of its own;
    // the size it saves for the next start must still be one that shows.
    void maximisedStartSavesAUsableSize()
    {
        // Both numbers are out of range while the window is maximised, so they must be corrected
        // without a resize in the normal state: 0 becomes 200, and the largest int the screen's
        // free height.
        QVERIFY(start("[Window]\r\nMaximized = 1\r\nWidth = 0\r\nHeight = 2147483647\r\n"));
        QVERIFY(m_window->isMaximized());
        QVERIFY(m_window->close());
        const int availableHeight = m_window->screen()->availableGeometry().height();
        const QByteArray config = m_dir->readFile(QStringLiteral("config.ini"));
        QVERIFY2(config.contains("[Window]\r\nMaximized = 1\r\nWidth = 200\r\nHeight = "
                     + QByteArray::number(availableHeight) + "\r\n"),
            config.constData());
    }

    void hostileColumnWidths()
    {
        QVERIFY(start("[Column widths]\r\nColumn1 = 2147483647\r\nColumn2 = -5\r\nColumn3 = 44\r\n"));
        const int availableWidth = m_window->screen()->availableGeometry().width();
        const QHeaderView* header = m_window->channelView()->header();
        // A column may be as wide as the screen and no wider, a negative width becomes 0, and 44
        // is kept as it is. The corrected widths are also what closing saves.
        QCOMPARE(header->sectionSize(0), availableWidth);
        QCOMPARE(header->sectionSize(1), 0);
        QCOMPARE(header->sectionSize(2), 44);
        QVERIFY(m_window->close());
        const QByteArray config = m_dir->readFile(QStringLiteral("config.ini"));
        QVERIFY2(config.contains("Column1 = " + QByteArray::number(availableWidth) + "\r\nColumn2 = 0\r\n"),
            config.constData());
    }

    // Hand-made or damaged settings that would hide what they place: the
    // Channel column, the player pane, every row. Each starts out showing
    // something, and the exit writes what shows.
    void settingsThatWouldHideEverythingShowSomething_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("channelColumn");
        QTest::addColumn<int>("paneWidth");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("Channel column of a negative width")
            << QByteArray("[Column widths]\r\nColumn1 = -5\r\n") << 80 << 340 << 1
            << QByteArray("Column1 = 80\r\n");
        QTest::newRow("Channel column of no width")
            << QByteArray("[Column widths]\r\nColumn1 = 0\r\nColumn2 = 70\r\n") << 80 << 340 << 1
            << QByteArray("Column1 = 80\r\n");
        QTest::newRow("splitter position past 32 bits")
            << QByteArray("[Settings]\r\nResizeableWidth = 4294967296\r\n") << 80 << 340 << 1
            << QByteArray("ResizeableWidth = 340\r\n");
        QTest::newRow("country position no selector has")
            << QByteArray("[Misc]\r\nLastCountry = 2147483647\r\n") << 80 << 340 << 1
            << QByteArray("LastCountry = 1\r\n");
        QTest::newRow("negative country position") << QByteArray("[Misc]\r\nLastCountry = -3\r\n") << 80
                                                   << 340 << 1 << QByteArray("LastCountry = 1\r\n");
    }
    void settingsThatWouldHideEverythingShowSomething()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, channelColumn);
        QFETCH(int, paneWidth);
        QFETCH(int, selected);
        QFETCH(QByteArray, written);
        QVERIFY(start(config));
        QCOMPARE(m_window->channelView()->header()->sectionSize(0), channelColumn);
        QCOMPARE(m_window->playerPane()->width(), paneWidth);
        QCOMPARE(m_window->countrySelector()->currentIndex(), selected);
        QCOMPARE(m_window->channelView()->model()->rowCount(), 4);
        QVERIFY(m_window->close());
        const QByteArray saved = m_dir->readFile(QStringLiteral("config.ini"));
        QVERIFY2(saved.contains(written), saved.constData());
    }

    void selectorFillsAndFilters()
    {
        QVERIFY(start("[Filter]\r\nSpam = 1\r\n"));
        QAbstractItemModelTester tester(
            m_window->channelView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QComboBox* selector = m_window->countrySelector();
        QCOMPARE(selector->count(), 4);
        QCOMPARE(selector->currentIndex(), 1);
        QCOMPARE(m_window->channelView()->model()->rowCount(), 3);
        QCOMPARE(m_window->statusText(), QStringLiteral(" 3 channels shown, 1 filtered"));

        selector->setFocus();
        QTest::keyClick(selector, Qt::Key_Down); // Chile
        QCOMPARE(m_core->settings().LastCountry, 2);
        QCOMPARE(m_window->channelView()->model()->rowCount(), 1);
        QCOMPARE(m_window->channelView()->model()->index(0, 0).data().toString(), QStringLiteral("alpha"));
        QTest::keyClick(selector, Qt::Key_Down); // Peru
        QCOMPARE(m_window->statusText(), QStringLiteral(" 2 channels shown, 1 filtered"));
        QVERIFY(
            !m_window->channelView()->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    }

    // Stands among the slots but does not run as a test, because Qt Test calls only slots that
    // return void. The names come in the order on screen.
    QStringList shownNames() const
    {
        QStringList names;
        const QAbstractItemModel* model = m_window->channelView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names.append(model->index(row, 0).data().toString());
        return names;
    }

    // The keyboard reaches the filter field from anywhere in the window, and
    // "/" from the list; each keystroke filters the rows at once.
    void filterFieldTakesTheKeyboard_data()
    {
        QTest::addColumn<QString>("focus"); // where the keyboard is
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+F in the list")
            << QStringLiteral("channelList") << int(Qt::Key_F) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+F in the selector")
            << QStringLiteral("countrySelector") << int(Qt::Key_F) << int(Qt::ControlModifier);
        QTest::newRow("slash in the list")
            << QStringLiteral("channelList") << int(Qt::Key_Slash) << int(Qt::NoModifier);
    }
    void filterFieldTakesTheKeyboard()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QVERIFY(start({}));
        QAbstractItemModelTester tester(
            m_window->channelView()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QLineEdit* field = m_window->filterField();
        QCOMPARE(field->placeholderText(), QStringLiteral("Filter channels (Ctrl+F)"));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        auto* start = m_window->findChild<QWidget*>(focus);
        start->setFocus();
        QTRY_VERIFY(start->hasFocus());
        QTest::keyClick(start, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(field->text(), QString()); // the key that brought the keyboard is not typed

        QTest::keyClicks(field, QStringLiteral("n")); // the category News
        QCOMPARE(shownNames(), (QStringList { QStringLiteral("Zeta"), QStringLiteral("Gamma") }));
        QCOMPARE(m_window->statusText(), QStringLiteral(" 2 channels shown, 2 filtered"));
        QTest::keyClicks(field, QStringLiteral("/")); // in the field a slash is a letter like any other
        QCOMPARE(field->text(), QStringLiteral("n/"));
        QCOMPARE(shownNames(), QStringList());
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(shownNames(), (QStringList { QStringLiteral("Zeta"), QStringLiteral("Gamma") }));

        // Escape clears the text, the next one goes back to the list.
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(field->text(), QString());
        QCOMPARE(shownNames().size(), 4);
        QVERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(m_window->channelView()->hasFocus());
        QCOMPARE(m_window->statusText(), QStringLiteral(" 4 channels shown, 0 filtered"));
    }

    // In the hideable mode Ctrl+F brings back a hidden panel with the field.
    void filterKeyShowsTheHiddenPanel()
    {
        QVERIFY(start("[Settings]\r\nGUI Mode = 1\r\n"));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QTest::mouseClick(m_window->toggleButton(), Qt::LeftButton);
        QTRY_COMPARE(m_window->width(), 395);
        QVERIFY(!m_window->channelPanel()->isVisible());
        // Sent to the window itself, since the field is inside the hidden panel and cannot take
        // the key.
        QTest::keyClick(m_window, Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(m_window->width(), 600);
        QVERIFY(m_window->channelPanel()->isVisible());
        QTRY_VERIFY(m_window->filterField()->hasFocus());
    }

    // The selected channel stays selected while the filter shows it.
    void filterKeepsTheSelectedChannel()
    {
        QVERIFY(start({}));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QTreeView* view = m_window->channelView();
        QAbstractItemModelTester tester(
            view->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        view->setCurrentIndex(view->model()->index(3, 0)); // Gamma
        QLineEdit* field = m_window->filterField();
        QTest::keyClicks(field, QStringLiteral("N"));
        QCOMPARE(shownNames(), (QStringList { QStringLiteral("Zeta"), QStringLiteral("Gamma") }));
        QCOMPARE(view->selectionModel()->selectedRows(), QModelIndexList { view->model()->index(1, 0) });
        QCOMPARE(view->currentIndex().row(), 1);
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(view->selectionModel()->selectedRows(), QModelIndexList { view->model()->index(3, 0) });

        // Down goes on in the rows, from the selected one.
        QTest::keyClicks(field, QStringLiteral("n"));
        QTest::keyClick(field, Qt::Key_Down);
        QTRY_VERIFY(view->hasFocus());
        QCOMPARE(view->currentIndex().row(), 1);

        // A channel that the filter hides is no longer selected: Enter would play nothing.
        field->clear();
        QTest::keyClicks(field, QStringLiteral("b")); // Beta, and alpha by its comment
        QCOMPARE(shownNames(), (QStringList { QStringLiteral("alpha"), QStringLiteral("Beta") }));
        QVERIFY(view->selectionModel()->selectedRows().isEmpty());
        QVERIFY(!view->currentIndex().isValid());
    }

    // "All countries" filters the whole catalogue, a country its own
    // channels; the text stays while the user changes the country.
    void filterAcrossCountries()
    {
        QVERIFY(start({}));
        QTest::keyClicks(m_window->filterField(), QStringLiteral("n"));
        QCOMPARE(shownNames(), (QStringList { QStringLiteral("Zeta"), QStringLiteral("Gamma") }));
        QComboBox* selector = m_window->countrySelector();
        selector->setFocus();
        QTest::keyClick(selector, Qt::Key_Down); // Chile
        QCOMPARE(shownNames(), QStringList());
        QCOMPARE(m_window->statusText(), QStringLiteral(" 0 channels shown, 1 filtered"));
        QTest::keyClick(selector, Qt::Key_Down); // Peru
        QCOMPARE(shownNames(), (QStringList { QStringLiteral("Zeta"), QStringLiteral("Gamma") }));
        QCOMPARE(m_window->filterField()->text(), QStringLiteral("n"));
        QTest::keyClicks(m_window->filterField(), QStringLiteral("ew"));
        QCOMPARE(shownNames(), (QStringList { QStringLiteral("Zeta"), QStringLiteral("Gamma") }));
    }

    // What the list shows after a key in the filter field, a header click or
    // another country reaches the screen with the window's next paint, the
    // status text beside it: no frame shows the new count over the old rows.
    void listAnswersInTheNextFrame_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("key in the filter field") << 0;
        QTest::newRow("header click") << 1;
        QTest::newRow("another country") << 2;
    }

    void listAnswersInTheNextFrame()
    {
        QFETCH(int, action);
        QVERIFY(start({}));
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QTreeView* view = m_window->channelView();
        QTRY_VERIFY(!view->visualRect(view->model()->index(0, 0)).isEmpty());
        QCoreApplication::processEvents(); // every pending paint done
        PaintCounter rows(view->viewport());
        switch (action) {
        case 0:
            QTest::keyClicks(m_window->filterField(), QStringLiteral("n"));
            break;
        case 1:
            QTest::mouseClick(view->header()->viewport(), Qt::LeftButton, {},
                QPoint(view->header()->sectionViewportPosition(0) + 5, view->header()->height() / 2));
            break;
        case 2:
            m_core->channelList().chooseEntry(3); // Peru
            break;
        }
        // The window's next paint, and nothing that a timer would do later.
        QCoreApplication::sendPostedEvents();
        QVERIFY(rows.paints > 0);
    }

    void headerClicksSortEachColumnOnItsOwn()
    {
        QVERIFY(start({}));
        QHeaderView* header = m_window->channelView()->header();
        const QAbstractItemModel* model = m_window->channelView()->model();
        const auto names = [model] {
            QStringList list;
            for (int row = 0; row < model->rowCount(); ++row)
                list.append(model->index(row, 0).data().toString());
            return list;
        };
        const auto clickHeader = [header](int column) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        };
        clickHeader(2);
        QCOMPARE(names(),
            (QStringList { QStringLiteral("Beta"), QStringLiteral("Zeta"), QStringLiteral("Gamma"),
                QStringLiteral("alpha") }));
        clickHeader(2);
        QCOMPARE(names().first(), QStringLiteral("alpha"));
        clickHeader(0);
        QCOMPARE(names(),
            (QStringList { QStringLiteral("Beta"), QStringLiteral("Gamma"), QStringLiteral("Zeta"),
                QStringLiteral("alpha") }));
        QCOMPARE(m_window->statusText(), QStringLiteral(" 4 channels shown, 0 filtered"));
    }

    // The header's arrow follows the list's sort; a fill in the catalogue's
    // order takes it away.
    void headerArrowShowsTheSort()
    {
        QVERIFY(start({}));
        QHeaderView* header = m_window->channelView()->header();
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), -1);
        const auto clickHeader = [header](int column) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        };
        struct Step
        {
            int column;
            Qt::SortOrder order;
        };
        for (const Step& step : { Step { 0, Qt::AscendingOrder }, Step { 2, Qt::DescendingOrder },
                 Step { 0, Qt::DescendingOrder }, Step { 2, Qt::AscendingOrder } }) {
            clickHeader(step.column);
            QCOMPARE(header->sortIndicatorSection(), step.column);
            QCOMPARE(header->sortIndicatorOrder(), step.order);
        }
        m_core->channelList().chooseEntry(2);
        QCOMPARE(header->sortIndicatorSection(), -1);
    }

    // The header is reached by the keyboard as well: Tab from the rows stops on it with
    // a frame on a column, the arrows move the frame, Space or Enter sorts
    // by that column, and the context-menu key opens the optional columns'
    // menu below it (not the channel's menu, though a row is selected).
    void headerByKeyboard_data()
    {
        QTest::addColumn<int>("key"); // 0: the menu request X11 sends first, at the pointer
        QTest::addColumn<int>("modifiers");
        QTest::newRow("context-menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
        QTest::newRow("menu request at the pointer") << 0 << int(Qt::NoModifier);
    }
    void headerByKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QVERIFY(start({}));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        QTreeView* view = m_window->channelView();
        auto* header = qobject_cast<ChannelHeader*>(view->header());
        QVERIFY(header);
        view->setCurrentIndex(view->model()->index(1, 0));
        QList<int> shown; // the columns in the order they show
        for (int place = 0; place < header->count(); ++place) {
            if (!header->isSectionHidden(header->logicalIndex(place)))
                shown << header->logicalIndex(place);
        }
        QVERIFY(shown.contains(ChannelList::CategoryColumn));

        // The panel's last stop: Tab from the rows still goes to Submit.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Tab);
        QTRY_VERIFY(m_window->findChild<QPushButton*>(QStringLiteral("submitButton"))->hasFocus());
        const QImage unfocused = header->viewport()->grab().toImage();
        auto* filterButton = m_window->findChild<QPushButton*>(QStringLiteral("filterButton"));
        filterButton->setFocus();
        QTest::keyClick(filterButton, Qt::Key_Tab);
        QTRY_VERIFY(header->hasFocus());
        QTRY_VERIFY(header->viewport()->grab().toImage() != unfocused); // the frame shows where the keys are
        QCOMPARE(header->focusedSection(), shown.first());
        // The arrows walk the columns shown, in their order, and stop at the ends.
        QTest::keyClick(header, Qt::Key_Right);
        QCOMPARE(header->focusedSection(), shown[1]);
        QTest::keyClick(header, Qt::Key_End);
        QCOMPARE(header->focusedSection(), shown.last());
        QTest::keyClick(header, Qt::Key_Right);
        QCOMPARE(header->focusedSection(), shown.last());
        QTest::keyClick(header, Qt::Key_Home);
        QTest::keyClick(header, Qt::Key_Left);
        QCOMPARE(header->focusedSection(), shown.first());
        const QImage onFirst = header->viewport()->grab().toImage();
        while (header->focusedSection() != ChannelList::CategoryColumn)
            QTest::keyClick(header, Qt::Key_Right);
        QVERIFY(header->viewport()->grab().toImage() != onFirst); // the frame went along

        // Space or Enter sorts by that column as a click does, again the other way.
        QTest::keyClick(header, Qt::Key_Space);
        QCOMPARE(header->sortIndicatorSection(), int(ChannelList::CategoryColumn));
        const Qt::SortOrder order = header->sortIndicatorOrder();
        QTest::keyClick(header, Qt::Key_Return);
        QCOMPARE(header->sortIndicatorSection(), int(ChannelList::CategoryColumn));
        QVERIFY(header->sortIndicatorOrder() != order);
        QTest::keyClick(header, Qt::Key_Home);
        QTest::keyClick(header, Qt::Key_Space);
        QCOMPARE(header->sortIndicatorSection(), int(ChannelList::NameColumn));
        QVERIFY(header->hasFocus());
        while (header->focusedSection() != ChannelList::CategoryColumn)
            QTest::keyClick(header, Qt::Key_Right);

        auto* menu = header->findChild<QMenu*>(QStringLiteral("columnsMenu"));
        QVERIFY(menu);
        if (key == 0) {
            const QPoint pointer = header->mapToGlobal(QPoint(header->width() - 3, 3));
            QContextMenuEvent request(QContextMenuEvent::Keyboard, header->mapFromGlobal(pointer), pointer);
            QApplication::sendEvent(header, &request);
        } else {
            QTest::keyClick(header, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        }
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(!m_window->menus()->channelMenu()->isVisible());
        const QPoint below = header->viewport()->mapToGlobal(QPoint(
            header->sectionViewportPosition(ChannelList::CategoryColumn), header->viewport()->height()));
        QVERIFY2((menu->pos() - below).manhattanLength() <= 2,
            qPrintable(QStringLiteral("menu at %1,%2").arg(menu->pos().x()).arg(menu->pos().y())));
        // Its first entry shows the Country column.
        QVERIFY(header->isSectionHidden(ChannelList::CountryColumn));
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(!menu->isVisible());
        QVERIFY(!header->isSectionHidden(ChannelList::CountryColumn));

        // Down goes on in the rows; a click on a column sorts without taking the keyboard.
        header->setFocus();
        QTRY_VERIFY(header->hasFocus());
        QTest::keyClick(header, Qt::Key_Down);
        QTRY_VERIFY(view->hasFocus());
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(ChannelList::CategoryColumn) + 5, header->height() / 2));
        QCOMPARE(header->sortIndicatorSection(), int(ChannelList::CategoryColumn));
        QVERIFY(view->hasFocus());
    }

    // Under "All countries" the optional Country column tells channels of
    // one name apart. It is hidden until the header's context menu shows it,
    // and it stays as the user left it.
    void countryColumnFromTheHeaderMenu()
    {
        QVERIFY(start({}));
        QTreeView* view = m_window->channelView();
        QHeaderView* header = view->header();
        const int country = ChannelList::CountryColumn;
        QCOMPARE(view->model()->headerData(country, Qt::Horizontal).toString(), QStringLiteral("Country"));
        QVERIFY(header->isSectionHidden(country));

        const QPoint place(header->sectionViewportPosition(1) + 5, header->height() / 2);
        QContextMenuEvent request(QContextMenuEvent::Mouse, place, header->viewport()->mapToGlobal(place));
        QApplication::sendEvent(header->viewport(), &request);
        auto* menu = header->findChild<QMenu*>(QStringLiteral("columnsMenu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QStringList entries;
        for (QAction* entry : menu->actions())
            entries << withoutMnemonic(entry->text());
        // Every optional column, the logo shown from the start.
        QCOMPARE(entries,
            (QStringList { QStringLiteral("Country"), QStringLiteral("Logo"), QStringLiteral("Now") }));
        QVERIFY(menu->actions().last()->isChecked());
        QAction* show = menu->actions().first();
        QVERIFY(show->isCheckable() && !show->isChecked());
        show->trigger();
        menu->close();
        QVERIFY(!header->isSectionHidden(country));
        QCOMPARE(header->sectionSize(country), 90);
        QCOMPARE(header->visualIndex(country), 1); // beside the name it tells apart
        QCOMPARE(view->model()->index(1, country).data().toString(), QStringLiteral("Chile"));
        header->resizeSection(country, 130);

        // Sorted by country, the channels of each country keep their order.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(country) + 5, header->height() / 2));
        QCOMPARE(shownNames(),
            (QStringList { QStringLiteral("alpha"), QStringLiteral("Zeta"), QStringLiteral("Beta"),
                QStringLiteral("Gamma") }));

        QVERIFY(m_window->close());
        const QByteArray config = m_dir->readFile(QStringLiteral("config.ini"));
        QVERIFY(config.contains("Column5 = 180\r\nCountry = 130\r\n"));
        QVERIFY(config.contains("[Shown columns]\r\nCountry = 1\r\n"));

        QVERIFY(start(config));
        header = m_window->channelView()->header();
        QVERIFY(!header->isSectionHidden(country));
        QCOMPARE(header->sectionSize(country), 130);
        menu = header->findChild<QMenu*>(QStringLiteral("columnsMenu"));
        QVERIFY(menu->actions().first()->isChecked());
        // Hidden again, it keeps its width for the next time it shows.
        menu->actions().first()->trigger();
        QVERIFY(header->isSectionHidden(country));
        QVERIFY(m_window->close());
        const QByteArray hidden = m_dir->readFile(QStringLiteral("config.ini"));
        QVERIFY(hidden.contains("Column5 = 180\r\nCountry = 130\r\n"));
        QVERIFY(!hidden.contains("[Shown columns]"));
    }

    // The count in the status bar speaks the language of the interface.
    void statusCountInTheChosenLanguage()
    {
        QVERIFY(start("[Settings]\r\nLanguage = Deutsch\r\n"));
        QCOMPARE(m_window->statusText(), QStringLiteral(" 4 Sender angezeigt, 0 ausgefiltert"));
        QTest::keyClicks(m_window->filterField(), QStringLiteral("n"));
        QCOMPARE(m_window->statusText(), QStringLiteral(" 2 Sender angezeigt, 2 ausgefiltert"));
    }

    // A row shown anew after its channel changed (a correction) is not
    // selected again, and Qt does not select the row below in its place;
    // the other rows keep their selection.
    void rowShownAnewSelectsNoOtherRow_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("reinserted");
        QTest::addColumn<QString>("selectedAfter"); // empty: none
        QTest::newRow("the selected row") << 1 << 1 << QString();
        QTest::newRow("the last row, selected") << 3 << 3 << QString();
        QTest::newRow("another row") << 1 << 2 << QStringLiteral("alpha");
    }
    void rowShownAnewSelectsNoOtherRow()
    {
        QFETCH(int, selected);
        QFETCH(int, reinserted);
        QFETCH(QString, selectedAfter);
        QVERIFY(start({}));
        QTreeView* view = m_window->channelView();
        view->setCurrentIndex(view->model()->index(selected, 0));
        m_core->channelList().reinsertRow(reinserted);
        const QModelIndexList rows = view->selectionModel()->selectedRows();
        if (selectedAfter.isEmpty()) {
            QVERIFY(rows.isEmpty());
            QVERIFY(!view->currentIndex().isValid());
        } else {
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.first().data().toString(), selectedAfter);
        }
    }

    void watchedRowIsGreen()
    {
        QVERIFY(start({}));
        // The argument is a row, not a channel id: row 2 turns green, while row 1, which holds the
        // channel with id 2, does not.
        m_core->channelList().markWatched(2);
        const QAbstractItemModel* model = m_window->channelView()->model();
        QCOMPARE(model->index(2, 0).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 255, 0));
        QVERIFY(!model->index(1, 0).data(Qt::BackgroundRole).isValid());
    }

    void closingWritesTheSettings()
    {
        QVERIFY(start("[Misc]\r\nLastCountry = 3\r\n"));
        QCOMPARE(m_window->countrySelector()->currentText(), QStringLiteral("Peru"));
        m_window->resize(640, 420);
        QTRY_COMPARE(m_window->width(), 640);
        // Sections count from 0 and the names in the file from 1, so this width is saved as
        // Column2.
        m_window->channelView()->header()->resizeSection(1, 99);
        QVERIFY(m_window->close());
        const QByteArray config = m_dir->readFile(QStringLiteral("config.ini"));
        QVERIFY(config.contains("LastCountry = 3\r\n"));
        QVERIFY(config.contains("[Window]\r\nMaximized = 0\r\nWidth = 640\r\nHeight = 420\r\n"));
        QVERIFY(config.contains("[Column widths]\r\nColumn1 = 80\r\nColumn2 = 99\r\n"));
    }

    void countryPastTheEndLeavesSelectorEmpty()
    {
        QVERIFY(start("[Misc]\r\nLastCountry = 40\r\n"));
        // The selector has four entries, so 40 points to none of them. It is left empty, with no
        // rows, rather than moved to a neighbouring country.
        QCOMPARE(m_window->countrySelector()->currentIndex(), -1);
        QCOMPARE(m_window->channelView()->model()->rowCount(), 0);
        QCOMPARE(m_window->statusText(), QStringLiteral(" 0 channels shown, 0 filtered"));
    }

    // Names and comments come from the archive: the list and its tool tips
    // show them as they are, and no more of them than a line can hold.
    void cellsShowOutsideTextsAsPlainLines_data()
    {
        QTest::addColumn<QByteArray>("text"); // the channel's name and comment in the file
        QTest::addColumn<QString>("shown");
        const QByteArray markup = "<img src=\"big.png\" width=\"3000\" height=\"3000\"><b>Big</b> & bold";
        QTest::newRow("markup") << markup << QString::fromLatin1(markup);
        QTest::newRow("short UTF-8") << QByteArray("Canal Caf\xc3\xa9") << QStringLiteral("Canal Caf\u00e9");
        QTest::newRow("two megabytes")
            << QByteArray(2'000'000, 'x') << QString(1000, QLatin1Char('x')) + QChar(0x2026);
        QTest::newRow("long UTF-8, cut before a character the cut would split") << QByteArray(999, 'a')
                + QByteArray("\xc3\xa9").repeated(1000) << QString(999, QLatin1Char('a')) + QChar(0x2026);
        QTest::newRow("long Windows-1252")
            << QByteArray(1500, '\xe4') << QString(1000, QChar(0xe4)) + QChar(0x2026);
    }
    void cellsShowOutsideTextsAsPlainLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, shown);
        QVERIFY(m_fixture.start({}, "1|" + text + "|u|0|mp||Peru|News|" + text + "|0|0|0|0|0|0|0\n"));
        m_window = m_fixture.window.get();
        QTreeView* view = m_window->channelView();
        const QAbstractItemModel* model = view->model();
        QCOMPARE(model->rowCount(), 1);
        for (int column : { 0, 4 }) {
            const QModelIndex cell = model->index(0, column);
            QCOMPARE(cell.data().toString(), shown);
            // What a tool tip label makes of the text: markup when it looks like markup.
            const QString tip = cell.data(Qt::ToolTipRole).toString();
            QTextDocument document;
            if (Qt::mightBeRichText(tip))
                document.setHtml(tip);
            else
                document.setPlainText(tip);
            // Long runs may break into lines at invisible zero-width spaces.
            QCOMPARE(document.toPlainText().remove(QChar(0x200B)), shown);
        }

        // The tool tip as it shows over the name.
        const QRect cell = view->visualRect(model->index(0, 0));
        QHelpEvent hover(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(view->viewport(), &hover);
        QLabel* tipLabel = nullptr;
        QTRY_VERIFY([&tipLabel] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
                    tipLabel = qobject_cast<QLabel*>(widget);
            }
            return tipLabel != nullptr;
        }());
        const QRect screen = m_window->screen()->availableGeometry();
        QVERIFY2(tipLabel->width() <= screen.width() && tipLabel->height() <= screen.height(),
            qPrintable(QStringLiteral("%1 x %2").arg(tipLabel->width()).arg(tipLabel->height())));
        QToolTip::hideText();
    }
};

// QTEST_MAIN supplies main() with a QApplication, which the widgets need before any of them is
// created.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
