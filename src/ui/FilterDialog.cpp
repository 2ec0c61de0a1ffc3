// SPDX-License-Identifier: GPL-3.0-or-later
#include "FilterDialog.h"

#include "DisplayText.h"
#include "IconStrip.h"
#include "WrappingCheckBox.h"
#include "app/AppCore.h"
#include "catalogue/StreamHealthList.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {
// New, works fine, not working, wrong info, duplicate, spam: text, icon and
// place of each check box.
struct FilterBox
{
    TextId text;
    IconId icon;
    int x;
    int y;
};
constexpr std::array<FilterBox, 6> Boxes { {
    { TextId::FlagNew, flagIcon(FlagState::New), 35, 25 },
    { TextId::FlagWorksFine, flagIcon(FlagState::WorksFine), 35, 45 },
    { TextId::FlagNotWorking, flagIcon(FlagState::NotWorking), 35, 65 },
    { TextId::FlagWrongInfo, flagIcon(FlagState::WrongInfo), 140, 25 },
    { TextId::FlagDuplicate, flagIcon(FlagState::Duplicate), 140, 45 },
    { TextId::FlagSpam, flagIcon(FlagState::Spam), 140, 65 },
} };

// Three icons one below the other on the button face, beside their boxes,
// drawn in the screen's own pixels so that they stay sharp on scaled screens.
QPixmap iconColumn(const IconStrip& icons, int first)
{
    const QSize size(16, 55);
    const qreal ratio = qApp->devicePixelRatio();
    // At a ratio of 2 the picture has 32 x 110 pixels, but once the ratio is set, painting goes on
    // in the 16 x 55 logical units used below.
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(QApplication::palette().color(QPalette::Button));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The step of 20 equals the distance between the check boxes. With first = 3 the icons of
    // Boxes[3] to Boxes[5] land at y = 0, 20 and 40.
    for (int i = 0; i < 3; ++i)
        painter.drawPixmap(QPointF(0, 20 * i), icons.pixmap(Boxes[size_t(first + i)].icon, ratio));
    return picture;
}

// The streams' health is the archive's: until it told some there is
// nothing to hide by it, unless the user asked for it before.
bool offersHealth(AppCore& core)
{
    const StreamHealthList* health = core.channelList().health();
    return (health && !health->isEmpty()) || core.settings().HideFailingStreams != 0;
}

// Finds a box's setting through a pointer to member, so that the constructor can read and apply()
// can write by the same index.
qint32* filterSetting(FilterSettings& filter, size_t box)
{
    return &(filter.*FilterFields[box].second);
}
}

FilterDialog::FilterDialog(AppCore& core, QWidget* owner, const IconStrip& icons)
    : ToolDialog(owner, QLatin1Char(' ') + displayText(core.texts()[TextId::ChannelFilterTitle]),
        QSize(230, offersHealth(core) ? 165 : 125))
    , m_core(core)
{
    setObjectName(QStringLiteral("filterDialog"));
    const UiText& texts = core.texts();
    auto* frame = new QGroupBox(displayText(texts[TextId::FilterAwayFlagged]), this);
    frame->setGeometry(5, 5, 220, 90);
    // The pictures are made once and kept for the rest of the run.
    static const QPixmap leftIcons = iconColumn(icons, 0);
    static const QPixmap rightIcons = iconColumn(icons, 3);
    for (const auto& [x, picture, name] :
        { std::tuple { 15, &leftIcons, "leftIcons" }, std::tuple { 120, &rightIcons, "rightIcons" } }) {
        auto* label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        label->setGeometry(x, 25, 16, 55);
        label->setPixmap(*picture);
    }
    for (size_t i = 0; i < Boxes.size(); ++i) {
        m_boxes[i] = new QCheckBox(displayText(texts[Boxes[i].text]), this);
        m_boxes[i]->setObjectName(QStringLiteral("filterBox%1").arg(i));
        m_boxes[i]->setGeometry(Boxes[i].x, Boxes[i].y, 80, 20);
        m_boxes[i]->setChecked(*filterSetting(core.settings().Filter, i) != 0);
    }
    // Beside the users' flags, what everyone's players reported lately.
    const int buttonsTop = offersHealth(core) ? 140 : 100;
    if (offersHealth(core)) {
        m_hideFailing = new WrappingCheckBox(displayText(texts[TextId::HideFailingStreams]), this);
        m_hideFailing->setObjectName(QStringLiteral("hideFailingBox"));
        m_hideFailing->setGeometry(10, 100, 215, 36);
        m_hideFailing->setChecked(core.settings().HideFailingStreams != 0);
    }
    auto* applyButton = new QPushButton(displayText(texts[TextId::Apply]), this);
    applyButton->setObjectName(QStringLiteral("applyButton"));
    applyButton->setGeometry(10, buttonsTop, 80, 20);
    auto* cancelButton = new QPushButton(displayText(texts[TextId::Cancel]), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setGeometry(140, buttonsTop, 80, 20);
    connect(applyButton, &QPushButton::clicked, this, &FilterDialog::apply);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void FilterDialog::apply()
{
    for (size_t i = 0; i < m_boxes.size(); ++i)
        *filterSetting(m_core.settings().Filter, i) = m_boxes[i]->isChecked() ? 1 : 0;
    if (m_hideFailing)
        m_core.settings().HideFailingStreams = m_hideFailing->isChecked() ? 1 : 0;
    accept();
    m_core.channelList().startListFill();
}
