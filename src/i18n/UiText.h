// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TextId.h"

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <array>

// Every text the user interface shows, addressed by its TextId. Language
// files replace the texts by position, so the ids' numbers are part of the
// language-file format and must never move.
class UiText
{
public:
    static constexpr int Count = 205;

    UiText(); // all slots empty

    // The built-in English texts. The numbers that no TextId names keep the
    // positions of later texts in language files; they stay empty.
    void fillDefaults();

    // Out of range gives an empty text rather than a crash: a text is never
    // worth ending the program for. A language file's line number is an id
    // too, hence the check.
    const QByteArray& operator[](TextId id) const;
    void set(TextId id, const QByteArray& text);

    static QByteArray defaultText(TextId id);

private:
    std::array<QByteArray, Count> m_texts;
};

// Shown when the language file cannot be read. They are fixed because the
// table that would translate them is exactly what failed to load.
inline constexpr char LanguageFileWarningTitle[] = "Warning!";
inline constexpr char LanguageFileWarningText[]
    = "Error loading language file!\nDefault language will then be used instead.";

enum class LanguageResult { BuiltIn, Applied, FileMissing };

// Where language files are looked for, in this order: "languages" beside the
// program file (a build tree, an unpacked folder), then the folder that an
// installation gives them (share/telvoran/languages beside bin/).
QStringList languageFolders(const QString& programDirectory);

// Reads <language>.txt from the first of the language folders that has it,
// unless language is exactly "English". When no folder has it, language
// becomes "English" and the texts are left alone; the caller then shows the
// fixed warning above.
LanguageResult applyLanguageFile(UiText& texts, QByteArray& language, const QString& programDirectory);
// The texts of a language file's bytes, in place of the ones they replace.
void applyLanguageText(UiText& texts, QByteArrayView content);

// The choices for the language setting: "English", then the name up to its
// first "." of every *.txt file in the language folders.
QList<QByteArray> availableLanguages(const QString& programDirectory);

// Of the available languages, the one the desktop asks for: the first of its
// languages (as QLocale::uiLanguages lists them, "de-DE", "fr") that a
// language file is named after, in that language or in English ("Deutsch" or
// "German"; letter case and accents aside, so "Francais" is "français").
// "English" when the first such language is English, empty when none matches.
QByteArray languageForLocales(const QStringList& uiLanguages, const QList<QByteArray>& available);

// The language a language file is named after, by its own name or its
// English one as languageForLocales reads them ("Deutsch", "German",
// "Francais"): Qt's own texts (its dialogs' buttons) follow it. The C
// locale for a name that is no language.
QLocale localeOfLanguage(QByteArrayView language);
