// SPDX-License-Identifier: GPL-3.0-or-later
#include "Settings.h"

#include "LenientNumber.h"
#include "PreferenceFile.h"

// The position here is also the index into Settings::GetCategories, and the text is the key in the
// file, so changing a name orphans the value stored under it.
const std::array<const char*, CategoryCount> CategoryNames { "Unknown", "Business", "Cable", "Children",
    "Documentary", "Educational", "General", "Government", "Lifestyle", "Local", "Movies", "Music", "News",
    "Religious", "Shopping", "Sports", "Weather", "Web TV" };

namespace {
const std::array<const char*, 5> ColumnKeys { "Column1", "Column2", "Column3", "Column4", "Column5" };
const std::array<qint32, 5> DefaultColumnWidths { 80, 70, 44, 42, 180 };

// The flag fields are stored as 8-bit values: a larger number in the file
// keeps only its low byte, as the record itself would.
qint8 readFlag(const PreferenceFile& file, QByteArrayView key, qint8 defaultValue)
{
    // For example, 257 reads as 1, 256 as 0 and 200 as -56.
    return static_cast<qint8>(file.readNumber(key, defaultValue));
}

// A size or a position that does not fit 32 bits was never written by the
// program: wrapped, 4294967296 would read as 0 and hide what it places. It
// reads as if it were not there.
qint32 readPlace(const PreferenceFile& file, QByteArrayView key, qint32 defaultValue)
{
    if (!lenientIntFits(file.readText(key, QByteArray())))
        return defaultValue;
    return file.readNumber(key, defaultValue);
}

void readCategories(const PreferenceFile& file, Settings& s)
{
    for (int i = 0; i < CategoryCount; ++i)
        s.GetCategories[i] = readFlag(file, CategoryNames[i], 1);
}

void readColumnWidths(const PreferenceFile& file, Settings& s)
{
    bool allZero = true;
    for (int i = 0; i < 5; ++i) {
        s.ColumnWidths[i] = readPlace(file, ColumnKeys[i], DefaultColumnWidths[i]);
        allZero = allZero && s.ColumnWidths[i] == 0;
    }
    // All columns collapsed would leave an unusable list with no header to grab.
    if (allZero)
        s.ColumnWidths = DefaultColumnWidths;
}

void readOptionalColumns(PreferenceFile& file, Settings& s)
{
    file.selectGroup("Column widths");
    for (size_t i = 0; i < OptionalColumns.size(); ++i) {
        // A column the user cannot see cannot be widened again either.
        const qint32 width = file.readNumber(OptionalColumns[i].key, OptionalColumns[i].defaultWidth);
        s.OptionalColumnWidths[i] = width > 0 ? width : OptionalColumns[i].defaultWidth;
    }
    file.selectGroup("Shown columns");
    for (size_t i = 0; i < OptionalColumns.size(); ++i)
        s.ShownColumns[i]
            = readFlag(file, OptionalColumns[i].key, OptionalColumns[i].shownByDefault ? 1 : 0) != 0;
}

void readSettingsGroup(const PreferenceFile& file, Settings& s)
{
    s.Language = file.readText("Language", QByteArrayLiteral("English"));
    s.languageStored = file.hasKey("Language");
    s.WMPVersion = readFlag(file, "WMP Version", 0);
    s.GUIMode = readFlag(file, "GUI Mode", 0);
    s.ResizeableWidth = readPlace(file, "ResizeableWidth", 340);
    s.NormalPanelWidth = std::max(0, file.readNumber("NormalPanelWidth", 0));
    s.MaximizedPanelWidth = std::max(0, file.readNumber("MaximizedPanelWidth", 0));
    s.HideableWidth = Settings::clampedPanelStep(file.readNumber("HideableWidth", 4));
    s.hideablePanelWidth = Settings::panelWidthForStep(s.HideableWidth);
    s.UseVLC = readFlag(file, "UseVLC", 0);
    s.UseWinamp = readFlag(file, "UseWinamp", 0);
}

void readPlayer(const PreferenceFile& file, Settings& s)
{
    // A hand-edited volume outside the slider's range is taken as its nearest end.
    s.Volume = std::clamp(file.readNumber("Volume", Settings::LoudestVolume), 0, Settings::LoudestVolume);
    s.Muted = readFlag(file, "Muted", 0);
    s.ResumeLastChannel = readFlag(file, "ResumeLastChannel", 0);
    s.ReportPlayback = readFlag(file, "ReportPlayback", 0);
    s.ReportPlaybackAsked = readFlag(file, "ReportPlaybackAsked", 0);
}

void writePlayer(PreferenceFile& file, const Settings& s)
{
    const Settings defaults;
    file.selectGroup("Player");
    if (s.Volume != defaults.Volume)
        file.writeNumber("Volume", s.Volume);
    if (s.Muted != defaults.Muted)
        file.writeNumber("Muted", s.Muted);
    if (s.ResumeLastChannel != defaults.ResumeLastChannel)
        file.writeNumber("ResumeLastChannel", s.ResumeLastChannel);
    if (s.ReportPlayback != defaults.ReportPlayback)
        file.writeNumber("ReportPlayback", s.ReportPlayback);
    if (s.ReportPlaybackAsked != defaults.ReportPlaybackAsked)
        file.writeNumber("ReportPlaybackAsked", s.ReportPlaybackAsked);
}

// The optional columns are written only where they differ from their
// defaults, so that the file of a user who never touched them reads as
// before. Which columns show is a choice like the filters, kept whether or
// not the widths are.
void writeOptionalColumnWidths(PreferenceFile& file, const WindowSnapshot& window)
{
    for (size_t i = 0; i < OptionalColumns.size(); ++i) {
        if (window.optionalColumnWidths[i] != OptionalColumns[i].defaultWidth)
            file.writeNumber(OptionalColumns[i].key, window.optionalColumnWidths[i]);
    }
}

void writeShownColumns(PreferenceFile& file, const Settings& s)
{
    file.selectGroup("Shown columns");
    for (size_t i = 0; i < OptionalColumns.size(); ++i) {
        if ((s.ShownColumns[i] != 0) != OptionalColumns[i].shownByDefault)
            file.writeNumber(OptionalColumns[i].key, s.ShownColumns[i]);
    }
}

void readFilter(const PreferenceFile& file, FilterSettings& f)
{
    // Each entry pairs a key with a pointer to a member, so reading and writing share one table
    // and cannot disagree about a field's name.
    for (const auto& [key, field] : FilterFields)
        f.*field = file.readNumber(key, 0);
}

void writeWindow(PreferenceFile& file, const Settings& s, const WindowSnapshot& window)
{
    // A maximized or minimized window reports a size the user never chose;
    // the next start should open at the last size of the normal window.
    const bool normal = window.state == WindowState::Normal;
    file.selectGroup("Window");
    file.writeNumber("Maximized", window.state == WindowState::Maximized ? 1 : 0);
    // loadSettings() sets restoredWidth and restoredHeight to the stored size, so a window that
    // stays maximized for the whole run does not replace that size with its own.
    file.writeNumber("Width", normal ? window.innerSize.width() : s.restoredWidth);
    file.writeNumber("Height", normal ? window.innerSize.height() : s.restoredHeight);
}

void writeFilter(PreferenceFile& file, const FilterSettings& f)
{
    file.selectGroup("Filter");
    for (const auto& [key, field] : FilterFields)
        file.writeNumber(key, f.*field);
}

void writeSettingsGroup(PreferenceFile& file, const Settings& s)
{
    file.selectGroup("Settings");
    file.writeText("Language", s.Language);
    file.writeNumber("WMP Version", s.WMPVersion);
    file.writeNumber("GUI Mode", s.GUIMode);
    file.writeNumber("UseVLC", s.UseVLC);
    file.writeNumber("UseWinamp", s.UseWinamp);
    if (s.RememberWindowSize) {
        file.writeNumber("ResizeableWidth", s.ResizeableWidth);
        file.writeNumber("HideableWidth", s.HideableWidth);
        if (s.MaximizedPanelWidth > 0) {
            file.writeNumber("NormalPanelWidth", s.NormalPanelWidth);
            file.writeNumber("MaximizedPanelWidth", s.MaximizedPanelWidth);
        }
    }
}
}

