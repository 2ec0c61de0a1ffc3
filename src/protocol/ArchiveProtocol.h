// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <initializer_list>

// What the program and the channel archive say to each other: the scripts,
// the keys of their queries and forms, the flag words and the order of the
// fields in every line and form. The program builds its requests and the
// archive reads them from these same names, so the two cannot drift apart.
namespace ArchiveProtocol {

// A number as the program and the archive write one in their play reports
// and health lines: digits only, at most maxDigits of them; -1 for
// anything else.
inline qint64 plainNumber(QByteArrayView text, qsizetype maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Every script lies in this folder; the archive answers anything outside it
// as the maker's site.
inline constexpr char ScriptFolder[] = "/scripts/tv/";
inline constexpr char ChannelListPath[] = "/scripts/tv/get3.php";
inline constexpr char RatePath[] = "/scripts/tv/rate.php";
inline constexpr char FlagPath[] = "/scripts/tv/flag.php";
inline constexpr char SubmitPath[] = "/scripts/tv/submit.php";
inline constexpr char UpdatePath[] = "/scripts/tv/update.php";
inline constexpr char CorrectionsPath[] = "/scripts/tv/get_updates.php";
inline constexpr char JudgeCorrectionPath[] = "/scripts/tv/rate_update.php";
// The details of the listed channels (guide ids, logos, languages, the
// headers their streams need), asked for with the channel list's query.
inline constexpr char ChannelDetailsPath[] = "/scripts/tv/get_details.php";
// The programme guide in the program's own format (see guide/GuideFormat.h),
// for a country ("country"), for channels by id ("ids", comma-separated) or
// for every channel; "adult" as for the channel list.
inline constexpr char GuidePath[] = "/scripts/tv/guide.php";
inline constexpr char GuideCountryKey[] = "country";
inline constexpr char GuideChannelsKey[] = "ids";
// The same guide as XMLTV, for other players ("country" as above).
inline constexpr char XmltvGuidePath[] = "/guide.xml";

// The channel list's query: "adult" is "1" or "0", "filter" the categories
// left out.
inline constexpr char AdultKey[] = "adult";
inline constexpr char FilterKey[] = "filter";
// The corrections list's query: the corrected channel's id.
inline constexpr char ChannelKey[] = "channel";
// The channel or correction a form is about.
inline constexpr char IdKey[] = "id";
// A channel's vote (-4 to 4 in steps of two) or a correction's (1 or -1).
inline constexpr char RatingKey[] = "rating";
inline constexpr char FlagKey[] = "flag";

// The words of the five flags, in the order of a channel line's counters.
inline constexpr int FlagCount = 5;
inline constexpr std::array<const char*, FlagCount> FlagWords {
    "worksfine",
    "notworking",
    "wronginfo",
    "duplicate",
    "spam",
};

// The eight fields of a channel that users submit and correct, in the order
// in which every line and every form carries them.
enum class ChannelField : int { Name, StreamUrl, Bitrate, MediaType, Homepage, Country, Category, Comment };
inline constexpr int ChannelFieldCount = 8;

// The form key of each field, in the order above.
inline constexpr std::array<const char*, ChannelFieldCount> ChannelFieldKeys {
    "name",
    "stream",
    "bitrate",
    "type",
    "homepage",
    "country",
    "genre",
    "comment",
};

// The details of a channel, in the order of ChannelDetails::Field: the
// columns of the details text and the optional keys of a submission or
// correction that carries them.
inline constexpr int DetailCount = 8;
inline constexpr std::array<const char*, DetailCount> DetailKeys {
    "tvg_id",
    "logo",
    "languages",
    "quality",
    "labels",
    "user_agent",
    "referrer",
    "origin",
};

// The places of the "|"-separated fields of a line of the channel list.
namespace ChannelLine {
    enum : int {
        Id = 0,
        FirstChannelField = 1, // the eight fields, Name first
        Rating = FirstChannelField + ChannelFieldCount,
        Reserved,
        FirstCounter, // the five flag counters, in the order of FlagWords
        FieldCount = FirstCounter + FlagCount,
    };
}

// The places of the "|"-separated fields of a line of a corrections list.
namespace CorrectionLine {
    enum : int {
        Id = 0,
        ChannelId,
        FirstChannelField, // the eight fields, Name first
        Rating = FirstChannelField + ChannelFieldCount, // the sum of the users' judgements
        FieldCount,
    };
}

constexpr int channelLinePlace(ChannelField field)
{
    return ChannelLine::FirstChannelField + int(field);
}

constexpr int correctionLinePlace(ChannelField field)
{
    return CorrectionLine::FirstChannelField + int(field);
}

// How play attempts ended, as programs whose users allowed it report them,
// and the health of each stream that the archive derives from the reports.
inline constexpr char ReportPath[] = "/scripts/tv/report.php";
inline constexpr char HealthPath[] = "/scripts/tv/health.php";

// The end of one attempt to play a stream: its first picture, or why none came.
enum class PlayOutcome : int { Played, Unreachable, Refused, Forbidden, NotFound, NoAnswer, NotPlayable };
inline constexpr int PlayOutcomeCount = 7;
inline constexpr std::array<const char*, PlayOutcomeCount> PlayOutcomeWords {
    "played",
    "unreachable", // no such host, or no route to it
    "refused", // nothing accepts connections there
    "forbidden", // the server refuses the stream (often: not in this country)
    "notfound", // the server has no such stream
    "noanswer", // connected, but nothing to play came in time
    "notplayable", // what came is no stream a player can play
};

// A report is a text body of lines, one per attempt: "id|outcome|ms", the
// channel's id, the outcome's word and the milliseconds to the first
// picture (0 when it failed). Nothing else is sent.
namespace ReportLine {
    enum : int { Id = 0, Outcome, FirstPictureMs, FieldCount };
}
// At most this many lines count in one request; a program sends at most
// one request a minute.
inline constexpr int MaxReportsPerRequest = 64;
inline constexpr qsizetype MaxReportBytes = 8 * 1024;
// Longer than any stream takes to show: a larger value is taken as this.
inline constexpr int MaxFirstPictureMs = 120000;

// The health answer: one line per stream with reports, "id|plays|tries|verdict":
// the attempts that played and all attempts in the last HealthHours hours,
// and the archive's verdict, which weighs the recent hours most.
inline constexpr int HealthHours = 24;
enum class StreamVerdict : int { Unknown, Plays, Sometimes, Fails };
inline constexpr int StreamVerdictCount = 4;
inline constexpr std::array<const char*, StreamVerdictCount> StreamVerdictWords {
    "unknown",
    "plays",
    "sometimes",
    "fails",
};
namespace HealthLine {
    enum : int { Id = 0, Plays, Tries, Verdict, FieldCount };
}
// The answer's first line, also when no stream has reports: an answer that
// arrived is never empty.
inline constexpr char HealthHeader[] = "#health id|plays|tries|verdict\n";

// The word's place in a list of words, or -1 when it is none of them.
template <size_t N> int wordIndex(const std::array<const char*, N>& words, QByteArrayView word)
{
    for (size_t i = 0; i < N; ++i) {
        if (word == QByteArrayView(words[i]))
            return int(i);
    }
    return -1;
}

}

// The eight fields of a channel that users submit and correct. A channel of
// the catalogue, a channel of the archive, a submission and a correction all
// carry them; texts are bytes exactly as the other side sent them.
struct ChannelFields
{
    QByteArray name;
    QByteArray streamUrl;
    qint32 bitrate = 0;
    QByteArray mediaType;
    QByteArray homepage;
    QByteArray country;
    QByteArray category;
    QByteArray comment; // the form calls it the description

