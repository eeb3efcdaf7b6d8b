"""The heat lamp: a dark metal bezel around a glass lens.

The page shows this image twice: whole, under its lens element, and clipped to the lens circle in
screen blending over the glowing lens. So the lens area holds only the glass's reflections on
black: they add light to the glow and nothing else.
"""
import numpy as np

import imaging as im

SIZE = 192
SUPERSAMPLE = 4
UNIT = SIZE / 3.3
CENTER = SIZE * (0.5 - 0.2 / 3.3)
LENS_RADIUS = SIZE * 0.628 / 3.3
LIP = LENS_RADIUS + 0.07 * UNIT            # dark gap between glass and bezel
BEZEL_OUTER = 0.98 * UNIT
SHADOW_OFFSET = (0.09 * UNIT, 0.13 * UNIT)


def render():
    s = SIZE * SUPERSAMPLE
    x, y = im.grid(SIZE, SIZE, SUPERSAMPLE)
    dx, dy = x - CENTER, y - CENTER
    r = np.hypot(dx, dy)
    phi = np.arctan2(dy, dx)

    # bezel: a rounded ring rising from the lip, with fine knurling on its outer slope
    t = np.clip((r - LIP) / (BEZEL_OUTER - LIP), 0, 1)
    profile = np.sin(np.pi * np.clip(t * 1.15, 0, 1)) * 9.0
    knurl = 0.6 * np.abs(np.cos(36 * phi)) * im.smoothstep(0.55, 0.75, t)
    h = profile + knurl
    n = im.normals_from_height(h, 1.0 / SUPERSAMPLE)
    env = im.metal_environment(n)
    bezel_col = env * np.array([0.55, 0.52, 0.48])
    bezel = (r >= LIP) & (r < BEZEL_OUTER)
    lip = (r >= LENS_RADIUS) & (r < LIP)

    # glass reflections: a soft crescent of the key light at the upper left and one small hotspot
    hx, hy = dx / LENS_RADIUS, dy / LENS_RADIUS
    crescent = np.exp(-((np.hypot(hx + 0.18, hy + 0.22) - 0.78) / 0.12) ** 2) \
        * np.clip(-(hx + hy) * 0.9, 0, 1)
    hotspot = np.exp(-(np.hypot(hx + 0.42, hy + 0.45) / 0.13) ** 2)
    low = np.exp(-((np.hypot(hx - 0.1, hy - 0.1) - 0.82) / 0.08) ** 2) * np.clip((hx + hy) * 0.8, 0, 1)
    glass = np.clip(0.55 * crescent + 0.9 * hotspot + 0.18 * low, 0, 1)
    in_lens = r < LENS_RADIUS

    premult = np.zeros((s, s, 3))
    alpha = np.zeros((s, s))
    premult[bezel] = bezel_col[bezel]
    alpha[bezel] = 1
    alpha[lip] = 1
    premult[in_lens] = glass[in_lens][..., None] * np.array([1.0, 0.96, 0.9])
    alpha[in_lens] = glass[in_lens]

    premult = im.downsample(premult, SUPERSAMPLE)
    alpha = im.downsample(alpha, SUPERSAMPLE)

    # soft drop shadow towards the lower right
    gx, gy = im.grid(SIZE, SIZE)
    disc = (np.hypot(gx - CENTER - SHADOW_OFFSET[0], gy - CENTER - SHADOW_OFFSET[1]) < BEZEL_OUTER).astype(float)
    shadow = 0.55 * im.gaussian_blur(disc, 0.07 * UNIT)
    ring = im.downsample(((r >= LENS_RADIUS) & (r < BEZEL_OUTER)).astype(float), SUPERSAMPLE)
    shadow = shadow * (1 - ring)
    total = alpha + shadow * (1 - alpha) * (1 - im.downsample(in_lens.astype(float), SUPERSAMPLE))
    rgb = premult / np.maximum(total, 1e-6)[..., None]
    return np.concatenate([np.clip(rgb, 0, 1), np.clip(total, 0, 1)[..., None]], axis=-1)


def write(path):
    im.save_webp(path, render(), lossless=True)
