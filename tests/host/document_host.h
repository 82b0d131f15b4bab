// A simulated host over a document, for tests that run the bridge's host steps in this process: the
// product's suites are bound to it while it lives, its log is kept, and it checks at the end that
// nothing was left acquired or unfreed.
#pragma once

#include "host/automation_document.h"
#include "platform/host_suites.h"
#include "platform/simhost/sim_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Names a document file (with its pixel files beside it) instead of giving the document's text.
struct DocumentFile {
    std::string path;
};

class DocumentHost {
public:
    explicit DocumentHost(const std::string& text, simhost::SimOptions options = simhost::SimOptions())
    {
        std::string error;
        EXPECT_TRUE(simhost::ParseDocumentText(text, m_document, error)) << error;
        Start(options);
    }
    explicit DocumentHost(const DocumentFile& file, simhost::SimOptions options = simhost::SimOptions())
    {
        std::string error;
        EXPECT_TRUE(simhost::LoadDocument(file.path, m_document, error)) << error;
        Start(options);
    }
    ~DocumentHost()
    {
        ReleaseHostSuites();
        SetHostBasicSuite(nullptr);
        EXPECT_TRUE(m_host->Leftovers().empty());
    }

    simhost::SimHost& Host() { return *m_host; }
    // The events played since the last call, as the log shows them.
    std::vector<std::string> Plays()
    {
        std::vector<std::string> plays;
        for (size_t i = m_seen; i < m_log.size(); ++i) {
            if (m_log[i].rfind("play '", 0) == 0)
                plays.push_back(m_log[i]);
        }
        m_seen = m_log.size();
        return plays;
    }

    // ReadDocument's answer, with a thrown context turned into its stored error.
    static HostError Read(AutomationFilterData& context)
    {
        try {
            return context.ReadDocument();
        } catch (AutomationFilterData* thrown) {
            EXPECT_EQ(thrown, &context);
            return thrown->lastHostError;
        }
    }

private:
    void Start(const simhost::SimOptions& options)
    {
        m_host = std::make_unique<simhost::SimHost>(options, m_document,
                                                    [this](const std::string& line) { m_log.push_back(line); });
        SetHostBasicSuite(m_host->Basic());
    }

    simhost::SimDocument m_document;
    std::unique_ptr<simhost::SimHost> m_host;
    std::vector<std::string> m_log;
    size_t m_seen = 0;
};

}  // namespace
