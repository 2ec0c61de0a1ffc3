// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WatchAndOpenCallbacks.h"
#include "ToolDialog.h"
#include "app/ArchiveClient.h"

#include <optional>

class AppCore;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// The form for a new channel or a correction of a shown one. It can be sent
// only after the stream was tried with "Test channel" and the rules box
// was ticked; sending closes it, an invalid form leaves it open.
class SubmissionWindow : public ToolDialog
{
    Q_OBJECT

public:
    static constexpr QSize InnerSize { 369, 318 };

    // correction: the row being corrected; none for a new channel.
    SubmissionWindow(QWidget* owner, AppCore& core, ArchiveClient& client,
        std::optional<ArchiveClient::CorrectionTarget> correction, WatchFunction watch, UrlOpener openUrl);

    bool isCorrection() const { return m_correction.has_value(); }
    // The form as it stands, texts as the program stores them.
    SubmissionForm form() const;

private:
    void buildChannelFrame();
    void buildSubmitFrame();
    void fillLists(const std::optional<Channel>& corrected);
    void fillFromChannel(const Channel& channel);
    void testChannel();
    void requestCountry();
    void submit();

    AppCore& m_core;
    ArchiveClient& m_client;
    std::optional<ArchiveClient::CorrectionTarget> m_correction;
    WatchFunction m_watch;
    UrlOpener m_openUrl;
    // The form as it opened, to tell the fields the user changed.
    SubmissionForm m_opened;

    QLineEdit* m_name = nullptr;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_homepage = nullptr;
    QLineEdit* m_streamUrl = nullptr;
    QComboBox* m_country = nullptr;
    QComboBox* m_category = nullptr;
    QComboBox* m_mediaType = nullptr;
    QLineEdit* m_bitrate = nullptr;
    QPushButton* m_requestCountry = nullptr;
    QPushButton* m_testChannel = nullptr;
    QCheckBox* m_rules = nullptr;
    QPushButton* m_submit = nullptr;
    QPushButton* m_cancel = nullptr;
};
