// The codec message hooks the application installs: which error texts reach the user on the main
// thread and that none do from a worker; and the retry question after a short write, asked from a
// save worker on the main thread in the box's real modal loop: Yes writes the rest, No fails the
// encoding, and a stop of the worker while it waits answers No without a box. Built into the
// ThreadSanitizer test program as well, where only the toolkit's own libraries are suppressed.
#include "app/codec_message_hooks.h"

#include "appframe/main_thread_calls.h"
#include "appframe/message_box.h"
#include "foundation/threads.h"
#include "image/codec.h"
#include "image/codec_hooks.h"
#include "image/codecs/tga_codec.h"
#include "image/image_info.h"
#include "image/pixel_row.h"
#include "support/condition_wait.h"
#include "support/scripted_file.h"
#include "support/test_support.h"
#include "support/window_test.h"

#include <gtest/gtest.h>
#include <wx/stattext.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/toolkit_tsan_suppressions.h"

namespace {

using testsupport::ScriptedFile;

constexpr int kWidth = 16;
constexpr int kHeight = 8;
constexpr int kTgaHeaderBytes = 18;

// Error messages as the toolkit's log receives them on this (the main) thread.
class ErrorRecorder : public wxLog {
public:
    ErrorRecorder() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~ErrorRecorder() override { wxLog::SetActiveTarget(m_previous); }
    std::vector<std::string> errors;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override
    {
        if (level == wxLOG_Error)
            errors.push_back(message.utf8_string());
    }

private:
    wxLog* m_previous;
};

// The hooks as the application installs them, put back as they were afterwards.
class CodecHooksTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        m_error = CodecErrorHandler;
        m_warning = CodecWarningHandler;
        m_retry = CodecWriteRetryHandler;
        InstallCodecMessageHooks();
        // The harness's application is a plain one: route run-function events as the product's does.
        wxTheApp->Bind(qmEVT_RUN_FUNC, &CodecHooksTest::OnRunFunc);
    }
    void TearDown() override
    {
        wxTheApp->Unbind(qmEVT_RUN_FUNC, &CodecHooksTest::OnRunFunc);
        CodecErrorHandler = m_error;
        CodecWarningHandler = m_warning;
        CodecWriteRetryHandler = m_retry;
        WindowTest::TearDown();
    }
    static void OnRunFunc(wxEvent& event) { HandleRunFuncEvent(event); }

private:
    CodecMessageHook m_error = nullptr;
    CodecMessageHook m_warning = nullptr;
    CodecRetryHook m_retry = nullptr;
};

TEST_F(CodecHooksTest, ErrorsReachTheUserFromTheMainThreadOnly)
{
    const struct {
        const char* what;
        const char* message;
        bool shown;
    } cases[] = {
        {"an ordinary error", "Not a TIFF file, bad version number 10752 (0x2a00)", true},
        {"allocation failure for a tag value",
         "Failed to allocate memory for to read TIFF directory: fetch tag value", false},
        {"the same, told in lower case", "failed to allocate memory: fetch tag value", false},
        {"allocation failure in the directory reader", "Failed to allocate memory in ReadDirEntryArray", false},
        {"another allocation failure", "Failed to allocate 4294967295 bytes for the strip", true},
        {"the texts not at the beginning", "Out of memory. Failed to allocate: fetch tag value", true},
        {"UTF-8 beyond ASCII", "Cannot open \xE2\x80\x9E" "Stra\xC3\x9F" "e.tif\xE2\x80\x9C", true},
        {"not UTF-8", "Cannot open Stra\xDF" "e.tif", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            ErrorRecorder log;
            ReportCodecError(c.message);
            ReportCodecWarning(c.message);  // warnings are never shown
            if (c.shown)
                EXPECT_EQ(log.errors, std::vector<std::string>{c.message});
            else
                EXPECT_TRUE(log.errors.empty());
        }
        {
            ErrorRecorder log;
            std::thread worker([&c] { ReportCodecError(c.message); });
            worker.join();
            wxLog::FlushActive();
            EXPECT_TRUE(log.errors.empty()) << "from a worker thread";
        }
    }
}

