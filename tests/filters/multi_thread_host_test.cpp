/*
 * Checks how a threaded filter host hands out inputs and shared images by thread index, where 0
 * and 1 are the prepared threads and -1 is a caller outside them. The fixture prepares the host
 * before a test body and frees its threads afterwards. The last test leaves the fixture aside and
 * builds a host with no manager, which has to answer by itself.
 */
#include "filters/multi_thread_host.h"

#include <gtest/gtest.h>

#include "filters/multi_helper_accessors.h"
#include "filters/standalone_filter_run.h"
#include "filters/threaded_test_filters.h"

namespace {

using testsupport::PatternInput;

// A standalone manager's host over two inputs, prepared for a run of two threads.
class ThreadedHostFixture : public ::testing::Test {
protected:
    ThreadedHostFixture() { Host().PrepareThreads(2); }
    // This body runs before the members are destroyed, so FreeThreads is called while the manager
    // and both inputs still exist.
    ~ThreadedHostFixture() override { Host().FreeThreads(); }
    StandaloneFilterHost& Host() { return m_manager.GetFilterHost(); }

    PatternInput m_first{32, 32};
    PatternInput m_second{16, 16};
    // Declared last because it takes the addresses of both inputs; it is also destroyed before
    // them. The literals are split after \x02 because a hex escape swallows the digits behind it:
    // \x021 would be one character.
    StandaloneFilterManager m_manager{"\x01id\x02" "1\x01input_num\x02" "2", nullptr, {&m_first, &m_second}};
};

TEST_F(ThreadedHostFixture, EachThreadGetsItsOwnReaderOfEveryInput)
{
    ImageAccessor* a0 = Host().GetInput(0, 0);
    ImageAccessor* b0 = Host().GetInput(0, 1);
    ASSERT_NE(a0, nullptr);
    ASSERT_NE(b0, nullptr);
    EXPECT_NE(a0, b0);
    EXPECT_EQ(Host().GetInput(0, 0), a0);  // made once per thread
    auto* reader = dynamic_cast<MultiHelperReadAccessor*>(Host().GetInput(1, 1));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetTarget(), &m_second);
    EXPECT_EQ(reader->GetWidth(), 16);
    // The calling thread's run reads the input itself.
    EXPECT_EQ(Host().GetInput(0, -1), &m_first);
}

TEST_F(ThreadedHostFixture, UnknownInputsAndThreadsGiveNull)
{
    // With two inputs and two threads, 2 is the first index out of range for either.
    EXPECT_EQ(Host().GetInput(2, 0), nullptr);
    EXPECT_EQ(Host().GetInput(-1, 0), nullptr);
    EXPECT_EQ(Host().GetInput(0, 2), nullptr);
    EXPECT_EQ(Host().GetInputAccessor(5, 0), nullptr);
}

TEST_F(ThreadedHostFixture, SharedImagesAreReadThroughOneReaderPerThread)
{
    static const int kData = 0;
    // The count is static, not per host, so the test compares with its value on entry instead of
    // zero.
    const int entriesBefore = GfxFilterHost::GetImageEntryCount();
    ImageAccessor* a = Host().GetImageEntry(&kData, 8, 8, 4, 0);
    ImageAccessor* again = Host().GetImageEntry(&kData, 8, 8, 4, 0);
    ImageAccessor* b = Host().GetImageEntry(&kData, 8, 8, 4, 1);
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);
    auto* readerA = dynamic_cast<MultiHelperReadAccessor*>(a);
    auto* readerB = dynamic_cast<MultiHelperReadAccessor*>(b);
    ASSERT_NE(readerA, nullptr);
    ASSERT_NE(readerB, nullptr);
    EXPECT_EQ(readerA->GetTarget(), readerB->GetTarget());  // one shared image behind both
    EXPECT_EQ(GfxFilterHost::GetImageEntryCount(), entriesBefore + 1);

    // Three references: the first two releases keep everything.
    EXPECT_FALSE(Host().ReleaseImageEntry(a, 0));
    EXPECT_FALSE(Host().ReleaseImageEntry(b, 1));
    // Reader a was handed out twice and so takes two releases; with b that makes three, and the
    // last one removes the entry.
    EXPECT_TRUE(Host().ReleaseImageEntry(a, 0));
    EXPECT_EQ(GfxFilterHost::GetImageEntryCount(), entriesBefore);

    // Outside a worker each call makes a reader the caller owns.
    ImageAccessor* own = Host().GetImageEntry(&kData, 8, 8, 4, -1);
    ASSERT_NE(dynamic_cast<MultiHelperReadAccessor*>(own), nullptr);
    EXPECT_TRUE(Host().ReleaseImageEntry(own, -1));
    EXPECT_EQ(GfxFilterHost::GetImageEntryCount(), entriesBefore);
}

TEST_F(ThreadedHostFixture, ThreadCountAndCancelAreTheManagers)
{
    // The host was prepared for 2 threads but must report 3, the manager's current setting.
    m_manager.SetThreadCount(3);
    EXPECT_EQ(Host().GetThreadCount(), 3);
    EXPECT_FALSE(Host().IsCancelled());
    Host().CancelRun();
    EXPECT_TRUE(m_manager.IsCancelled());
    EXPECT_TRUE(Host().IsCancelled());
}

}  // namespace

namespace {

class InputHost : public MultiThreadGfxFilterHost {
public:
    InputHost() : MultiThreadGfxFilterHost(nullptr) {}
    ImageAccessor* GetInputAccessor(int, int) override { return nullptr; }
};

TEST(MultiThreadGfxFilterHost, WithoutAManagerItAnswersAsThePlainHost)
{
    InputHost host;
    EXPECT_EQ(host.GetThreadCount(), 1);
    EXPECT_FALSE(host.IsCancelled());
    host.ReportProgress(0, 1, 0.5f);
    host.CancelRun();
    EXPECT_TRUE(host.IsCancelled());
}

}  // namespace
