#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes src/catalogue/LanguageNames.cpp: the English names of the language
codes that channel details carry (ISO 639-3, as public channel lists use
them), for the tool tip and the filter words.

    python3 tools/make_languagenames.py [DETAILS.tsv ...] > src/catalogue/LanguageNames.cpp

The table holds every language that has a two-letter code, their older
bibliographic codes (fre, ger, cze ...) and every code the given details
files use. Names come from Debian's iso-codes package (LGPL-2.1+ data).
"""
import json
import re
import sys

ISO = "/usr/share/iso-codes/json/"
# Where the standard's name is not the one people look for.
PLAIN_NAMES = {
    "ell": "Greek",
    "pus": "Pashto",
    "kir": "Kyrgyz",
    "ori": "Odia",
    "hat": "Haitian Creole",
    "div": "Divehi",
    "prd": "Dari",
    "yue": "Cantonese",
    "cmn": "Mandarin",
}


def plain(name):
    return re.sub(r"\s*\([^)]*\)", "", name).strip()


def main():
    lang3 = json.load(open(ISO + "iso_639-3.json"))["639-3"]
    lang2 = json.load(open(ISO + "iso_639-2.json"))["639-2"]
    by3 = {entry["alpha_3"]: entry for entry in lang3}
    names = {}
    for entry in lang3:
        if "alpha_2" in entry:
            names[entry["alpha_3"]] = entry["name"]
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as details:
            header = details.readline().rstrip("\n").split("\t")
            column = header.index("languages")
            for line in details:
                fields = line.rstrip("\n").split("\t")
                for code in fields[column].split(";") if len(fields) > column else []:
                    if code in by3:
                        names[code] = by3[code]["name"]
    for entry in lang2:
        bibliographic = entry.get("bibliographic")
        if bibliographic and entry["alpha_3"] in names:
            names[bibliographic] = names[entry["alpha_3"]]
    for code, name in PLAIN_NAMES.items():
        if code in names:
            names[code] = name
    for code in list(names):
        names[code] = plain(names[code])

    out = sys.stdout
    out.write("// SPDX-License-Identifier: GPL-3.0-or-later\n")
    out.write("// Written by tools/make_languagenames.py from Debian's iso-codes data.\n")
    out.write('#include "LanguageNames.h"\n\n#include <algorithm>\n#include <array>\n\n')
    out.write("namespace {\nstruct Language\n{\n    const char* code;\n    const char* name;\n};\n\n")
    out.write("// By code, for a binary search.\nconstexpr std::array<Language, %d> Languages { {\n" % len(names))
    for code in sorted(names):
        out.write('    { "%s", "%s" },\n' % (code, names[code].replace('"', '\\"')))
    out.write("} };\n\n")
    bibliographic = sorted(
        entry["bibliographic"] for entry in lang2 if entry.get("bibliographic") and entry["bibliographic"] in names
    )
    out.write("// The older codes of languages that have a newer one.\n")
    out.write("constexpr std::array<const char*, %d> OlderCodes { " % len(bibliographic))
    out.write(", ".join('"%s"' % code for code in bibliographic))
    out.write(" };\n\n")
    out.write(
        "bool isCurrentCode(QByteArrayView code)\n{\n"
        "    return std::none_of(\n"
        "        OlderCodes.begin(), OlderCodes.end(), [code](const char* older) { return code == QByteArrayView(older); });\n"
        "}\n}\n\n"
    )
    out.write(
        "QByteArrayView languageName(QByteArrayView code)\n{\n"
        "    const auto found = std::lower_bound(Languages.begin(), Languages.end(), code,\n"
        "        [](const Language& language, QByteArrayView wanted) { return QByteArrayView(language.code).compare(wanted) < 0; });\n"
        "    return found != Languages.end() && QByteArrayView(found->code) == code ? QByteArrayView(found->name)\n"
        "                                                                          : QByteArrayView();\n}\n\n"
        "QByteArrayView languageCode(QByteArrayView name)\n{\n"
        "    // A name may have an older code beside its current one, and a few\n"
        "    // names two current codes (a macrolanguage and its main member):\n"
        "    // the first current code is the one a name gives back.\n"
        "    QByteArrayView best;\n"
        "    for (const Language& language : Languages) {\n"
        "        if (QByteArrayView(language.name).compare(name, Qt::CaseInsensitive) != 0)\n"
        "            continue;\n"
        "        if (best.isEmpty() || (!isCurrentCode(best) && isCurrentCode(language.code)))\n"
        "            best = QByteArrayView(language.code);\n"
        "    }\n"
        "    return best;\n}\n\n"
        "qsizetype languageCount()\n{\n    return qsizetype(Languages.size());\n}\n\n"
        "QByteArrayView languageCodeAt(qsizetype index)\n{\n    return QByteArrayView(Languages[size_t(index)].code);\n}\n"
    )


main()
