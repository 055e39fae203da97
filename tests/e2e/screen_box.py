"""Where the capture card shows on a screenshot: the box of its edge, drawn in
the accent's green while its field has the focus, so that the card is found
on any desktop and behind any window."""
import subprocess


def card_box(path, skip_top=0):
    """(left, top, right, bottom) of the green pixels in the upper half of the
    screen below skip_top (a desktop's own bar), or None."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True,
                          timeout=30).stdout.split()
    width, height = int(size[0]), int(size[1])
    rows = height // 2 - skip_top
    data = subprocess.run(["convert", path, "-crop", f"{width}x{rows}+0+{skip_top}", "-depth", "8", "rgb:-"],
                          capture_output=True, check=True, timeout=30).stdout
    left, top, right, bottom = width, height, -1, -1
    for y in range(rows):
        row = data[y * width * 3:(y + 1) * width * 3]
        greens = [x for x in range(width) if row[3 * x + 1] - row[3 * x] > 30 and row[3 * x + 1] > row[3 * x + 2]]
        if greens:
            left, right = min(left, greens[0]), max(right, greens[-1])
            top, bottom = min(top, y + skip_top), y + skip_top
    return None if right < 0 else (left, top, right, bottom)


def placement(box, screen_height):
    """The box's horizontal centre and its top as a share of the screen's height."""
    left, top, right, _ = box
    return (left + right) / 2, top / screen_height


def pixel_at(path, x, y):
    data = subprocess.run(["convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgb:-"], capture_output=True,
                          check=True, timeout=30).stdout
    return tuple(data[:3])


def colour_box(path, colour, tolerance=6, min_row=200):
    """(left, top, right, bottom, count) of the pixels of about that colour
    on a screenshot, in the rows that hold at least min_row of them (a
    window's surface, not a button of that colour elsewhere), or None."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True,
                          timeout=30).stdout.split()
    width, height = int(size[0]), int(size[1])
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True,
                          timeout=30).stdout
    left, top, right, bottom, count = width, height, -1, -1, 0
    red, green, blue = colour
    for y in range(height):
        row = data[y * width * 3:(y + 1) * width * 3]
        xs = [x for x in range(width) if abs(row[3 * x] - red) <= tolerance
              and abs(row[3 * x + 1] - green) <= tolerance and abs(row[3 * x + 2] - blue) <= tolerance]
        if len(xs) >= min_row:
            left, right = min(left, xs[0]), max(right, xs[-1])
            top, bottom = min(top, y), y
            count += len(xs)
    return None if right < 0 else (left, top, right, bottom, count)


def longest_light_run(path, x, y, width, height, floor=200):
    """The longest row of pixels in that part of a screenshot with every
    channel at or above the floor: a light box shows as a long one, text as
    short ones."""
    data = subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "-depth", "8", "rgb:-"],
                          capture_output=True, check=True, timeout=30).stdout
    longest = 0
    for row in range(len(data) // (3 * width)):
        run = 0
        for i in range(row * width * 3, (row + 1) * width * 3, 3):
            run = run + 1 if min(data[i], data[i + 1], data[i + 2]) >= floor else 0
            longest = max(longest, run)
    return longest
