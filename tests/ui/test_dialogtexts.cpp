// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppCore.h"
#include "app/ArchiveClient.h"
#include "archiveclient/HttpTransport.h"
#include "catalogue/ChannelFile.h"
#include "core/Clock.h"
#include "core/ServerAddresses.h"
#include "ui/AboutDialog.h"
#include "ui/AdultContentWindow.h"
#include "ui/CorrectionsViewer.h"
#include "ui/FilterDialog.h"
#include "ui/IconStrip.h"
#include "ui/MainWindow.h"
#include "ui/PlaylistActions.h"
#include "ui/SettingsDialog.h"
#include "ui/SubmissionWindow.h"

#include "ScriptedPrompt.h"
#include "SmallFont.h"
#include "TempDataDir.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {
// What a widget needs to show its whole text, by Qt's own measures of the
// font at hand; empty for widgets that show no text of their own.
std::optional<QSize> textNeeds(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty())
            return std::nullopt;
        // The height of wrapped text depends on the width it gets, so it is worked out for the
        // label's present width.
        if (label->wordWrap())
            return QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()));
        // Only the height of the font is asked for, not that of the size hint, so a label drawn
        // tightly around its line still passes.
        return QSize(label->sizeHint().width(), label->fontMetrics().height());
    }
    if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget)) {
        // A width of 0 can't be a fault: text that wraps needs more height instead.
        if (widget->hasHeightForWidth()) // goes on over further lines
            return QSize(0, widget->heightForWidth(widget->width()));
        return QSize(widget->sizeHint().width(), widget->fontMetrics().height());
    }
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        // The style draws the text inside the bevel: the contents rectangle
        // must hold it.
        QStyleOptionButton option;
        option.initFrom(button);
        // A style may keep room around an auto-default button for the default frame, which makes
        // the contents rectangle smaller. The option has to say so, or the measure would come out
        // too generous.
        option.features
            = button->autoDefault() ? QStyleOptionButton::AutoDefaultButton : QStyleOptionButton::None;
        const QRect contents
            = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        // With this flag the & of a shortcut takes no width, just as on the drawn button.
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        // What the bevel takes is the button's width less that of its contents. A button 100 wide
        // with contents of 92 loses 8, so a text of 95 needs 103 and is reported.
        return QSize(text.width() + button->width() - contents.width(), text.height());
    }
    // The hint covers the title. The height of 0 leaves the frame's height unchecked.
    if (const auto* frame = qobject_cast<const QGroupBox*>(widget))
        return QSize(frame->minimumSizeHint().width(), 0);
    // The hint is the width of all tabs side by side; in less room some of them could not be seen
    // whole.
    if (const auto* tabs = qobject_cast<const QTabBar*>(widget))
        return QSize(tabs->sizeHint().width(), 0);
    return std::nullopt;
}

// Pixels that must stay free to the right of the last tab.
constexpr int TabSpare = 2;

// Tells which widgets must not cover one another. Group boxes, tab widgets and plain pages are
// missing because they lie around other controls by design.
bool isControl(const QWidget* widget)
{
    return qobject_cast<const QLabel*>(widget) || qobject_cast<const QAbstractButton*>(widget)
        || qobject_cast<const QComboBox*>(widget) || qobject_cast<const QLineEdit*>(widget)
        || qobject_cast<const QSlider*>(widget) || qobject_cast<const QAbstractItemView*>(widget)
        || qobject_cast<const QTabBar*>(widget);
}

// Names a widget in a fault message by class, object name and the first 40 characters of its text.
// Widgets of other kinds get an empty text.
QString describe(const QWidget* widget)
{
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    else if (const auto* frame = qobject_cast<const QGroupBox*>(widget))
        text = frame->title();
    // All three go in with one call of arg(), so a text that itself contains "%1" is not filled in
    // by mistake.
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text.left(40));
}

