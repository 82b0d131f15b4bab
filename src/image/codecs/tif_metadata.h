// The metadata of a TIFF being encoded: the main-directory fields that TIFF and Exif share, the IPTC
// block (tag 33723), the XMP packet (tag 700), and the Exif and GPS directories (tags 34665, 34853)
// with the interoperability directory and maker note below the Exif one.
// Called once by the TIFF encoder on its thread, after every other field of the main directory is set
// and before that directory is first written; the handle stays the encoder's. Reports nothing and
// never throws: a field libtiff refuses ends the shared fields, a failed encoding leaves the Exif and
// GPS directories out; the image is written either way.
#pragma once

struct tiff;
struct MetadataCollections;

void WriteTiffMetadata(tiff* tif, MetadataCollections& collections);
