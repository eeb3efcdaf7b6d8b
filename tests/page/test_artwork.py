"""The committed page images: formats, pixel sizes, sprite layouts and the knob's turning pattern."""
import math
import os
import struct
import sys
import unittest

import numpy as np
from PIL import Image

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
UI = os.path.join(ROOT, "ui")
sys.path.insert(0, os.path.join(ROOT, "tools", "artwork"))

import knob_geometry as geo  # noqa: E402

MAX_BYTES = 2 * 1024 * 1024


def webp_chunks(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WEBP":
        raise AssertionError(f"{path} is not a WebP file")
    if struct.unpack("<I", data[4:8])[0] != len(data) - 8:
        raise AssertionError(f"{path}: RIFF size does not match the file")
    chunks, pos = [], 12
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        chunks.append((tag, data[pos + 8:pos + 8 + size]))
        pos += 8 + size + (size & 1)
    return chunks


def webp_kind(path):
    """'lossy', 'lossy+alpha' (extended format with an alpha chunk) or 'lossless'."""
    tags = [t for t, _ in webp_chunks(path)]
    if tags == [b"VP8 "]:
        return "lossy"
    if tags == [b"VP8L"]:
        return "lossless"
    if tags[:1] == [b"VP8X"] and b"ALPH" in tags and b"VP8 " in tags:
        flags = webp_chunks(path)[0][1][0]
        return "lossy+alpha" if flags & 0x10 else "lossy+alpha chunk without the alpha flag"
    return "+".join(t.decode() for t in tags)


def rgba(name):
    return np.asarray(Image.open(os.path.join(UI, name)).convert("RGBA"), dtype=np.float64) / 255.0


def body_frame(sheet, b):
    f = geo.RENDERED_FRAME
    row, col = divmod(b, geo.BODY_COLS)
    return sheet[row * f:(row + 1) * f, col * f:(col + 1) * f]


def pointer_tile(sheet, i):
    t = geo.RENDERED_TILE
    row, col = divmod(i, geo.POINTER_COLS)
    return sheet[row * t:(row + 1) * t, col * t:(col + 1) * t]


class Formats(unittest.TestCase):
    CASES = [
        # name, kind, width, height
        ("knob_body.webp", "lossy+alpha", 1984, 3968),
        ("knob_body_1x.webp", "lossy+alpha", 992, 1984),
        ("knob_pointer.webp", "lossless", 400, 800),
        ("panel.webp", "lossy", 1120, 720),
        ("lamp.webp", "lossless", 192, 192),
        ("magma_a.webp", "lossy", 256, 256),
        ("magma_b.webp", "lossy", 256, 256),
    ]

    def test_webp_files(self):
        for name, kind, width, height in self.CASES:
            with self.subTest(name):
                path = os.path.join(UI, name)
                self.assertLess(os.path.getsize(path), MAX_BYTES)
                self.assertEqual(webp_kind(path), kind)
                with Image.open(path) as img:
                    self.assertEqual(img.format, "WEBP")
                    self.assertEqual(img.size, (width, height))
                    img.load()

    def test_seal_is_an_rgba_png_on_black(self):
        path = os.path.join(UI, "seal_brass.png")
        self.assertLess(os.path.getsize(path), MAX_BYTES)
        with open(path, "rb") as f:
            head = f.read(33)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        width, height, depth, colour_type = struct.unpack(">IIBB", head[16:26])
        self.assertEqual((width, height, depth, colour_type), (128, 128, 8, 6))
        seal = rgba("seal_brass.png")
        corners = seal[[0, 0, -1, -1], [0, -1, 0, -1]]
        np.testing.assert_array_equal(corners, [[0, 0, 0, 1]] * 4)   # opaque black ground
        lum = seal[..., :3].mean(axis=-1)
        self.assertGreater(lum[54:74, 54:74].mean(), 0.3)             # a light emblem in the middle


class KnobBody(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sheet = rgba("knob_body.webp")
        c = geo.RENDERED_FRAME * 14.5 / 33
        cls.center = (c, c)

    def test_every_frame_holds_the_knob_at_the_knob_centre(self):
        c = int(round(self.center[0]))
        far = geo.RENDERED_FRAME - 4
        for b in range(geo.PERIOD):
            with self.subTest(frame=b):
                frame = body_frame(self.sheet, b)
                self.assertGreater(frame[c - 20:c + 20, c - 20:c + 20, 3].min(), 0.99)
                self.assertLess(frame[far:, :, 3].max(), 0.05)     # room to spare at the edges
                self.assertLess(frame[:4, :, 3].max(), 0.05)

    def rotated(self, frame, degrees):
        img = Image.fromarray(np.round(frame * 255).astype(np.uint8), "RGBA")
        out = img.rotate(-degrees, resample=Image.BICUBIC, center=self.center)
        return np.asarray(out, dtype=np.float64) / 255.0

    def ring(self, a):
        """The fluted part of the knob, where turning shows."""
        f = geo.RENDERED_FRAME
        y, x = np.mgrid[0:f, 0:f]
        r = np.hypot(x + 0.5 - self.center[0], y + 0.5 - self.center[1])
        unit = f / 33
        return a[(r > 8.9 * unit) & (r < 9.6 * unit)][:, :3]

    def test_each_frame_is_the_previous_turned_by_one_step(self):
        # frame 31 turned on by one step must give frame 0: the sprite loops seamlessly
        for b in (0, 7, 31):
            with self.subTest(frame=b):
                turned = self.ring(self.rotated(body_frame(self.sheet, b), geo.STEP_DEG))
                nxt = self.ring(body_frame(self.sheet, (b + 1) % geo.PERIOD))
                same = self.ring(body_frame(self.sheet, b))
                err_turned = np.abs(turned - nxt).mean()
                err_still = np.abs(same - nxt).mean()
                self.assertLess(err_turned, 0.02)
                self.assertLess(err_turned, err_still * 0.5)


class KnobBodyAtOneX(unittest.TestCase):
    def test_is_the_sheet_at_half_size(self):
        big, small = rgba("knob_body.webp"), rgba("knob_body_1x.webp")
        alpha = big[..., 3:].reshape(small.shape[0], 2, small.shape[1], 2, 1).mean(axis=(1, 3))
        colour = (big[..., :3] * big[..., 3:]).reshape(small.shape[0], 2, small.shape[1], 2, 3).mean(axis=(1, 3))
        # compared premultiplied, as the page composites it
        self.assertLess(np.abs(alpha - small[..., 3:]).max(), 0.05)
        self.assertLess(np.abs(colour - small[..., :3] * small[..., 3:]).mean(), 0.01)
        self.assertLess(np.abs(colour - small[..., :3] * small[..., 3:]).max(), 0.25)


class KnobPointer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sheet = rgba("knob_pointer.webp")

    def test_used_tiles_glow_where_the_pointer_rule_puts_them(self):
        half = geo.RENDERED_TILE / 2
        scale = geo.RENDERED_TILE / geo.TILE_PX
        for i in range(geo.FRAMES):
            tile = pointer_tile(self.sheet, i)
            a = tile[..., 3]
            ys, xs = np.mgrid[0:geo.RENDERED_TILE, 0:geo.RENDERED_TILE] + 0.5
            cx, cy = (a * xs).sum() / a.sum(), (a * ys).sum() / a.sum()
            ex, ey = geo.pointer_exact(i)
            px, py = geo.pointer_xy(i)
            want = (half + (ex - px) * scale, half + (ey - py) * scale)
            with self.subTest(tile=i):
                self.assertGreater(a.max(), 0.9)
                self.assertLess(abs(cx - want[0]), 0.35)
                self.assertLess(abs(cy - want[1]), 0.35)
                self.assertLess(np.concatenate([a[0], a[-1], a[:, 0], a[:, -1]]).max(), 0.02)
                # the mark points along the radius at this frame's angle
                theta = math.radians(geo.pointer_angle_deg(i))
                along = (xs - cx) * math.sin(theta) - (ys - cy) * math.cos(theta)
                across = (xs - cx) * math.cos(theta) + (ys - cy) * math.sin(theta)
                core = a > 0.8
                self.assertGreater(np.abs(along[core]).max(), np.abs(across[core]).max() * 1.5)

    def test_unused_tiles_are_empty(self):
        for i in range(geo.FRAMES, geo.POINTER_COLS * geo.POINTER_ROWS):
            with self.subTest(tile=i):
                self.assertEqual(pointer_tile(self.sheet, i)[..., 3].max(), 0.0)


class Lamp(unittest.TestCase):
    def test_bezel_opaque_and_lens_dark_with_reflections(self):
        lamp = rgba("lamp.webp")
        c = 192 * (0.5 - 0.2 / 3.3)
        lens_r = 192 * 0.628 / 3.3
        y, x = np.mgrid[0:192, 0:192] + 0.5
        r = np.hypot(x - c, y - c)
        self.assertGreater(lamp[(r > lens_r + 8) & (r < lens_r + 16)][:, 3].min(), 0.99)
        lens = lamp[r < lens_r - 1]
        self.assertLess(np.median(lens[:, 3]), 0.1)       # mostly clear: the glow shows through
        self.assertGreater(lens[:, 3].max(), 0.5)          # but with a highlight on the glass
        self.assertEqual(lamp[0, 0, 3], 0.0)


class Magma(unittest.TestCase):
    def test_warm_glow_with_dark_and_bright_parts(self):
        for name in ("magma_a.webp", "magma_b.webp"):
            with self.subTest(name):
                m = rgba(name)[..., :3]
                self.assertGreater(m[..., 0].mean(), m[..., 2].mean() * 2)   # red over blue
                lum = m.mean(axis=-1)
                self.assertLess(np.percentile(lum, 10), 0.12)
                self.assertGreater(np.percentile(lum, 99), 0.45)


if __name__ == "__main__":
    unittest.main()
