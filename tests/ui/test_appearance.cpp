// SPDX-License-Identifier: GPL-3.0-or-later
#include "EdgeCrispness.h"
#include "MainWindowFixture.h"
#include "playback/MediaEngine.h"
#include "ui/ApplicationIcon.h"
#include "ui/FilterDialog.h"
#include "ui/MainMenus.h"
#include "ui/MessageBox.h"
#include "ui/PlayerControlBar.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <cmath>

// How the program looks on a screen scaled by two, in a light and in a dark
// colour scheme. Every picture taken is kept in the screenshot folder.
namespace {
constexpr qreal ScreenScale = 2.0;
// The contrast that text needs to read well, and that a symbol needs to be
// seen at all (WCAG 2.1, levels AA).
constexpr double TextContrast = 4.5;
constexpr double SymbolContrast = 3.0;

// Turns one sRGB colour value from 0 to 255 into linear light from 0 to 1. The darkest values lie
// on a straight line, the rest on a curve: 10 / 255 is about 0.0392 and still takes the line, 11 /
// 255 is about 0.0431 and takes the curve.
double channelLuminance(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb colour)
{
    // The three weights add up to 1, so black gives 0 and white gives 1; green counts most and
    // blue least.
    return 0.2126 * channelLuminance(qRed(colour)) + 0.7152 * channelLuminance(qGreen(colour))
        + 0.0722 * channelLuminance(qBlue(colour));
}

// From 1 (the same colour) to 21 (black on white).
double contrast(QRgb a, QRgb b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    // Taking the larger value first makes the order of the arguments irrelevant. The 0.05 keeps
    // the divisor above zero for black: white on black gives 1.05 / 0.05 = 21.
    return (qMax(first, second) + 0.05) / (qMin(first, second) + 0.05);
}

// The strongest contrast of any pixel of the area against the background:
// that of the ink of a text or a symbol.
double inkContrast(const QImage& shot, const QRect& area, QRgb background)
{
    // 1.0 is the lowest contrast there is, so an area of nothing but background returns exactly
    // that. The area must lie inside the picture, in its device pixels.
    double strongest = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            strongest = qMax(strongest, contrast(shot.pixel(x, y), background));
    return strongest;
}

// A widget's rectangle in the device pixels of a picture of its parent.
QRect inDevicePixels(const QRect& rect, qreal ratio)
{
    // Grabbed pictures are in device pixels while widgets report logical ones. At a ratio of 2, a
    // 16 x 16 rectangle at (10, 5) becomes 32 x 32 at (20, 10).
    return QRect(QPoint(qRound(rect.x() * ratio), qRound(rect.y() * ratio)),
        QSize(qRound(rect.width() * ratio), qRound(rect.height() * ratio)));
}

// The colour most pixels of the area have: what its pictures and texts lie on.
QRgb backgroundOf(const QImage& shot, const QRect& area)
{
    // Counts every pixel by its exact colour, so the result holds as long as no colour of the ink
    // covers more pixels than the ground. The area needs at least one pixel, since the key is read
    // from the largest entry without a check for an empty table.
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[shot.pixel(x, y)];
    return std::max_element(counts.cbegin(), counts.cend()).key();
}

// Whether the picture, laid over the background, shows pixel for pixel
// somewhere in the area of a screenshot: drawn for the screen's own pixels,
// not blown up from a smaller picture on the way there.
bool showsPixelForPixel(const QImage& shot, const QRect& area, const QImage& picture, QRgb background)
{
    // The picture is laid over the background first because the screen shows transparent and
    // half-transparent pixels already blended; only then can the two be compared.
    QImage expected(picture.size(), QImage::Format_RGB32);
    expected.fill(background);
    QImage unscaled = picture;
    // With its ratio of 2 the painter would draw a 32-pixel picture over 16 pixels. The ratio is
    // changed on a copy, so the caller's picture keeps its own.
    unscaled.setDevicePixelRatio(1.0);
    // The temporary painter ends with this statement, before the pixels of the result are read.
    QPainter(&expected).drawImage(0, 0, unscaled);
    const QImage screen = shot.convertToFormat(QImage::Format_RGB32);
    // Blending rounds a little differently on the way to the screen.
    constexpr int Rounding = 2;
    // Gives up at the first pixel that is too far off, which keeps trying every position
    // affordable.
    const auto matchesAt = [&](const QPoint& origin) {
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb a = screen.pixel(origin + QPoint(x, y));
                const QRgb b = expected.pixel(x, y);
                if (qAbs(qRed(a) - qRed(b)) > Rounding || qAbs(qGreen(a) - qGreen(b)) > Rounding
                    || qAbs(qBlue(a) - qBlue(b)) > Rounding)
                    return false;
            }
        }
        return true;
    };
    // Only positions where the whole picture fits are tried: a picture 32 high in an area 40 high
    // has 9 possible tops. A picture larger than the area never enters the loops and counts as not
    // shown.
    const QRect searched = area.intersected(screen.rect());
    for (int top = searched.top(); top + expected.height() - 1 <= searched.bottom(); ++top)
        for (int left = searched.left(); left + expected.width() - 1 <= searched.right(); ++left)
            if (matchesAt(QPoint(left, top)))
                return true;
    return false;
}

