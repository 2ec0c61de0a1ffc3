#pragma once
#include "../app/High.h"
