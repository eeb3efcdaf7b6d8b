"""Small numpy helpers shared by the artwork generators: grids, noise, shading, saving."""
import numpy as np
from PIL import Image


def grid(width, height, supersample=1):
    """Pixel-centre coordinates of a supersampled grid, in output pixels."""
    ys = (np.arange(height * supersample) + 0.5) / supersample
    xs = (np.arange(width * supersample) + 0.5) / supersample
    return np.meshgrid(xs, ys)


def downsample(a, factor):
    """Box-filters the first two axes by an integer factor."""
    if factor == 1:
        return a
    h, w = a.shape[0] // factor, a.shape[1] // factor
    return a.reshape(h, factor, w, factor, *a.shape[2:]).mean(axis=(1, 3))


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def value_noise(width, height, cells, seed):
    """Smooth noise in 0..1 from a cells-wide random lattice, resampled bicubically."""
    rng = np.random.RandomState(seed)
    cw = max(2, int(cells))
    ch = max(2, int(round(cells * height / width)))
    lattice = rng.rand(ch, cw).astype(np.float32)
    img = Image.fromarray(lattice, mode="F").resize((width, height), Image.BICUBIC)
    return np.asarray(img, dtype=np.float64)


def fbm(width, height, base_cells, octaves, seed, gain=0.5):
    total = np.zeros((height, width))
    amp, norm = 1.0, 0.0
    for o in range(octaves):
        total += amp * value_noise(width, height, base_cells * 2 ** o, seed + 101 * o)
        norm += amp
        amp *= gain
    return total / norm


def gaussian_blur(a, sigma):
    """Separable Gaussian blur of a 2-D array."""
    radius = int(np.ceil(sigma * 3))
    k = np.exp(-0.5 * (np.arange(-radius, radius + 1) / sigma) ** 2)
    k /= k.sum()
    padded = np.pad(a, radius, mode="edge")
    tmp = np.apply_along_axis(lambda r: np.convolve(r, k, mode="valid"), 1, padded)
    return np.apply_along_axis(lambda c: np.convolve(c, k, mode="valid"), 0, tmp)


def normalize(v):
    return v / np.linalg.norm(v)


def normals_from_height(h, step):
    """Unit normals (x right, y down, z towards the viewer) of a height field sampled every `step` pixels."""
    gy, gx = np.gradient(h, step)
    n = np.stack([-gx, -gy, np.ones_like(h)], axis=-1)
    return n / np.linalg.norm(n, axis=-1, keepdims=True)


# One key light from the upper left and a dim warm fill from the lower right, for every piece.
KEY_LIGHT = normalize(np.array([-0.55, -0.65, 0.52]))
FILL_LIGHT = normalize(np.array([0.6, 0.55, 0.58]))
VIEW = np.array([0.0, 0.0, 1.0])


def reflect_view(n):
    """Reflection of the view direction about the normals."""
    nz = n[..., 2:3]
    return 2 * nz * n - VIEW


def metal_environment(n, warm=(1.0, 0.93, 0.82)):
    """Brightness of a polished metal surface: a soft studio light, a warm fill and a dark room."""
    r = reflect_view(n)
    key = np.clip(r @ KEY_LIGHT, 0, 1)
    fill = np.clip(r @ FILL_LIGHT, 0, 1)
    room = 0.10 + 0.08 * np.clip(-r[..., 1], -1, 1)
    e = room[..., None] + 1.25 * (key ** 10)[..., None] * np.array(warm) + 0.35 * (key ** 2)[..., None] \
        + 0.22 * (fill ** 6)[..., None] * np.array([1.0, 0.55, 0.25])
    return e


def to_uint8(a):
    return np.clip(np.round(a * 255.0), 0, 255).astype(np.uint8)


def srgb_from_linear(a):
    a = np.clip(a, 0, None)
    return np.where(a <= 0.0031308, 12.92 * a, 1.055 * np.power(a, 1 / 2.4) - 0.055)


def save_webp(path, rgb_or_rgba, lossless, quality=90):
    arr = to_uint8(rgb_or_rgba)
    mode = "RGBA" if arr.shape[-1] == 4 else "RGB"
    img = Image.fromarray(arr, mode=mode)
    if lossless:
        img.save(path, "WEBP", lossless=True, quality=100, method=6, exact=False)
    else:
        img.save(path, "WEBP", lossless=False, quality=quality, method=6, alpha_quality=100)


def save_png(path, rgba):
    Image.fromarray(to_uint8(rgba), mode="RGBA").save(path, "PNG", optimize=True)