// A save worker: encodes a small picture as TGA into the given stream, which it leaves open.
class EncodeThread : public IxaThread {
public:
    explicit EncodeThread(IxaFile* file) : IxaThread("resizebase"), m_file(file) {}
    ~EncodeThread() override { RequestStop(true); }
    std::atomic<bool> done{false};
    bool result = false;

protected:
    void Run() override
    {
        result = Encode(m_file);
        done = true;
    }

public:
    static bool Encode(IxaFile* file)
    {
        std::unique_ptr<FormatCodec> codec(TgaCodec::Create());
        std::unique_ptr<FormatEncoder> encoder(codec->CreateEncoder());
        qm::ImageInfo info;
        info.Set(kWidth, kHeight, PixelFormat(PixelLayoutBGR8), 72, 72);
        if (!encoder->StartEncoding(file, info, 1, 1)) {
            encoder->EndEncoding(false);
            return false;
        }
        std::vector<uint8_t> pixels(kWidth * 3);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth * 3; ++x)
                pixels[x] = uint8_t(x * 5 + y * 31);
            PixelRow row(kWidth, PixelFormat(PixelLayoutBGR8), pixels.data());
            // A failed row ends the encoder at once, closing the stream.
            if (!encoder->WriteLine(row))
                return false;
        }
        return encoder->EndEncoding(false);
    }

private:
    IxaFile* m_file;
};

wxPMessageDialog* AsRetryBox(wxDialog* dialog)
{
    return dynamic_cast<wxPMessageDialog*>(dialog);
}

TEST_F(CodecHooksTest, AShortWriteAsksOnTheMainThreadAndYesWritesTheRest)
{
    // What the encoder writes when the disk never runs full.
    ScriptedFile* reference = ScriptedFile::New(std::string(), IxaFile::kModeCreated);
    ASSERT_TRUE(EncodeThread::Encode(reference));
    const std::string expected = reference->Bytes();
    reference->Close();

    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        // The disk runs full in the middle of the second row; the user frees space and answers.
        ScriptedFile* file = ScriptedFile::New(std::string(), IxaFile::kModeCreated);
        file->LimitWritesTo(kTgaHeaderBytes + kWidth * 3 + 7);
        int boxes = 0;
        wxString text;
        wxString caption;
        testsupport::ModalDialogScript script([&](wxDialog* dialog) {
            wxPMessageDialog* box = AsRetryBox(dialog);
            if (!box) {
                ADD_FAILURE() << "an unexpected dialog";
                return int(wxID_CANCEL);
            }
            ++boxes;
            EXPECT_TRUE(IxaThread::IsMainThread());
            caption = box->GetTitle();
            for (wxWindow* child : box->GetChildren())
                if (auto* label = dynamic_cast<wxStaticText*>(child))
                    text += label->GetLabel();
            testsupport::RunWhenShown(box, [box, file, yes] {
                // The worker waits for the answer, so the stream is the main thread's meanwhile.
                if (yes)
                    file->LimitWritesTo(INT64_MAX);
                auto* button = dynamic_cast<wxButton*>(box->FindWindow(yes ? wxID_YES : wxID_NO));
                ASSERT_NE(button, nullptr);
                testsupport::SendButtonClick(button);
            });
            return int(wxID_NONE);
        });

        ScriptedFile::Log log;
        file->LogTo(&log);
        EncodeThread worker(file);
        ASSERT_EQ(worker.Start(), 0);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return worker.done.load(); }));
        ASSERT_TRUE(worker.Stop());
        EXPECT_EQ(boxes, 1);
        EXPECT_EQ(text, "File write error (disk full?)\nRetry?");
        EXPECT_EQ(caption, wxTheApp->GetAppDisplayName());
        EXPECT_EQ(worker.result, yes);
        if (yes) {
            // Every byte there, as without the short write; and a valid picture for another reader.
            EXPECT_EQ(file->Bytes(), expected);
            testsupport::TempDir dir;
            const std::string path = dir.File("written.tga");
            std::ofstream(path, std::ios::binary) << file->Bytes();
            file->Close();
            if (testsupport::HaveTool("identify")) {
                const testsupport::ToolResult info =
                    testsupport::RunTool({"identify", "-format", "%w %h", path});
                EXPECT_EQ(info.exitCode, 0);
                EXPECT_EQ(info.out, std::to_string(kWidth) + " " + std::to_string(kHeight));
            }
        } else {
            EXPECT_TRUE(log.closed);  // the failed encoder let go of its stream
        }
    }
}

