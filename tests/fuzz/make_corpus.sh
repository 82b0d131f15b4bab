#!/usr/bin/env bash
# Regenerates the seed files (seed-*) of the fuzz targets' corpora in tests/fuzz/corpus/<target>/ with
# independent encoders: ImageMagick, netpbm, cjpeg, libtiff's tools and exiv2. Small images (a few KB),
# one per edge the decoders handle differently. Findings kept beside the seeds are left alone.
# Deterministic: the same tools give the same bytes (no dates, no random patterns).
# Needs the packages of scripts/setup.sh and icc-profiles-free (the embedded ICC profile).
set -euo pipefail
cd "$(dirname "$0")"
corpus=$PWD/corpus
convert=/usr/bin/convert
icc=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
[ -r "$icc" ] || { echo "missing $icc (package icc-profiles-free)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# ImageMagick's own dates and the software name would change with every run or version.
im() { "$convert" "$@"; }
strip=(-strip -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt)

# The sources: a 32 x 24 photograph-like image, its grey version, one with a soft alpha edge.
im rose: -resize '32x24!' "${strip[@]}" rgb.ppm
im rgb.ppm -colorspace Gray "${strip[@]}" gray.pgm
im rgb.ppm \( -size 32x24 radial-gradient:white-black \) -alpha off -compose CopyOpacity -composite \
    "${strip[@]}" rgba.pam
im rgba.pam -colorspace Gray "${strip[@]}" graya.pam
im rgb.ppm -depth 16 "${strip[@]}" rgb16.ppm

# Exif (with a GPS position), IPTC and XMP as the program's users' cameras and editors write them.
tag() {
    exiv2 -q \
        -M"set Exif.Image.Make Magnora" -M"set Exif.Image.Model Seed" \
        -M"set Exif.Image.Orientation 6" -M"set Exif.Image.XResolution 300/1" \
        -M"set Exif.Image.YResolution 300/1" -M"set Exif.Image.ResolutionUnit 2" \
        -M"set Exif.Photo.PixelXDimension 32" -M"set Exif.Photo.PixelYDimension 24" \
        -M"set Exif.GPSInfo.GPSLatitudeRef N" -M"set Exif.GPSInfo.GPSLatitude 48/1 8/1 3021/100" \
        -M"set Exif.GPSInfo.GPSLongitudeRef E" -M"set Exif.GPSInfo.GPSLongitude 11/1 34/1 1/1" \
        -M"set Exif.GPSInfo.GPSAltitude 519/1" \
        -M"set Iptc.Application2.Caption Seed image" \
        -M"set Xmp.dc.title Seed image" -M"set Xmp.tiff.Orientation 6" \
        mo "$1"
}

put() {  # put TARGET NAME FILE: a file the decoder reads
    cp "$3" "$corpus/$1/seed-$2"
}
refused() {  # refused TARGET NAME FILE: a well-formed file of a kind the decoder refuses
    cp "$3" "$corpus/$1/refused-$2"
}

for target in bmp tga gif png psd raw jpeg tiff memory description metadata; do
    mkdir -p "$corpus/$target"
    rm -f "$corpus/$target"/seed-* "$corpus/$target"/refused-*
done

# ---- BMP: netpbm and ImageMagick; palettes, RLE, 16-bit and alpha ---------------------------------
ppmtobmp -bpp 24 rgb.ppm > a.bmp 2>/dev/null && put bmp rgb24-netpbm.bmp a.bmp
im gray.pgm -colors 16 -type Palette BMP3:b.bmp && put bmp palette4.bmp b.bmp
im rgb.ppm -colors 200 -type Palette -compress RLE BMP3:c.bmp && put bmp rle8.bmp c.bmp
im rgba.pam -define bmp3:alpha=true BMP3:d.bmp && put bmp argb32.bmp d.bmp
im rgba.pam BMP:e.bmp && refused bmp v5-argb32.bmp e.bmp
im rgb.ppm -define bmp:subtype=RGB565 BMP:g.bmp && refused bmp v5-rgb565.bmp g.bmp
im gray.pgm -monochrome BMP3:f.bmp && put bmp mono.bmp f.bmp

# ---- TGA: netpbm and ImageMagick; RLE, palette, grey, alpha -----------------------------------------
pamtotga -rgb rgb.ppm > a.tga 2>/dev/null && put tga rgb24-netpbm.tga a.tga
pnmquant 200 rgb.ppm 2>/dev/null | pamtotga -cmap -norle > b.tga 2>/dev/null && put tga palette-netpbm.tga b.tga
pamtotga -cmap -norle gray.pgm > f.tga 2>/dev/null && refused tga gray-map-netpbm.tga f.tga
im rgb.ppm -compress RLE c.tga && put tga rle24.tga c.tga
im rgba.pam -compress RLE d.tga && put tga rle32-alpha.tga d.tga
im gray.pgm -type Grayscale -compress None e.tga && put tga gray.tga e.tga

# ---- GIF: plain, interlaced, transparent, two frames --------------------------------------------------
pnmquant 256 rgb.ppm 2>/dev/null | pamtogif > a.gif 2>/dev/null && put gif netpbm.gif a.gif
im rgb.ppm -interlace GIF b.gif && put gif interlaced.gif b.gif
im rgba.pam -channel A -threshold 50% +channel c.gif && put gif transparent.gif c.gif
im -delay 10 rgb.ppm \( gray.pgm -resize 16x12 \) -loop 0 d.gif && put gif animated.gif d.gif
im gray.pgm -colors 2 e.gif && put gif two-colours.gif e.gif

# ---- PNG: netpbm and ImageMagick; 16-bit, palette, grey+alpha, interlaced, ICC, Exif ---------------
pnmtopng rgb.ppm > a.png 2>/dev/null && put png rgb8-netpbm.png a.png
pnmtopng rgb16.ppm > b.png 2>/dev/null && put png rgb16-netpbm.png b.png
im rgb.ppm -colors 64 "${strip[@]}" PNG8:c.png && put png palette.png c.png
im graya.pam "${strip[@]}" PNG32:d.png && im d.png "${strip[@]}" -define png:color-type=4 e.png && put png gray-alpha.png e.png
im rgba.pam -interlace PNG "${strip[@]}" f.png && put png interlaced-rgba.png f.png
im rgb.ppm "${strip[@]}" -profile "$icc" g.png && put png icc.png g.png
im gray.pgm -depth 16 -interlace PNG "${strip[@]}" h.png && put png gray16-interlaced.png h.png
cp a.png i.png && tag i.png && put png exif-xmp.png i.png

# ---- PSD: ImageMagick; RGB, alpha, grey, 16-bit, CMYK, RLE and raw ----------------------------------
im rgb.ppm "${strip[@]}" -compress RLE a.psd && put psd rgb-rle.psd a.psd
im rgba.pam "${strip[@]}" -compress None b.psd && put psd rgba-raw.psd b.psd
im gray.pgm "${strip[@]}" c.psd && refused psd gray.psd c.psd
im rgb.ppm "${strip[@]}" -colorspace Lab f.psd && put psd lab.psd f.psd
im rgb16.ppm "${strip[@]}" -compress None d.psd && put psd rgb16.psd d.psd
im rgb.ppm "${strip[@]}" -colorspace CMYK e.psd && put psd cmyk.psd e.psd

# ---- JPEG: cjpeg and ImageMagick; progressive, grey, CMYK, restart markers, Exif+GPS, XMP, ICC -----
cjpeg -quality 85 rgb.ppm > a.jpg && put jpeg baseline.jpg a.jpg
cjpeg -quality 85 -progressive rgb.ppm > b.jpg && put jpeg progressive.jpg b.jpg
cjpeg -grayscale -sample 1x1 gray.pgm > c.jpg && put jpeg gray.jpg c.jpg
cjpeg -restart 1 -sample 2x2 -optimize rgb.ppm > d.jpg && put jpeg restart-420.jpg d.jpg
im rgb.ppm "${strip[@]}" -colorspace CMYK -quality 85 e.jpg && put jpeg cmyk.jpg e.jpg
cp a.jpg f.jpg && tag f.jpg && put jpeg exif-gps-xmp.jpg f.jpg
im rgb.ppm "${strip[@]}" -profile "$icc" -quality 85 g.jpg && put jpeg icc.jpg g.jpg
cjpeg -arithmetic rgb.ppm > h.jpg && put jpeg arithmetic.jpg h.jpg

# ---- TIFF: netpbm, ImageMagick and tiffcp; planar, CMYK, 16-bit, grey+alpha, palette, tiles,
# compressions, Exif+GPS ------------------------------------------------------------------------------
pnmtotiff rgb.ppm > a.tif 2>/dev/null && put tiff rgb-netpbm.tif a.tif
tiffcp -p separate -c lzw a.tif b.tif && put tiff planar-lzw.tif b.tif
im rgb.ppm "${strip[@]}" -colorspace CMYK -compress Zip c.tif && put tiff cmyk-zip.tif c.tif
im rgb16.ppm "${strip[@]}" -compress None d.tif && tiffcp -t -w 16 -l 16 d.tif e.tif && put tiff rgb16-tiled.tif e.tif
im graya.pam "${strip[@]}" -compress RLE f.tif && put tiff gray-alpha-packbits.tif f.tif
tiffcp -p separate f.tif g.tif && put tiff gray-alpha-planar.tif g.tif
im rgb.ppm "${strip[@]}" -colors 32 -type Palette h.tif && put tiff palette.tif h.tif
tiffcp -c jpeg a.tif i.tif && put tiff jpeg-ycbcr.tif i.tif
cp a.tif j.tif && tag j.tif && put tiff exif-gps-xmp.tif j.tif
im rgba.pam "${strip[@]}" -compress Zip -profile "$icc" k.tif && put tiff rgba-icc.tif k.tif
im gray.pgm "${strip[@]}" -monochrome -compress Group4 l.tif && put tiff bilevel-g4.tif l.tif

# ---- Camera raw: DNGs (libtiff's tools add the raw tags to a 16-bit grey strip) ----------------------
dng() {  # dng OUT PHOTOMETRIC [CFA PATTERN VALUES]
    im gray.pgm -depth 16 "${strip[@]}" -compress None -define tiff:rows-per-strip=24 "TIFF:$1"
    tiffset -s 262 "$2" "$1"
    tiffset -s 50706 1 4 0 0 "$1"
    if [ $# -gt 2 ]; then
        tiffset -s 33421 2 2 2 "$1"
        tiffset -s 33422 4 "$3" "$4" "$5" "$6" "$1"
    fi
    tiffset -s 271 Magnora "$1"
    tiffset -s 272 Seed "$1"
    tiffset -s 50721 9 1 0 0 0 1 0 0 0 1 "$1"
    tiffset -s 50778 21 "$1"
}
dng m.dng 32803 0 1 1 2 && put raw mosaic-rggb.dng m.dng
dng n.dng 32803 2 1 1 0 && put raw mosaic-bggr.dng n.dng
dng o.dng 34892 && put raw linear-mono.dng o.dng

# ---- The in-memory decoding, the description and metadata readers: files of the targets above -------
# (the in-memory decoding has no file name, which the PSD and camera raw readers need).
mix() {  # mix TARGET SOURCE/NAME...
    local target=$1 file
    shift
    for file in "$@"; do
        cp "$corpus/${file%%/*}/seed-${file#*/}" "$corpus/$target/seed-${file%%/*}-${file#*/}"
    done
}
mix memory png/rgb8-netpbm.png png/interlaced-rgba.png jpeg/gray.jpg jpeg/progressive.jpg \
    bmp/rgb24-netpbm.bmp tga/rle24.tga gif/interlaced.gif tiff/planar-lzw.tif tiff/cmyk-zip.tif
mix description png/exif-xmp.png png/icc.png jpeg/exif-gps-xmp.jpg jpeg/cmyk.jpg tiff/exif-gps-xmp.tif \
    tiff/rgba-icc.tif psd/rgb-rle.psd gif/animated.gif bmp/rle8.bmp raw/mosaic-rggb.dng
mix metadata png/exif-xmp.png jpeg/exif-gps-xmp.jpg tiff/exif-gps-xmp.tif
cp a.psd p.psd && tag p.psd && put metadata psd-exif-gps-xmp.psd p.psd
cp b.jpg n.jpg && exiv2 -q -M"set Exif.Photo.UserComment charset=Unicode Seed" -M"set Exif.Image.Artist Seed" mo n.jpg
put metadata jpeg-comment.jpg n.jpg
