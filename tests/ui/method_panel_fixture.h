// The method panel's test fixture: the shipped methods registered, a method view over a selection of
// documents made by the test, and a second view recording the hints the panel sends.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appframe/settings_store.h"
#include "documents/filter_doc_selection.h"
#include "documents/resize_document.h"
#include "documents/update_view_hint.h"
#include "methods/method_list.h"
#include "methods/method_preset.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "support/window_test.h"
#include "ui/method_panel.h"

namespace methodpanel {

enum VeltraMaxSetting { kSwitch = 0, kIntensity = 1, kRadius = 2, kFineTuning = 3, kVividness = 8 };

struct RecordedHint {
    uint32_t kind;
    int32_t value;
    bool flag;
};

// A second view of the selection: records the hints the panel sends to the others.
class RecordingView : public wxView {
public:
    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView*, wxObject* hint) override
    {
        if (auto* h = wxDynamicCast(hint, mnUpdateViewHint))
            hints.push_back({h->GetKind(), h->GetValue(), h->GetFlag()});
    }
    std::vector<RecordedHint> hints;
};

class MethodPanelTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        RegisterShippedMethods(nullptr);
    }
    void TearDown() override
    {
        if (m_selection)
            m_selection->Modify(false);
        delete m_recorder;
        m_recorder = nullptr;
        // The selection goes with its last view.
        delete m_view;
        m_view = nullptr;
        m_docs.clear();
        WindowTest::TearDown();
        UnregisterAllMethods();
    }

    mnMethodViewBase* MakeView()
    {
        m_view = new mnMethodViewBase(frame());
        frame()->SetSizer(new wxBoxSizer(wxVERTICAL));
        frame()->GetSizer()->Add(m_view->GetPanel(), 1, wxEXPAND);
        frame()->Layout();
        return m_view;
    }
    FilterDoc* AddDoc(const char* methodId)
    {
        m_docs.push_back(std::make_unique<FilterDoc>());
        m_docs.back()->SetMethodByIndex(FindMethodIndex(methodId));
        return m_docs.back().get();
    }
    // The default preset leaves unsharp masking off; these tests want its group on.
    FilterDoc* AddDocWithSharpening()
    {
        FilterDoc* doc = AddDoc("veltramax");
        for (int setting : {kSwitch, kIntensity, kRadius})
            doc->GetMethod()->SetSettingState(setting, 1);
        return doc;
    }
    // Selects the documents made so far and loads the panel from them.
    void Select()
    {
        if (!m_view)
            MakeView();
        m_selection = new mnFilterDocSelection;
        auto* items = new PtrList;
        for (auto& doc : m_docs)
            items->Add(doc.get());
        m_selection->SetItems(items);
        m_view->SetDocument(m_selection);
        m_recorder = new RecordingView;
        m_recorder->SetDocument(m_selection);
        m_view->UpdateFromDocument(nullptr);
    }
    mnResizeMethodPanel* Page(const char* methodId) { return m_view->GetPage(int(FindMethodIndex(methodId))); }
    template <class Row>
    Row* RowOf(mnResizeMethodPanel* page, int setting)
    {
        const int control = page->FindControlForSetting(setting);
        return control < 0 ? nullptr : dynamic_cast<Row*>(page->GetControls()[uint64_t(control)]);
    }
    void Type(CommonValue* row, const wxString& text)
    {
        row->GetEdit()->SetText(text);
        testsupport::PumpPending();
    }
    void ExpectLastHint(uint32_t kind)
    {
        ASSERT_FALSE(m_recorder->hints.empty());
        EXPECT_EQ(m_recorder->hints.back().kind, kind);
        EXPECT_EQ(m_recorder->hints.back().value, 6);
        EXPECT_TRUE(m_recorder->hints.back().flag);
    }

    mnMethodViewBase* m_view = nullptr;
    RecordingView* m_recorder = nullptr;
    mnFilterDocSelection* m_selection = nullptr;
    std::vector<std::unique_ptr<FilterDoc>> m_docs;
};

// While it exists the product settings file is a folder, which no write can replace.
class UnwritableSettings {
public:
    UnwritableSettings() : m_path(GetConfigFilePath(GetProductSettingsName()).utf8_string())
    {
        std::error_code ignored;
        std::filesystem::rename(m_path, m_path + ".kept", ignored);
        std::filesystem::create_directories(m_path + "/blocker");
    }
    ~UnwritableSettings()
    {
        std::filesystem::remove_all(m_path);
        std::error_code ignored;
        std::filesystem::rename(m_path + ".kept", m_path, ignored);
    }
    UnwritableSettings(const UnwritableSettings&) = delete;
    UnwritableSettings& operator=(const UnwritableSettings&) = delete;

private:
    std::string m_path;
};

}  // namespace methodpanel
