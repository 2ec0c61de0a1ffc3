#pragma once
#include "i18n/Texts.h"