    bool operator==(const ChannelFields&) const = default;

    // Hands each field to text(ChannelField, const QByteArray&) or, for the
    // bitrate, to number(ChannelField, qint32), in protocol order.
    template <typename Text, typename Number> void forEach(Text&& text, Number&& number) const
    {
        using ArchiveProtocol::ChannelField;
        text(ChannelField::Name, name);
        text(ChannelField::StreamUrl, streamUrl);
        number(ChannelField::Bitrate, bitrate);
        text(ChannelField::MediaType, mediaType);
        text(ChannelField::Homepage, homepage);
        text(ChannelField::Country, country);
        text(ChannelField::Category, category);
        text(ChannelField::Comment, comment);
    }

    // Hands each text field to change(QByteArray&); the bitrate stays.
    template <typename Change> void changeTexts(Change&& change)
    {
        for (QByteArray* text : { &name, &streamUrl, &mediaType, &homepage, &country, &category, &comment })
            change(*text);
    }

    // The fields as text(ChannelField) and number(ChannelField) give them.
    template <typename Text, typename Number> static ChannelFields read(Text&& text, Number&& number)
    {
        using ArchiveProtocol::ChannelField;
        ChannelFields fields;
        fields.name = text(ChannelField::Name);
        fields.streamUrl = text(ChannelField::StreamUrl);
        fields.bitrate = number(ChannelField::Bitrate);
        fields.mediaType = text(ChannelField::MediaType);
        fields.homepage = text(ChannelField::Homepage);
        fields.country = text(ChannelField::Country);
        fields.category = text(ChannelField::Category);
        fields.comment = text(ChannelField::Comment);
        return fields;
    }
};
