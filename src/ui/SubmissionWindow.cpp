// SPDX-License-Identifier: GPL-3.0-or-later
#include "SubmissionWindow.h"

#include "DisplayText.h"
#include "ListChoice.h"
#include "MessageBox.h"
#include "PlainLabel.h"
#include "WrappingCheckBox.h"
#include "app/AppCore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace {

// The label texts of the form's rows, top to bottom.
constexpr TextId LabelTexts[] = { TextId::ChannelName, TextId::Description, TextId::Homepage,
    TextId::StreamUrl, TextId::Country, TextId::Category, TextId::MediaType, TextId::Bitrate };

QString uiText(const AppCore& core, TextId id)
{
    return displayText(core.texts()[id]);
}

// Sets the accessible name too, because the edit fields and lists have no text of their own by
// which a screen reader could announce them.
template <typename Widget>
Widget* place(Widget* widget, const QRect& geometry, const QString& objectName, const QString& accessibleName)
{
    widget->setGeometry(geometry);
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
    return widget;
}
}

// The title depends on whether `correction` holds a value. It can still be tested there because
// the base class is constructed first, before m_correction takes the value over.
SubmissionWindow::SubmissionWindow(QWidget* owner, AppCore& core, ArchiveClient& client,
    std::optional<ArchiveClient::CorrectionTarget> correction, WatchFunction watch, UrlOpener openUrl)
    : ToolDialog(owner,
        QStringLiteral(" ")
            + uiText(core, correction ? TextId::SubmitUpdateTitle : TextId::SubmitChannelTitle),
        InnerSize)
    , m_core(core)
    , m_client(client)
    , m_correction(std::move(correction))
    , m_watch(std::move(watch))
    , m_openUrl(std::move(openUrl))
{
    setObjectName(QStringLiteral("submissionWindow"));
    setAccessibleName(windowTitle());
    buildChannelFrame();
    buildSubmitFrame();
    // Stays empty for a new channel, and also when the correction's index lies outside the
    // catalogue. In the latter case the form opens without the channel's data but is still sent as
    // a correction.
    std::optional<Channel> corrected;
    if (m_correction) {
        const ChannelCatalogue& catalogue = m_core.catalogue();
        if (m_correction->catalogueIndex >= 0 && m_correction->catalogueIndex < catalogue.size())
            corrected = catalogue.channel(m_correction->catalogueIndex);
    }
    // The lists must be filled before the channel's data goes in, because fillFromChannel selects
    // among their entries.
    fillLists(corrected);
    if (corrected)
        fillFromChannel(*corrected);
    // Taken after all filling, or the prefilled values would count as the user's changes. This
    // first call already compares against the still default m_opened, but that does no harm:
    // form() never reads the snapshot's own untouched flags.
    m_opened = form();
    // Enter in a field must not press a button of this window.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
}

// The controls are children of the window, not of the group box, so all coordinates count from the
// window's corner. The box is created first and therefore lies beneath them.
void SubmissionWindow::buildChannelFrame()
{
    const QString frameText = uiText(m_core, TextId::ChannelInformation);
    place(new QGroupBox(frameText, this), QRect(10, 5, 350, 225), QStringLiteral("channelFrame"), frameText);
    // Rows are 25 pixels apart, so the label with index i stands at y = 25 + 25 * i; the bitrate,
    // index 7, is at 200. The fields below repeat these positions and take their accessible names
    // from `labels` by index, so a change to the order of LabelTexts must be carried through to
    // them.
    int y = 25;
    QList<QString> labels;
    for (TextId text : LabelTexts) {
        labels.append(uiText(m_core, text));
        QLabel* label = plainLabel(labels.last() + QLatin1Char(':'), this);
        // 10 pixels wider than the classic layout, which cut "Channel name:"
        // off in the usual Linux fonts; the fields start at 110 all the same.
        place(label, QRect(25, y, 85, 20), QStringLiteral("label%1").arg(int(text)), labels.last());
        y += 25;
    }
    m_name = place(new QLineEdit(this), QRect(110, 25, 240, 20), QStringLiteral("nameField"), labels[0]);
    m_description
        = place(new QLineEdit(this), QRect(110, 50, 240, 20), QStringLiteral("descriptionField"), labels[1]);
    m_homepage
        = place(new QLineEdit(this), QRect(110, 75, 240, 20), QStringLiteral("homepageField"), labels[2]);
    m_streamUrl
        = place(new QLineEdit(this), QRect(110, 100, 240, 20), QStringLiteral("streamUrlField"), labels[3]);
    // The lists' closed height; open, they show up to 120 pixels of entries.
    m_country
        = place(new QComboBox(this), QRect(110, 125, 135, 20), QStringLiteral("countryList"), labels[4]);
    m_category
        = place(new QComboBox(this), QRect(110, 150, 135, 20), QStringLiteral("categoryList"), labels[5]);
    m_mediaType
        = place(new QComboBox(this), QRect(110, 175, 135, 20), QStringLiteral("mediaTypeList"), labels[6]);
    m_bitrate
        = place(new QLineEdit(this), QRect(110, 200, 45, 20), QStringLiteral("bitrateField"), labels[7]);
    m_requestCountry
        = place(new QPushButton(uiText(m_core, TextId::RequestCountry), this), QRect(250, 125, 100, 20),
            QStringLiteral("requestCountryButton"), uiText(m_core, TextId::RequestCountry));
    m_testChannel = place(new QPushButton(uiText(m_core, TextId::TestChannel), this),
        QRect(250, 200, 100, 20), QStringLiteral("testChannelButton"), uiText(m_core, TextId::TestChannel));
    connect(m_requestCountry, &QPushButton::clicked, this, &SubmissionWindow::requestCountry);
    connect(m_testChannel, &QPushButton::clicked, this, &SubmissionWindow::testChannel);
}

