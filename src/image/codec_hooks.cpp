/*
 * Filters codec messages by the calling thread's probe depth and the process-wide switch before
 * handing them to the installed hook; the result depends on the code alone, so muting never turns
 * a failure into success.
 */
#include "image/codec_hooks.h"

std::atomic<CodecMessageHook> CodecErrorHandler{nullptr};
std::atomic<CodecMessageHook> CodecWarningHandler{nullptr};
std::atomic<CodecRetryHook> CodecWriteRetryHandler{nullptr};
std::atomic<bool> CodecMessagesEnabled{true};
std::atomic<bool> CodecCutDataIsError{false};

namespace {

// A depth instead of a flag, so that the end of an inner probe leaves the outer one muted.
thread_local int t_probeDepth = 0;

}  // namespace

CodecProbeSilence::CodecProbeSilence()
{
    ++t_probeDepth;
}

CodecProbeSilence::~CodecProbeSilence()
{
    --t_probeDepth;
}

bool ReportCodecMessage(int code, const char* text)
{
    const bool result = code != kCodecError;
    if (!text || t_probeDepth > 0 || !CodecMessagesEnabled.load())
        return result;
    CodecMessageHook hook = nullptr;
    if (code == kCodecError)
        hook = CodecErrorHandler.load();
    else if (code == kCodecWarning)
        hook = CodecWarningHandler.load();
    if (hook)
        hook(text);
    return result;
}

bool ReportCodecError(const char* text)
{
    return ReportCodecMessage(kCodecError, text);
}

bool ReportCodecWarning(const char* text)
{
    return ReportCodecMessage(kCodecWarning, text);
}
