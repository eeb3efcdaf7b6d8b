"""Drive knob sprite geometry shared by the artwork and the page's pointer table.

Lengths are in panel pixels (the sheets are drawn at twice that size).
"""
import math

FRAMES = 193            # knob positions, 0 at drive 0 and 192 at drive 100
PERIOD = 32             # body frames; the body pattern repeats every PERIOD knob steps
SWEEP_DEG = 270.0
FRAME_PX = 248          # shown size of one body frame
TILE_PX = 20            # shown size of one pointer tile
BODY_COLS = 4
POINTER_COLS = 10
RENDERED_FRAME = 496    # body frame size in the sheet's pixels
RENDERED_TILE = 40      # pointer tile size in the sheet's pixels
KNOB_CENTER = FRAME_PX * 14.5 / 33
KNOB_DIAMETER = FRAME_PX * 20 / 33
POINTER_RADIUS = 55.985

BODY_ROWS = PERIOD // BODY_COLS
POINTER_ROWS = 20
STEP_DEG = SWEEP_DEG / (FRAMES - 1)   # one knob step: 1.40625 degrees; 32 steps make 45 degrees


def pointer_angle_deg(frame):
    """Pointer angle, clockwise from straight up."""
    return -135.0 + SWEEP_DEG * frame / (FRAMES - 1)


def pointer_exact(frame):
    """Unrounded top-left corner of the pointer tile for a knob frame."""
    theta = math.radians(pointer_angle_deg(frame))
    c = KNOB_CENTER
    half = TILE_PX / 2
    return (c + POINTER_RADIUS * math.sin(theta) - half, c - POINTER_RADIUS * math.cos(theta) - half)


def round_half_pixel(v):
    return math.floor(v * 2 + 0.5) / 2


def pointer_xy(frame):
    x, y = pointer_exact(frame)
    return (round_half_pixel(x), round_half_pixel(y))


def pointer_table():
    return [pointer_xy(i) for i in range(FRAMES)]
