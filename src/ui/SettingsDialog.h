// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WatchAndOpenCallbacks.h"
#include "ToolDialog.h"

class AppCore;
class MainWindow;
class QCheckBox;
class QComboBox;
class QRadioButton;
class QSlider;

// Language, panel mode and width, media player, the categories to download
// and the remember options. Nothing is applied before "Apply".
class SettingsDialog : public ToolDialog
{
    Q_OBJECT

public:
    // `openUrl` must be callable, because the button for more languages calls it without a test.
    SettingsDialog(AppCore& core, MainWindow& window, UrlOpener openUrl);

    void apply();

private:
    QWidget* buildLanguagePage();
    QWidget* buildInterfacePage();
    QWidget* buildPlayerPage();
    QWidget* buildCategoryPage();
    QWidget* buildMiscPage();

    AppCore& m_core;
    MainWindow& m_window;
    UrlOpener m_openUrl;
    QComboBox* m_language = nullptr;
    QRadioButton* m_resizeable = nullptr;
    QRadioButton* m_hideable = nullptr;
    QSlider* m_width = nullptr;
    QRadioButton* m_wmpVersions[3] {};
    QCheckBox* m_useVlc = nullptr;
    QCheckBox* m_useWinamp = nullptr;
    QCheckBox* m_categories[18] {};
    QCheckBox* m_rememberCountry = nullptr;
    QCheckBox* m_rememberWindowSize = nullptr;
    QCheckBox* m_rememberColumnWidth = nullptr;
    QCheckBox* m_resumeLastChannel = nullptr;
    QCheckBox* m_reportPlayback = nullptr;
};
