// The desktop program's document: the user's picture read through the product's own codecs (any
// format they read) into the simulated host's document model, with its pixels, its resolution and its
// ICC profile, as a host holds an opened file. Gray, RGB and CMYK pictures keep their model; a picture
// with transparency becomes one layer without a background; 16-bit pictures stay 16-bit.
// One thread; the caller registers the codecs first. Failures are a false result with a message that
// names the file and says what was wrong; the document is then left unchanged.
#pragma once

#include <string>

#include "platform/simhost/sim_document.h"

bool ReadPictureDocument(const std::string& path, simhost::SimDocument& document, std::string& error);