// Builds the lower frame and sets up the lock on sending. Like the controls above, these belong to
// the window itself, with the frame behind them.
void SubmissionWindow::buildSubmitFrame()
{
    const QString frameText = uiText(m_core, TextId::Submit);
    place(new QGroupBox(frameText, this), QRect(10, 235, 350, 75), QStringLiteral("submitFrame"), frameText);
    m_rules = place(new WrappingCheckBox(uiText(m_core, TextId::RulesConfirmation), this),
        QRect(20, 250, 330, 30), QStringLiteral("rulesCheckBox"), uiText(m_core, TextId::RulesConfirmation));
    m_submit = place(new QPushButton(uiText(m_core, TextId::SubmitToDatabase), this), QRect(20, 280, 185, 20),
        QStringLiteral("submitToDatabaseButton"), uiText(m_core, TextId::SubmitToDatabase));
    m_cancel = place(new QPushButton(uiText(m_core, TextId::Cancel), this), QRect(210, 280, 90, 20),
        QStringLiteral("cancelButton"), uiText(m_core, TextId::Cancel));
    // Both start disabled. testChannel() enables the box once the stream address has passed its
    // check, and the box then drives the button; clearing the tick disables the button again.
    m_rules->setEnabled(false);
    m_submit->setEnabled(false);
    connect(m_rules, &QCheckBox::toggled, m_submit, &QPushButton::setEnabled);
    connect(m_submit, &QPushButton::clicked, this, &SubmissionWindow::submit);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SubmissionWindow::fillLists(const std::optional<Channel>& corrected)
{
    // The position in this list is what the form stores. Submission::mediaTypeIndex and
    // mediaTypeCode convert to and from it, so entries cannot be reordered here alone.
    m_mediaType->addItem(QStringLiteral("Media Player"));
    m_mediaType->addItem(QStringLiteral("Real Player"));
    m_mediaType->setCurrentIndex(0);

    // The adult setting goes into both the category and the country list, so the two follow the
    // same rule.
    const bool adult = m_core.settings().AdultEnabled != 0;
    const QByteArray& currentCountry = m_core.channelList().currentCountryName();
    for (const QByteArray& category : Submission::categories(adult))
        m_category->addItem(displayText(category), category);
    // Preselects the second category when the list of channels stands on the adult country,
    // otherwise the first.
    m_category->setCurrentIndex(currentCountry == adultCountryName() ? 1 : 0);

    // Every country of the catalogue can be chosen, not only those the
    // archive started with, and so can the corrected channel's own.
    QList<QByteArray> moreCountries = m_core.catalogue().countryNames();
    // Added before the entries are made, so that the corrected channel's country is considered
    // even if no catalogue country has that name.
    if (corrected)
        moreCountries.append(corrected->country);
    for (const QByteArray& country : Submission::countries(adult, moreCountries))
        m_country->addItem(displayLine(country), country);
    // Starts from the first entry, then looks for the country now shown in the channel list. For a
    // correction, fillFromChannel later selects by the channel's own country instead.
    m_country->setCurrentIndex(0);
    selectMatching(m_country, currentCountry);
}

void SubmissionWindow::fillFromChannel(const Channel& channel)
{
    m_name->setText(displayText(channel.name));
    m_description->setText(displayText(channel.comment));
    m_homepage->setText(displayText(channel.homepage));
    m_streamUrl->setText(displayText(channel.streamUrl));
    selectMatching(m_country, channel.country);
    // Unlike the countries, the categories were listed without regard to the corrected channel, so
    // its category may be missing and is added if need be.
    selectOrAdd(m_category, channel.category);
    m_mediaType->setCurrentIndex(Submission::mediaTypeIndex(channel.mediaType));
    m_bitrate->setText(QString::number(channel.bitrate));
}

// Reads the controls as they are now, without checking them. It serves twice: for the snapshot at
// opening and for the form that is sent.
SubmissionForm SubmissionWindow::form() const
{
    SubmissionForm form;
    form.name = typedText(m_name->text());
    form.description = typedText(m_description->text());
    form.homepage = typedText(m_homepage->text());
    form.streamUrl = typedText(m_streamUrl->text());
    form.country = chosenEntry(m_country);
    form.category = chosenEntry(m_category);
    form.mediaTypeIndex = m_mediaType->currentIndex();
    form.bitrate = typedText(m_bitrate->text());
    // A new channel has nothing to compare with, so its fields are never marked as untouched.
    if (m_correction) {
        // Compares with the snapshot, not with the catalogue's bytes. Both sides have gone through
        // the same conversion to display text and back, so a character that does not survive it
        // does not look like an edit. Text counts, not history: a bitrate changed from 128 to 192
        // and back to 128 is untouched, while 0128 is a change.
        const std::pair<SubmissionForm::Field, bool> unchanged[] = {
            { SubmissionForm::Name, form.name == m_opened.name },
            { SubmissionForm::Description, form.description == m_opened.description },
            { SubmissionForm::Homepage, form.homepage == m_opened.homepage },
            { SubmissionForm::StreamUrl, form.streamUrl == m_opened.streamUrl },
            { SubmissionForm::Country, form.country == m_opened.country },
            { SubmissionForm::Category, form.category == m_opened.category },
            { SubmissionForm::MediaType, form.mediaTypeIndex == m_opened.mediaTypeIndex },
            { SubmissionForm::Bitrate, form.bitrate == m_opened.bitrate },
        };
        for (const auto& [field, same] : unchanged) {
            if (same)
                form.untouched |= field;
        }
    }
    return form;
}

void SubmissionWindow::testChannel()
{
    // Tried exactly as typed; trimming happens only when the form is sent.
    const QByteArray streamUrl = typedText(m_streamUrl->text());
    // An address that fails the check ends the test here, before the rules box is enabled, so it
    // cannot open the way to sending.
    if (!Submission::isStreamUrl(streamUrl)) {
        MessageBox::show(this, MessageIcon::Warning, m_core.texts()[TextId::WarningTitle],
            m_core.texts()[TextId::InvalidStreamUrl]);
        return;
    }
    // Playback is optional: without a watch function the address check alone enables the rules
    // box. Nothing here waits to see whether the stream really plays.
    if (m_watch)
        m_watch(Submission::mediaTypeCode(m_mediaType->currentIndex()), streamUrl);
    m_rules->setEnabled(true);
}

void SubmissionWindow::requestCountry()
{
    const UiText& texts = m_core.texts();
    // The question comes before anything is opened. Answering No leads to an explanation and
    // leaves the form as it was.
    if (!MessageBox::askYesNo(this, MessageIcon::Question, texts[TextId::QuestionTitle],
            texts[TextId::RequestCountryQuestion])) {
        MessageBox::show(
            this, MessageIcon::Information, texts[TextId::InfoTitle], texts[TextId::RequestOnlyWithChannel]);
        return;
    }
    MessageBox::show(this, MessageIcon::Information, texts[TextId::InfoTitle], texts[TextId::MailWillOpen]);
    // The subject contains a plain space; QUrl parses in its tolerant mode by default and encodes
    // it, so the link need not be escaped by hand.
    const QByteArray link
        = "mailto:" + m_client.addresses().supportMailAddress() + "?subject=Country request";
    if (m_openUrl)
        m_openUrl(QUrl(QString::fromLatin1(link)));
}

void SubmissionWindow::submit()
{
    // The form stays on screen, greyed, until the server's answer is in.
    setEnabled(false);
    const QPointer<SubmissionWindow> self(this);
    if (!m_client.submitChannel(form(), m_correction, [self] {
            if (!self)
                return;
            // The archive lists a new channel once a moderator approved it;
            // the next channel list leaves it out until then.
            if (!self->isCorrection())
                MessageBox::show(self, MessageIcon::Information, self->m_core.texts()[TextId::InfoTitle],
                    self->m_core.texts()[TextId::ShownAfterApproval]);
            self->accept();
        }))
        setEnabled(true);
}
