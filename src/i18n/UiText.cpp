// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>

namespace {
// The English texts, slot by slot. Blanks inside the quotes belong to the
// texts (slot 5 ends in three spaces) and language files keep them too.
constexpr const char* DefaultTexts[UiText::Count] = {
    // 0
    "File",
    "Update channel list",
    "Media links",
    "Exit",
    "Search",
    "Search   ",
    "Find next",
    "Options",
    "Always on top",
    "Settings",
    // 10
    "Help",
    "Online help...",
    "Check for updates",
    "Donate",
    "About",
    "Watch",
    "Visit homepage",
    "Add to favorites",
    "Remove from favorites",
    "Rate",
    // 20
    "Flag",
    "Update channel",
    "Excellent",
    "Good",
    "Average",
    "Poor",
    "Sucks",
    "Works fine",
    "Not working",
    "Wrong info",
    // 30
    "Duplicate",
    "Spam",
    "Favorites",
    "All countries",
    "Channel",
    "Category",
    "Rating",
    "Bitrate",
    "Comment",
    "Submit",
    // 40
    "Filter",
    "Language",
    "Find more languages",
    "WMP Version",
    "If you have compatibility issues you might want to try another version of Windows Media Player:",
    "7 and newer",
    "6.4",
    "Older",
    "GUI Mode",
    "Resizeable channel list",
    // 50
    "Hideable channel list",
    "Channel list width:",
    "Ok",
    "Cancel",
    "If you like this program then please donate to support further development!",
    "Webpage",
    "Close",
    "Submit channel",
    "Submit update",
    "Channel information",
    // 60
    "Channel name",
    "Description",
    "Homepage",
    "Stream URL",
    "Country",
    "Media type",
    "Request country",
    "Test channel",
    "I have read the rules and can confirm that the channel is working!",
    "Submit to online database",
    // 70
    "The entered information is NOT valid.",
    "Channel filter",
    "Filter away channels flagged as:",
    "New",
    "Apply",
    "Warning!",
    "Info!",
    "Downloading",
    "Done!",
    "Couldn't create file...",
    // 80
    "Contact with server failed...",
    "Program was updated successfully!",
    "Error while updating!",
    "Error opening window!",
    "No channels found, do you want to download an updated channel list?",
    "Please restart the program for language changes to take effect.",
    "This channel has no homepage.",
    "Error, invalid stream url.",
    "Newest channel list downloaded!",
    "Couldn't save favorite list!",
    // 90
    "Message from server",
    "Now watching",
    "channels loaded",
    "Channel search",
    "Enter search string:",
    "Sorry, no matches found!",
    "Sorry, no more matches found, will start searching from the top again!",
    "Question",
    "Are you sure you have a channel to add in the country you want to request?",
    "Your mail program will now open, give me all information I need and I will add the channel and country.",
    // 100
    "You can only request a country if you want to add a channel to it.",
    "Update check",
    "New version available!",
    "Version",
    "Update now?",
    "Update successfylly downloaded, program will restart now!",
    "No new version available!",
    "Enable adult content",
    // 108
    "",
    "",
    // 110
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    // 119
    "User interface",
    // 120
    "Category filter",
    "Select which categories to download when updating list:",
    "Misc",
    "Select last visited country on startup",
    "Remember window size",
    "Remember column widths",
    "Submitting rules",
    "Submit only streams to working TV channels!",
    "No radio, porn or video-clips are allowed, and users submitting these will be banned.",
    "You can only download the channel list once per day!",
    // 130
    "channels shown",
    "filtered",
    "View updates",
    "Submitted updates for this channel",
    "Original channel is marked in red. Help moderators by recommending the update/fix you like the most.",
    "Recommend this update",
    "This update is spam",
    "Media Player",
    "Windows Media Player",
    "Advanced settings",
    // 140
    "Use VLC to play ALL streams",
    "Open NSV streams in Winamp",
    // 142
    "",
    "Couldn't save settings!",
    "Couldn't read favorite list! The file is kept until you change your favorites.",
    // 145: what became of the stream that plays, shown in the status bar;
    // from 146 on why it could not play, as reason %2 of 195.
    "Stopped",
    "ended",
    "refused",
    "not found",
    "no answer",
    "not a stream this player can play",
    // 151: the filter field above the channel list.
    "Filter channels",
    // 152: playlists in and out.
    "Export playlist...",
    "Import playlist...",
    "M3U playlists",
    "Playlist file or web address:",
    "Browse...",
    "Exported channels:",
    "Added to favorites:",
    "Already in the catalogue:",
    // 160
    "Refused addresses:",
    "Broken lines:",
    "This is not an M3U playlist.",
    "Couldn't read the playlist.",
    // 164: the channels watched last, and playing the last one again at start.
    "Recent",
    "No channels watched yet",
    "Play the last channel at start",
    // 167: %1 the rows shown, %2 the channels that the flag filters and the filter field hide
    "%1 channels shown, %2 filtered",
    "No program opened this address. Copy it into your web browser:",
    "The channel shows in the channel list once a moderator has approved it.",
    // 170
    "Your rating",
    // 171: why the screen saver stays away, as the desktop shows it.
    "Playing a channel",
    "Updates of this installation come from its package manager.",
    // 173: a rating or flag that never reached the archive.
    "The vote was not sent: the server did not answer.",
    // 174: a channel file that is no channel list, found at start.
    "The channel file is damaged. It was put aside as channels.dat.damaged; download a new channel list.",
    // 175: how each stream played for everyone lately, as the channel archive knows it.
    "Health",
    "Plays",
    "Sometimes",
    "Fails",
    "Unknown",
    // %1 the tries that played, %2 all tries
    "Played %1 of %2 tries in the last 24 hours",
    "Hide streams that failed for everyone lately",
    // 182: the play reports and the question asked the first time a channel plays.
    "Help other users: tell the channel archive whether channels play",
    "When a channel starts or fails, Telvoran can tell the channel archive, so that the channel list "
    "shows everyone which channels play. It sends the channel's number, whether it played (or why "
    "not) and how long it took to start: nothing else, nothing about you and nothing about what else "
    "you watch. You can change this in the settings at any time.",
    // The question in the status bar, the first time a channel plays.
    "Tell the channel archive whether channels play?",
    "Yes, help",
    "No",
    "What is sent?",
    // 188: the channels' details: the list's logo column and the lines of a
    // row's tool tip (%1 the languages, the quality, the number of streams
    // of the channel).
    "Logo",
    "Languages: %1",
    "Quality: %1",
    "%1 streams",
    // 192: the stream on its way, %1 the channel; %2 of %3 its streams.
    "Connecting to %1…",
    "Trying another stream of %1 (%2 of %3)…",
    "Reconnecting to %1…",
    // 195: %1 the channel, %2 why, one of 146 to 150, 196 and 197
    "Connection failed: %1 — %2",
    "cannot reach the server",
    "forbidden (often: not available in your country)",
    // 198: the channel menu's streams of the same channel
    "Other streams of this channel",
    // 199: the programme guide's column, and what comes after the programme on now
    "Now",
    "Next",
    "Programme guide",
    "No programme guide for this channel",
    "Today",
    "Tomorrow",
};

// Far above the few kilobytes of a language file.
constexpr qint64 MaximumLanguageFileBytes = 1024 * 1024;

// The subscript operator returns a reference, so an out-of-range id needs an object that outlives
// the call; a temporary would leave the caller with a dangling reference.
const QByteArray& emptyText()
{
    static const QByteArray empty;
    return empty;
}

// A TextId can be made from a number that no enumerator names, so the number itself is tested: 0
// to 166 pass, 167 does not.
bool inRange(TextId id)
{
    return int(id) >= 0 && int(id) < UiText::Count;
}

// A language file ends its lines with CR, LF or CR LF. Splitting at every CR
// and at every LF gives the same text lines, because the empty piece between
// CR and LF is an empty line and empty lines are skipped anyway.
QList<QByteArray> textLines(const QByteArray& content)
{
    QList<QByteArray> lines;
    qsizetype begin = 0;
    // The index runs one step past the last byte, so a last line without a line ending is added
    // too. For "A\r\nB" the pieces end at 1, 2 and 4: "A", an empty one that is dropped, and "B".
    for (qsizetype i = 0; i <= content.size(); ++i) {
        if (i < content.size() && content[i] != '\r' && content[i] != '\n')
            continue;
        const QByteArray line = content.sliced(begin, i - begin);
        begin = i + 1;
        // Dropped lines take no slot, so notes may stand anywhere in a file without shifting the
        // texts after them. An unused slot cannot be written as an empty line; a line with one
        // blank holds the place. Only a semicolon in the first column marks a note.
        if (!line.isEmpty() && !line.startsWith(';'))
            lines.append(line);
    }
    return lines;
}
}

