// Main of every test program without windows (window programs have window_test_main.cpp). The cases
// wait for the threads they start, whatever priority those threads ask for: on a busy machine a
// lowered thread could otherwise starve until a wait gives up, so threads keep the program's
// priority here, and the tests of priorities turn that off around themselves.
#include "foundation/threads.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    IxaThread::SetKeepCreatorsPriority(true);
    return RUN_ALL_TESTS();
}