// Everything the user sees of the dialog as it stands (the shown tab page
// only) that shows less than its whole text, or that another control or the
// dialog's edge hides.
QStringList cutTexts(QWidget* dialog)
{
    QStringList faults;
    QList<QWidget*> controls;
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        // Leaves out the pages of tabs not shown, and windows of their own, which may reach beyond
        // the dialog.
        if (!widget->isVisible() || widget->isWindow())
            continue;
        if (const std::optional<QSize> needs = textNeeds(widget)) {
            if (needs->width() > widget->width() || needs->height() > widget->height())
                faults << QStringLiteral("%1 needs %2 x %3, has %4 x %5")
                              .arg(describe(widget))
                              .arg(needs->width())
                              .arg(needs->height())
                              .arg(widget->width())
                              .arg(widget->height());
        }
        // Climbs up to the dialog, because a widget may fit its parent while that parent is cut by
        // the next one. Both rectangles are in the parent's coordinates. The first fault ends the
        // climb, so each widget is reported once here.
        for (const QWidget* inner = widget; inner != dialog; inner = inner->parentWidget()) {
            if (!inner->parentWidget()->rect().contains(inner->geometry())) {
                faults << QStringLiteral("%1 reaches beyond %2")
                              .arg(describe(widget), describe(inner->parentWidget()));
                break;
            }
        }
        // The selected tab is drawn a little wider than its place: the last
        // one needs room for that before the tab area's edge.
        if (const auto* bar = qobject_cast<const QTabBar*>(widget); bar && bar->count() > 0) {
            // The right edge of a QRect is its last pixel, not the one after it.
            const int lastRight
                = bar->mapTo(bar->parentWidget(), bar->tabRect(bar->count() - 1).topRight()).x();
            // In a tab area 200 wide, a last tab that ends at 197 passes with 199, while one that
            // ends at 198 reaches 200 and is reported.
            if (lastRight + TabSpare >= bar->parentWidget()->width())
                faults << QStringLiteral("tab \"%1\" ends at %2, the tab area at %3")
                              .arg(bar->tabText(bar->count() - 1))
                              .arg(lastRight)
                              .arg(bar->parentWidget()->width());
        }
        if (const auto* header = qobject_cast<const QHeaderView*>(widget)) {
            for (int section = 0; section < header->count(); ++section) {
                // A narrower section would cut its title, whatever the width of the whole header.
                if (header->sectionSize(section) < header->sectionSizeHint(section))
                    faults << QStringLiteral("header \"%1\" needs %2, has %3")
                                  .arg(header->model()->headerData(section, header->orientation()).toString())
                                  .arg(header->sectionSizeHint(section))
                                  .arg(header->sectionSize(section));
            }
        }
        // A widget placed on a button covers it on purpose and is not compared.
        if (isControl(widget) && !qobject_cast<const QAbstractButton*>(widget->parentWidget()))
            controls << widget;
    }
    for (qsizetype i = 0; i < controls.size(); ++i) {
        // Places are mapped to the dialog, since controls with different parents can't be compared
        // otherwise. Starting j after i takes each pair once.
        const QRect a(controls[i]->mapTo(dialog, QPoint()), controls[i]->size());
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const QRect b(controls[j]->mapTo(dialog, QPoint()), controls[j]->size());
            // Neighbours that touch do not intersect: a button at 5 with a width of 100 ends at
            // 104, the next may begin at 105. A control inside another one, such as the header of
            // a list, overlaps it by design.
            if (a.intersects(b) && !controls[i]->isAncestorOf(controls[j])
                && !controls[j]->isAncestorOf(controls[i]))
                faults << QStringLiteral("%1 overlaps %2").arg(describe(controls[i]), describe(controls[j]));
        }
    }
    const QRect screen = dialog->screen()->availableGeometry();
    if (dialog->width() > screen.width() || dialog->height() > screen.height())
        faults << QStringLiteral("the dialog is larger than the screen");
    return faults;
}
}

// The names are the keys that makeDialog() knows. One added here needs its branch there, or the
// tests fail on a null dialog.
constexpr const char* Dialogs[] = { "settings", "filter", "about", "adult content", "new channel",
    "correction", "corrections", "import playlist" };