UiText::UiText() = default;

void UiText::fillDefaults()
{
    // Each slot is overwritten, so a call after applyLanguageFile would undo the translation.
    for (int i = 0; i < Count; ++i)
        m_texts[i] = defaultText(TextId(i));
}

const QByteArray& UiText::operator[](TextId id) const
{
    return inRange(id) ? m_texts[int(id)] : emptyText();
}

void UiText::set(TextId id, const QByteArray& text)
{
    if (inRange(id))
        m_texts[int(id)] = text;
}

QByteArray UiText::defaultText(TextId id)
{
    // The compiler refuses more than Count texts in the table but fills a shorter one up with null
    // pointers, which QByteArray turns into empty texts. Count and the table have to grow
    // together.
    return inRange(id) ? QByteArray(DefaultTexts[int(id)]) : QByteArray();
}

QStringList languageFolders(const QString& programDirectory)
{
    const QDir program(programDirectory);
    // filePath returns an absolute name unchanged, so the build may define the second folder
    // either way; a relative one starts at the program's folder. cleanPath then folds any "..":
    // /opt/bin/../share becomes /opt/share. Neither folder has to exist.
    return { program.filePath(QStringLiteral("languages")),
        QDir::cleanPath(program.filePath(QStringLiteral(TELVORAN_INSTALLED_LANGUAGES))) };
}

