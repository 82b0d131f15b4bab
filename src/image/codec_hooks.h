// How codec messages leave the image library: three process-wide hooks that the application installs
// at start-up (an error sink, a warning sink and the disk-full retry question), the switch that mutes
// them, and the reporting functions every codec and library callback goes through.
// Codecs never throw and never show windows. The hooks are called on the thread of the failing
// codec, which is often a worker thread: a hook that shows a window (a message box, the retry
// question) must marshal that work to the main thread itself and, for the retry hook, wait there for
// the answer. Hooks receive the English message texts; translating them for display is the hook's job.
// Install the hooks before any codec runs; all hooks are null (messages dropped) until then.
#pragma once

#include <atomic>

using CodecMessageHook = void (*)(const char* text);
using CodecRetryHook = bool (*)(const char* text);

// Message codes of FormatBase::ReportError and ReportCodecMessage.
enum : int { kCodecError = -2, kCodecWarning = 1 };

extern std::atomic<CodecMessageHook> CodecErrorHandler;
extern std::atomic<CodecMessageHook> CodecWarningHandler;
// Asked with "File write error (disk full?)" after a short write; true retries the write.
extern std::atomic<CodecRetryHook> CodecWriteRetryHandler;
// While false, neither the error nor the warning hook is called (process-wide, initially true).
extern std::atomic<bool> CodecMessagesEnabled;
// While true, a decoder whose file ends before its image data does fails with kImageDataEndsEarly
// instead of delivering what arrived with blank rows after it (process-wide, initially false: the
// window shows what a damaged file still holds, a job that writes a result from it must not).
extern std::atomic<bool> CodecCutDataIsError;

// Code -2 goes to the error hook, 1 to the warning hook, other codes nowhere; nothing for a null text,
// while messages are disabled, or while this thread is probing. False for code -2, true otherwise.
bool ReportCodecMessage(int code, const char* text);
// The two forms for library callbacks that have no codec object at hand.
bool ReportCodecError(const char* text);
bool ReportCodecWarning(const char* text);

// Mutes ReportCodecMessage on the constructing thread for its lifetime (nests). Probing by content
// holds one, so that library callbacks of a decoder that is only being asked "is this yours?" stay
// quiet too; other threads keep reporting.
class CodecProbeSilence {
public:
    CodecProbeSilence();
    ~CodecProbeSilence();
    CodecProbeSilence(const CodecProbeSilence&) = delete;
    CodecProbeSilence& operator=(const CodecProbeSilence&) = delete;
};
