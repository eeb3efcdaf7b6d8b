"""Drive knob pointer sprite sheet: a glowing orange index mark, one 40-pixel tile per knob frame.

Each tile is placed on the page at its rounded pointer position, so the mark is drawn inside the
tile at the exact unrounded position; the pointer then moves smoothly although its tiles snap to
half panel pixels.
"""
import math

import numpy as np

import imaging as im
import knob_geometry as geo

SUPERSAMPLE = 4
SCALE = geo.RENDERED_TILE / geo.TILE_PX       # sheet pixels per panel pixel
HALF_LENGTH = 5.5                             # sheet pixels, along the radius
CORE_RADIUS = 2.1
GLOW_SIGMA = 3.9


def render_tile(frame):
    tile = geo.RENDERED_TILE
    exact = geo.pointer_exact(frame)
    placed = geo.pointer_xy(frame)
    cx = tile / 2 + (exact[0] - placed[0]) * SCALE
    cy = tile / 2 + (exact[1] - placed[1]) * SCALE
    theta = math.radians(geo.pointer_angle_deg(frame))
    ux, uy = math.sin(theta), -math.cos(theta)       # outward along the radius

    x, y = im.grid(tile, tile, SUPERSAMPLE)
    px, py = x - cx, y - cy
    along = np.clip(px * ux + py * uy, -HALF_LENGTH, HALF_LENGTH)
    d = np.hypot(px - along * ux, py - along * uy)    # distance to the mark's centre line

    core = 1 - im.smoothstep(CORE_RADIUS - 0.6, CORE_RADIUS + 0.6, d)
    hot = 1 - im.smoothstep(0.0, CORE_RADIUS, d)
    glow = np.exp(-0.5 * (d / GLOW_SIGMA) ** 2)

    ember = np.array([1.0, 0.42, 0.12])
    flame = np.array([1.0, 0.62, 0.28])
    white = np.array([1.0, 0.93, 0.78])
    premult = glow[..., None] * 0.55 * ember + core[..., None] * flame + hot[..., None] * 0.45 * (white - flame)
    alpha = np.clip(core + 0.55 * glow, 0, 1)
    premult = im.downsample(premult, SUPERSAMPLE)
    alpha = im.downsample(alpha, SUPERSAMPLE)
    rgb = premult / np.maximum(alpha, 1e-6)[..., None]
    return np.concatenate([np.clip(rgb, 0, 1), alpha[..., None]], axis=-1)


def render_sheet():
    t = geo.RENDERED_TILE
    sheet = np.zeros((t * geo.POINTER_ROWS, t * geo.POINTER_COLS, 4))
    for i in range(geo.FRAMES):
        row, col = divmod(i, geo.POINTER_COLS)
        sheet[row * t:(row + 1) * t, col * t:(col + 1) * t] = render_tile(i)
    return sheet


def write(path):
    im.save_webp(path, render_sheet(), lossless=True)