// Asks from a worker thread and records the answer.
class AskingThread : public IxaThread {
public:
    AskingThread() : IxaThread("resizebase") {}
    ~AskingThread() override { RequestStop(true); }
    std::atomic<bool> asked{false};
    std::atomic<bool> answered{false};
    bool answer = true;

protected:
    void Run() override
    {
        asked = true;
        answer = AskRetry("File write error (disk full?)");
        answered = true;
    }
};

TEST_F(CodecHooksTest, AStopWhileWaitingAnswersNoWithoutABox)
{
    int boxes = 0;
    testsupport::ModalDialogScript script([&](wxDialog*) {
        ++boxes;
        return int(wxID_YES);
    });
    AskingThread worker;
    ASSERT_EQ(worker.Start(), 0);
    // The main thread does not reach the question before the save job is aborted, as when the user
    // stops the save or the application ends: the job's abort asks its worker to stop.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return worker.asked.load(); }));
    worker.RequestStop();
    ASSERT_TRUE(worker.Stop());
    EXPECT_TRUE(worker.answered.load());
    EXPECT_FALSE(worker.answer);
    // The question left queued is dropped when the main thread reaches it.
    testsupport::PumpPending();
    EXPECT_EQ(boxes, 0);
}

// The save's abort may come while the question is on screen, from the main thread inside the box's
// loop, and wait there for the worker to end: the worker leaves with No at once, and the box it no
// longer waits for closes itself.
TEST_F(CodecHooksTest, AnAbortWhileTheQuestionIsShownEndsTheWorkerAndTheBox)
{
    AskingThread worker;
    int boxes = 0;
    bool stopped = false;
    testsupport::ModalDialogScript script([&](wxDialog* dialog) {
        ++boxes;
        testsupport::RunWhenShown(dialog, [&, dialog] {
            worker.RequestStop();
            stopped = worker.Stop(testsupport::kHangBoundMs);
            if (!stopped) {
                // Release the worker so that the failure does not hang the program.
                if (auto* no = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_NO)))
                    testsupport::SendButtonClick(no);
            }
        });
        return int(wxID_NONE);
    });
    ASSERT_EQ(worker.Start(), 0);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return boxes == 1; }, testsupport::kHangBoundMs));
    EXPECT_TRUE(testsupport::PumpUntil([&] { return worker.answered.load(); }, testsupport::kHangBoundMs));
    ASSERT_TRUE(worker.Stop());
    EXPECT_TRUE(stopped) << "the worker did not end while the question was shown";
    EXPECT_FALSE(worker.answer);
    // No box is left behind.
    EXPECT_TRUE(testsupport::PumpUntil(
        [&] {
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal())
                    return false;
            return true;
        },
        testsupport::kHangBoundMs));
    EXPECT_EQ(boxes, 1);
}

// For review: the retry question as the user sees it.
TEST(Screens, AskRetry)
{
    bool saved = false;
    testsupport::ModalDialogScript script([&](wxDialog* dialog) {
        testsupport::RunWhenShown(dialog, [&saved, dialog] {
            saved = testsupport::SaveScreenshot(dialog, "ask-retry");
            dialog->EndModal(wxID_NO);
        });
        return int(wxID_NONE);
    });
    EXPECT_FALSE(AskRetry("File write error (disk full?)"));
    EXPECT_TRUE(saved);
}

}  // namespace
