// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SafeFile.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <algorithm>
#include <array>
#include <utility>

// Every option of the program. Filled once at start from config.ini and
// written back once at a normal exit; dialogs and commands change only this
// record in between. Fields are named after their keys in config.ini.
struct FilterSettings
{
    qint32 New = 0;
    qint32 WorksFine = 0;
    qint32 NotWorking = 0;
    qint32 WrongInfo = 0;
    qint32 Duplicate = 0;
    qint32 Spam = 0;
};

// The filter's fields with their keys, in the order of the "Filter" group and
// of the filter window's boxes.
inline constexpr std::array<std::pair<const char*, qint32 FilterSettings::*>, 6> FilterFields { {
    { "New", &FilterSettings::New },
    { "WorksFine", &FilterSettings::WorksFine },
    { "NotWorking", &FilterSettings::NotWorking },
    { "WrongInfo", &FilterSettings::WrongInfo },
    { "Duplicate", &FilterSettings::Duplicate },
    { "Spam", &FilterSettings::Spam },
} };

// The channel list's optional columns, which show only when the user asks
// for them: each one's key in the groups "Column widths" and "Shown columns",
// its width until the user changes it, and whether it shows at first.
struct OptionalColumn
{
    const char* key;
    qint32 defaultWidth;
    bool shownByDefault;
};
inline constexpr std::array<OptionalColumn, 4> OptionalColumns { {
    { "Country", 90, false },
    // How the stream played for everyone lately, as the channel archive knows it.
    { "Health", 70, true },
    // The channel's logo, and how many streams the channel has when more than one.
    { "Logo", 56, true },
    // Narrow enough beside the name that the other columns stay in a narrow panel.
    { "Now", 100, true },
} };
constexpr int OptionalColumnCount = int(OptionalColumns.size());

constexpr int CategoryCount = 18;

// The channel categories in the order of the "GetCategories" group.
extern const std::array<const char*, CategoryCount> CategoryNames;

struct Settings
{
    std::array<qint8, CategoryCount> GetCategories { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };

    qint8 RememberWindowSize = 1;
    qint8 RememberColumnWidth = 1;
    qint8 RememberCountry = 1;
    qint32 LastCountry = 1;
    static constexpr qint32 MaximumCountryPosition = 1000000;
    qint32 LastDownload = 0;

    qint8 AdultEnabled = 0;

    std::array<qint32, 5> ColumnWidths { 80, 70, 44, 42, 180 };
    // The optional columns in the order of OptionalColumns.
    std::array<qint32, OptionalColumnCount> OptionalColumnWidths = defaultOptionalColumnWidths();
    std::array<qint8, OptionalColumnCount> ShownColumns = defaultShownColumns();

    QByteArray Language = QByteArrayLiteral("English");
    qint8 WMPVersion = 0;
    qint8 GUIMode = 0;
    qint32 ResizeableWidth = 340;
    // The channel panel's width beside the splitter in the normal and in
    // the maximised window, kept apart so that widening the list in one
    // state leaves the other as it was; 0 until known. Known once the
    // window was maximised, and only then stored.
    qint32 NormalPanelWidth = 0;
    qint32 MaximizedPanelWidth = 0;
    qint32 HideableWidth = 4;
    qint8 UseVLC = 0;
    qint8 UseWinamp = 0;

    qint8 Maximized = 0;
    qint32 Width = 600;
    qint32 Height = 400;

    FilterSettings Filter;
    // Also in the group "Filter", written only when set: the streams that
    // failed for everyone lately are left out of the list.
    qint8 HideFailingStreams = 0;

    // Group "Player". The sound the user last chose, kept across channels
    // and runs, and whether the last channel plays again at start. Written
    // only when they differ from these defaults, so that a file of a user
    // who never touched them reads as before.
    static constexpr qint32 LoudestVolume = 100;
    qint32 Volume = LoudestVolume;
    qint8 Muted = 0;
    qint8 ResumeLastChannel = 0;
    // Whether the program tells the channel archive how play attempts end,
    // and whether the user was asked (once, the first time a channel plays).
    // Off until the user says yes.
    qint8 ReportPlayback = 0;
    qint8 ReportPlaybackAsked = 0;

    // Derived, never stored under a key of their own.
    // Whether the file named a language: without one, the desktop's counts.
    bool languageStored = false;
    qint32 hideablePanelWidth = 200;
    qint32 restoredWidth = 600;
    qint32 restoredHeight = 400;

    // The steps of the panel width that the settings offer; a stored step
    // outside them is taken as the nearest one.
    static constexpr qint32 NarrowestPanelStep = 0;
    static constexpr qint32 WidestPanelStep = 10;
    static constexpr qint32 clampedPanelStep(qint32 hideableWidth)
    {
        return std::clamp(hideableWidth, NarrowestPanelStep, WidestPanelStep);
    }
    static constexpr qint32 panelWidthForStep(qint32 hideableWidth)
    {
        return clampedPanelStep(hideableWidth) * 25 + 100;
    }

    static constexpr std::array<qint32, OptionalColumnCount> defaultOptionalColumnWidths()
    {
        std::array<qint32, OptionalColumnCount> widths {};
        for (size_t i = 0; i < widths.size(); ++i)
            widths[i] = OptionalColumns[i].defaultWidth;
        return widths;
    }
    static constexpr std::array<qint8, OptionalColumnCount> defaultShownColumns()
    {
        std::array<qint8, OptionalColumnCount> shown {};
        for (size_t i = 0; i < shown.size(); ++i)
            shown[i] = OptionalColumns[i].shownByDefault ? 1 : 0;
        return shown;
    }
};

enum class WindowState { Normal, Maximized, Minimized };

// What the main window tells the settings writer at exit.
struct WindowSnapshot
{
    WindowState state = WindowState::Normal;
    QSize innerSize { 600, 400 };
    std::array<qint32, 5> columnWidths { 80, 70, 44, 42, 180 };
    // Of the optional columns: the widths they last had while they showed.
    std::array<qint32, OptionalColumnCount> optionalColumnWidths = Settings::defaultOptionalColumnWidths();
};

// The settings file's name in the data folder.
inline constexpr char SettingsFileName[] = "config.ini";

Settings loadSettings(const QString& path);
// The same for the bytes of a settings file, and the file saveSettings
// writes, as bytes.
Settings settingsFromText(QByteArrayView content);
QByteArray settingsText(const Settings& settings, const WindowSnapshot& window);
// Returns false when the file could not be written; it then stays as it was.
bool saveSettings(Settings& settings, const WindowSnapshot& window, const QString& path,
    const SaveFileMaker& makeFile = makeSaveFile);

// The time of the last channel-list download as stored in the file, 0 when
// none is stored. Read only on demand: the download rule and the exit need it.
qint32 readStoredLastDownload(const QString& path);
