#!/usr/bin/python3
"""Trains the built-in enlargement network and writes it as the library's weight blob.

The network (49-24-24-24-24-24-1, a logistic after every layer) sees the 7x7 luminance window of a
source pixel, normalised exactly as the enlarger normalises it, and predicts the top-left quarter of
that pixel doubled, as 0.5 + (T - n) / 2 in the same normalised units (T the true value, n the
centre). The other quarters come from mirrored windows, and transposed windows share the target, as
the enlarger evaluates them. Windows of a first doubling made by the network itself, with the truth
of a fourfold reduction, are mixed in, since the enlarger's second doubling reads such planes.

Truth: each photograph (see README.md beside this script) area-reduced by its factor and rounded to
8 bits; inputs: the truth area-reduced by 2 (or by 4 for the second-pass windows), rounded to 8 bits.
The held-out photographs (data/neural/heldout) are only measured here, never trained on.

Deterministic for a given run length: a fixed seed, and a checkpoint that keeps the step, the model,
the optimiser and the random generators, so a stopped run resumes where it was.

    /usr/bin/python3 tools/neural_training/train_network.py --work build/neural-training \
        --steps 400000 [--stop-at 15:05] [--export-only]

A later run may start from a trained network (--init) with its own schedule, more windows
(--more-scales), the paired first-pass loss (--paired) and an average of the weights (--average);
README.md beside this script gives the runs that made the shipped network.
"""

import argparse
import datetime
import math
import os
import struct
import sys
import time

import numpy as np
import torch
from PIL import Image

Image.MAX_IMAGE_PIXELS = None

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import enlarge_model as em  # noqa: E402

SEED = 20261217
SKIMAGE = '/usr/lib/python3/dist-packages/skimage/data/'
BACKGROUNDS = '/usr/share/backgrounds/'

# (path, reduction to the truth). Licences: README.md beside this script.
PHOTOGRAPHS = [
    (SKIMAGE + 'camera.png', 2),
    (SKIMAGE + 'coins.png', 1),
    (SKIMAGE + 'grass.png', 2),
    (SKIMAGE + 'gravel.png', 2),
    (SKIMAGE + 'brick.png', 2),
    (SKIMAGE + 'hubble_deep_field.jpg', 2),
    (BACKGROUNDS + 'Bridge_by_Sander_Klootwijk.jpg', 3),
    (BACKGROUNDS + 'Dragonfly_by_Bolly.jpg', 3),
    (BACKGROUNDS + 'Picture_0B_by_freespace.jpg', 3),
    (BACKGROUNDS + 'Picture_1A_by_freespace.jpg', 3),
    (BACKGROUNDS + 'Wine_by_Jakkub_Mede.jpg', 3),
    (BACKGROUNDS + 'aitzgorri_by_Aitzol_Berasategi.jpg', 3),
    (BACKGROUNDS + 'free_by_Peter_Nerlich.jpg', 3),
    (BACKGROUNDS + 'friends_by_Aitzol_Berasategi.jpg', 3),
    (BACKGROUNDS + 'greentock_by_Peter_Nerlich.jpg', 3),
    (BACKGROUNDS + 'life_by_Aitzol_Berasategi.jpg', 3),
    (BACKGROUNDS + 'picosdeeuropa_by_Aitzol_Berasategi.jpg', 3),
    (BACKGROUNDS + 'sunset_by_Aitzol_Berasategi.jpg', 3),
    (BACKGROUNDS + 'Kleiber_by_Lukas_Baubkus.jpg', 3),
    (BACKGROUNDS + 'mate/nature/Aqua.jpg', 3),
    (BACKGROUNDS + 'mate/nature/Blinds.jpg', 3),
    (BACKGROUNDS + 'mate/nature/Dune.jpg', 3),
    (BACKGROUNDS + 'mate/nature/FreshFlower.jpg', 3),
    (BACKGROUNDS + 'mate/nature/Garden.jpg', 3),
    (BACKGROUNDS + 'mate/nature/GreenMeadow.jpg', 3),
    (BACKGROUNDS + 'mate/nature/LadyBird.jpg', 3),
    (BACKGROUNDS + 'mate/nature/RainDrops.jpg', 3),
    (BACKGROUNDS + 'mate/nature/Storm.jpg', 3),
    (BACKGROUNDS + 'mate/nature/TwoWings.jpg', 3),
    (BACKGROUNDS + 'mate/nature/Wood.jpg', 3),
    (BACKGROUNDS + 'mate/nature/YellowFlower.jpg', 3),
]

