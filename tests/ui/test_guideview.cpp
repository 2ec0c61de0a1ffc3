// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowFixture.h"

#include "core/Clock.h"
#include "guide/ChannelGuide.h"
#include "guide/GuideFormat.h"
#include "ui/ChannelTableModel.h"
#include "ui/GuideDialog.h"
#include "ui/NowColumnTicker.h"

#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTreeView>

using namespace GuideFormat;

namespace {
// Tests the programme guide as the main window shows it: the Now column with its tool tips, the
// ticker that repaints that column at programme boundaries, and the dialog that lists a channel's
// days. Each test starts the fixture, builds guide bytes with guideFor and passes them to
// bindGuide, which loads them, ties channels to schedules by id and hands the model the guide and
// a fixed clock. The fixture must be started first, because bindGuide reads its catalogue and
// window. That clock moves only when a test moves it, so what is on now is exact.
constexpr qint64 Noon = 1798804800; // 2027-01-01 12:00 UTC
constexpr qint64 Hour = 3600;

// For each channel id: "Morning" from 10:00 to 12:00, then programmes of
// the given length named "Show 1", "Show 2" ... for two days.
QByteArray guideFor(const QList<QByteArray>& ids, qint64 showSeconds)
{
    GuideDocumentWriter writer;
    for (const QByteArray& id : ids) {
        ScheduleBuilder builder;
        ProgrammeDetails details;
        details.description = "What happens in the morning.";
        details.category = "News";
        // Ends exactly where "Show 1" starts, so the schedule has no gap at noon. The tests begin
        // at 11:00, in the middle of this programme.
        builder.add(Noon - 2 * Hour, Noon, "Morning", details);
        int n = 0;
        // With programmes of one hour this adds "Show 1" to "Show 48"; with two hours it stops at
        // "Show 24".
        for (qint64 t = Noon; t < Noon + 48 * Hour; t += showSeconds)
            builder.add(t, t + showSeconds, "Show " + QByteArray::number(++n), {});
        // Each id gets a schedule of its own, found again through the channel id key.
        writer.addKey(writer.addSchedule(builder.finish()), KeyKind::ChannelId, id);
    }
    return writer.finish(Noon);
}

// Makes channels with the ids 1 to count, so that a guide built for the same numbers covers each
// row.
QByteArray manyChannels(int count)
{
    QByteArray channels;
    for (int i = 1; i <= count; ++i)
        channels += QByteArray::number(i) + "|Channel " + QByteArray::number(i) + "|u" + QByteArray::number(i)
            + "|0|mp||Peru|News||0|0|0|0|0|0|0\n";
    return channels;
}
}

class TestGuideView : public QObject
{
    Q_OBJECT

    MainWindowFixture m_fixture;
    // The model is given the addresses of this clock and of the guide, so both are members that
    // stay in place while the window lives.
    FixedClock m_clock;
    ChannelGuide m_guide;
    std::shared_ptr<GuideDocument> m_document;

    void bindGuide(const QByteArray& bytes)
    {
        m_document = std::make_shared<GuideDocument>();
        QVERIFY(m_document->load(bytes));
        m_guide.setDocument(m_document);
        const ChannelCatalogue& catalogue = m_fixture.core->catalogue();
        // The callback turns a catalogue index into the keys to look up. Only the id is filled in,
        // to match the ChannelId keys that guideFor writes.
        m_guide.bind(catalogue.size(), [&catalogue](qsizetype channel) {
            ChannelGuide::ChannelKeys keys;
            keys.id = catalogue.text(channel, ChannelCatalogue::Id);
            return keys;
        });
        m_fixture.window->channelModel()->setGuide(&m_guide, &m_clock);
    }

    // Finds the row in the list as it is shown now, which need not be the catalogue index. Returns
    // -1 when the name is not listed, and the first row when it is there twice.
    int rowOf(QByteArrayView name) const
    {
        const ChannelList& list = m_fixture.core->channelList();
        for (qsizetype row = 0; row < list.rowCount(); ++row) {
            if (list.catalogue().text(list.catalogueIndex(row), ChannelCatalogue::Name) == name)
                return int(row);
        }
        return -1;
    }

private Q_SLOTS:
    void init() { m_clock.set(QDateTime::fromSecsSinceEpoch(Noon - Hour, Qt::UTC)); }
    void cleanup()
    {
        // The window goes first, since its model still points to the guide that the next line
        // replaces.
        m_fixture.reset();
        m_guide = ChannelGuide();
    }

