// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveHandlers.h"

#include "FormFields.h"
#include "core/LenientNumber.h"
#include "protocol/ArchiveProtocol.h"

#include <array>

using namespace ArchiveProtocol;
using Status = ArchiveAnswer::Status;

namespace {
// Answers to form posts are shown to the user as they are, in a box titled
// "Message from server": short plain sentences.
const QByteArray ChannelThanks
    = QByteArrayLiteral("Thank you! The channel will be listed once a moderator has checked it.");
const QByteArray CorrectionThanks
    = QByteArrayLiteral("Thank you! The update will be applied once a moderator has checked it.");
// Also the answer to an id that parseStrictId turns into 0, so a malformed id and an unknown one
// look the same to the user.
const QByteArray UnknownChannel = QByteArrayLiteral("This channel is not in the archive.");
const QByteArray UnknownCorrection = QByteArrayLiteral("This update is not waiting for a moderator.");
const QByteArray UnknownRating = QByteArrayLiteral("This rating is not known.");
const QByteArray UnknownFlag = QByteArrayLiteral("This flag is not known.");
const QByteArray UnknownJudgement = QByteArrayLiteral("This judgement is not known.");
const QByteArray InvalidChannel
    = QByteArrayLiteral("A channel needs a name and a stream address with \"://\".");
const QByteArray StreamInArchive
    = QByteArrayLiteral("A channel with this stream address is already in the archive.");
const QByteArray StreamPending
    = QByteArrayLiteral("A channel with this stream address is already waiting for a moderator.");
const QByteArray Unavailable
    = QByteArrayLiteral("The archive cannot take your request right now. Please try again later.");

// These three sets copy texts defined above them. Objects of one source file are initialised from
// top to bottom, so moving a set above its texts would copy them before they are filled.
const ArchiveHandlers::CountTexts RatingTexts {
    QByteArrayLiteral("Thank you for rating this channel."),
    QByteArrayLiteral("You have already rated this channel today."),
    UnknownChannel,
};
const ArchiveHandlers::CountTexts FlagTexts {
    QByteArrayLiteral("Thank you for reporting on this channel."),
    QByteArrayLiteral("You have already reported on this channel today."),
    UnknownChannel,
};
const ArchiveHandlers::CountTexts JudgementTexts {
    QByteArrayLiteral("Thank you for your judgement."),
    QByteArrayLiteral("You have already judged this update today."),
    UnknownCorrection,
};

// The label is put into a sentence, "The stream address is too long.", so it is lower case and has
// no article. The limit counts bytes, not characters.
struct FieldRule
{
    const char* label;
    qsizetype maxBytes;
};

// What a too long field of a submission is called and its largest stored
// size, in the order of the fields.
constexpr std::array<FieldRule, ChannelFieldCount> SubmissionFields { {
    { "channel name", FieldLimit::Name },
    { "stream address", FieldLimit::StreamUrl },
    { "bitrate", FieldLimit::BitrateText },
    { "media type", FieldLimit::MediaType },
    { "homepage", FieldLimit::Homepage },
    { "country", FieldLimit::Country },
    { "category", FieldLimit::Category },
    { "description", FieldLimit::Comment },
} };

// What a refused detail of a submission is called, in the order of the details.
constexpr std::array<const char*, DetailCount> DetailLabels {
    "guide id",
    "logo address",
    "languages",
    "quality",
    "labels",
    "user agent",
    "referrer",
    "origin",
};

// The text must match exactly: "+2", "02" or " 2" is refused. That is why rating can call toInt
// without checking for failure.
bool isValidRating(const QByteArray& rating)
{
    return rating == "4" || rating == "2" || rating == "0" || rating == "-2" || rating == "-4";
}

// Leaves texts null and the count at its defaults, so a caller has to look at refusal before it
// uses either.
ArchiveHandlers::CountedPost refused(Status status, const QByteArray& text)
{
    ArchiveHandlers::CountedPost post;
    post.refusal = ArchiveAnswer { status, text };
    return post;
}

// Keeps the address of texts, not a copy: the texts must outlive the post, as the constants above
// do. The value is taken as it is; the callers have checked it.
ArchiveHandlers::CountedPost counted(
    ArchiveDatabase::CountKind kind, qint64 target, int value, const ArchiveHandlers::CountTexts& texts)
{
    ArchiveHandlers::CountedPost post;
    post.count.kind = kind;
    post.count.target = target;
    post.count.value = value;
    post.texts = &texts;
    return post;
}

// The one path for new channels and corrections. The fields are cleaned and measured, the channel
// is built from them, the details are checked, and the database decides last; the first fault
// found ends it, so nothing is stored for a form that is refused here. The correction flag only
// decides whether an id is required and which thanks are given.
ArchiveAnswer submit(ArchiveDatabase& database, const RequestContext& context, bool correction)
{
    const FormFields form(context.request.body);
    std::array<QByteArray, SubmissionFields.size()> values;
    for (size_t i = 0; i < SubmissionFields.size(); ++i) {
        // Measured after cleaning, so the limit applies to the text that would be stored. Keys,
        // rules and ChannelField are matched by position alone: a new field needs the same place
        // in all three.
        values[i] = cleanText(form.value(ChannelFieldKeys[i]));
        if (values[i].size() > SubmissionFields[i].maxBytes) {
            return { Status::BadRequest,
                QByteArrayLiteral("The ") + SubmissionFields[i].label + QByteArrayLiteral(" is too long.") };
        }
    }
    ChannelSubmission s;
    s.address = context.clientAddress;
    // Both callbacks read the cleaned values, one as text and one as a number, so the form is not
    // consulted again for these fields.
    s.fields = ChannelFields::read([&values](ChannelField field) { return values[size_t(field)]; },
        [&values](ChannelField field) { return parseLenientInt(values[size_t(field)]); });
    if (s.fields.name.isEmpty() || !s.fields.streamUrl.contains("://"))
        return { Status::BadRequest, InvalidChannel };
    // Details are optional: a key the form leaves out leaves the channel's
    // detail as it is, an empty one removes it.
    for (size_t i = 0; i < DetailKeys.size(); ++i) {
        if (!form.contains(DetailKeys[i]))
            continue;
        const QByteArray given = form.value(DetailKeys[i]);
        const QByteArray accepted = Details::acceptedDetail(ChannelDetails::Field(i), given);
        // An empty result has two meanings, told apart by what was given: from blank input it is a
        // wish to remove the detail, from anything else it is a refusal.
        if (accepted.isEmpty() && !Details::trimmed(given).isEmpty()) {
            return { Status::BadRequest,
                QByteArrayLiteral("The ") + DetailLabels[i]
                    + QByteArrayLiteral(" is not one the archive keeps.") };
        }
        s.details.values[i] = accepted;
    }
    if (correction) {
        // An id that does not parse comes back as 0 and is refused here, so a correction never
        // reaches the database without a channel. A new channel leaves channelId at its default.
        s.channelId = parseStrictId(form.value(IdKey));
        if (s.channelId == 0)
            return { Status::NotFound, UnknownChannel };
    }
    // There is no default case, so a compiler can warn when an outcome is added and not handled.
    // Failed leaves the switch for the answer below.
    switch (database.submit(&s, context.now)) {
    case ArchiveDatabase::SubmitOutcome::Accepted:
        return { Status::Ok, correction ? CorrectionThanks : ChannelThanks };
    case ArchiveDatabase::SubmitOutcome::StreamInArchive:
        return { Status::Conflict, StreamInArchive };
    case ArchiveDatabase::SubmitOutcome::StreamPending:
        return { Status::Conflict, StreamPending };
    case ArchiveDatabase::SubmitOutcome::UnknownChannel:
        return { Status::NotFound, UnknownChannel };
    case ArchiveDatabase::SubmitOutcome::Failed:
        break;
    }
    return ArchiveHandlers::unavailable();
}
}

