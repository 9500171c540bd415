"""Writes the seed corpora for the fuzz harnesses: <out>/<target>/<file>.

Small pictures in every layout the decoders take, a short question-bank text and GBK /
UTF-8 strings. Run with the system Python, which has PIL.
"""
import io
import os
import struct
import subprocess
import sys

from PIL import Image


def picture(w, h, mode):
    im = Image.new("RGBA", (w, h))
    im.putdata([((x * 37) & 255, (y * 59) & 255, ((x + y) * 13) & 255, (x * y * 7) & 255)
                for y in range(h) for x in range(w)])
    return im.convert(mode)


def saved(im, fmt, **kw):
    buf = io.BytesIO()
    im.save(buf, fmt, **kw)
    return buf.getvalue()


def adam7(png):
    """The PNG re-saved interlaced by ImageMagick (PIL cannot write it); None without it."""
    try:
        done = subprocess.run(["convert", "png:-", "-interlace", "PNG", "png:-"], input=png,
                              capture_output=True, check=True, timeout=30)
        return done.stdout
    except (OSError, subprocess.SubprocessError):
        return None


def pngs():
    out = {}
    out["rgba.png"] = saved(picture(5, 4, "RGBA"), "PNG")
    interlaced = adam7(saved(picture(9, 7, "RGB"), "PNG"))
    if interlaced:
        out["rgb_interlaced.png"] = interlaced
    out["grey.png"] = saved(picture(6, 3, "L"), "PNG")
    out["grey_alpha.png"] = saved(picture(3, 3, "LA"), "PNG")
    out["palette_trns.png"] = saved(picture(4, 4, "RGBA").convert("P"), "PNG", transparency=0)
    out["grey1.png"] = saved(picture(10, 2, "1"), "PNG")
    out["grey16.png"] = saved(picture(3, 2, "L").convert("I").convert("I;16"), "PNG")
    return out


def jpegs():
    out = {}
    out["rgb.jpg"] = saved(picture(8, 8, "RGB"), "JPEG", quality=50)
    out["progressive.jpg"] = saved(picture(17, 9, "RGB"), "JPEG", progressive=True, quality=40)
    out["grey.jpg"] = saved(picture(8, 8, "L"), "JPEG")
    out["cmyk.jpg"] = saved(picture(8, 8, "CMYK"), "JPEG")
    out["subsampled.jpg"] = saved(picture(11, 5, "RGB"), "JPEG", subsampling=2)
    return out


def bmps():
    out = {}
    out["rgb24.bmp"] = saved(picture(5, 3, "RGB"), "BMP")
    # 32-bit and top-down rows, written by hand: PIL writes neither.
    w, h = 3, 2
    rows = b"".join(bytes([(x * 40) & 255, (y * 90) & 255, 7, 255]) for y in range(h) for x in range(w))
    for name, height in (("bgra32.bmp", h), ("topdown32.bmp", -h)):
        info = struct.pack("<IiiHHIIiiII", 40, w, height, 1, 32, 0, len(rows), 2835, 2835, 0, 0)
        head = b"BM" + struct.pack("<IHHI", 14 + 40 + len(rows), 0, 0, 54)
        out[name] = head + info + rows
    return out


def tgas():
    out = {}
    out["rgb_raw.tga"] = saved(picture(4, 3, "RGB"), "TGA")
    out["rgba_rle.tga"] = saved(picture(6, 2, "RGBA"), "TGA", compression="tga_rle")
    # Run-length with a TGA 2.0 footer and an image id.
    body = bytes([3, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 24, 0x20]) + b"abc"
    body += bytes([0x83, 1, 2, 3, 0x03, 9, 9, 9, 8, 8, 8, 7, 7, 7, 6, 6, 6])
    out["rle_footer.tga"] = body + struct.pack("<II", 0, 0) + b"TRUEVISION-XFILE.\0"
    return out


def rle():
    # Selector (8/16/24/32 bits), output length, packets.
    return {
        "rle24": bytes([2, 24, 0]) + bytes([0x82, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9]),
        "rle32": bytes([3, 40, 0]) + bytes([0x7F]) + bytes(range(40)) + bytes([0xFF, 1, 2, 3, 4]),
        "rle8": bytes([0, 16, 0]) + bytes([0x85, 0xAA, 0x02, 1, 2, 3]),
        "rle16": bytes([1, 9, 0]) + bytes([0x81, 1, 2, 0x00, 3]),
    }


BANK = """c 1
{
A
\u673a\u52a8\u8f66\u9a7e\u9a76\u4eba\u5e94\u5f53\u600e\u6837\u505a\uff1f
[img]pic/1.png
\u51cf\u901f
\u52a0\u901f
\u9e23\u7b1b
\u505c\u8f66
}
{
T
\u5224\u65ad\u9898\u3002
}
c 2
{
F
second chapter
}
"""


def bank():
    gbk = BANK.encode("gbk").replace(b"\n", b"\r\n")
    return {"km1.txt": gbk, "no_final_lf.txt": gbk.rstrip(b"\r\n"), "lf_only.txt": BANK.encode("gbk")}


SAMPLES = ["\u9a7e\u9a76\u8bc1\u7406\u8bba\u8003\u8bd5", "ABC abc 123", "\u00b7\u2014\u2170\u2179",
           "\u9053\u8def\u4ea4\u901a\u5b89\u5168\u6cd5\uff0c\u7b2c\u4e8c\u6761"]


def charset():
    out = {}
    for i, s in enumerate(SAMPLES):
        cap = struct.pack("<h", 256)
        out["gbk_ucs2_%d" % i] = bytes([0]) + cap + s.encode("gbk")
        out["utf8_ucs2_%d" % i] = bytes([1]) + cap + s.encode("utf-8")
        out["utf8_gbk_%d" % i] = bytes([2]) + cap + s.encode("utf-8")
        out["gbk_utf8_%d" % i] = bytes([3]) + cap + s.encode("gbk")
    return out


def font():
    out = {}
    for i, s in enumerate(SAMPLES):
        head = struct.pack("<hhhBB", 2, 3, 40, 12, 0)
        out["box_%d" % i] = head + s.encode("gbk")
    out["utf8_bold"] = struct.pack("<hhhBB", -5, 10, 30, 20, 1 | 2 | 4) + SAMPLES[0].encode("utf-8")
    out["offside"] = struct.pack("<hhhBB", 50, -8, 16, 9, 0) + SAMPLES[3].encode("gbk")
    return out


def main():
    root = sys.argv[1]
    sets = {"png": pngs(), "jpeg": jpegs(), "bmp": bmps(), "tga": tgas(), "tga_rle": rle(),
            "bank": bank(), "charset": charset(), "font": font()}
    sets["image"] = {**pngs(), **jpegs(), **bmps(), **tgas()}
    for target, files in sets.items():
        d = os.path.join(root, target)
        os.makedirs(d, exist_ok=True)
        for name, blob in files.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(blob)


if __name__ == "__main__":
    main()
