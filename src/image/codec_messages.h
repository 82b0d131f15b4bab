// The message texts the codecs report through FormatBase::ReportError for faults they share, defined
// once so every format words the same fault the same way (users, logs and tests match on them).
// Constant data only: any thread may read them. Texts a single codec reports stay beside that codec.
#pragma once

inline constexpr char kFileTruncated[] = "File truncated";
// A file that ends inside its image data where the format could still show what arrived.
inline constexpr char kImageDataEndsEarly[] = "The file ends before its image data does (it is cut short)";
inline constexpr char kUnknownHeader[] = "Unknown header";
inline constexpr char kUnknownImageType[] = "Unknown image type";
inline constexpr char kNotEnoughMemory[] = "Not enough memory for the image";
inline constexpr char kTooLargeForFormat[] = "Image is too large for image format";
inline constexpr char kFileSeekFailure[] = "File seek failure";
inline constexpr char kFileReadError[] = "File read error";
inline constexpr char kFileWriteError[] = "File write error";
// Also the question put to the write-retry hook before an encoder gives up on a short write.
inline constexpr char kFileWriteErrorDiskFull[] = "File write error (disk full?)";