    void nowColumnShowsWhatIsOn()
    {
        QVERIFY(m_fixture.start({}));
        // Only two channels have a schedule, so Gamma can show that a channel without one has an
        // empty cell and a tool tip with its name alone.
        bindGuide(guideFor({ "1", "3" }, Hour));
        QAbstractItemModel* model = m_fixture.window->channelView()->model();
        QCOMPARE(model->headerData(ChannelList::NowColumn, Qt::Horizontal).toString(), QStringLiteral("Now"));
        QVERIFY(!m_fixture.window->channelView()->header()->isSectionHidden(ChannelList::NowColumn));
        const auto now = [&](QByteArrayView name) {
            // The row is looked up by name on each call, so the helper still works after the list
            // has been sorted.
            return model->index(rowOf(name), ChannelList::NowColumn).data().toString();
        };
        QCOMPARE(now("Zeta"), QStringLiteral("Morning"));
        QCOMPARE(now("Beta"), QStringLiteral("Morning"));
        QCOMPARE(now("Gamma"), QString());
        // Now and next, with their times, in the tool tip of the name and of the programme.
        const auto plainTip = [&](QByteArrayView name, int column) {
            QTextDocument document;
            document.setHtml(model->index(rowOf(name), column).data(Qt::ToolTipRole).toString());
            // Spaces come back as the no-break spaces that kept them.
            return document.toPlainText().replace(QChar::Nbsp, QLatin1Char(' '));
        };
        const QString tip = plainTip("Zeta", ChannelList::NowColumn);
        QVERIFY2(tip.startsWith(QStringLiteral("Zeta\nNow: ")), qPrintable(tip));
        // (The tool tip's rich text shows two spaces as one.)
        QVERIFY2(tip.contains(QStringLiteral(" Morning\nNext: ")) && tip.endsWith(QStringLiteral(" Show 1")),
            tip.toUtf8().toPercentEncoding(" :").constData());
        QCOMPARE(plainTip("Gamma", ChannelList::NowColumn), QStringLiteral("Gamma"));
        // Later the next programme shows; the list does not sort by it.
        m_clock.advanceSeconds(Hour);
        // It is exactly 12:00 now, and that instant belongs to the programme that starts, not to
        // the one that ends.
        QCOMPARE(now("Zeta"), QStringLiteral("Show 1"));
        const QStringList before = { now("Zeta"), now("alpha") };
        m_fixture.core->channelList().sortByColumn(ChannelList::NowColumn);
        QCOMPARE(m_fixture.core->channelList().rowCount(), 4);
        QCOMPARE(QStringList({ now("Zeta"), now("alpha") }), before);
    }