// Fusion's dark look, as dark desktop themes and qt6ct's dark schemes give it.
QPalette darkPalette()
{
    QPalette palette;
    const QColor window(53, 53, 53);
    const QColor text(230, 230, 230);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(35, 35, 35));
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    // This has to follow the calls above: setColor without a group sets the disabled colours too
    // and would overwrite the grey.
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, QColor(127, 127, 127));
    return palette;
}

QPalette schemePalette(const QString& scheme)
{
    // The standard palette comes from the style in force, so the style has to be set before this
    // is called, as initTestCase does.
    return scheme == QLatin1String("dark") ? darkPalette() : QApplication::style()->standardPalette();
}

void keepScreenshot(const QImage& shot, const QString& name)
{
    const QDir folder(QStringLiteral(TELVORAN_SCREENSHOT_DIR));
    // A failed check in this helper marks the test as failed but leaves just the helper; the
    // calling test runs on.
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    QVERIFY(shot.save(folder.filePath(name + QStringLiteral(".png"))));
}

// An engine that plays nothing and stays in the state it is told.
class StillEngine : public MediaEngine
{
public:
    using MediaEngine::MediaEngine;
    void setVideoWindow(quintptr) override { }
    // Reports playing at once and opens no connection, so the address handed in does not matter.
    void play(const QByteArray&, const StreamHeaders& = {}) override { setState(State::Playing); }
    void stop() override { setState(State::Idle); }
    void setPaused(bool) override { }
    void setVolume(int) override { }
    void setMuted(bool) override { }
};
}

// One fixture serves all tests: those that need the main window build it afresh with start, and
// cleanup takes it down after each test or data row. Methods ending in _data supply the rows for
// the test of the same name, and both colour-scheme tests share theirs through addSchemes.
class TestAppearance : public QObject
{
    Q_OBJECT

    MainWindowFixture m_fixture;

