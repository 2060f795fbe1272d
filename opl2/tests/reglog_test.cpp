#include <gtest/gtest.h>
#include "opl2/reglog.h"
