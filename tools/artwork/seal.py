"""The maker's seal: a brass square emblem on black, which the page shows with screen blending.

A raised plate with a bevelled rim, an engraved border and the maker's initial struck into it.
"""
import numpy as np
from PIL import Image, ImageDraw, ImageFont

import imaging as im

SIZE = 128
SUPERSAMPLE = 4
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"


def box_distance(x, y, half):
    """Signed distance to an axis-aligned square centred on the origin."""
    qx, qy = np.abs(x) - half, np.abs(y) - half
    outside = np.hypot(np.clip(qx, 0, None), np.clip(qy, 0, None))
    return outside + np.minimum(np.maximum(qx, qy), 0)


def initial_mask(size):
    """The letter D, centred, as a 0..1 mask."""
    img = Image.new("L", (size, size), 0)
    draw = ImageDraw.Draw(img)
    font = ImageFont.truetype(FONT, int(size * 0.46))
    left, top, right, bottom = draw.textbbox((0, 0), "D", font=font)
    draw.text(((size - (right - left)) / 2 - left, (size - (bottom - top)) / 2 - top), "D", font=font, fill=255)
    return np.asarray(img, dtype=np.float64) / 255.0


def render():
    s = SIZE * SUPERSAMPLE
    x, y = im.grid(SIZE, SIZE, SUPERSAMPLE)
    cx, cy = x - SIZE / 2, y - SIZE / 2
    plate = box_distance(cx, cy, 48) - 8          # rounded square plate
    border = np.abs(box_distance(cx, cy, 38) - 3) - 1.6

    inside = plate < 0
    # height: a bevel up from the plate's edge, then flat; the border and the letter cut into it
    height = np.clip(-plate / 7.0, 0, 1)
    height = height - 0.45 * im.smoothstep(0.6, -0.6, border)
    height = height - 0.5 * initial_mask(s)
    n = im.normals_from_height(im.gaussian_blur(height * 10, 0.8 * SUPERSAMPLE), 1.0)
    light = np.clip(n @ im.KEY_LIGHT, 0, 1)
    env = im.metal_environment(n, warm=(1.0, 0.85, 0.55))[..., 0]
    brass = np.array([0.86, 0.66, 0.36])
    grain = im.fbm(s, s, 24, 3, 5)
    shade = 0.30 + 0.55 * light + 0.55 * env + 0.08 * (grain - 0.5)
    cut = np.clip(-height + 1, 0, 1) * inside           # engraved parts sit in shadow
    shade = shade * (1 - 0.35 * im.smoothstep(0.3, 0.5, cut))
    col = brass * shade[..., None]
    col = np.where(inside[..., None], col, 0.0)
    rgb = np.clip(im.downsample(col, SUPERSAMPLE), 0, 1)
    alpha = np.ones(rgb.shape[:2])
    return np.concatenate([rgb, alpha[..., None]], axis=-1)


def write(path):
    im.save_png(path, render())
