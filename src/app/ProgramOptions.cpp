// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramOptions.h"

#include "core/ProgramVersion.h"

namespace {
// Also the source of the manual page, which shows it as it stands.
constexpr char HelpStart[] = "usage: telvoran [/portable] [--help] [--version]\n"
                             "\n"
                             "Finds and plays TV channels streamed on the internet, from the catalogue of a\n"
                             "community channel archive.\n"
                             "\n"
                             "  /portable       keep every file in the folder the program is started from;\n"
                             "                  a file or folder named portable.txt there does the same\n";
// Only a program that replaces itself is ever started so.
constexpr char HelpOfUpdate[]
    = "  update PROGRAM  used by the program's own updates: replace the program file\n"
      "                  PROGRAM with the downloaded update, then start as usual\n";
// Follows directly on HelpStart or HelpOfUpdate, so its columns have to line up with both.
constexpr char HelpOptions[] = "  -h, --help      show this help and exit\n"
                               "  -v, --version   show the version and exit\n"
                               "\n";
// helpText() shows either this or the variant below, so a change to the wording they share belongs
// in both.
constexpr char HelpFirstParameter[]
    = "/portable and update count only as the first parameter; other parameters are\n"
      "ignored. Qt's own options, such as -style NAME, work as in every Qt program.\n";
constexpr char HelpFirstParameterWithoutUpdate[]
    = "/portable counts only as the first parameter; other parameters are ignored.\n"
      "Qt's own options, such as -style NAME, work as in every Qt program.\n";
// Begins with an empty line because both variants before it end with a single line break.
constexpr char HelpEnd[] = "\n"
                           "Files:\n"
                           "  $XDG_DATA_HOME/Tavrin's Software/Telvoran (normally ~/.local/share/...)\n"
                           "                  the settings (config.ini), the catalogue (channels.dat),\n"
                           "                  the favourites (favorites.dat) and the start page\n"
                           "\n"
                           "Environment:\n"
                           "  TELVORAN_ARCHIVE_HOST  the channel archive to use instead of the built-in\n"
                           "                         one: a host name with an optional port, no scheme\n"
                           "  TELVORAN_MAKER_SITE    the maker's website to use instead of the built-in\n"
                           "                         one: a full address such as http://127.0.0.1:8081\n";

// A lone "-" is not an option, and neither is "/portable": such words are passed over without
// being reported as unknown.
bool isOption(const QString& word)
{
    return word.size() > 1 && word.startsWith(QLatin1Char('-'));
}
}

ProgramOptions ProgramOptions::parse(const QStringList& arguments)
{
    ProgramOptions options;
    // value() gives an empty string beyond the end of the list, so an empty command line sets
    // nothing, and "update" without a path leaves replacedProgram empty.
    options.portable = arguments.value(0) == QLatin1String("/portable");
    options.update = arguments.value(0) == QLatin1String("update");
    if (options.update)
        options.replacedProgram = arguments.value(1);
    // Options count at any position: "/portable -v --foo" sets portable and version and puts
    // "--foo" into unknown.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        // The path after "update" is skipped even when it looks like an option. "update --help"
        // names a program file called "--help" and leaves help false, while "update PROGRAM
        // --help" sets it.
        if ((options.update && i == 1) || !isOption(word))
            continue;
        if (word == QLatin1String("--help") || word == QLatin1String("-h"))
            options.help = true;
        else if (word == QLatin1String("--version") || word == QLatin1String("-v"))
            options.version = true;
        else
            options.unknown.append(word);
    }
    // Several flags may be set together, as with "--help --version". Which of them wins is left to
    // the caller.
    return options;
}

QByteArray ProgramOptions::helpText(bool selfUpdate)
{
    // The first piece is made a QByteArray so that each + joins text, as two plain character
    // arrays cannot be added. The update entry lands between the /portable entry and the options,
    // keeping the parameters together.
    return QByteArray(HelpStart) + (selfUpdate ? HelpOfUpdate : "") + HelpOptions
        + (selfUpdate ? HelpFirstParameter : HelpFirstParameterWithoutUpdate) + HelpEnd;
}

QByteArray ProgramOptions::versionText()
{
    // TELVORAN_VERSION has to be a string literal, because it is joined to its neighbours at
    // compile time.
    return QByteArrayLiteral("telvoran " TELVORAN_VERSION "\n");
}

QByteArray ProgramOptions::unknownOptionText(const QString& option)
{
    // The option is echoed in the encoding of the user's locale, which is what a terminal expects.
    // Characters that encoding lacks may not come out as typed.
    return "telvoran: unknown option " + option.toLocal8Bit() + " ignored (see telvoran --help)\n";
}