// Opens every dialog of the program in every language that ships with it
// and looks for texts the user would see cut off.
class TestDialogTexts : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDataDir> m_dir;
    std::unique_ptr<ScriptedPrompt> m_prompt;
    std::unique_ptr<AppCore> m_core;
    QNetworkAccessManager m_network;
    std::unique_ptr<HttpTransport> m_transport;
    std::unique_ptr<ArchiveClient> m_client;
    std::unique_ptr<IconStrip> m_icons;
    std::unique_ptr<MainWindow> m_window;
    // Stands still, so nothing the client takes from the clock differs between runs.
    FixedClock m_clock { QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC) };

    // The test runs from the directory where the language files lie, so the path given to
    // startUp() points there as well.
    static QString programFile()
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/telvoran");
    }

    // Brings up core, client and main window in the given language. Both files must be written
    // before startUp(), and the objects are made in the order in which they need one another.
    // Returns false if the language was not taken over or the window did not appear.
    bool start(const QByteArray& language)
    {
        m_dir = std::make_unique<TempDataDir>();
        m_dir->writeFile(QStringLiteral("config.ini"),
            "[Settings]\r\nLanguage = " + language + "\r\n[AdultOptions]\r\nAdultEnabled=1\r\n");
        // The only channel, with a long name on purpose. The two correction dialogs take it by its
        // index 0.
        m_dir->writeFile(QStringLiteral("channels.dat"),
            scrambled("57|Sender mit einem recht langen Namen|mms://x|300|mp|http://x|Guatemala|Documentary|"
                      "comment|2|0|0|0|0|0|0\n"));
        m_prompt = std::make_unique<ScriptedPrompt>();
        m_core = std::make_unique<AppCore>(
            *m_prompt, ServerAddresses("127.0.0.1:9", "http://127.0.0.1:9", "support@tv.example", true));
        m_core->startUp({ QStringLiteral("/portable") }, programFile(), m_dir->path());
        // With another language in use the test would measure the wrong texts and could pass for
        // no reason.
        if (m_core->settings().Language != language)
            return false;
        // Needs the texts of the core, so it comes after startUp().
        m_transport = std::make_unique<HttpTransport>(m_network, *m_prompt, m_core->texts());
        m_client = std::make_unique<ArchiveClient>(*m_core, *m_transport, m_clock);
        m_core->setChannelListSource(m_client.get());
        m_icons = std::make_unique<IconStrip>();
        m_window = std::make_unique<MainWindow>(*m_core, *m_icons, new QWidget);
        m_window->showAtStart();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return false;
        m_core->loadChannelFile();
        return true;
    }

    // Makes the dialog with callbacks that do nothing, so no browser or player starts. The caller
    // deletes it. An unknown name gives null.
    ToolDialog* makeDialog(const QString& dialog)
    {
        const auto noUrl = [](const QUrl&) {};
        const auto noWatch = [](const QByteArray&, const QByteArray&) { return true; };
        if (dialog == QLatin1String("settings"))
            return new SettingsDialog(*m_core, *m_window, noUrl);
        if (dialog == QLatin1String("filter"))
            return new FilterDialog(*m_core, m_window.get(), *m_icons);
        if (dialog == QLatin1String("about"))
            return new AboutDialog(m_core->texts(), m_core->addresses(), m_window.get(), noUrl);
        if (dialog == QLatin1String("adult content"))
            return new AdultContentWindow(*m_core, m_window.get(), [] {});
        // No target means a new channel; the next branch passes the one to correct.
        if (dialog == QLatin1String("new channel"))
            return new SubmissionWindow(m_window.get(), *m_core, *m_client, std::nullopt, noWatch, noUrl);
        if (dialog == QLatin1String("correction"))
            return new SubmissionWindow(
                m_window.get(), *m_core, *m_client, m_client->correctionTarget(0), noWatch, noUrl);
        if (dialog == QLatin1String("import playlist"))
            return new ImportPlaylistDialog(
                *m_core, m_window.get(), [] { return nullptr; }, [](const QString&) {});
        if (dialog == QLatin1String("corrections")) {
            // Filled by hand, so that a row of a correction is there without a request to the
            // server.
            auto* viewer = new CorrectionsViewer(
                m_window.get(), m_core->texts(), *m_client, m_core->catalogue().channel(0), noWatch);
            Correction correction;
            correction.name = "Sender";
            correction.country = "Guatemala";
            correction.mediaType = "mp";
            correction.rating = -12;
            viewer->addCorrections({ correction });
            return viewer;
        }
        return nullptr;
    }

