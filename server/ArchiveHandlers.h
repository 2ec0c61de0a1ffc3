// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ArchiveAnswer.h"
#include "ArchiveDatabase.h"
#include "ArchiveRequest.h"

#include <QByteArray>

#include <optional>

class FormFields;

// The archive's answers to the requests that need its database: the
// program's votes, flags, submissions, corrections and judgements. The
// handlers that take a database run where the server runs its database
// work (see ArchiveServer's routes), never on the thread that serves lists:
// they use nothing but their arguments.
namespace ArchiveHandlers {
// What the answers to a vote, a flag or a judgement say.
struct CountTexts
{
    QByteArray thanks;
    QByteArray repeated;
    QByteArray unknown;
};

// A counted post as its form asks for it, checked before the database sees
// it: refusal is set when the form itself is wrong. The address and the day
// are the server's to fill in.
struct CountedPost
{
    ArchiveDatabase::Count count;
    const CountTexts* texts = nullptr;
    std::optional<ArchiveAnswer> refusal;
};

CountedPost rating(const FormFields& form);
CountedPost flag(const FormFields& form);
CountedPost judgement(const FormFields& form);
ArchiveAnswer countedAnswer(ArchiveDatabase::Outcome outcome, const CountTexts& texts);

ArchiveAnswer submitChannel(ArchiveDatabase& database, const RequestContext& context);
ArchiveAnswer submitCorrection(ArchiveDatabase& database, const RequestContext& context);
ArchiveAnswer corrections(ArchiveDatabase& database, const RequestContext& context);

ArchiveAnswer notFound();
ArchiveAnswer wrongMethod(const char* method);
// The database failed or does not answer.
ArchiveAnswer unavailable();
}
