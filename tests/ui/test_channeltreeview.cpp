// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ChannelTreeView.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QStandardItemModel>
#include <QTest>

namespace {
// Far more rows than a view 300 pixels high can show, so a change can begin and end well outside
// it.
constexpr int Rows = 5000;

// Where the viewport was painted since the last reset.
class PaintedRegion : public QObject
{
public:
    // Item views draw on their viewport, so the paint events have to be caught there and not on
    // the view.
    explicit PaintedRegion(QWidget* viewport) { viewport->installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Regions are added up, so it makes no difference whether a repaint comes as one event or
        // as several.
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // The base class answers false, which lets the event go on to the viewport.
        return QObject::eventFilter(watched, event);
    }
};
}

// Checks that the tree view repaints and measures its rows rightly when the model reports a change
// to a wide range. init() gives each test run a fresh model and a view on the screen; the tests
// then emit dataChanged by hand and look at the result on the viewport.
class TestChannelTreeView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_model = std::make_unique<QStandardItemModel>(Rows, 3);
        for (int row = 0; row < Rows; ++row) {
            for (int column = 0; column < 3; ++column)
                m_model->setItem(
                    row, column, new QStandardItem(QStringLiteral("%1 %2").arg(row).arg(column)));
        }
        m_view = std::make_unique<ChannelTreeView>();
        m_view->setModel(m_model.get());
        m_view->setRootIsDecorated(false);
        m_view->setUniformRowHeights(true);
        m_view->resize(400, 300);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }
    void cleanup()
    {
        // The view goes first, while the model it shows still exists.
        m_view.reset();
        m_model.reset();
    }

    // A change to many rows repaints every row of it on the screen, wherever
    // the list is scrolled to.
    void changedRowsInViewRepaint_data()
    {
        QTest::addColumn<int>("scrolledTo");
        QTest::addColumn<int>("firstChanged");
        QTest::addColumn<int>("lastChanged");
        QTest::newRow("every row, at the top") << 0 << 0 << Rows - 1;
        QTest::newRow("every row, in the middle") << 2500 << 0 << Rows - 1;
        QTest::newRow("every row, at the end") << Rows - 1 << 0 << Rows - 1;
        QTest::newRow("rows from within the view on") << 2500 << 2503 << Rows - 1;
        QTest::newRow("rows up to within the view") << 2500 << 10 << 2504;
    }
    void changedRowsInViewRepaint()
    {
        QFETCH(int, scrolledTo);
        QFETCH(int, firstChanged);
        QFETCH(int, lastChanged);
        m_view->scrollTo(m_model->index(scrolledTo, 0), QAbstractItemView::PositionAtCenter);
        m_view->viewport()->repaint(); // whatever the scroll left to paint
        PaintedRegion region(m_view->viewport());
        Q_EMIT m_model->dataChanged(m_model->index(firstChanged, 0), m_model->index(lastChanged, 2));
        // The first changed row that can be seen: scrolled to 2500 with changes from 2503 on, it
        // is 2503 and not the top row.
        const int first = std::max(firstChanged, m_view->indexAt(QPoint(0, 0)).row());
        const QModelIndex bottom = m_view->indexAt(QPoint(0, m_view->viewport()->height() - 1));
        const int last = std::min(lastChanged, bottom.isValid() ? bottom.row() : Rows - 1);
        // With an empty range the loop below would check nothing and the test would pass.
        QVERIFY(first <= last);
        for (int row = first; row <= last; ++row) {
            for (int column = 0; column < 3; ++column) {
                const QRect cell
                    = m_view->visualRect(m_model->index(row, column)).intersected(m_view->viewport()->rect());
                // The view may only schedule its repaint, so this runs the event loop until the
                // paint has come.
                QTRY_VERIFY2(region.painted.contains(cell), qPrintable(QStringLiteral("row %1").arg(row)));
            }
        }
    }

    // All rows are as high as the first: a change that includes it makes the
    // view look at its height again, also while the first row is far away.
    void aChangeFromTheFirstRowOnTakesItsNewHeight()
    {
        m_view->scrollTo(m_model->index(2500, 0), QAbstractItemView::PositionAtCenter);
        const int before = m_view->visualRect(m_model->index(2500, 0)).height();
        // The item would report its new size hint by itself; silenced, the wide change below is
        // the only news the view gets.
        m_model->blockSignals(true);
        m_model->item(0)->setSizeHint(QSize(50, before + 20));
        m_model->blockSignals(false);
        Q_EMIT m_model->dataChanged(m_model->index(0, 0), m_model->index(Rows - 1, 2));
        QTRY_COMPARE(m_view->visualRect(m_model->index(2500, 0)).height(), before + 20);
    }

private:
    std::unique_ptr<QStandardItemModel> m_model;
    std::unique_ptr<ChannelTreeView> m_view;
};

QTEST_MAIN(TestChannelTreeView)
#include "test_channeltreeview.moc"
