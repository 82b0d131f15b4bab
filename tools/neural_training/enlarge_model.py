"""The enlarger's block computation in numpy, for training and for checking: the luminance it reads,
the window normalisation, the four mirrored quarters and the two passes, evaluated in doubles."""

import glob
import os

import numpy as np
from PIL import Image

LAYER_SIZES = [49, 24, 24, 24, 24, 24, 1]
INV_PI = 0.3183098861837907
FLAT_RANGE = 2e-5


def load_rgb(path):
    with Image.open(path) as image:
        return np.asarray(image.convert('RGB'), dtype=np.float64)


def area_reduce(image, k):
    """The mean of each k x k block; rows and columns beyond a multiple of k are dropped."""
    if k == 1:
        return image.astype(np.float64)
    h, w = image.shape[0] // k * k, image.shape[1] // k * k
    image = image[:h, :w].astype(np.float64)
    return image.reshape(h // k, k, w // k, k, *image.shape[2:]).mean(axis=(1, 3))


def round8(image):
    return np.clip(np.floor(image + 0.5), 0, 255)


def luma(rgb8):
    """Luminance in 0..1 as the enlarger computes it from 16-bit samples (8-bit value x 257)."""
    s = rgb8 * 257.0
    return s[..., 0] * 4.56244754711223e-6 + s[..., 1] * 8.957045853360799e-6 + s[..., 2] * 1.739528496223392e-6


def all_windows(plane):
    """Every pixel's 7x7 window (edges repeated), row by row: (h * w, 49)."""
    padded = np.pad(plane, 3, mode='edge')
    view = np.lib.stride_tricks.sliding_window_view(padded, (7, 7))
    return view.reshape(-1, 49)


def inner_windows(plane):
    """Windows that lie wholly inside the plane, with their centres' rows and columns."""
    h, w = plane.shape
    view = np.lib.stride_tricks.sliding_window_view(plane, (7, 7))
    cy, cx = np.meshgrid(np.arange(3, h - 3), np.arange(3, w - 3), indexing='ij')
    return view.reshape(-1, 49).copy(), cy.ravel(), cx.ravel()


def normalise(windows):
    lo = windows.min(axis=1)
    hi = windows.max(axis=1)
    r = hi - lo
    flat = r < FLAT_RANGE
    faint = r < INV_PI
    span = np.where(faint, INV_PI, r)
    base = np.where(faint, np.maximum(lo - (lo + r / 2) * (INV_PI - r), 0.0), lo)
    base = np.where(faint & (base + INV_PI > 1), 1 - INV_PI, base)
    safe_r = np.where(flat, 1.0, r)
    w = (windows - lo[:, None]) * (span / safe_r)[:, None] + base[:, None]
    return {'lo': lo, 'r': r, 'span': span, 'base': base, 'w': w, 'flat': flat}


def orientation_permutations():
    """Rows 0-3: the window whose top-left quarter is the top-left, top-right, bottom-left and
    bottom-right quarter of the original; rows 4-7 the same transposed. window[perm] is the result."""
    idx = np.arange(49).reshape(7, 7)
    quarters = [idx, idx[:, ::-1], idx[::-1, :], idx[::-1, ::-1]]
    rows = [q.ravel() for q in quarters] + [q.T.ravel() for q in quarters]
    return np.stack(rows).astype(np.int64)


class DoubleNetwork:
    """A trained network's weights evaluated in doubles: the exact logistic after a layer that has
    one, a rectifier after one that has that, nothing after a bare final layer (a teacher's)."""

    def __init__(self, model):
        import torch
        self.layers = []
        modules = list(model)
        for i, m in enumerate(modules):
            if isinstance(m, torch.nn.Linear):
                after = modules[i + 1] if i + 1 < len(modules) else None
                kind = ('logistic' if isinstance(after, torch.nn.Sigmoid) else
                        'rectifier' if isinstance(after, torch.nn.ReLU) else 'none')
                self.layers.append((m.weight.detach().double().numpy(), m.bias.detach().double().numpy(), kind))

    def forward(self, x):
        a = np.asarray(x, dtype=np.float64)
        for w, b, kind in self.layers:
            a = a @ w.T + b
            if kind == 'logistic':
                a = 1.0 / (1.0 + np.exp(-a))
            elif kind == 'rectifier':
                a = np.maximum(a, 0.0)
        return a[:, 0]


def enlarge_pass(net, plane, first_pass):
    """One doubling of the luminance plane as the enlarger computes it."""
    h, w = plane.shape
    windows = all_windows(plane)
    norm = normalise(windows)
    perms = orientation_permutations()
    c = norm['w'][:, 24] - 1
    quarters = []
    for q in range(4):
        o = net.forward(norm['w'][:, perms[q]])
        if first_pass:
            v = o + net.forward(norm['w'][:, perms[q + 4]]) + c
        else:
            v = 2 * o + c
        value = np.clip((v - norm['base']) / norm['span'] * norm['r'] + norm['lo'], 0.0, 1.0)
        quarters.append(np.where(norm['flat'], windows[:, 24], value).reshape(h, w))
    out = np.empty((2 * h, 2 * w))
    out[0::2, 0::2], out[0::2, 1::2], out[1::2, 0::2], out[1::2, 1::2] = quarters
    return out


def psnr(plane, truth, border):
    a = plane[border:-border, border:-border] * 255.0
    b = truth[border:-border, border:-border] * 255.0
    mse = np.mean((a - b) ** 2)
    return 10 * np.log10(255.0 ** 2 / mse)


def heldout_paths(root):
    return sorted(glob.glob(os.path.join(root, 'data', 'neural', 'heldout', '*.png')))