FIRST_PASS_PER_PHOTO = 240000
SECOND_PASS_PER_PHOTO = 120000
# With --more-scales, each photograph also gives truths reduced by these many more than its own
# factor: the same scenes with finer detail per pixel.
MORE_SCALES = (1, 2)


def load_truth(path, reduction):
    with Image.open(path) as image:
        rgb = np.asarray(image.convert('RGB'), dtype=np.float64)
    return em.round8(em.area_reduce(rgb, reduction))


def window_set(plane, truth, rng, limit):
    """Normalised windows of the plane's inner pixels, the four quarter targets, and the weights."""
    windows, cy, cx = em.inner_windows(plane)
    keep = np.arange(windows.shape[0])
    if keep.size > limit:
        keep = np.sort(rng.choice(keep.size, limit, replace=False))
    windows, cy, cx = windows[keep], cy[keep], cx[keep]
    norm = em.normalise(windows)
    flat = norm['flat']
    windows, cy, cx = windows[~flat], cy[~flat], cx[~flat]
    for key in ('lo', 'r', 'span', 'base', 'w'):
        norm[key] = norm[key][~flat]
    quarters = np.stack([truth[2 * cy, 2 * cx], truth[2 * cy, 2 * cx + 1],
                         truth[2 * cy + 1, 2 * cx], truth[2 * cy + 1, 2 * cx + 1]], axis=1)
    scale = (norm['span'] / norm['r'])[:, None]
    tn = (quarters - norm['lo'][:, None]) * scale + norm['base'][:, None]
    centre = norm['w'][:, 24:25]
    targets = np.clip(0.5 + (tn - centre) / 2, 0.0, 1.0)
    # Errors count in luminance, as the enlargement's quality does, with a floor so that faint
    # neighbourhoods are still learnt.
    weights = np.maximum((norm['r'] / norm['span']) ** 2, 0.02)
    return (norm['w'].astype(np.float32), targets.astype(np.float32), weights.astype(np.float32))


