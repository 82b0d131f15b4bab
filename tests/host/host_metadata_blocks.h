// The Exif, IPTC and XMP blocks the host tests give a simulated host's document, made with exiv2 as a
// host would store them: Exif "Exif.Image.Artist" = "Host Artist", IPTC "Iptc.Application2.Caption" =
// "Host caption", XMP "Xmp.dc.title" = "Host title".
#pragma once

#include "image/exiv_metadata.h"
#include "platform/host_property_suite.h"
#include "platform/simhost/sim_document.h"

#include <exiv2/exiv2.hpp>

#include <string>
#include <vector>

// False when exiv2 could not make a block.
inline bool PutHostMetadataBlocks(simhost::SimDocument& document)
{
    InitImageMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Artist"] = "Host Artist";
    Exiv2::Blob exifBlock;
    Exiv2::ExifParser::encode(exifBlock, Exiv2::littleEndian, exif);
    Exiv2::IptcData iptc;
    iptc["Iptc.Application2.Caption"] = "Host caption";
    const Exiv2::DataBuf iptcBlock = Exiv2::IptcParser::encode(iptc);
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.title"] = "Host title";
    std::string xmpPacket;
    if (exifBlock.empty() || iptcBlock.size_ == 0 || Exiv2::XmpParser::encode(xmpPacket, xmp) != 0)
        return false;
    document.properties[kHostPropertyExif] = std::vector<uint8_t>(exifBlock.begin(), exifBlock.end());
    document.properties[kHostPropertyIptc] = std::vector<uint8_t>(iptcBlock.pData_, iptcBlock.pData_ + iptcBlock.size_);
    document.properties[kHostPropertyXmp] = std::vector<uint8_t>(xmpPacket.begin(), xmpPacket.end());
    return true;
}
