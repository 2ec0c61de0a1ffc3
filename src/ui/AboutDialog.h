#pragma once

#include "ArchiveSeams.h"
#include "ToolDialog.h"

class UiText;

// The product, its version, the copyright line and a request for donations.
class AboutDialog : public ToolDialog
{
    Q_OBJECT

public:
    AboutDialog(const UiText& texts, QWidget* owner, UrlOpener openUrl);
};