def first_pass_data(work, rng, extra=0):
    """Windows of the truths at the photographs' own reductions, or with extra > 0 at that many more."""
    cache = os.path.join(work, 'first_pass.npz' if not extra else f'first_pass_more{extra}.npz')
    if os.path.exists(cache):
        data = np.load(cache)
        return data['x'], data['t'], data['w']
    xs, ts, ws = [], [], []
    for path, reduction in PHOTOGRAPHS:
        truth_rgb = load_truth(path, reduction + extra)
        truth_rgb = truth_rgb[:truth_rgb.shape[0] // 2 * 2, :truth_rgb.shape[1] // 2 * 2]
        truth = em.luma(truth_rgb)
        source = em.luma(em.round8(em.area_reduce(truth_rgb, 2)))
        x, t, w = window_set(source, truth, rng, FIRST_PASS_PER_PHOTO)
        print(f'  {os.path.basename(path)}: truth {truth.shape[1]}x{truth.shape[0]}, {x.shape[0]} windows',
              flush=True)
        xs.append(x), ts.append(t), ws.append(w)
    x, t, w = np.concatenate(xs), np.concatenate(ts), np.concatenate(ws)
    np.savez(cache, x=x, t=t, w=w)
    return x, t, w


def fourfold_sources(work):
    """(truth luminance, fourfold-reduced source luminance) per photograph, for second-pass windows."""
    cache = os.path.join(work, 'fourfold.npz')
    if os.path.exists(cache):
        data = np.load(cache)
        count = len(data.files) // 2
        return [(data[f't{i}'], data[f's{i}']) for i in range(count)]
    pairs = []
    for path, reduction in PHOTOGRAPHS:
        truth_rgb = load_truth(path, reduction)
        truth_rgb = truth_rgb[:truth_rgb.shape[0] // 4 * 4, :truth_rgb.shape[1] // 4 * 4]
        pairs.append((em.luma(truth_rgb), em.luma(em.round8(em.area_reduce(truth_rgb, 4)))))
    np.savez(cache, **{f't{i}': p[0] for i, p in enumerate(pairs)}, **{f's{i}': p[1] for i, p in enumerate(pairs)})
    return pairs


def second_pass_data(model, pairs, seed):
    rng = np.random.default_rng(seed)
    net = em.DoubleNetwork(model)
    xs, ts, ws = [], [], []
    for truth, source in pairs:
        plane = em.enlarge_pass(net, source, first_pass=True)
        x, t, w = window_set(plane, truth, rng, SECOND_PASS_PER_PHOTO)
        xs.append(x), ts.append(t), ws.append(w)
    return np.concatenate(xs), np.concatenate(ts), np.concatenate(ws)


def make_model(teacher=None):
    """The shipped shape, or with teacher (a list of hidden widths) a rectifier network on the same
    inputs with a bare output: a measure of what the windows allow, never exported."""
    torch.manual_seed(SEED)
    layers = []
    if teacher:
        sizes = [49] + list(teacher) + [1]
        for i in range(1, len(sizes)):
            linear = torch.nn.Linear(sizes[i - 1], sizes[i])
            torch.nn.init.kaiming_uniform_(linear.weight, nonlinearity='relu')
            torch.nn.init.zeros_(linear.bias)
            layers.append(linear)
            if i < len(sizes) - 1:
                layers.append(torch.nn.ReLU())
        with torch.no_grad():
            # Starts at the output of no change, as the shipped shape's logistic does.
            layers[-1].weight.mul_(0.1)
            layers[-1].bias.fill_(0.5)
        return torch.nn.Sequential(*layers)
    sizes = em.LAYER_SIZES
    for i in range(1, len(sizes)):
        linear = torch.nn.Linear(sizes[i - 1], sizes[i])
        torch.nn.init.xavier_uniform_(linear.weight, gain=4.0 if i > 1 else 1.0)
        torch.nn.init.zeros_(linear.bias)
        layers += [linear, torch.nn.Sigmoid()]
    return torch.nn.Sequential(*layers)


def learning_rate(step, args):
    peak, final, warm = args.peak_rate, args.final_rate, args.warm_up
    if step < warm:
        return peak * (step + 1) / warm
    progress = min(1.0, (step - warm) / max(1, args.steps - warm))
    return final + (peak - final) * 0.5 * (1 + math.cos(math.pi * progress))


def update_average(average, model, decay):
    with torch.no_grad():
        for a, p in zip(average.parameters(), model.parameters()):
            a.mul_(decay).add_(p, alpha=1 - decay)


def save_checkpoint(path, state):
    torch.save(state, path + '.part')
    os.replace(path + '.part', path)


def train(args):
    torch.set_num_threads(args.threads)
    work = args.work
    os.makedirs(work, exist_ok=True)
    started = time.time()
    rng = np.random.default_rng(SEED)
    print('first-pass windows...', flush=True)
    x1, t1, w1 = first_pass_data(work, rng)
    if args.more_scales:
        # A generator of their own, so that these windows do not depend on whether the first set
        # was made in this run or read from its cache.
        more_rng = np.random.default_rng(SEED)
        parts = [(x1, t1, w1)] + [first_pass_data(work, more_rng, extra) for extra in MORE_SCALES]
        x1, t1, w1 = (np.concatenate([part[i] for part in parts]) for i in range(3))
        del parts
    print(f'{x1.shape[0]} first-pass windows', flush=True)
    pairs = fourfold_sources(work)
    x1, t1, w1 = torch.from_numpy(x1), torch.from_numpy(t1), torch.from_numpy(w1)
    perms = torch.from_numpy(em.orientation_permutations())  # (8, 49): quarter q, transposed or not

    model = make_model(args.teacher)
    if args.init:
        # A new run from a trained network: its weights, with a new optimiser and schedule.
        if args.init.endswith('.bin'):
            load_blob(model, args.init)
        else:
            state = torch.load(args.init)
            model.load_state_dict(state.get('average') or state['model'])
        print(f'started from {args.init}', flush=True)
    # The exported network is an exponential average of the weights when --average is given: it
    # settles between the steps' noise, and is still a plain set of weights.
    average = make_model(args.teacher) if args.average else None
    # Distilling: a trained teacher's outputs for the same windows join the true targets.
    teacher = None
    if args.distil:
        teacher_state = torch.load(args.distil)
        teacher = make_model(teacher_state['teacher'])
        teacher.load_state_dict(teacher_state.get('average') or teacher_state['model'])
        teacher.eval()
        print(f'distilling from {args.distil} ({teacher_widths_text(teacher_state["teacher"])}), '
              f'weight {args.distil_weight}', flush=True)
    if average is not None:
        average.load_state_dict(model.state_dict())
    optimiser = torch.optim.Adam(model.parameters(), lr=args.peak_rate)
    generator = torch.Generator().manual_seed(SEED)
    step = 0
    second = None
    second_made_at = -1
    second_model_state = None
    checkpoint = os.path.join(work, 'checkpoint.pt')
    if os.path.exists(checkpoint):
        state = torch.load(checkpoint)
        if state.get('teacher') != args.teacher:
            raise SystemExit(f'{checkpoint} holds another shape; give another --work')
        model.load_state_dict(state['model'])
        optimiser.load_state_dict(state['optimiser'])
        generator.set_state(state['generator'])
        if average is not None:
            average.load_state_dict(state['average'])
        step = state['step']
        second_made_at = state['second_made_at']
        second_model_state = state['second_model']
        print(f'resumed at step {step}', flush=True)
        if second_made_at >= 0:
            # Made again from the network saved with it, so a resumed run sees the same windows.
            second_model = make_model(args.teacher)
            second_model.load_state_dict(second_model_state)
            second = tuple(torch.from_numpy(a) for a in second_pass_data(second_model, pairs, SEED + second_made_at))

    def state_now():
        return {'model': model.state_dict(), 'optimiser': optimiser.state_dict(),
                'generator': generator.get_state(), 'step': step, 'second_made_at': second_made_at,
                'second_model': second_model_state,
                'average': average.state_dict() if average is not None else None,
                'teacher': args.teacher}

    steps = args.steps
    batch = args.batch
    running = 0.0
    last_report = time.time()
    while step < steps:
        if args.stop_at and datetime.datetime.now().strftime('%H:%M') >= args.stop_at:
            print(f'stopping at step {step} (time)', flush=True)
            break
        start_second = int(args.second_pass_start * steps)
        refresh = max(1, int(args.second_pass_refresh * steps))
        if step >= start_second and (second_made_at < 0 or step - second_made_at >= refresh):
            maker = average if average is not None else model
            second_model_state = {k: v.clone() for k, v in maker.state_dict().items()}
            second = tuple(torch.from_numpy(a) for a in second_pass_data(maker, pairs, SEED + step))
            second_made_at = step
            print(f'step {step}: {second[0].shape[0]} second-pass windows', flush=True)
        for g in optimiser.param_groups:
            g['lr'] = learning_rate(step, args)
        n2 = int(batch * args.second_pass_share) if second is not None else 0
        n1 = batch - n2
        i1 = torch.randint(0, x1.shape[0], (n1,), generator=generator)
        xb, tb, wb = x1[i1], t1[i1], w1[i1]
        if n2:
            i2 = torch.randint(0, second[0].shape[0], (n2,), generator=generator)
            xb = torch.cat([xb, second[0][i2]])
            tb = torch.cat([tb, second[1][i2]])
            wb = torch.cat([wb, second[2][i2]])
        orientation = torch.randint(0, 8, (batch,), generator=generator)
        tb = tb.gather(1, (orientation % 4)[:, None])[:, 0]
        if args.paired:
            # The first doubling adds the outputs of a window and of its transpose, so their mean
            # is what has to meet the target; the second doubling uses one output alone.
            first = orientation[:n1] % 4
            xs = torch.cat([torch.gather(xb[:n1], 1, perms[first]), torch.gather(xb[:n1], 1, perms[first + 4]),
                            torch.gather(xb[n1:], 1, perms[orientation[n1:]])])
            o = model(xs)[:, 0]
            out = torch.cat([(o[:n1] + o[n1:2 * n1]) / 2, o[2 * n1:]])
            if teacher is not None:
                with torch.no_grad():
                    o = teacher(xs)[:, 0]
                    taught = torch.cat([(o[:n1] + o[n1:2 * n1]) / 2, o[2 * n1:]])
        else:
            xs = torch.gather(xb, 1, perms[orientation])
            out = model(xs)[:, 0]
            if teacher is not None:
                with torch.no_grad():
                    taught = teacher(xs)[:, 0]
        if teacher is not None:
            tb = (1 - args.distil_weight) * tb + args.distil_weight * taught.clamp(0.0, 1.0)
        loss = (wb * (out - tb) ** 2).mean()
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        if average is not None:
            update_average(average, model, args.average)
        running = 0.99 * running + 0.01 * loss.item() if step else loss.item()
        step += 1
        if step % args.checkpoint_every == 0 or step == steps:
            save_checkpoint(checkpoint, state_now())
        if time.time() - last_report > 60:
            last_report = time.time()
            print(f'step {step}/{steps} loss {running:.3e} lr {learning_rate(step, args):.2e} '
                  f'{(time.time() - started) / 60:.1f} min', flush=True)
        if args.evaluate_every and step % args.evaluate_every == 0:
            report_heldout(average if average is not None else model, step, batch, started)
    save_checkpoint(checkpoint, state_now())
    print(f'trained {step} steps of {batch} windows in {(time.time() - started) / 60:.1f} min', flush=True)
    return average if average is not None else model


def report_heldout(model, step=None, batch=None, started=None, second_model=None):
    """Luminance PSNR of our own simulation of the enlarger on the held-out photographs (a quick
    guide during training; tools/neural_training/quality.py measures the real program). With
    second_model, that network makes the second doubling of 4x, to tell which pass limits it."""
    net = em.DoubleNetwork(model)
    second_net = em.DoubleNetwork(second_model) if second_model is not None else net
    gains = {2: [], 4: []}
    for path in em.heldout_paths(ROOT):
        truth_rgb = em.load_rgb(path)
        for k in (2, 4):
            t = truth_rgb[:truth_rgb.shape[0] // (2 * k) * 2 * k, :truth_rgb.shape[1] // (2 * k) * 2 * k]
            truth = em.luma(t)
            source = em.luma(em.round8(em.area_reduce(t, k)))
            plane = em.enlarge_pass(net, source, first_pass=True)
            if k == 4:
                plane = em.enlarge_pass(second_net, plane, first_pass=False)
            gains[k].append(em.psnr(plane, truth, 2 * k))
    where = ''
    if step is not None:
        where = f' at step {step} ({step * batch / 1e6:.1f} M samples, {(time.time() - started) / 60:.1f} min)'
    print('  held-out (simulated) PSNR 2x %.3f, 4x %.3f%s' % (np.mean(gains[2]), np.mean(gains[4]), where),
          flush=True)


def export(model, blob_path, pairs_path):
    weights = [m for m in model if isinstance(m, torch.nn.Linear)]
    body = bytearray()
    sizes = em.LAYER_SIZES
    body += struct.pack('<II', 1, len(sizes))
    body += struct.pack('<%di' % len(sizes), *sizes)
    body += struct.pack('<dd', 0.3, 0.1)
    for linear in weights:
        w = linear.weight.detach().double().numpy()
        b = linear.bias.detach().double().numpy()
        for j in range(w.shape[0]):
            body += struct.pack('<%dd' % w.shape[1], *w[j])
            body += struct.pack('<d', b[j])
    change = sum(linear.weight.numel() + linear.bias.numel() for linear in weights)
    body += bytes(8 * change)
    record = b'NNWEIGHT' + struct.pack('<II', 1, 0)
    with open(blob_path + '.part', 'wb') as f:
        f.write(record + struct.pack('<I', len(body)) + bytes(body))
    os.replace(blob_path + '.part', blob_path)

    # Windows of the first held-out photograph, as the enlarger hands them over, with the outputs of
    # the trainer's own double evaluation.
    net = em.DoubleNetwork(model)
    rng = np.random.default_rng(SEED)
    source = em.luma(em.round8(em.area_reduce(em.load_rgb(em.heldout_paths(ROOT)[0]), 2)))
    windows, _, _ = em.inner_windows(source)
    norm = em.normalise(windows)
    # Random windows, and the four of the widest range (edges, where the output moves most).
    usable = np.flatnonzero(~norm['flat'])
    widest = usable[np.argsort(norm['r'][usable], kind='stable')[-4:]]
    chosen = np.concatenate([rng.choice(usable, 6, replace=False), widest])
    inputs = norm['w'][chosen]
    outputs = net.forward(inputs)
    with open(pairs_path, 'w', encoding='ascii') as f:
        f.write('# 49 window values, then the network output; written by tools/neural_training/train_network.py\n')
        for window, out in zip(inputs, outputs):
            f.write(' '.join(repr(float(v)) for v in window) + ' ' + repr(float(out)) + '\n')


def load_blob(model, path):
    """The weights of a blob written by export(), into a network of the shipped shape."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'NNWEIGHT':
        raise SystemExit(f'{path}: not a weight blob')
    offset = 8 + 12 + 8
    sizes = list(struct.unpack_from('<%di' % len(em.LAYER_SIZES), data, offset))
    if sizes != em.LAYER_SIZES:
        raise SystemExit(f'{path}: layers {sizes}, expected {em.LAYER_SIZES}')
    offset += 4 * len(sizes) + 16
    with torch.no_grad():
        for linear in (m for m in model if isinstance(m, torch.nn.Linear)):
            rows, columns = linear.weight.shape
            values = np.frombuffer(data, '<f8', rows * (columns + 1), offset).reshape(rows, columns + 1)
            linear.weight.copy_(torch.from_numpy(values[:, :columns].copy()))
            linear.bias.copy_(torch.from_numpy(values[:, columns].copy()))
            offset += 8 * rows * (columns + 1)


def load_network(path):
    """A checkpoint's network (its weight average when it keeps one), or a weight blob's."""
    if path.endswith('.bin'):
        model = make_model()
        load_blob(model, path)
        return model
    state = torch.load(path)
    model = make_model(state.get('teacher'))
    model.load_state_dict(state.get('average') or state['model'])
    return model


def teacher_widths(text):
    widths = [int(part) for part in text.replace('-', ',').split(',') if part]
    if not widths or min(widths) < 1:
        raise argparse.ArgumentTypeError('hidden widths such as 128,128,64')
    return widths


def teacher_widths_text(widths):
    return '-'.join(str(n) for n in [49] + list(widths) + [1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--work', default=os.path.join(ROOT, 'build', 'neural-training'))
    parser.add_argument('--steps', type=int, default=400000)
    parser.add_argument('--stop-at', default='', help='HH:MM local time: checkpoint and stop')
    parser.add_argument('--threads', type=int, default=4)
    parser.add_argument('--batch', type=int, default=512)
    parser.add_argument('--peak-rate', type=float, default=2e-3)
    parser.add_argument('--final-rate', type=float, default=1e-5)
    parser.add_argument('--warm-up', type=int, default=2000, help='steps of rising learning rate')
    parser.add_argument('--second-pass-start', type=float, default=0.15,
                        help='share of the steps before second-pass windows are first made')
    parser.add_argument('--second-pass-share', type=float, default=0.4,
                        help='share of second-pass windows in a batch once they exist')
    parser.add_argument('--second-pass-refresh', type=float, default=0.1,
                        help='share of the steps after which second-pass windows are made again from '
                        'the network of the moment, since they depend on it')
    parser.add_argument('--average', type=float, default=0.0,
                        help='decay of an exponential average of the weights, exported instead of them')
    parser.add_argument('--more-scales', action='store_true',
                        help='add windows of truths reduced by 1 and 2 more than each photograph\'s factor')
    parser.add_argument('--paired', action='store_true',
                        help='first-pass windows learn the mean of their two transposes\' outputs')
    parser.add_argument('--init', default='',
                        help='checkpoint, or weight blob (.bin), whose network starts a new run')
    parser.add_argument('--checkpoint-every', type=int, default=2000)
    parser.add_argument('--evaluate-every', type=int, default=20000)
    parser.add_argument('--export-only', action='store_true')
    parser.add_argument('--measure', nargs='+', metavar='NETWORK',
                        help='only measure a checkpoint or blob on the held-out photographs; a second '
                        'one makes the second doubling of 4x')
    parser.add_argument('--teacher', type=teacher_widths, default=None,
                        help='hidden widths (e.g. 128,128,64) of a rectifier network trained instead of the '
                        'shipped shape, to measure what the windows allow; it is never exported')
    parser.add_argument('--distil', default='',
                        help='a teacher\'s checkpoint whose outputs the network also learns')
    parser.add_argument('--distil-weight', type=float, default=0.5,
                        help='share of the teacher\'s output in the target when distilling')
    parser.add_argument('--blob', default=os.path.join(ROOT, 'data', 'neural', 'builtin_network.bin'))
    parser.add_argument('--pairs', default=os.path.join(ROOT, 'tests', 'neural', 'data', 'trained_pairs.txt'))
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    if args.teacher and (args.export_only or args.distil):
        parser.error('a teacher is only trained and measured')
    if not 0 <= args.distil_weight <= 1:
        parser.error('--distil-weight lies in 0..1')
    if args.measure:
        if len(args.measure) > 2:
            parser.error('--measure takes one or two networks')
        networks = [load_network(path) for path in args.measure]
        report_heldout(networks[0], second_model=networks[-1])
        return
    if args.export_only:
        model = make_model()
        state = torch.load(os.path.join(args.work, 'checkpoint.pt'))
        model.load_state_dict(state.get('average') or state['model'])
    else:
        model = train(args)
    report_heldout(model)
    if args.teacher:
        print(f'teacher {teacher_widths_text(args.teacher)}: not exported', flush=True)
        return
    export(model, args.blob, args.pairs)


if __name__ == '__main__':
    main()
