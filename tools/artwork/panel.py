"""The panel's background: dark, warm, finely grained metal with a recessed well for the knob,
an inset plate behind the right-hand controls and four screws. Drawn at twice the panel's size."""
import numpy as np

import imaging as im

WIDTH, HEIGHT = 1120, 720
S = 2                                    # image pixels per panel pixel
KNOB = (150 * S, 196 * S)
WELL_RADIUS = 80 * S
PLATE = (300 * S, 84 * S, 542 * S, 344 * S)  # left, top, right, bottom
PLATE_RADIUS = 6 * S
SCREWS = [(14, 14), (546, 14), (14, 346), (546, 346)]
SCREW_RADIUS = 5.5 * S


def rounded_box_distance(x, y, box, radius):
    l, t, r, b = box
    cx, cy = (l + r) / 2, (t + b) / 2
    hx, hy = (r - l) / 2 - radius, (b - t) / 2 - radius
    qx, qy = np.abs(x - cx) - hx, np.abs(y - cy) - hy
    return np.hypot(np.clip(qx, 0, None), np.clip(qy, 0, None)) + np.minimum(np.maximum(qx, qy), 0) - radius


def render():
    x, y = im.grid(WIDTH, HEIGHT)
    base = np.array([0x17, 0x16, 0x15]) / 255.0

    grain = im.fbm(WIDTH, HEIGHT, 160, 3, 3) - 0.5
    streaks = im.value_noise(WIDTH, 8, 400, 9)[0][None, :] - 0.5   # faint vertical brushing
    mottling = im.fbm(WIDTH, HEIGHT, 6, 4, 17) - 0.5
    tone = 1 + 0.10 * grain + 0.05 * streaks + 0.10 * mottling

    # light falls from the top left; the corners sink into shadow
    u, v = x / WIDTH, y / HEIGHT
    light = 1.08 - 0.22 * v - 0.10 * u
    vignette = 1 - 0.35 * np.clip(np.hypot((u - 0.45) * 1.2, (v - 0.4) * 1.4) - 0.35, 0, 1) ** 1.5
    col = base * (tone * light * vignette)[..., None]

    # recessed well under the knob: darker floor, shadowed upper-left wall, lit lower-right lip
    kx, ky = x - KNOB[0], y - KNOB[1]
    kr = np.hypot(kx, ky)
    kdir = (kx * -0.6 + ky * -0.8) / np.maximum(kr, 1)
    floor = 1 - im.smoothstep(WELL_RADIUS - 3, WELL_RADIUS + 1, kr)
    col = col * (1 - 0.35 * floor)[..., None]
    rim = np.exp(-((kr - WELL_RADIUS) / 2.2) ** 2)
    col = col + (rim * np.clip(-kdir, 0, 1) * 0.10)[..., None] * np.array([1.0, 0.85, 0.65])
    col = col * (1 - rim * np.clip(kdir, 0, 1) * 0.5)[..., None]
    inner_shadow = floor * np.exp(-((WELL_RADIUS - kr) / 14) ** 2) * np.clip(kdir * 0.7 + 0.5, 0, 1)
    col = col * (1 - 0.45 * inner_shadow)[..., None]

    # inset plate: slightly darker, its wall in shadow towards the light and catching it away from it
    d = rounded_box_distance(x, y, PLATE, PLATE_RADIUS)
    inside = 1 - im.smoothstep(-1, 1, d)
    col = col * (1 - 0.18 * inside)[..., None]
    gy, gx = np.gradient(d)
    facing = -(gx * -0.6 + gy * -0.8)               # > 0 where the wall faces the key light
    edge = np.exp(-(d / 1.6) ** 2)
    col = col * (1 - 0.5 * edge * np.clip(facing, 0, 1))[..., None] \
        + (edge * np.clip(-facing, 0, 1) * 0.05)[..., None] * np.array([1.0, 0.9, 0.75])

    # screws: domed heads with a slot, each turned its own way
    for i, (sx, sy) in enumerate(SCREWS):
        px, py = x - sx * S, y - sy * S
        pr = np.hypot(px, py)
        head = 1 - im.smoothstep(SCREW_RADIUS - 1, SCREW_RADIUS + 1, pr)
        nz = np.sqrt(np.clip(1 - (pr / SCREW_RADIUS) ** 2, 0, 1))
        n = np.stack([px / SCREW_RADIUS, py / SCREW_RADIUS, nz + 0.3], axis=-1)
        n /= np.linalg.norm(n, axis=-1, keepdims=True)
        shade = im.metal_environment(n) * np.array([0.5, 0.47, 0.43])
        ang = 0.5 + 0.7 * i
        slot = np.abs(px * np.sin(ang) - py * np.cos(ang)) < 1.3
        shade = np.where(slot[..., None], shade * 0.25, shade)
        halo = np.exp(-((pr - SCREW_RADIUS - 1.5) / 2.0) ** 2) * 0.5
        col = col * (1 - halo)[..., None]
        col = col * (1 - head)[..., None] + shade * head[..., None]

    return np.clip(col, 0, 1)


def write(path):
    im.save_webp(path, render(), lossless=False, quality=90)
