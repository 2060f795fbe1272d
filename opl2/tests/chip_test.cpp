#include <gtest/gtest.h>
#include "opl2/opl2.h"