namespace ArchiveHandlers {
// The rating is checked before the id, so a form with both wrong is told about the rating. Nothing
// is counted yet: the result only describes the count for the caller to carry out.
CountedPost rating(const FormFields& form)
{
    const QByteArray rating = form.value(RatingKey);
    if (!isValidRating(rating))
        return refused(Status::BadRequest, UnknownRating);
    const qint64 channelId = parseStrictId(form.value(IdKey));
    if (channelId == 0)
        return refused(Status::NotFound, UnknownChannel);
    return counted(ArchiveDatabase::CountKind::Vote, channelId, rating.toInt(), RatingTexts);
}

// The number of the kind becomes the count's value, so changing the order of FlagKind changes what
// is passed to the database for the same word.
CountedPost flag(const FormFields& form)
{
    const std::optional<FlagKind> kind = flagKindFromWord(form.value(FlagKey));
    if (!kind)
        return refused(Status::BadRequest, UnknownFlag);
    const qint64 channelId = parseStrictId(form.value(IdKey));
    if (channelId == 0)
        return refused(Status::NotFound, UnknownChannel);
    return counted(ArchiveDatabase::CountKind::Flag, channelId, int(*kind), FlagTexts);
}

// The id names a submission here, not a channel, though it comes under the same key as in rating
// and flag. The vote also shares rating's key but takes only "1" and "-1".
CountedPost judgement(const FormFields& form)
{
    const QByteArray vote = form.value(RatingKey);
    if (vote != "1" && vote != "-1")
        return refused(Status::BadRequest, UnknownJudgement);
    const qint64 submissionId = parseStrictId(form.value(IdKey));
    if (submissionId == 0)
        return refused(Status::NotFound, UnknownCorrection);
    return counted(ArchiveDatabase::CountKind::Judgement, submissionId, vote.toInt(), JudgementTexts);
}

// A repeat is answered with Ok just as a first post is; only the text tells them apart. The texts
// must be those of the post that was counted, since unknown names a channel for some and an update
// for others.
ArchiveAnswer countedAnswer(ArchiveDatabase::Outcome outcome, const CountTexts& texts)
{
    switch (outcome) {
    case ArchiveDatabase::Outcome::Counted:
        return { Status::Ok, texts.thanks };
    case ArchiveDatabase::Outcome::AlreadyCounted:
        return { Status::Ok, texts.repeated };
    case ArchiveDatabase::Outcome::UnknownTarget:
        return { Status::NotFound, texts.unknown };
    case ArchiveDatabase::Outcome::Failed:
        break;
    }
    return unavailable();
}

ArchiveAnswer submitChannel(ArchiveDatabase& database, const RequestContext& context)
{
    return submit(database, context, false);
}

ArchiveAnswer submitCorrection(ArchiveDatabase& database, const RequestContext& context)
{
    return submit(database, context, true);
}

ArchiveAnswer corrections(ArchiveDatabase& database, const RequestContext& context)
{
    // The query stays percent-encoded until FormFields has split it; decoded earlier, an escaped
    // "&" inside a value would look like a separator. Fully encoded text is plain ASCII, so
    // toLatin1 loses nothing.
    const FormFields query(context.request.url.query(QUrl::FullyEncoded).toLatin1());
    const qint64 channelId = parseStrictId(query.value(ChannelKey));
    QList<ChannelSubmission> pending;
    // A missing or malformed id skips the database and gives an empty body, the same as a channel
    // with nothing pending. Only a failed read is reported.
    if (channelId != 0 && !database.pendingCorrections(channelId, &pending))
        return unavailable();
    ArchiveAnswer answer;
    for (const ChannelSubmission& correction : pending)
        answer.body += correctionLine(correction);
    return answer;
}

ArchiveAnswer notFound()
{
    return { Status::NotFound, QByteArrayLiteral("Not found.") };
}

// The method is given twice: inside the sentence for the user, as in "Please send this request
// with POST.", and alone as the answer's last member.
ArchiveAnswer wrongMethod(const char* method)
{
    return { Status::MethodNotAllowed, QByteArrayLiteral("Please send this request with ") + method + '.',
        QByteArrayLiteral("text/plain"), QByteArray(), QByteArray(method) };
}

ArchiveAnswer unavailable()
{
    return { Status::ServiceUnavailable, Unavailable };
}
}
