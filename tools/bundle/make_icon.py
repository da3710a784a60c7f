"""Writes the app icon: the status item's three bars, white on a dark rounded square with a grey rim
that keeps it apart from a dark page or panel (SVG)."""
import sys

# The bars of the 18-unit status glyph, as x, y, width, height.
BARS = [(3, 6.5, 2, 5), (7, 3, 2, 12), (11, 5, 2, 8)]


def main(out_path):
    scale = 256 / 18 * 0.72
    offset_x = (256 - 12 * scale) / 2 - 3 * scale
    offset_y = (256 - 12 * scale) / 2 - 3 * scale
    bars = "".join(
        f'<rect x="{offset_x + x * scale:.2f}" y="{offset_y + y * scale:.2f}" width="{w * scale:.2f}" '
        f'height="{h * scale:.2f}" rx="{scale:.2f}" fill="#ffffff"/>'
        for x, y, w, h in BARS)
    svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">'
           '<rect x="8" y="8" width="240" height="240" rx="56" fill="#1d1d1f" '
           'stroke="#5b5b60" stroke-width="6"/>'
           f'{bars}</svg>\n')
    with open(out_path, "w", encoding="utf-8") as out:
        out.write(svg)


if __name__ == "__main__":
    main(sys.argv[1])
