#pragma once
#include "core/Numbers.h"
