#!/usr/bin/python3
"""Measures the Adaptive Scaling enlarger (magnora-filter -f 0xA007) against ImageMagick's Lanczos
resize on photographs, at 2x and 4x.

Each photograph, its sides cut to a multiple of 2k, is area-reduced by k and rounded to 8 bits; the
reduction is enlarged by k by both programs, and each result is compared with the photograph in
BT.601 luminance (8-bit scale), leaving out a border of 2k pixels. Prints one row per photograph and
the means; the exit status is 1 when a mean gain falls below --min-gain.

    /usr/bin/python3 tools/neural_training/quality.py [--filter build/release/tools/magnora-filter]
        [--min-gain 1.0] [photograph.png ...]

Without photographs it reads data/neural/heldout/*.png.
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def load_rgb(path):
    with Image.open(path) as image:
        return np.asarray(image.convert('RGB'), dtype=np.float64)


def area_reduce(image, k):
    h, w = image.shape[0] // k * k, image.shape[1] // k * k
    return image[:h, :w].reshape(h // k, k, w // k, k, 3).mean(axis=(1, 3))


def luma(rgb):
    return 0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2]


def psnr(a, b, border):
    d = luma(a)[border:-border, border:-border] - luma(b)[border:-border, border:-border]
    return 10 * np.log10(255.0 ** 2 / np.mean(d * d))


def measure(path, k, tool, convert, workdir):
    truth = load_rgb(path)
    side = 2 * k
    truth = truth[:truth.shape[0] // side * side, :truth.shape[1] // side * side]
    small = np.clip(np.floor(area_reduce(truth, k) + 0.5), 0, 255).astype(np.uint8)
    source = os.path.join(workdir, 'source.png')
    Image.fromarray(small).save(source)
    ours = os.path.join(workdir, 'ours.png')
    lanczos = os.path.join(workdir, 'lanczos.png')
    percent = f'{100 * k}%'
    subprocess.run([tool, '-i', source, '-o', ours, '-f', '0xA007', '-w', percent], check=True)
    subprocess.run([convert, source, '-filter', 'Lanczos', '-resize', percent, '-depth', '8', lanczos], check=True)
    results = []
    for out in (ours, lanczos):
        image = load_rgb(out)
        if image.shape != truth.shape:
            raise SystemExit(f'{out}: {image.shape[1]}x{image.shape[0]}, expected {truth.shape[1]}x{truth.shape[0]}')
        results.append(psnr(image, truth, side))
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--filter', default=os.path.join(ROOT, 'build', 'release', 'tools', 'magnora-filter'))
    parser.add_argument('--convert', default='/usr/bin/convert')
    parser.add_argument('--min-gain', type=float, default=None)
    parser.add_argument('photographs', nargs='*')
    args = parser.parse_args()
    photographs = args.photographs or sorted(glob.glob(os.path.join(ROOT, 'data', 'neural', 'heldout', '*.png')))
    gains = {2: [], 4: []}
    print(f'{"photograph":<16} {"k":>2} {"ours dB":>8} {"Lanczos dB":>10} {"gain dB":>8}')
    with tempfile.TemporaryDirectory() as workdir:
        for path in photographs:
            for k in (2, 4):
                ours, lanczos = measure(path, k, args.filter, args.convert, workdir)
                gains[k].append((ours, lanczos))
                name = os.path.splitext(os.path.basename(path))[0]
                print(f'{name:<16} {k:>2} {ours:8.2f} {lanczos:10.2f} {ours - lanczos:8.2f}')
    failed = False
    for k in (2, 4):
        ours = np.mean([g[0] for g in gains[k]])
        lanczos = np.mean([g[1] for g in gains[k]])
        print(f'{"mean":<16} {k:>2} {ours:8.2f} {lanczos:10.2f} {ours - lanczos:8.2f}')
        if args.min_gain is not None and ours - lanczos < args.min_gain:
            failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
