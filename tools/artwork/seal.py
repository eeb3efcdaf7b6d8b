"""The maker's seal: a brass square emblem on black, which the page shows with screen blending."""
import numpy as np

import imaging as im

SIZE = 128
SUPERSAMPLE = 4


def box_distance(x, y, half):
    """Signed distance to an axis-aligned square centred on the origin."""
    qx, qy = np.abs(x) - half, np.abs(y) - half
    outside = np.hypot(np.clip(qx, 0, None), np.clip(qy, 0, None))
    return outside + np.minimum(np.maximum(qx, qy), 0)


def render():
    x, y = im.grid(SIZE, SIZE, SUPERSAMPLE)
    cx, cy = x - SIZE / 2, y - SIZE / 2
    # outer plate, an engraved groove, and a raised diamond with a centre stud
    plate = box_distance(cx, cy, 50) - 6
    groove = np.abs(box_distance(cx, cy, 40) - 2) - 2.2
    rx, ry = (cx + cy) / np.sqrt(2), (cy - cx) / np.sqrt(2)
    diamond = box_distance(rx, ry, 19) - 2
    stud = np.hypot(cx, cy) - 6

    inside = plate < 0
    height = np.where(inside, 1.0, 0.0)
    height = height - 0.6 * (groove < 0) + 0.5 * (diamond < 0) - 0.35 * ((diamond < 0) & (stud > -1) & (stud < 2))
    n = im.normals_from_height(im.gaussian_blur(height * 6, 1.6 * SUPERSAMPLE), 1.0)
    light = np.clip(n @ im.KEY_LIGHT, 0, 1)
    env = im.metal_environment(n, warm=(1.0, 0.85, 0.55))[..., 0]
    brass = np.array([0.86, 0.66, 0.36])
    grain = im.fbm(SIZE * SUPERSAMPLE, SIZE * SUPERSAMPLE, 24, 3, 5)
    shade = 0.42 + 0.5 * light + 0.5 * env + 0.08 * (grain - 0.5)
    col = brass * shade[..., None]
    col = np.where(inside[..., None], col, 0.0)
    rgb = np.clip(im.downsample(col, SUPERSAMPLE), 0, 1)
    alpha = np.ones(rgb.shape[:2])
    return np.concatenate([rgb, alpha[..., None]], axis=-1)


def write(path):
    im.save_png(path, render())