namespace {
Settings readSettings(PreferenceFile& file)
{
    Settings s;
    file.selectGroup("GetCategories");
    readCategories(file, s);

    // LastDownload stays 0 here: it is read from the file only when needed.
    file.selectGroup("Misc");
    s.RememberWindowSize = readFlag(file, "RememberWindowSize", 1);
    s.RememberColumnWidth = readFlag(file, "RememberColumnWidth", 1);
    s.RememberCountry = readFlag(file, "RememberCountry", 1);
    s.LastCountry = readPlace(file, "LastCountry", 1);
    // A position no selector can have (no catalogue names a million
    // countries) shows an empty list under a blank selector for good.
    if (s.LastCountry < 0 || s.LastCountry > Settings::MaximumCountryPosition)
        s.LastCountry = 1;

    file.selectGroup("AdultOptions");
    s.AdultEnabled = readFlag(file, "AdultEnabled", 0);

    file.selectGroup("Column widths");
    readColumnWidths(file, s);
    readOptionalColumns(file, s);

    file.selectGroup("Settings");
    readSettingsGroup(file, s);

    file.selectGroup("Window");
    s.Maximized = readFlag(file, "Maximized", 0);
    s.Width = readPlace(file, "Width", 600);
    s.Height = readPlace(file, "Height", 400);
    s.restoredWidth = s.Width;
    s.restoredHeight = s.Height;

    file.selectGroup("Filter");
    readFilter(file, s.Filter);
    s.HideFailingStreams = readFlag(file, "HideFailingStreams", 0);

    file.selectGroup("Player");
    readPlayer(file, s);

    file.close();
    return s;
}

void writeSettings(PreferenceFile& file, const Settings& s, const WindowSnapshot& window)
{
    file.selectGroup("Misc");
    file.writeNumber("RememberWindowSize", s.RememberWindowSize);
    file.writeNumber("RememberColumnWidth", s.RememberColumnWidth);
    file.writeNumber("RememberCountry", s.RememberCountry);
    if (s.RememberCountry)
        file.writeNumber("LastCountry", s.LastCountry);
    file.writeNumber("LastDownload", s.LastDownload);

    file.selectGroup("AdultOptions");
    file.writeNumber("AdultEnabled", s.AdultEnabled);

    writeSettingsGroup(file, s);
    if (s.RememberWindowSize)
        writeWindow(file, s, window);
    if (s.RememberColumnWidth) {
        file.selectGroup("Column widths");
        for (int i = 0; i < 5; ++i)
            file.writeNumber(ColumnKeys[i], window.columnWidths[i]);
        writeOptionalColumnWidths(file, window);
    }
    writeShownColumns(file, s);
    writeFilter(file, s.Filter);
    if (s.HideFailingStreams != 0)
        file.writeNumber("HideFailingStreams", s.HideFailingStreams);

    file.selectGroup("GetCategories");
    for (int i = 0; i < CategoryCount; ++i)
        file.writeNumber(CategoryNames[i], s.GetCategories[i]);

    writePlayer(file, s);
}
}

qint32 readStoredLastDownload(const QString& path)
{
    PreferenceFile file;
    file.openForReading(path);
    file.selectGroup("Misc");
    return file.readNumber("LastDownload", 0);
}

Settings loadSettings(const QString& path)
{
    PreferenceFile file;
    file.openForReading(path);
    return readSettings(file);
}

Settings settingsFromText(QByteArrayView content)
{
    PreferenceFile file;
    file.openText(content);
    return readSettings(file);
}

QByteArray settingsText(const Settings& settings, const WindowSnapshot& window)
{
    PreferenceFile file;
    file.createText();
    writeSettings(file, settings, window);
    return file.text();
}

bool saveSettings(
    Settings& s, const WindowSnapshot& window, const QString& path, const SaveFileMaker& makeFile)
{
    // The file is rewritten from scratch, so a run without a download must
    // carry the stored time over or the once-a-day rule would be forgotten.
    if (s.LastDownload == 0)
        s.LastDownload = readStoredLastDownload(path);
    PreferenceFile file;
    file.createForWriting(path, makeFile);
    writeSettings(file, s, window);
    return file.close();
}
