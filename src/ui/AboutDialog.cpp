// SPDX-License-Identifier: GPL-3.0-or-later
#include "AboutDialog.h"

#include "DisplayText.h"
#include "PlainLabel.h"
#include "core/ProgramVersion.h"
#include "core/ServerAddresses.h"
#include "i18n/UiText.h"

#include <QFrame>
#include <QPushButton>
#include <QUrl>

// Places its widgets at fixed coordinates for the 220 by 120 size handed to ToolDialog: a white
// text panel in the top 90 pixels, a sunken line under it, then two buttons. Everything happens in
// this constructor, with no layout to move things when a text grows. The web page button calls
// openUrl and leaves the dialog open, while Close accepts it.
AboutDialog::AboutDialog(const UiText& texts, const ServerAddresses& addresses, QWidget* owner,
    std::function<void(const QUrl&)> openUrl)
    : ToolDialog(owner, QLatin1Char(' ') + displayText(texts[TextId::About]), QSize(220, 120))
{
    setObjectName(QStringLiteral("aboutDialog"));
    auto* panel = new QWidget(this);
    panel->setGeometry(0, 0, 220, 90);
    // A plain child widget does not paint its own window colour unless this is set, so the white
    // below would not show.
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    // Set together with the white, so that a dark desktop theme cannot leave light text on it.
    white.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(white);

    QLabel* title = plainLabel(QStringLiteral("Tavrin's Telvoran"), panel);
    title->setObjectName(QStringLiteral("aboutTitle"));
    title->setGeometry(5, 5, 210, 13);
    title->setAlignment(Qt::AlignCenter);
    QFont bold = title->font();
    bold.setFamilies(
        { QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") });
    bold.setPointSize(8);
    bold.setBold(true);
    title->setFont(bold);

    // TELVORAN_VERSION must be a string literal: the compiler joins it to the pieces beside it.
    QLabel* info = plainLabel(QStringLiteral("v" TELVORAN_VERSION "\n(c) 2026 Tavrin's Software\n\n")
            + displayText(texts[TextId::DonateRequest]),
        panel);
    info->setObjectName(QStringLiteral("aboutInfo"));
    info->setGeometry(5, 18, 210, 70);
    info->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    info->setWordWrap(true);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, 90, 220, 2);

    auto* webpage = new QPushButton(displayText(texts[TextId::Webpage]), this);
    webpage->setObjectName(QStringLiteral("webpageButton"));
    webpage->setGeometry(5, 95, 70, 20);
    auto* close = new QPushButton(displayText(texts[TextId::Close]), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setGeometry(145, 95, 70, 20);
    // The address is worked out now and copied into the handler, so the click needs no reference
    // to addresses.
    connect(webpage, &QPushButton::clicked, this,
        [openUrl, homePage = addresses.makerPage("/?page=telvoran.html")] { openUrl(homePage); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}
