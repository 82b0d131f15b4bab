// Shared set-up of the save-progress dialog's tests: codecs and the shipped methods registered, small
// PNG sources made with ImageMagick, a batch of resize documents that write into a temporary folder,
// and a driver that acts inside the dialog's modal loop on every tick of a short timer.
// Test code only; main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include "documents/resize_document.h"
#include "image/codec_registry.h"
#include "methods/method_list.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "support/test_support.h"
#include "support/window_test.h"
#include "ui/save_dialog.h"

// The batch as the save loop sees it: items in order, the selection (one current document or none)
// and the close-when-done flag. Owns its documents.
class TestSaveBatch : public mnSaveBatch {
public:
    ~TestSaveBatch() override
    {
        SetItems(nullptr);
        for (FilterDoc* doc : m_docs)
            delete doc;
    }
    uint64_t GetItemCount() override { return m_docs.size(); }
    FilterDoc* GetItem(uint64_t index) override { return m_docs[index]; }
    bool IsCloseWhenDone() override { return closeWhenDone; }

    FilterDoc* Add(FilterDoc* doc)
    {
        m_docs.push_back(doc);
        return doc;
    }
    // The selection: exactly these documents.
    void Select(const std::vector<FilterDoc*>& docs)
    {
        auto* list = new PtrList;
        for (FilterDoc* doc : docs)
            list->Add(doc);
        SetItems(list);
    }

    bool closeWhenDone = false;

private:
    std::vector<FilterDoc*> m_docs;
};

// Calls `step` on every tick (20 ms) of the event loop it runs in, until stopped or destroyed.
class TickDriver : public wxTimer {
public:
    explicit TickDriver(std::function<void()> step) : m_step(std::move(step)) { Start(20); }
    ~TickDriver() override { Stop(); }
    void Notify() override
    {
        if (m_busy)
            return;  // a step that runs a nested loop (a question) must not run again inside it
        m_busy = true;
        m_step();
        m_busy = false;
    }

private:
    std::function<void()> m_step;
    bool m_busy = false;
};

// A PNG of width x height pixels in a gradient, so that the encoder has work to do.
inline std::string MakeGradientPng(const testsupport::TempDir& dir, const std::string& name, int width, int height)
{
    const std::string path = dir.File(name);
    const auto made = testsupport::RunTool({"convert", "-size", std::to_string(width) + "x" + std::to_string(height),
                                            "gradient:red-blue", path});
    EXPECT_EQ(made.exitCode, 0);
    return path;
}

// A document enlarging `source` by `percent` with nearest neighbour into `output` (PNG, overwriting);
// the source may be missing, which leaves the document without pixels.
inline FilterDoc* MakeSaveDoc(const std::string& source, const std::string& output, double percent = 200)
{
    auto* doc = new FilterDoc;
    doc->SetSource(wxString::FromUTF8(source), wxString());
    doc->SetMethodByIndex(FindMethodIndex("nn"));
    if (doc->GetMethod())
        doc->GetMethod()->SetSettingsFromText("-nousm");
    doc->SetPixelWidth(UnitPixelPercent, percent);
    doc->SetPixelHeight(UnitPixelPercent, percent);
    doc->SetOutputFile(wxFileName(wxString::FromUTF8(output)));
    doc->SetOutputFormat("png");
    doc->SetFileExistsAction(FileExistsOverwrite);
    return doc;
}

class SaveDialogTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        RegisterImageCodecs();
        RegisterShippedMethods(nullptr);
        ASSERT_TOOLS("convert", "identify");
    }
    void TearDown() override
    {
        UnregisterAllMethods();
        UnregisterCodecs();
        WindowTest::TearDown();
    }

    std::string MakeSource(const std::string& name, int width, int height)
    {
        return MakeGradientPng(m_dir, name, width, height);
    }
    FilterDoc* MakeDoc(const std::string& source, const std::string& output, double percent = 200)
    {
        return MakeSaveDoc(source, output, percent);
    }
    std::string Identify(const std::string& path)
    {
        return testsupport::RunTool({"identify", "-format", "%w %h", path}).out;
    }
    bool Exists(const std::string& path) { return wxFileName::FileExists(wxString::FromUTF8(path)); }
    // Names in the output folder that end in ".part".
    std::vector<std::string> PartFiles()
    {
        std::vector<std::string> found;
        wxArrayString names;
        wxDir::GetAllFiles(wxString::FromUTF8(m_dir.path()), &names, "*.part");
        for (const wxString& name : names)
            found.push_back(name.utf8_string());
        return found;
    }

    testsupport::TempDir m_dir;
};

// True once the run has finished: the Pause button goes when the last item ended.
inline bool IsFinished(SaveDialog& dialog)
{
    return !dialog.GetPauseButton()->IsShown();
}
