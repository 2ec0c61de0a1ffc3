// SPDX-License-Identifier: GPL-3.0-or-later
#include "AdultContentWindow.h"

#include "DisplayText.h"
#include "app/AppCore.h"

#include <QCheckBox>
#include <QPushButton>

// Shows the stored adult setting in one check box and writes it back only when OK reaches
// confirm(). The core's settings are the shared state, and the reload callback runs only for a
// changed choice.
AdultContentWindow::AdultContentWindow(AppCore& core, QWidget* owner, std::function<void()> reloadAfterChange)
    : ToolDialog(owner, displayText(core.texts()[TextId::EnableAdultContent]), QSize(300, 30))
    , m_core(core)
    , m_reloadAfterChange(std::move(reloadAfterChange))
{
    setObjectName(QStringLiteral("adultContentWindow"));
    m_enabled = new QCheckBox(displayText(core.texts()[TextId::EnableAdultContent]), this);
    m_enabled->setObjectName(QStringLiteral("adultContentBox"));
    m_enabled->setGeometry(10, 5, 235, 20);
    m_enabled->setChecked(core.settings().AdultEnabled != 0);
    auto* ok = new QPushButton(displayText(core.texts()[TextId::Ok]), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setGeometry(245, 5, 50, 20);
    connect(ok, &QPushButton::clicked, this, &AdultContentWindow::confirm);
}

void AdultContentWindow::confirm()
{
    const qint8 wanted = m_enabled->isChecked() ? 1 : 0;
    // Compared before the next line overwrites the old value.
    const bool changed = wanted != m_core.settings().AdultEnabled;
    m_core.settings().AdultEnabled = wanted;
    // The new value is already stored here, so a reload that reads the settings sees it.
    if (changed)
        m_reloadAfterChange();
    accept();
}
