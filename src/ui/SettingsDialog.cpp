// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsDialog.h"

#include "DisplayText.h"
#include "ListChoice.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "PlainLabel.h"
#include "WrappingCheckBox.h"
#include "app/AppCore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QUrl>

namespace {
// Returns the widget it was given, so that a control can be created, placed and stored in its
// member in one expression. The coordinates are relative to the widget's parent, which is a page
// or a group box for most controls.
template <typename Widget>
Widget* place(Widget* widget, int x, int y, int width, int height, const QString& objectName)
{
    widget->setGeometry(x, y, width, height);
    widget->setObjectName(objectName);
    return widget;
}

// The caller passes the horizontal alignment; vertical centring is added in every case, so a label
// lines up with the control beside it even when their heights differ.
void placeLabel(QLabel* label, int x, int y, int width, int height, Qt::Alignment alignment = Qt::AlignLeft)
{
    label->setGeometry(x, y, width, height);
    label->setAlignment(alignment | Qt::AlignVCenter);
}
}

// The title is read through the parameter `core`, because the base class is constructed before
// m_core is set. The page builders use m_core and therefore run in the body, when all members are
// initialised.
SettingsDialog::SettingsDialog(AppCore& core, MainWindow& window, std::function<void(const QUrl&)> openUrl)
    : ToolDialog(&window, QLatin1Char(' ') + displayText(core.texts()[TextId::Settings]), QSize(360, 255))
    , m_core(core)
    , m_window(window)
    , m_openUrl(std::move(openUrl))
{
    setObjectName(QStringLiteral("settingsDialog"));
    const UiText& texts = core.texts();
    auto* tabs = place(new QTabWidget(this), 5, 5, 350, 220, QStringLiteral("settingsTabs"));
    // The builders return pages without a parent; addTab hands each one to the tab widget, which
    // deletes it together with the dialog.
    tabs->addTab(buildLanguagePage(), displayText(texts[TextId::Language]));
    tabs->addTab(buildInterfacePage(), displayText(texts[TextId::UserInterface]));
    tabs->addTab(buildPlayerPage(), displayText(texts[TextId::MediaPlayer]));
    tabs->addTab(buildCategoryPage(), displayText(texts[TextId::CategoryFilter]));
    tabs->addTab(buildMiscPage(), displayText(texts[TextId::Misc]));

    auto* applyButton = place(new QPushButton(displayText(texts[TextId::Apply]), this), 65, 230, 100, 20,
        QStringLiteral("applyButton"));
    auto* cancelButton = place(new QPushButton(displayText(texts[TextId::Cancel]), this), 190, 230, 100, 20,
        QStringLiteral("cancelButton"));
    connect(applyButton, &QPushButton::clicked, this, &SettingsDialog::apply);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* SettingsDialog::buildLanguagePage()
{
    auto* page = new QWidget;
    const UiText& texts = m_core.texts();
    placeLabel(plainLabel(displayText(texts[TextId::Language] + ": "), page), 75, 62, 60, 20);
    m_language = place(new QComboBox(page), 140, 60, 120, 22, QStringLiteral("languageSelector"));
    const QList<QByteArray> languages = availableLanguages(m_core.programDirectory());
    for (const QByteArray& language : languages)
        m_language->addItem(displayText(language), language);
    m_language->setCurrentIndex(-1);
    selectMatching(m_language, m_core.settings().Language);
    auto* more = place(new QPushButton(displayText(texts[TextId::FindMoreLanguages]), page), 90, 90, 160, 20,
        QStringLiteral("findLanguagesButton"));
    connect(more, &QPushButton::clicked, this,
        [this] { m_openUrl(m_core.addresses().makerPage("/index.php?page=telvoran_languages.html")); });
    return page;
}

// The two radio buttons exclude each other because they share a parent. The slider holds a step
// from 0 to 10, not a width in pixels; apply() converts it.
QWidget* SettingsDialog::buildInterfacePage()
{
    auto* page = new QWidget;
    const UiText& texts = m_core.texts();
    const Settings& settings = m_core.settings();
    m_resizeable = place(new QRadioButton(displayText(texts[TextId::ResizeableList]), page), 105, 50, 200, 20,
        QStringLiteral("resizeableOption"));
    m_hideable = place(new QRadioButton(displayText(texts[TextId::HideableList]), page), 105, 70, 200, 20,
        QStringLiteral("hideableOption"));
    placeLabel(plainLabel(displayText(texts[TextId::ListWidth]), page), 105, 100, 145, 15, Qt::AlignHCenter);
    m_width = place(new QSlider(Qt::Horizontal, page), 100, 115, 150, 20, QStringLiteral("panelWidthSlider"));
    m_width->setRange(0, 10);
    m_width->setTickPosition(QSlider::TicksBelow);
    m_width->setPageStep(1);
    m_width->setValue(settings.HideableWidth);
    // Whichever way the choice changes (a click, the arrow keys, an
    // accessibility tool), the width applies only to the hideable list.
    connect(m_hideable, &QRadioButton::toggled, m_width, &QSlider::setEnabled);
    // Must come before the initial setChecked and after the connection. With GUIMode 0 the
    // hideable button never toggles, so the slider stays disabled; with any other mode, checking
    // that button emits toggled(true), which enables it.
    m_width->setEnabled(false);
    (settings.GUIMode == 0 ? m_resizeable : m_hideable)->setChecked(true);
    return page;
}

QWidget* SettingsDialog::buildPlayerPage()
{
    auto* page = new QWidget;
    const UiText& texts = m_core.texts();
    const Settings& settings = m_core.settings();
    auto* wmpFrame = place(new QGroupBox(displayText(texts[TextId::WindowsMediaPlayer]), page), 25, 20, 290,
        80, QStringLiteral("wmpFrame"));
    QLabel* hint = plainLabel(displayText(texts[TextId::WmpVersionAdvice]), wmpFrame);
    hint->setWordWrap(true);
    placeLabel(hint, 10, 20, 170, 55);
    // The options share one group: an out-of-range WMPVersion selects none.
    auto* group = new QButtonGroup(this);
    // The options in the order of the WMPVersion values.
    constexpr TextId VersionTexts[] = { TextId::Wmp7AndNewer, TextId::Wmp64, TextId::WmpOlder };
    // The loop index is the stored WMPVersion value as well as the row: version 2 lands at y = 18
    // + 15 * 2 = 48. Reordering the buttons would change the meaning of saved settings.
    for (int version = 0; version < 3; ++version) {
        m_wmpVersions[version] = place(new QRadioButton(displayText(texts[VersionTexts[version]]), wmpFrame),
            195, 18 + 15 * version, 90, 15, QStringLiteral("wmpVersion%1").arg(version));
        group->addButton(m_wmpVersions[version]);
        m_wmpVersions[version]->setChecked(settings.WMPVersion == version);
    }
    auto* advanced = place(new QGroupBox(displayText(texts[TextId::AdvancedSettings]), page), 25, 110, 290,
        60, QStringLiteral("advancedFrame"));
    m_useVlc = place(new QCheckBox(displayText(texts[TextId::UseVlcForAll]), advanced), 10, 15, 200, 20,
        QStringLiteral("useVlcBox"));
    m_useWinamp = place(new QCheckBox(displayText(texts[TextId::NsvInWinamp]), advanced), 10, 35, 200, 20,
        QStringLiteral("useWinampBox"));
    // The switches are stored as integers. Any value other than 0 ticks the box, and apply()
    // writes back exactly 0 or 1.
    m_useVlc->setChecked(settings.UseVLC != 0);
    m_useWinamp->setChecked(settings.UseWinamp != 0);
    return page;
}

QWidget* SettingsDialog::buildCategoryPage()
{
    auto* page = new QWidget;
    placeLabel(plainLabel(displayText(m_core.texts()[TextId::CategoryFilterPrompt]), page), 5, 14, 335, 20,
        Qt::AlignHCenter);
    for (int i = 0; i < CategoryCount; ++i) {
        const int column = i / 7;
        const int row = i % 7;
        m_categories[i] = place(new QCheckBox(QLatin1String(CategoryNames[size_t(i)]), page),
            30 + 105 * column, 40 + 20 * row, 100, 20, QStringLiteral("category%1").arg(i));
        m_categories[i]->setChecked(m_core.settings().GetCategories[size_t(i)] != 0);
    }
    return page;
}

QWidget* SettingsDialog::buildMiscPage()
{
    auto* page = new QWidget;
    const UiText& texts = m_core.texts();
    const Settings& settings = m_core.settings();
    m_rememberCountry = place(new QCheckBox(displayText(texts[TextId::SelectLastCountry]), page), 15, 15, 300,
        20, QStringLiteral("rememberCountryBox"));
    m_rememberWindowSize = place(new QCheckBox(displayText(texts[TextId::RememberWindowSize]), page), 15, 35,
        300, 20, QStringLiteral("rememberWindowSizeBox"));
    m_rememberColumnWidth = place(new QCheckBox(displayText(texts[TextId::RememberColumnWidths]), page), 15,
        55, 300, 20, QStringLiteral("rememberColumnWidthBox"));
    m_rememberCountry->setChecked(settings.RememberCountry != 0);
    m_rememberWindowSize->setChecked(settings.RememberWindowSize != 0);
    m_rememberColumnWidth->setChecked(settings.RememberColumnWidth != 0);
    m_resumeLastChannel = place(new QCheckBox(displayText(texts[TextId::ResumeLastChannel]), page), 15, 75,
        300, 20, QStringLiteral("resumeLastChannelBox"));
    m_resumeLastChannel->setChecked(settings.ResumeLastChannel != 0);
    m_reportPlayback = place(new WrappingCheckBox(displayText(texts[TextId::ReportPlayback]), page), 15, 95,
        320, 40, QStringLiteral("reportPlaybackBox"));
    m_reportPlayback->setChecked(settings.ReportPlayback != 0);
    return page;
}

void SettingsDialog::apply()
{
    Settings& settings = m_core.settings();
    settings.WMPVersion = m_wmpVersions[0]->isChecked() ? 0 : m_wmpVersions[1]->isChecked() ? 1 : 2;
    settings.UseVLC = m_useVlc->isChecked() ? 1 : 0;
    settings.UseWinamp = m_useWinamp->isChecked() ? 1 : 0;
    settings.RememberWindowSize = m_rememberWindowSize->isChecked() ? 1 : 0;
    settings.RememberColumnWidth = m_rememberColumnWidth->isChecked() ? 1 : 0;

    const QByteArray language = chosenEntry(m_language);
    if (language != settings.Language) {
        settings.Language = language;
        MessageBox::show(this, MessageIcon::Information, m_core.texts()[TextId::InfoTitle],
            m_core.texts()[TextId::RestartForLanguage]);
    }

    const bool wantHideable = m_hideable->isChecked();
    // Any mode other than the splitter is the hideable panel.
    if (wantHideable != (settings.GUIMode != MainWindow::ResizeableMode)) {
        m_window.switchPanelMode();
        m_window.resize(m_window.width() - 1, m_window.height());
    }
    if (settings.GUIMode != MainWindow::ResizeableMode) {
        settings.HideableWidth = m_width->value();
        settings.hideablePanelWidth = Settings::panelWidthForStep(settings.HideableWidth);
        m_window.channelPanel()->resize(settings.hideablePanelWidth, m_window.channelPanel()->height());
        m_window.resize(m_window.width() - 1, m_window.height());
    }

    settings.RememberCountry = m_rememberCountry->isChecked() ? 1 : 0;
    settings.ResumeLastChannel = m_resumeLastChannel->isChecked() ? 1 : 0;
    // A choice made here answers the question before it is asked.
    const qint8 report = m_reportPlayback->isChecked() ? 1 : 0;
    if (report != settings.ReportPlayback)
        settings.ReportPlaybackAsked = 1;
    settings.ReportPlayback = report;
    for (int i = 0; i < CategoryCount; ++i)
        settings.GetCategories[size_t(i)] = m_categories[i]->isChecked() ? 1 : 0;
    accept();
}