private Q_SLOTS:
    void everyDialogShowsItsWholeTexts_data()
    {
        QTest::addColumn<QByteArray>("language");
        QTest::addColumn<QString>("dialog");
        const QList<QByteArray> languages = availableLanguages(QCoreApplication::applicationDirPath());
        QVERIFY(languages.size() > 1); // the build ships its language files beside the program
        for (const QByteArray& language : languages) {
            for (const char* dialog : Dialogs) {
                // Gives a row for each pair, named like "English settings", so a failure tells
                // both language and dialog.
                QTest::addRow("%s %s", language.constData(), dialog)
                    << language << QString::fromLatin1(dialog);
            }
        }
    }
    void everyDialogShowsItsWholeTexts()
    {
        QFETCH(QByteArray, language);
        QFETCH(QString, dialog);
        QVERIFY(start(language));
        // Becomes null if the dialog is deleted elsewhere, which also makes the delete at the end
        // harmless.
        QPointer<ToolDialog> shown = makeDialog(dialog);
        QVERIFY(shown);
        shown->open();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        QStringList faults;
        // cutTexts() sees only the page shown, so each tab is brought to the front and checked in
        // turn, with its title before the fault.
        if (auto* tabs = shown->findChild<QTabWidget*>()) {
            for (int tab = 0; tab < tabs->count(); ++tab) {
                tabs->setCurrentIndex(tab);
                for (const QString& fault : cutTexts(shown))
                    faults << tabs->tabText(tab) + QStringLiteral(": ") + fault;
            }
        } else {
            faults = cutTexts(shown);
        }
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // Still centred on the main window after growing.
        QVERIFY((shown->geometry().center() - m_window->geometry().center()).manhattanLength() <= 4);
        // Deleted here, while the main window and the core it was made with still exist.
        delete shown;
    }

    // While the texts fit, every control stays exactly where it was drawn
    // and every dialog keeps its size.
    void layoutStaysAsDrawnWhileTextsFit_data()
    {
        QTest::addColumn<QString>("dialog");
        for (const char* dialog : Dialogs)
            QTest::newRow(dialog) << QString::fromLatin1(dialog);
    }
    void layoutStaysAsDrawnWhileTextsFit()
    {
        QFETCH(QString, dialog);
        // Comes before start(), so that the windows and their measures use this font from the
        // beginning.
        const SmallFont small;
        QVERIFY(start("English"));
        QPointer<ToolDialog> shown = makeDialog(dialog);
        QVERIFY(shown);
        // Size and places are taken before open(), while they are still those given by the
        // constructor.
        const QSize drawnSize = shown->size();
        QHash<QWidget*, QRect> drawn;
        for (QWidget* widget : shown->findChildren<QWidget*>()) {
            // The dialog's own places, not those that Qt's compound widgets
            // give their parts (the tab area its pages and tab bar).
            const auto holdsPlacedWidgets = [](const QWidget* parent) {
                // The last condition holds for a plain QWidget only, not for classes derived from
                // it, whose inner parts are their own affair.
                return qobject_cast<const QGroupBox*>(parent) || qobject_cast<const QTabWidget*>(parent)
                    || qobject_cast<const QStackedWidget*>(parent)
                    || parent->metaObject() == &QWidget::staticMetaObject;
            };
            // Direct children of stacked and tab widgets are laid out by Qt and may move when
            // shown.
            bool placedByHand = !qobject_cast<const QStackedWidget*>(widget->parentWidget())
                && !qobject_cast<const QTabWidget*>(widget->parentWidget());
            // A single parent of another kind on the way up to the dialog is enough to leave the
            // widget out.
            for (const QWidget* parent = widget->parentWidget(); parent != shown;
                 parent = parent->parentWidget())
                placedByHand = placedByHand && holdsPlacedWidgets(parent);
            if (placedByHand)
                drawn.insert(widget, widget->geometry());
        }
        // With nothing recorded, the comparison below would pass without checking a place.
        QVERIFY(!drawn.isEmpty());
        shown->open();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        // Makes sure the condition holds: only when all texts fit must the dialog keep its drawn
        // layout.
        QVERIFY2(cutTexts(shown).isEmpty(), qPrintable(cutTexts(shown).join(QLatin1Char('\n'))));
        QCOMPARE(shown->size(), drawnSize);
        for (auto place = drawn.cbegin(); place != drawn.cend(); ++place)
            QVERIFY2(place.key()->geometry() == place.value(), qPrintable(describe(place.key())));
        delete shown;
    }

    void cleanup()
    {
        // Takes the objects down in reverse order, users before what they use. The prompt and the
        // icons stay until the next start() replaces them, when nothing made with them is left.
        m_window.reset();
        m_client.reset();
        m_transport.reset();
        m_core.reset();
        m_dir.reset();
    }
};

QTEST_MAIN(TestDialogTexts)
#include "test_dialogtexts.moc"