    void aBoundaryRepaintsOnlyTheRowsInView()
    {
        QVERIFY(m_fixture.start("[Misc]\r\nLastCountry = 1\r\n", manyChannels(400)));
        QList<QByteArray> ids;
        for (int i = 1; i <= 400; ++i)
            ids << QByteArray::number(i);
        bindGuide(guideFor(ids, Hour));
        QTreeView* view = m_fixture.window->channelView();
        NowColumnTicker ticker(
            view, m_fixture.window->channelModel(), m_fixture.core->channelList(), m_guide, m_clock);
        view->scrollTo(view->model()->index(200, 0), QAbstractItemView::PositionAtTop);
        // Scrolling may take effect only after some events, hence the wait. The limit of 150
        // leaves slack below the row 200 asked for.
        QTRY_VERIFY(ticker.firstVisibleRow() > 150);
        const int first = ticker.firstVisibleRow();
        const int last = ticker.lastVisibleRow();
        // A view much shorter than the 400 rows is what lets the test tell a repaint of the
        // visible rows from one of the whole list.
        QVERIFY(last - first < 100);
        // The morning ends in half a second.
        m_clock.set(QDateTime::fromSecsSinceEpoch(Noon, Qt::UTC).addMSecs(-500));
        // The clock was moved by hand, so the ticker has to work out its wait anew. The boundary
        // is 500 ms away, and up to 1000 ms are accepted.
        ticker.rearm();
        QVERIFY2(ticker.remainingMs() <= 1000, QByteArray::number(ticker.remainingMs()).constData());
        QSignalSpy changed(m_fixture.window->channelModel(), &QAbstractItemModel::dataChanged);
        // The ticker waits in real time but reads this clock, which must therefore stand at noon
        // before the wait runs out.
        m_clock.set(QDateTime::fromSecsSinceEpoch(Noon, Qt::UTC));
        QTRY_VERIFY(!changed.isEmpty());
        const QModelIndex topLeft = changed.first().at(0).toModelIndex();
        const QModelIndex bottomRight = changed.first().at(1).toModelIndex();
        QCOMPARE(topLeft.row(), first);
        QCOMPARE(bottomRight.row(), last);
        QCOMPARE(topLeft.column(), int(ChannelList::NowColumn));
        QCOMPARE(bottomRight.column(), int(ChannelList::NowColumn));
        // One signal covers the whole visible range, instead of one for each row.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(
            view->model()->index(first, ChannelList::NowColumn).data().toString(), QStringLiteral("Show 1"));
        // The next boundary is an hour away; the check comes within a minute.
        QVERIFY(ticker.remainingMs() > 0 && ticker.remainingMs() <= NowColumnTicker::LongestWaitMs);
    }

    void guideDialogListsTheDaysAhead()
    {
        QVERIFY(m_fixture.start({}));
        bindGuide(guideFor({ "1" }, 2 * Hour));
        // scheduleIndex takes a catalogue index, so the row is translated first. The time passed
        // is 11:00, when "Morning" is on.
        GuideDialog dialog(m_fixture.window.get(), m_fixture.core->texts(), "Zeta", m_document,
            m_guide.scheduleIndex(
                rowOf("Zeta") >= 0 ? m_fixture.core->channelList().catalogueIndex(rowOf("Zeta")) : -1),
            Noon - Hour);
        // Unlike exec, open returns at once, so the test can go on and drive the dialog.
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.windowTitle().endsWith(QStringLiteral(" - Zeta")));
        // Today and the days the schedule reaches into.
        QVERIFY(dialog.days()->count() >= 2);
        QVERIFY(dialog.days()->itemText(0).startsWith(QStringLiteral("Today, ")));
        QVERIFY(dialog.days()->itemText(1).startsWith(QStringLiteral("Tomorrow, ")));
        // The programme on now is marked and chosen, its description below.
        QListWidget* list = dialog.programmes();
        QListWidgetItem* current = list->currentItem();
        QVERIFY(current);
        QVERIFY(current->text().startsWith(QStringLiteral("\u25B6 ")));
        QVERIFY(current->text().endsWith(QStringLiteral("  Morning")));
        QVERIFY(current->font().bold());
        // Title, category, an empty line and the description, as guideFor filled them in.
        QCOMPARE(dialog.description()->toPlainText(),
            QStringLiteral("Morning\nNews\n\nWhat happens in the morning."));
        QTest::keyClick(list, Qt::Key_Down);
        QVERIFY(dialog.description()->toPlainText().startsWith(QStringLiteral("Show 1")));
        // Ctrl+Page Down shows the next day from its first programme.
        QTest::keyClick(list, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(dialog.days()->currentIndex(), 1);
        // The mark belongs to the programme on now, which is on today's page.
        QVERIFY(!list->item(0)->text().startsWith(QStringLiteral("\u25B6")));
        QTest::keyClick(list, Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(dialog.days()->currentIndex(), 0);
    }

    void guideDialogOfAChannelWithoutGuide()
    {
        QVERIFY(m_fixture.start({}));
        bindGuide(guideFor({ "1" }, Hour));
        // A schedule index of -1 stands for a channel without a guide, even though the document
        // itself holds a schedule.
        GuideDialog dialog(m_fixture.window.get(), m_fixture.core->texts(), "Gamma", m_document, -1, Noon);
        QCOMPARE(dialog.programmes()->count(), 1);
        QCOMPARE(dialog.programmes()->item(0)->text(), QStringLiteral("No programme guide for this channel"));
        QVERIFY(!dialog.days()->isEnabled());
    }
};

QTEST_MAIN(TestGuideView)
#include "test_guideview.moc"
