"""Drive knob body sprite sheet: a turned metal knob with a fluted skirt, in 32 frames of 1.40625 degrees.

The skirt has 48 flutes (one every 7.5 degrees) and everything else is round, so the pattern
repeats every 45 degrees and frame 31 turns on into frame 0. The light stays put while the knob
turns, as it does on real hardware.
"""
import math

import numpy as np

import imaging as im
import knob_geometry as geo

SUPERSAMPLE = 2
UNIT = geo.RENDERED_FRAME / 33.0              # the knob art is laid out on a 33-unit square
CENTER = geo.RENDERED_FRAME * 14.5 / 33.0     # knob centre in sheet pixels
FACE_RADIUS = 8.45 * UNIT
BEVEL = 0.35 * UNIT
SKIRT_INNER = FACE_RADIUS + BEVEL
OUTER_RADIUS = 9.85 * UNIT
FLUTES = 48
FLUTE_DEPTH = 2.6                             # sheet pixels
SHADOW_OFFSET = (0.9 * UNIT, 1.2 * UNIT)
SHADOW_SIGMA = 0.9 * UNIT


def brushed_rings(r, seed=7):
    """Concentric lathe marks: a noise that depends on the radius only."""
    rng = np.random.RandomState(seed)
    n = int(OUTER_RADIUS * 4) + 8
    fine = rng.rand(n)
    coarse = np.interp(np.arange(n), np.arange(0, n, 9), rng.rand(len(range(0, n, 9))))
    rings = 0.65 * fine + 0.35 * coarse
    return np.interp(r * 4, np.arange(n), rings)


def height_field(r, phi):
    face = 40.0 + 0.00035 * r * r                       # a shallow dish
    t = np.clip((r - FACE_RADIUS) / BEVEL, 0, 1)
    bevel = 40.0 + 0.00035 * FACE_RADIUS ** 2 - BEVEL * 0.9 * (1 - np.sqrt(1 - t * t))
    skirt_top = 40.0 + 0.00035 * FACE_RADIUS ** 2 - BEVEL * 0.9
    s = np.clip(r - SKIRT_INNER, 0, None)
    flute = FLUTE_DEPTH * np.abs(np.cos(FLUTES / 2 * phi))
    fade_in = im.smoothstep(0, 0.25 * UNIT, s)
    skirt = skirt_top - 0.55 * s + flute * fade_in
    # round off the foot of the skirt
    foot = im.smoothstep(OUTER_RADIUS - 0.35 * UNIT, OUTER_RADIUS, r)
    skirt = skirt - foot * 6.0
    return np.where(r < FACE_RADIUS, face, np.where(r < SKIRT_INNER, bevel, skirt))


def render_frame(rotation_deg, shadow):
    size = geo.RENDERED_FRAME
    x, y = im.grid(size, size, SUPERSAMPLE)
    dx, dy = x - CENTER, y - CENTER
    r = np.hypot(dx, dy)
    phi = np.arctan2(dy, dx) - math.radians(rotation_deg)
    step = 1.0 / SUPERSAMPLE

    h = height_field(r, phi)
    n = im.normals_from_height(h, step)
    env = im.metal_environment(n)

    on_face = r < FACE_RADIUS
    rings = brushed_rings(r)
    # Brushed face: the streak of light runs across the lathe marks, towards the key light.
    tangent = np.stack([-np.sin(np.arctan2(dy, dx)), np.cos(np.arctan2(dy, dx)), np.zeros_like(r)], axis=-1)
    half = im.normalize(im.KEY_LIGHT + im.VIEW)
    th = tangent @ half
    aniso = np.power(np.clip(1 - th * th, 0, 1), 90.0)
    aniso_wide = np.power(np.clip(1 - th * th, 0, 1), 8.0)

    steel = np.array([0.60, 0.57, 0.52])
    face_col = steel * (0.34 + 0.10 * rings)[..., None] + (0.55 * aniso + 0.12 * aniso_wide)[..., None] \
        * np.array([1.0, 0.92, 0.80]) * (0.75 + 0.5 * rings)[..., None]
    face_col = face_col * (0.85 + 0.3 * env[..., :1])
    skirt_col = env * np.array([0.58, 0.55, 0.50]) * 0.9
    col = np.where(on_face[..., None], face_col, skirt_col)

    # a thin bright chamfer where the face meets the bevel
    chamfer = np.exp(-((r - FACE_RADIUS) / 1.2) ** 2) * np.clip(n @ im.KEY_LIGHT, 0, 1)
    col = col + 0.25 * chamfer[..., None]

    inside = (r < OUTER_RADIUS).astype(np.float64)
    col = im.downsample(col * inside[..., None], SUPERSAMPLE)
    cover = im.downsample(inside, SUPERSAMPLE)
    rgb = np.where(cover[..., None] > 0, col / np.maximum(cover, 1e-6)[..., None], 0)

    alpha = cover + shadow * (1 - cover)
    rgb = rgb * (cover / np.maximum(alpha, 1e-6))[..., None]
    return np.concatenate([np.clip(rgb, 0, 1), alpha[..., None]], axis=-1)


def knob_shadow():
    size = geo.RENDERED_FRAME
    x, y = im.grid(size, size)
    r = np.hypot(x - CENTER - SHADOW_OFFSET[0], y - CENTER - SHADOW_OFFSET[1])
    disc = (r < OUTER_RADIUS * 0.98).astype(np.float64)
    return 0.62 * im.gaussian_blur(disc, SHADOW_SIGMA)


def render_sheet():
    f = geo.RENDERED_FRAME
    sheet = np.zeros((f * geo.BODY_ROWS, f * geo.BODY_COLS, 4))
    shadow = knob_shadow()
    for b in range(geo.PERIOD):
        row, col = divmod(b, geo.BODY_COLS)
        sheet[row * f:(row + 1) * f, col * f:(col + 1) * f] = render_frame(b * geo.STEP_DEG, shadow)
    return sheet


_sheet = None


def sheet():
    """The sheet at two sheet pixels per panel pixel, drawn once for both files."""
    global _sheet
    if _sheet is None:
        _sheet = render_sheet()
    return _sheet


def half_size(rgba):
    """Box-filtered to half size on premultiplied colour, so edges do not darken."""
    alpha = im.downsample(rgba[..., 3:], 2)
    rgb = im.downsample(rgba[..., :3] * rgba[..., 3:], 2) / np.maximum(alpha, 1e-6)
    return np.concatenate([np.where(alpha > 0, rgb, 0), alpha], axis=-1)


def write(path):
    im.save_webp(path, sheet(), lossless=False, quality=90)


def write_1x(path):
    """One sheet pixel per panel pixel: what a window at its smallest shows, at a quarter of the
    pixels to fetch and decode, so the panel is whole sooner."""
    im.save_webp(path, half_size(sheet()), lossless=False, quality=90)
