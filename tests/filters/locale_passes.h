// Runs a check once under the "C" locale and once under de_DE.UTF-8, whose decimal comma would
// change any parsing that leaned on the C library. A missing German locale fails loudly rather than
// letting the second pass pass silently.
#pragma once

#include <gtest/gtest.h>

#include "support/test_support.h"

template <typename Check>
void RunInEachLocale(Check check)
{
    {
        SCOPED_TRACE("locale C");
        testsupport::ScopedLocale locale("C");
        check();
    }
    {
        SCOPED_TRACE("locale de_DE.UTF-8");
        testsupport::ScopedLocale locale("de_DE.UTF-8");
        ASSERT_TRUE(locale.ok()) << "de_DE.UTF-8 is not installed";
        check();
    }
}
