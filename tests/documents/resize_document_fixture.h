// Shared set-up of the resize-document tests: the file codecs and the shipped resize methods
// registered around each case, the output side limit raised as the application raises it, and small
// real image files (gray JPEGs with a chosen size and resolution) made with ImageMagick in a TempDir.
// Test code only; main thread.
#pragma once

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "documents/output_size_settings.h"
#include "documents/resize_document.h"
#include "image/codec_registry.h"
#include "methods/method_list.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "support/test_support.h"

class ResizeDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterImageCodecs();
        RegisterShippedMethods(nullptr);
        SetMaxOutputSize(1000000);
    }
    void TearDown() override
    {
        SetMaxOutputSize(30000);
        UnregisterAllMethods();
        UnregisterCodecs();
    }

    // A gray JPEG of width x height pixels at dpi pixels per inch (the JFIF density is exact).
    std::string MakeImage(const std::string& name, int width, int height, int dpi = 300)
    {
        return MakeImageIn(m_dir, name, width, height, dpi);
    }
    // The same, made once per test program and shared by the cases that only read it.
    static std::string SharedImage(int width, int height, int dpi)
    {
        static testsupport::TempDir dir;
        static std::map<std::string, std::string> made;
        const std::string name = std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(dpi) + ".jpg";
        auto found = made.find(name);
        if (found == made.end())
            found = made.emplace(name, MakeImageIn(dir, name, width, height, dpi)).first;
        return found->second;
    }
    static std::string MakeImageIn(const testsupport::TempDir& dir, const std::string& name, int width, int height,
                                   int dpi)
    {
        const std::string path = dir.File(name);
        const auto result = testsupport::RunTool({"convert", "-size", std::to_string(width) + "x" + std::to_string(height),
                                                  "xc:gray50", "-units", "PixelsPerInch", "-density",
                                                  std::to_string(dpi), "jpg:" + path});
        EXPECT_EQ(result.exitCode, 0) << "convert failed for " << path;
        return path;
    }

    // A document on a fresh source with the default method.
    void Open(FilterDoc& doc, const std::string& path)
    {
        ASSERT_TRUE(doc.SetSource(wxString::FromUTF8(path), wxString()));
        doc.SetMethodByIndex(-1);
        ASSERT_NE(doc.GetMethod(), nullptr);
    }

    testsupport::TempDir m_dir;
};