    static void addSchemes()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before anything asks the style for its standard palette or draws with it, so the
        // results do not depend on the desktop's own style.
        QApplication::setStyle(QStringLiteral("Fusion"));
        // The pixel sizes and comparisons in the tests count on this ratio. When it fails here, Qt
        // Test skips the test functions instead of letting each fail in its own way.
        QCOMPARE(qApp->devicePixelRatio(), ScreenScale);
    }

    void cleanup()
    {
        // This runs after a failed test as well, so neither a window nor the dark palette carries
        // over into the next one.
        m_fixture.reset();
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    void watchedRowReads_data() { addSchemes(); }
    void watchedRowReads()
    {
        QFETCH(QString, scheme);
        // The palette is in place before the window is built, so its widgets take their colours
        // from it from the beginning.
        QApplication::setPalette(schemePalette(scheme));
        QVERIFY(m_fixture.start({}));
        QTreeView* view = m_fixture.window->channelView();
        m_fixture.core->channelList().markWatched(1);
        // The highlight of a selected row would cover the colour that is measured here.
        view->clearSelection();

        // The viewport is grabbed, not the whole view, because visualRect counts from the
        // viewport's corner; with the header in the picture the cell would be off.
        const QImage shot = view->viewport()->grab().toImage();
        keepScreenshot(shot, QStringLiteral("watched-row-") + scheme);
        // The category column: text only, no icon.
        const QRect cell
            = inDevicePixels(view->visualRect(view->model()->index(1, 1)), shot.devicePixelRatio());
        // One device pixel in from the corner lies inside the cell but ahead of its text, so it
        // shows the row's colour alone.
        const QRgb background = shot.pixel(cell.left() + 1, cell.top() + 1);
        const QRgb base = schemePalette(scheme).color(QPalette::Base).rgb();
        // The row must be clearly green in both schemes: (0, 100, 0) would pass, while the dark
        // scheme's plain (35, 35, 35) would not.
        QVERIFY2(qGreen(background) > qRed(background) + 50 && qGreen(background) > qBlue(background) + 50,
            qPrintable(QColor(background).name()));
        if (scheme == QLatin1String("light"))
            QCOMPARE(QColor(background), QColor(0, 255, 0));
        else // as dark as the rows around it, not a glaring bar among them
            QVERIFY2(QColor(background).lightnessF() < 0.5, qPrintable(QColor(background).name()));
        // Checks the schemes themselves: the dark base (35, 35, 35) has a lightness of about 0.14,
        // and the light one must reach 0.5. If both were alike, the two data rows would test the
        // same thing.
        QCOMPARE(QColor(base).lightnessF() < 0.5, scheme == QLatin1String("dark"));
        const double textContrast = inkContrast(shot, cell, background);
        QVERIFY2(textContrast >= TextContrast, qPrintable(QString::number(textContrast)));
    }

    void playerBarSymbolsStandOut_data() { addSchemes(); }
    void playerBarSymbolsStandOut()
    {
        QFETCH(QString, scheme);
        QApplication::setPalette(schemePalette(scheme));
        StillEngine engine;
        engine.play("http://127.0.0.1:9/"); // every button enabled
        PlayerControlBar bar(engine);
        bar.resize(300, PlayerControlBar::BarHeight);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));

        const QImage shot = bar.grab().toImage();
        keepScreenshot(shot, QStringLiteral("player-bar-") + scheme);
        const QList<QToolButton*> buttons = bar.findChildren<QToolButton*>();
        // Without a lower limit, a bar whose buttons are not found would pass, as the loop would
        // have nothing to check.
        QVERIFY(buttons.size() >= 4);
        for (const QToolButton* button : buttons) {
            // A disabled button shows a faded symbol, which would make the contrast below say
            // nothing about the normal look.
            QVERIFY(button->isEnabled());
            const QRect area = inDevicePixels(button->geometry(), shot.devicePixelRatio());
            // The corner of the button stands for its background, which holds as long as the
            // symbol does not reach into the corner.
            const QRgb background = shot.pixel(area.left(), area.top());
            const double symbolContrast = inkContrast(shot, area, background);
            QVERIFY2(symbolContrast >= SymbolContrast,
                qPrintable(button->objectName() + QStringLiteral(": ") + QString::number(symbolContrast)));
            // Drawn for the screen's pixels, not blown up from a small picture.
            const QPixmap shown = button->icon().pixmap(button->iconSize(), ScreenScale);
            // An icon that has just a small picture returns it at its own size instead of
            // enlarging it, so the size shows whether a large one exists.
            QCOMPARE(shown.size(), button->iconSize() * ScreenScale);
            QVERIFY2(showsPixelForPixel(shot, area, shown.toImage(), background),
                qPrintable(button->objectName()));
            const QPixmap unscaled = button->icon().pixmap(button->iconSize(), 1.0);
            // The match above would also pass for a picture that was enlarged inside the icon.
            // Comparing edges with the unscaled form catches that, since smooth enlarging falls
            // well below the share asked for.
            QVERIFY2(edgeCrispness(shown.toImage()) >= CrispEnough * edgeCrispness(unscaled.toImage()),
                qPrintable(button->objectName()));
        }
    }

    void listFlagsAreDrawnForTheScreen()
    {
        QVERIFY(m_fixture.start({}));
        const QTreeView* view = m_fixture.window->channelView();
        const IconStrip& icons = *m_fixture.icons;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            // The row in the list is first turned into a position in the catalogue, because flags
            // are kept there and the two orders may differ.
            const IconId flag = flagIcon(
                m_fixture.core->catalogue().flagState(m_fixture.core->channelList().catalogueIndex(row)));
            const QPixmap shown
                = index.data(Qt::DecorationRole).value<QIcon>().pixmap(view->iconSize(), ScreenScale);
            QCOMPARE(shown.devicePixelRatio(), ScreenScale);
            // Pixmaps have no comparison of their own, so both are turned into images and compared
            // pixel by pixel.
            QCOMPARE(shown.toImage(), icons.pixmap(flag, ScreenScale).toImage());
        }

        // And that is what reaches the screen.
        m_fixture.window->channelView()->clearSelection();
        const QImage shot = view->viewport()->grab().toImage();
        keepScreenshot(shot, QStringLiteral("list-flags"));
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            // The flag state's number is used directly as the picture's index in the strip.
            const int flag = int(
                m_fixture.core->catalogue().flagState(m_fixture.core->channelList().catalogueIndex(row)));
            const QRect cell = inDevicePixels(view->visualRect(index), shot.devicePixelRatio());
            // The background is worked out for each cell on its own, so rows with different
            // colours are still compared against the right one.
            QVERIFY2(showsPixelForPixel(shot, cell, icons.largeImage(flag), backgroundOf(shot, cell)),
                qPrintable(QStringLiteral("row %1").arg(row)));
            // What a blown-up small icon would show instead is not there.
            const QImage blownUp
                = icons.image(flag).scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // The counterpart of the check above: it shows that the tolerance is tight enough to
            // tell a large drawing from an enlarged small one.
            QVERIFY(!showsPixelForPixel(shot, cell, blownUp, backgroundOf(shot, cell)));
        }
    }

    void menuIconsAreDrawnForTheScreen()
    {
        QVERIFY(m_fixture.start({}));
        MainMenus* menus = m_fixture.window->menus();
        // A work list of menus still to visit. It starts with the two context menus and the titles
        // of the menu bar, and submenus join it as they are met, so nesting of any depth is
        // covered. A title without a menu adds a null entry, which the check in the loop reports.
        QList<QMenu*> allMenus { menus->channelMenu(), menus->favoritesMenu() };
        for (QAction* title : m_fixture.window->menuBar()->actions())
            allMenus.append(title->menu());
        int withIcons = 0;
        while (!allMenus.isEmpty()) {
            const QMenu* menu = allMenus.takeFirst();
            QVERIFY(menu);
            for (QAction* action : menu->actions()) {
                // Submenus are queued before entries without an icon are skipped; otherwise the
                // menus below such entries would never be visited.
                if (action->menu())
                    allMenus.append(action->menu());
                if (action->icon().isNull())
                    continue;
                ++withIcons;
                const QPixmap shown = action->icon().pixmap(QSize(16, 16), ScreenScale);
                QVERIFY2(shown.size() == QSize(32, 32), qPrintable(action->text()));
            }
        }
        // Guards against a pass in which no entry had an icon and nothing was compared.
        QVERIFY(withIcons > 0);

        // A menu as it opens on the screen, away from the mouse pointer.
        // The pointer is shared with the other tests on the display, so it
        // stays where it is and the menu opens in the other half of the screen.
        QMenu* menu = menus->channelMenu();
        const QRect screen = m_fixture.window->screen()->geometry();
        // A menu narrower than half the screen cannot reach the pointer in the other half. On a
        // screen 1024 wide with the pointer at 200, the menu's left edge is at 1023 minus its
        // width, which is at least 512. An entry under the pointer would be drawn highlighted and
        // no longer match.
        QVERIFY(menu->sizeHint().width() < screen.width() / 2);
        menu->popup(QCursor::pos().x() < screen.center().x()
                ? QPoint(screen.right() - menu->sizeHint().width(), screen.top())
                : screen.topLeft());
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QImage shot = menu->grab().toImage();
        keepScreenshot(shot, QStringLiteral("channel-menu"));
        int checked = 0;
        for (QAction* action : menu->actions()) {
            if (action->icon().isNull() || action->isChecked())
                continue;
            // Counts the entries that were compared, not the ticked ones: those were skipped above
            // along with entries that have no icon.
            ++checked;
            const QRect item = inDevicePixels(menu->actionGeometry(action), shot.devicePixelRatio());
            // The icon is asked for in the same mode the menu draws it in, as a disabled entry
            // shows a greyed picture that differs from the normal one.
            const QImage icon = action->icon()
                                    .pixmap(QSize(16, 16), ScreenScale,
                                        action->isEnabled() ? QIcon::Normal : QIcon::Disabled)
                                    .toImage();
            QVERIFY2(
                showsPixelForPixel(shot, item, icon, backgroundOf(shot, item)), qPrintable(action->text()));
        }
        QVERIFY(checked > 0);
        menu->close();
    }

    void filterDialogPicturesAreDrawnForTheScreen()
    {
        QVERIFY(m_fixture.start({}));
        FilterDialog dialog(*m_fixture.core, m_fixture.window.get(), *m_fixture.icons);
        for (const char* name : { "leftIcons", "rightIcons" }) {
            const auto* label = dialog.findChild<QLabel*>(QLatin1String(name));
            QVERIFY(label);
            const QPixmap picture = label->pixmap();
            QCOMPARE(picture.devicePixelRatio(), ScreenScale);
            // The size is in logical pixels; at the ratio checked above, the picture really holds
            // 32 x 110 pixels.
            QCOMPARE(picture.deviceIndependentSize(), QSizeF(16, 55));
        }
        // The first picture starts with the large "new" icon over the button face.
        QImage expected(32, 32, QImage::Format_ARGB32_Premultiplied);
        // The icon is partly transparent, so the expected picture needs the same ground that the
        // label's picture was drawn on.
        expected.fill(QApplication::palette().color(QPalette::Button));
        QImage large = m_fixture.icons->largeImage(21);
        large.setDevicePixelRatio(1.0); // pixel for pixel
        QPainter(&expected).drawImage(0, 0, large);
        // The label is known to exist, since the loop above has checked it. Its picture is brought
        // into the format of the expected one, so that both sides are read alike.
        const QImage shown = dialog.findChild<QLabel*>(QStringLiteral("leftIcons"))
                                 ->pixmap()
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Compares just the top left 32 x 32 device pixels, the place of the first icon; the rest
        // of the picture is left out.
        for (int y = 0; y < expected.height(); ++y) {
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                // Blending rounds a little differently on the two ways.
                const int differs = qMax(
                    qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))), qAbs(qBlue(a) - qBlue(b)));
                QVERIFY2(differs <= 2, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
            }
        }
    }

    void messageBoxIconIsDrawnForTheScreen_data()
    {
        QTest::addColumn<MessageIcon>("icon");
        QTest::addColumn<QStyle::StandardPixmap>("standard");
        QTest::newRow("warning") << MessageIcon::Warning << QStyle::SP_MessageBoxWarning;
        QTest::newRow("information") << MessageIcon::Information << QStyle::SP_MessageBoxInformation;
        QTest::newRow("question") << MessageIcon::Question << QStyle::SP_MessageBoxQuestion;
        QTest::newRow("error") << MessageIcon::Error << QStyle::SP_MessageBoxCritical;
    }

    void messageBoxIconIsDrawnForTheScreen()
    {
        QFETCH(MessageIcon, icon);
        QFETCH(QStyle::StandardPixmap, standard);
        QPixmap shown;
        QImage screenshot;
        QTimer poll;
        // The message box runs its own event loop inside the call that shows it, so the test can
        // look at the box only from a timer. It tries again until the box is visible, copies what
        // it needs and then accepts the box, which lets that call return.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->isVisible()) {
                shown = box->iconPixmap();
                screenshot = box->grab().toImage();
                box->accept();
            }
        });
        // Started before the box is shown, because the next call does not come back until the box
        // is closed.
        poll.start(10);
        MessageBox::show(nullptr, icon, "Warning!", "Something to read");
        // Stays null when the timer never met a visible box or the box had no icon, and the checks
        // below would then compare nothing.
        QVERIFY(!shown.isNull());
        keepScreenshot(screenshot, QStringLiteral("message-box-") + QLatin1String(QTest::currentDataTag()));
        QCOMPARE(shown.devicePixelRatio(), ScreenScale);
        // The whole box is searched, so the test does not depend on where the layout puts the
        // icon.
        QVERIFY(showsPixelForPixel(
            screenshot, screenshot.rect(), shown.toImage(), backgroundOf(screenshot, screenshot.rect())));
        // As large as on an unscaled screen.
        const int metric = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        // The style may have no picture as large as its metric asks for; actualSize gives the size
        // it really delivers, which is the one to expect.
        const int side
            = QApplication::style()->standardIcon(standard).actualSize(QSize(metric, metric)).width();
        QCOMPARE(shown.deviceIndependentSize(), QSizeF(side, side));
    }

    void applicationIconHasEverySize()
    {
        const QIcon icon = applicationIcon();
        for (int side : { 16, 32, 48, 64, 128, 256 }) {
            const QImage image = icon.pixmap(QSize(side, side), 1.0).toImage();
            // An icon without a picture of this size, or a larger one to shrink, would return a
            // smaller one and fail here.
            QCOMPARE(image.size(), QSize(side, side));
            QCOMPARE(qAlpha(image.pixel(side / 2, side / 2)), 255); // the middle of the screen it shows
        }
    }
};

int main(int argc, char** argv)
{
    // Before the application exists: the scale is read once, at its start.
    qputenv("QT_SCALE_FACTOR", QByteArray::number(ScreenScale));
    // Created before the test object and so destroyed after it: the fixture inside the test holds
    // widgets, which must not outlive the application.
    QApplication app(argc, argv);
    TestAppearance test;
    // The result is the number of failed tests, so the program ends with zero only when all have
    // passed.
    return QTest::qExec(&test, argc, argv);
}

#include "test_appearance.moc"