LanguageResult applyLanguageFile(UiText& texts, QByteArray& language, const QString& programDirectory)
{
    if (language == "English")
        return LanguageResult::BuiltIn;
    const QString fileName = QString::fromLocal8Bit(language) + QStringLiteral(".txt");
    for (const QString& folder : languageFolders(programDirectory)) {
        // Only a regular file of a language file's size: a device or a FIFO
        // in its place would hold the start for ever.
        const QFileInfo info(QDir(folder).filePath(fileName));
        QFile file(info.filePath());
        if (!info.isFile() || info.size() > MaximumLanguageFileBytes || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = file.read(MaximumLanguageFileBytes + 1);
        if (content.size() > MaximumLanguageFileBytes)
            continue;
        applyLanguageText(texts, content);
        return LanguageResult::Applied;
    }
    language = QByteArrayLiteral("English");
    return LanguageResult::FileMissing;
}

void applyLanguageText(UiText& texts, QByteArrayView content)
{
    const QList<QByteArray> lines = textLines(content.toByteArray());
    for (int slot = 0; slot < lines.size() && slot < UiText::Count; ++slot)
        texts.set(TextId(slot), lines[slot]);
}

QList<QByteArray> availableLanguages(const QString& programDirectory)
{
    // The filter is case-sensitive so that every name offered is one the loader
    // can open again as <name>.txt; the order ignores case, as users expect. A
    // file in both folders is offered once: the loader opens the first.
    QStringList files;
    for (const QString& folder : languageFolders(programDirectory)) {
        for (const QString& name :
            QDir(folder).entryList({ QStringLiteral("*.txt") }, QDir::Files | QDir::CaseSensitive)) {
            if (!files.contains(name))
                files.append(name);
        }
    }
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        const int order = a.compare(b, Qt::CaseInsensitive);
        // Names that differ only in case compare equal at first; the second, exact comparison
        // gives them a fixed order, which std::sort does not promise for equal elements.
        return order != 0 ? order < 0 : a < b;
    });
    QList<QByteArray> languages { QByteArrayLiteral("English") };
    for (const QString& name : files)
        languages.append(name.section(QLatin1Char('.'), 0, 0).toLocal8Bit());
    return languages;
}

namespace {
// A language's name as users type it in a file name: no accents, no case.
QString foldedName(const QString& name)
{
    QString folded;
    for (const QChar c : name.normalized(QString::NormalizationForm_D)) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded += c.toCaseFolded();
    }
    return folded;
}

// The names a language file may carry for a language: its English name and
// its own, which Qt's data gives with a country for some ("español de
// España"), so the first word of it as well.
QStringList namesOf(QLocale::Language language)
{
    const QString own = foldedName(QLocale(language).nativeLanguageName());
    QStringList names { foldedName(QLocale::languageToString(language)), own };
    if (const QString firstWord = own.section(u' ', 0, 0); firstWord != own)
        names.append(firstWord);
    return names;
}
}

QLocale localeOfLanguage(QByteArrayView language)
{
    const QString name = foldedName(QString::fromLocal8Bit(language));
    if (name.isEmpty())
        return QLocale::c();
    for (int value = QLocale::Abkhazian; value <= QLocale::LastLanguage; ++value) {
        const auto candidate = QLocale::Language(value);
        if (namesOf(candidate).contains(name))
            return QLocale(candidate);
    }
    return QLocale::c();
}

QByteArray languageForLocales(const QStringList& uiLanguages, const QList<QByteArray>& available)
{
    for (const QString& uiLanguage : uiLanguages) {
        const QLocale locale(uiLanguage);
        if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
            continue;
        if (locale.language() == QLocale::English)
            return QByteArrayLiteral("English");
        // "français canadien" is a "français" as well.
        const QStringList names
            = QStringList { foldedName(locale.nativeLanguageName()) } + namesOf(locale.language());
        for (const QByteArray& language : available) {
            if (names.contains(foldedName(QString::fromLocal8Bit(language))))
                return language;
        }
    }
    return {};
}
