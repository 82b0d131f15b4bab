/*
 * Checks how codec messages reach the installed error and warning hooks and what the reporting
 * functions return. The return value depends on the code alone: false for an error, true
 * otherwise, even when the message is muted or no hook is installed. HookRecorder collects what
 * came through, so each test compares its lists at the end.
 */
#include "image/codec_hooks.h"

#include <thread>

#include <gtest/gtest.h>

#include "fake_codec.h"

namespace {

using fake::HookRecorder;

TEST(CodecHooks, CodesSelectTheHookAndTheResult)
{
    HookRecorder hooks;
    const struct {
        int code;
        const char* text;
        bool result;
    } cases[] = {
        {kCodecError, "an error", false},
        {kCodecWarning, "a warning", true},
        {0, "no hook for code 0", true},
        {-1, "no hook for code -1", true},
        {kCodecError, nullptr, false},
    };
    // The error with a null text still returns false but adds no entry to the recorded errors.
    for (const auto& c : cases)
        EXPECT_EQ(ReportCodecMessage(c.code, c.text), c.result) << c.code;
    EXPECT_FALSE(ReportCodecError("short error"));
    EXPECT_TRUE(ReportCodecWarning("short warning"));
    EXPECT_EQ(HookRecorder::Errors(), (std::vector<std::string>{"an error", "short error"}));
    EXPECT_EQ(HookRecorder::Warnings(), (std::vector<std::string>{"a warning", "short warning"}));
}

TEST(CodecHooks, NothingReachesAHookThatIsNotInstalledOrWhileDisabled)
{
    HookRecorder hooks;
    CodecMessagesEnabled = false;
    EXPECT_FALSE(ReportCodecError("muted"));
    EXPECT_TRUE(ReportCodecWarning("muted"));
    CodecMessagesEnabled = true;
    CodecErrorHandler = nullptr;
    CodecWarningHandler = nullptr;
    EXPECT_FALSE(ReportCodecError("nobody listens"));
    EXPECT_TRUE(HookRecorder::Errors().empty());
    EXPECT_TRUE(HookRecorder::Warnings().empty());
}

TEST(CodecHooks, ProbingSilencesOnlyItsOwnThread)
{
    HookRecorder hooks;
    {
        CodecProbeSilence outer;
        {
            CodecProbeSilence inner;
            ReportCodecError("nested probe");
        }
        // The inner silence has ended here, and its end must not lift the outer one.
        ReportCodecError("outer probe");
        // Another thread decoding at the same time still reports.
        std::thread worker([] { ReportCodecError("worker"); });
        // Joining inside the scope guarantees that the worker reported while this thread was still
        // silenced.
        worker.join();
    }
    ReportCodecError("after probing");
    EXPECT_EQ(HookRecorder::Errors(), (std::vector<std::string>{"worker", "after probing"}));
}

}  // namespace
