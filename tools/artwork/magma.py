"""The heat lamp's two lens textures: slow molten swirls that the lens turns in opposite directions."""
import numpy as np
from scipy.ndimage import map_coordinates

import imaging as im

SIZE = 256

# black, deep red, orange, yellow-white: the colours of something glowing from the inside
RAMP_POS = np.array([0.0, 0.35, 0.62, 0.84, 1.0])
RAMP_COL = np.array([
    [0.02, 0.005, 0.0],
    [0.30, 0.03, 0.01],
    [0.85, 0.22, 0.03],
    [1.00, 0.55, 0.15],
    [1.00, 0.88, 0.55],
])


def ramp(t):
    return np.stack([np.interp(t, RAMP_POS, RAMP_COL[:, c]) for c in range(3)], axis=-1)


def warped(seed, cells, warp):
    """Noise pulled along a smooth flow field: the streaks of something that has been stirred."""
    wx = im.fbm(SIZE, SIZE, 3, 4, seed + 11)
    wy = im.fbm(SIZE, SIZE, 3, 4, seed + 23)
    base = im.fbm(SIZE * 2, SIZE * 2, cells, 5, seed)
    x, y = im.grid(SIZE, SIZE)
    sx = (x + (wx - 0.5) * warp) * 2
    sy = (y + (wy - 0.5) * warp) * 2
    return map_coordinates(base, [sy, sx], order=1, mode="reflect")


def texture_a():
    n = warped(seed=31, cells=6, warp=70)
    t = im.smoothstep(0.38, 0.70, n)
    return ramp(t ** 1.4)


def texture_b():
    n = warped(seed=77, cells=4, warp=120)
    veins = 1 - np.abs(2 * n - 1)                # bright cracks where the noise crosses its middle
    t = im.smoothstep(0.72, 0.98, veins) * 0.9
    return ramp(t)


def write_a(path):
    im.save_webp(path, texture_a(), lossless=False, quality=82)


def write_b(path):
    im.save_webp(path, texture_b(), lossless=False, quality=82)
