// A stand-in for an outside program (xdg-open, say) that records the arguments of every call and
// does nothing else. Its folder comes first on PATH while the object lives, so code that starts the
// program by name starts the recorder. Test code only; the PATH change is process-wide (see
// ScopedEnv). Calls arrive asynchronously when the code under test does not wait for the program.
#pragma once

#include "support/test_support.h"

#include <string>
#include <vector>

namespace testsupport {

class RecordingProgram {
public:
    explicit RecordingProgram(const std::string& name);

    // Every call so far, oldest first, each as its argument list (without the program name).
    std::vector<std::vector<std::string>> Calls() const;
    // Waits (bounded) until at least n calls were recorded.
    bool WaitForCalls(size_t n) const;

private:
    TempDir m_dir;
    std::string m_calls;
    ScopedEnv m_path;
};

}  // namespace testsupport
