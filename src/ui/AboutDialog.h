#pragma once

#include "ToolDialog.h"

#include <functional>

class UiText;

// The product, its version, the copyright line and a request for donations.
class AboutDialog : public ToolDialog
{
    Q_OBJECT

public:
    AboutDialog(const UiText& texts, QWidget* owner, std::function<void(const QUrl&)> openUrl);
};
