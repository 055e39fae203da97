"""Finds Brenlo's icon in GNOME Shell's top bar on a screenshot: the bar and
its own icons are grey and white, the application's icon is in colour."""
import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

TOP_BAR_HEIGHT = 30


def find_tray_icon(png_path, screen_width):
    """The centre (x, y) of the coloured pixels in the right half of the top
    bar, in screen pixels, or None."""
    image = GdkPixbuf.Pixbuf.new_from_file(png_path)
    scale = image.get_width() / screen_width
    pixels = image.get_pixels()
    stride, channels = image.get_rowstride(), image.get_n_channels()
    xs, ys = [], []
    for y in range(min(int(TOP_BAR_HEIGHT * scale), image.get_height())):
        row = y * stride
        for x in range(image.get_width() // 2, image.get_width()):
            r, g, b = pixels[row + x * channels: row + x * channels + 3]
            if max(r, g, b) - min(r, g, b) > 60:
                xs.append(x)
                ys.append(y)
    if len(xs) < 10:
        return None
    # The remote-session indicator is coloured too, and sits right of the
    # application icons: take the leftmost cluster.
    xs_sorted = sorted(set(xs))
    cluster = [xs_sorted[0]]
    for x in xs_sorted[1:]:
        if x - cluster[-1] > 3:
            break
        cluster.append(x)
    picked = [(x, y) for x, y in zip(xs, ys) if cluster[0] <= x <= cluster[-1]]
    cx = sum(p[0] for p in picked) / len(picked)
    cy = sum(p[1] for p in picked) / len(picked)
    return int(cx / scale), int(cy / scale)
