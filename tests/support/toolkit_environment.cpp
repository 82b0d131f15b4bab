// The toolkit's base services (standard paths, the configuration classes) need an initialised
// library even without a display. Linked into the test programs that use them, so every case of
// such a program runs inside one.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>

#include <memory>

namespace {

class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_initializer = std::make_unique<wxInitializer>(); }
    void TearDown() override { m_initializer.reset(); }

private:
    std::unique_ptr<wxInitializer> m_initializer;
};

const ::testing::Environment* const s_toolkit = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

}  // namespace
