#!/usr/bin/env python3
"""veldrin-import's pictures against its peers', picture by picture (bench/import.sh runs it).

    quality.py --import BIN --preview BIN --out DIR [--jobs N] [--fresh]
               [--screenshot PNG] [--json FILE] [--markdown FILE] PHOTO...

Each photograph is fitted into 640 x 400 by ImageMagick; that picture is the original. It is
reduced to 256 and to 16 colours by veldrin-import and by each peer:
  256: pngquant --speed 1, ImageMagick -dither FloydSteinberg -colors 256, GraphicsMagick
       -colors 256, Pillow's octree with a Floyd-Steinberg remap, libvips pngsave --palette;
  16:  pngquant --speed 1 --posterize 4, and the palettes of pngquant, ImageMagick,
       GraphicsMagick and pnmquant rounded to the 4-bit levels (level x 17), the picture
       remapped to each with plain Floyd-Steinberg (ImageMagick -remap).
Measures: PSNR and mean CIEDE2000 after a 3 x 3 box blur of both pictures (dithering counts as
the eye sees it from a little way off), luma SSIM unblurred, and the size of the MAG file
veldrin-import writes: for a peer, exactly from its pixels (checked by decoding it again).
The screenshot is measured too, and its areas of one colour are counted where the output
is not of one colour there: its fills, and apart from them the steps of its gradients. The
peers' results are kept in DIR and made again only with --fresh. Prints the tables; exits 1
if a tool failed.
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys

import numpy as np
from PIL import Image
from scipy import ndimage, sparse
from scipy.sparse import csgraph
from skimage.color import deltaE_ciede2000, rgb2lab
from skimage.metrics import structural_similarity

PEERS = {
    256: ["pngquant", "imagemagick", "graphicsmagick", "pillow", "libvips"],
    16: ["pngquant-posterize", "pngquant-fs", "imagemagick-fs", "graphicsmagick-fs", "pnmquant-fs"],
}
CONVERT = "/usr/bin/convert"


def run(*command, stdout=subprocess.DEVNULL, stdin=None):
    subprocess.run(command, check=True, stdout=stdout, stdin=stdin, stderr=subprocess.PIPE)


def load(path):
    return np.asarray(Image.open(path).convert("RGB"))


def level(values):
    return (values.astype(np.int32) + 8) // 17 * 17


def rounded_remap(original, reduced, output):
    """The reduced picture's palette on the 4-bit levels, and the original remapped to it."""
    colours = np.unique(level(load(reduced)).reshape(-1, 3), axis=0).astype(np.uint8)
    palette = output + ".palette.png"
    Image.fromarray(colours.reshape(1, -1, 3)).save(palette)
    run(CONVERT, original, "-dither", "FloydSteinberg", "-remap", palette, "PNG24:" + output)
    os.remove(palette)


def make_peer(peer, colours, original, output):
    scratch = output + ".free.png"
    if peer == "pngquant":
        run("pngquant", "--speed", "1", "--force", "--output", output, str(colours), original)
    elif peer == "pngquant-posterize":
        run("pngquant", "--speed", "1", "--posterize", "4", "--force", "--output", output,
            str(colours), original)
    elif peer == "imagemagick":
        run(CONVERT, original, "-dither", "FloydSteinberg", "-colors", str(colours),
            "PNG24:" + output)
    elif peer == "graphicsmagick":
        run("gm", "convert", original, "-colors", str(colours), "PNG24:" + output)
    elif peer == "pillow":
        picture = Image.open(original).convert("RGB")
        palette = picture.quantize(colours, method=Image.Quantize.FASTOCTREE)
        picture.quantize(palette=palette, dither=Image.Dither.FLOYDSTEINBERG).save(output)
    elif peer == "libvips":
        run("vips", "pngsave", original, output, "--palette", "--Q", "100")
    elif peer.endswith("-fs"):
        free = peer[: -len("-fs")]
        if free == "pnmquant":
            with open(scratch + ".ppm", "wb") as ppm:
                run("pngtopnm", original, stdout=ppm)
            with open(scratch + ".ppm", "rb") as ppm, open(scratch + ".q.ppm", "wb") as q:
                run("pnmquant", str(colours), stdin=ppm, stdout=q)
            run(CONVERT, scratch + ".q.ppm", "PNG24:" + scratch)
            os.remove(scratch + ".ppm")
            os.remove(scratch + ".q.ppm")
        else:
            make_peer(free, colours, original, scratch)
        rounded_remap(original, scratch, output)
        os.remove(scratch)
    else:
        raise ValueError(peer)


def blurred(picture):
    return ndimage.uniform_filter(picture.astype(np.float64), size=(3, 3, 1), mode="nearest")


def luma(picture):
    return picture.astype(np.float64) @ np.array([0.299, 0.587, 0.114])


def flat_faults(original, reduced):
    """Areas of one colour in the original (4-connected, 16 pixels or more) that are not of
    one colour in the reduced picture, and their pixels: the fills, and apart from them the
    steps of a gradient, areas of which more than half of the pixels next to them of another
    colour lie within 2 levels in each channel (a title bar's shading, a photograph's sky)."""
    def keys(picture):
        p = picture.astype(np.int64)
        return (p[..., 0] << 16) | (p[..., 1] << 8) | p[..., 2]

    key, out = keys(original), keys(reduced)
    index = np.arange(key.size).reshape(key.shape)
    right = key[:, 1:] == key[:, :-1]
    down = key[1:, :] == key[:-1, :]
    links = (np.concatenate([index[:, :-1][right], index[:-1, :][down]]),
             np.concatenate([index[:, 1:][right], index[1:, :][down]]))
    graph = sparse.coo_matrix((np.ones(links[0].size), links), shape=(key.size, key.size))
    count, labels = csgraph.connected_components(graph, directed=False)
    sizes = np.bincount(labels, minlength=count)
    lowest = np.full(count, np.iinfo(np.int64).max)
    highest = np.full(count, -1)
    np.minimum.at(lowest, labels, out.ravel())
    np.maximum.at(highest, labels, out.ravel())
    # The pairs of pixels of two colours that meet, and those of them within 2 levels.
    pixels = original.astype(np.int64).reshape(-1, 3)
    first = np.concatenate([index[:, :-1][~right], index[:-1, :][~down]])
    second = np.concatenate([index[:, 1:][~right], index[1:, :][~down]])
    near = np.abs(pixels[first] - pixels[second]).max(axis=1) <= 2
    met = np.bincount(labels[first], minlength=count) + np.bincount(labels[second], minlength=count)
    met_near = (np.bincount(labels[first], weights=near, minlength=count)
                + np.bincount(labels[second], weights=near, minlength=count))
    step = 2 * met_near > met
    broken = (sizes >= 16) & (lowest != highest)
    fills, steps = broken & ~step, broken & step
    return (int(np.count_nonzero(fills)), int(sizes[fills].sum()), int(np.count_nonzero(steps)),
            int(sizes[steps].sum()))


def measure(original, reduced_path, flat):
    reduced = load(reduced_path)
    a, b = blurred(original), blurred(reduced)
    mse = np.mean((a - b) ** 2)
    result = {
        "psnr": 99.0 if mse == 0 else float(10 * np.log10(255.0**2 / mse)),
        "de2000": float(np.mean(deltaE_ciede2000(rgb2lab(a / 255), rgb2lab(b / 255)))),
        "ssim": float(structural_similarity(luma(original), luma(reduced), data_range=255)),
    }
    if flat:
        (result["flat_faults"], result["flat_pixels"], result["step_faults"],
         result["step_pixels"]) = flat_faults(original, reduced)
    return result


def mag_size(tool, colours, png, mag, check):
    """The size of the MAG veldrin-import writes of a reduced picture; with `check`, that its
    pixels are exactly the picture's."""
    importer, preview = tool
    run(importer, "--user", "bench", "--colours", str(colours), png, mag)
    if check:
        back = mag + ".png"
        run(preview, mag, back)
        if not np.array_equal(load(back), load(png)):
            raise RuntimeError(png + ": its MAG does not hold its pixels exactly")
        os.remove(back)
    return os.path.getsize(mag)


def picture_job(name, photo, out, tool, fresh, flat):
    original = os.path.join(out, name + ".png")
    if fresh or not os.path.exists(original):
        run(CONVERT, photo, "-resize", "640x400>", "-strip", "PNG24:" + original)
    pixels = load(original)
    rows = {}
    peers_json = os.path.join(out, name + ".peers.json")
    peers = {}
    if not fresh and os.path.exists(peers_json):
        with open(peers_json) as cached:
            peers = json.load(cached)
    for colours in (256, 16):
        for peer in PEERS[colours]:
            key = "%s.%d" % (peer, colours)
            # A screenshot's peers measured before the steps were counted apart are measured again.
            if key in peers and (not flat or "step_faults" in peers[key]):
                continue
            png = os.path.join(out, "%s.%s.png" % (name, key))
            make_peer(peer, colours, original, png)
            peers[key] = measure(pixels, png, flat)
            peers[key]["mag"] = mag_size(tool, colours, png, png + ".mag", True)
    with open(peers_json, "w") as cached:
        json.dump(peers, cached)
    rows.update(peers)
    for colours in (256, 16):
        mag = os.path.join(out, "%s.veldrin.%d.mag" % (name, colours))
        importer, preview = tool
        run(importer, "--user", "bench", "--colours", str(colours), original, mag)
        png = mag + ".png"
        run(preview, mag, png)
        rows["veldrin.%d" % colours] = measure(pixels, png, flat)
        rows["veldrin.%d" % colours]["mag"] = os.path.getsize(mag)
    return name, rows


def table(results, colours, photos):
    print("== %d colours: veldrin-import against the best peer on each measure ==" % colours)
    print("%-16s %7s %7s %-18s %6s %6s %-18s %6s %6s %7s %7s" % (
        "picture", "PSNR", "best", "(peer)", "dE00", "best", "(peer)", "SSIM", "pq", "MAG",
        "bestMAG"))
    ssim_reference = "pngquant.256" if colours == 256 else "pngquant-posterize.16"
    sums = {"ours": 0, "best": 0}
    wins = {"psnr": 0, "de": 0}
    ssim = {"ours": [], "pq": []}
    for name in photos:
        rows = results[name]
        ours = rows["veldrin.%d" % colours]
        peers = {peer: rows["%s.%d" % (peer, colours)] for peer in PEERS[colours]}
        best_psnr = max(peers, key=lambda p: peers[p]["psnr"])
        best_de = min(peers, key=lambda p: peers[p]["de2000"])
        pq = rows[ssim_reference]["ssim"]
        print("%-16s %7.2f %7.2f %-18s %6.3f %6.3f %-18s %6.4f %6.4f %7d %7d" % (
            name[:16], ours["psnr"], peers[best_psnr]["psnr"], best_psnr, ours["de2000"],
            peers[best_de]["de2000"], best_de, ours["ssim"], pq, ours["mag"],
            peers[best_psnr]["mag"]))
        sums["ours"] += ours["mag"]
        sums["best"] += peers[best_psnr]["mag"]
        wins["psnr"] += ours["psnr"] >= peers[best_psnr]["psnr"]
        wins["de"] += ours["de2000"] <= peers[best_de]["de2000"]
        ssim["ours"].append(ours["ssim"])
        ssim["pq"].append(pq)
    print("PSNR at least the best peer's on %d of %d; CIEDE2000 at most the best's on %d of %d" % (
        wins["psnr"], len(photos), wins["de"], len(photos)))
    print("mean luma SSIM %.4f against %s's %.4f" % (
        np.mean(ssim["ours"]), ssim_reference.split(".")[0], np.mean(ssim["pq"])))
    print("summed MAG %d bytes against %d for the best peer's pixels (by PSNR), ratio %.3f" % (
        sums["ours"], sums["best"], sums["ours"] / sums["best"]))
    print()
    print("mean over the photographs:  %-20s %7s %7s %7s %9s" % ("", "PSNR", "dE00", "SSIM", "MAG"))
    for tool in ["veldrin"] + PEERS[colours]:
        key = "%s.%d" % (tool, colours)
        values = [results[name][key] for name in photos]
        print("%27s %-20s %7.2f %7.3f %7.4f %9d" % (
            "", tool, np.mean([v["psnr"] for v in values]), np.mean([v["de2000"] for v in values]),
            np.mean([v["ssim"] for v in values]), sum(v["mag"] for v in values)))
    print()


def markdown(results, photos, out):
    """The tables of `table` as Markdown, for doc/quality.md."""
    lines = []
    for colours in (256, 16):
        reference = "pngquant.256" if colours == 256 else "pngquant-posterize.16"
        lines += ["### %d colours" % colours, "",
                  "| picture | PSNR | best peer's | dE00 | best peer's | SSIM | %s's | MAG | best "
                  "peer's MAG |" % reference.split(".")[0],
                  "| --- | ---: | --- | ---: | --- | ---: | ---: | ---: | ---: |"]
        for name in photos:
            rows = results[name]
            ours = rows["veldrin.%d" % colours]
            peers = {p: rows["%s.%d" % (p, colours)] for p in PEERS[colours]}
            bp = max(peers, key=lambda p: peers[p]["psnr"])
            bd = min(peers, key=lambda p: peers[p]["de2000"])
            lines.append("| %s | %.2f | %.2f %s | %.3f | %.3f %s | %.4f | %.4f | %d | %d |" % (
                name, ours["psnr"], peers[bp]["psnr"], bp, ours["de2000"], peers[bd]["de2000"], bd,
                ours["ssim"], rows[reference]["ssim"], ours["mag"], peers[bp]["mag"]))
        lines += ["", "| tool | mean PSNR | mean dE00 | mean SSIM | summed MAG |",
                  "| --- | ---: | ---: | ---: | ---: |"]
        for tool in ["veldrin"] + PEERS[colours]:
            values = [results[name]["%s.%d" % (tool, colours)] for name in photos]
            lines.append("| %s | %.2f | %.3f | %.4f | %d |" % (
                tool, np.mean([v["psnr"] for v in values]), np.mean([v["de2000"] for v in values]),
                np.mean([v["ssim"] for v in values]), sum(v["mag"] for v in values)))
        lines.append("")
    if "screenshot" in results:
        lines += ["### The screenshot", "",
                  "| colours | tool | fills not one colour | their pixels | gradient steps not "
                  "one colour | their pixels | PSNR | dE00 | MAG |",
                  "| ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"]
        for colours in (256, 16):
            for tool in ["veldrin"] + PEERS[colours]:
                r = results["screenshot"]["%s.%d" % (tool, colours)]
                lines.append("| %d | %s | %d | %d | %d | %d | %.2f | %.3f | %d |" % (
                    colours, tool, r["flat_faults"], r["flat_pixels"], r["step_faults"],
                    r["step_pixels"], r["psnr"], r["de2000"], r["mag"]))
        lines.append("")
    with open(out, "w") as written:
        written.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--import", dest="importer", required=True)
    parser.add_argument("--preview", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--fresh", action="store_true")
    parser.add_argument("--screenshot")
    parser.add_argument("--json", help="also write every measure here")
    parser.add_argument("--markdown", help="also write the tables here, as Markdown")
    parser.add_argument("photos", nargs="+")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    tool = (args.importer, args.preview)
    names = {}
    for photo in args.photos:
        names[os.path.splitext(os.path.basename(photo))[0]] = photo
    jobs = [(name, path, False) for name, path in names.items()]
    if args.screenshot:
        jobs.append(("screenshot", args.screenshot, True))
    results = {}
    failed = False
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        futures = [pool.submit(picture_job, name, path, args.out, tool, args.fresh, flat)
                   for name, path, flat in jobs]
        for future in futures:
            try:
                name, rows = future.result()
                results[name] = rows
            except subprocess.CalledProcessError as error:
                print("quality.py: %s failed: %s" % (" ".join(error.cmd), error.stderr.decode()),
                      file=sys.stderr)
                failed = True
            except RuntimeError as error:
                print("quality.py: %s" % error, file=sys.stderr)
                failed = True
    if failed:
        return 1
    photos = [name for name in names if name in results]
    for colours in (256, 16):
        table(results, colours, photos)
    if "screenshot" in results:
        print("== the screenshot: areas of one colour not of one colour in the output ==")
        rows = results["screenshot"]
        for colours in (256, 16):
            for tool in ["veldrin"] + PEERS[colours]:
                r = rows["%s.%d" % (tool, colours)]
                print("%3d %-20s fills %3d (%6d pixels)  gradient steps %3d (%6d pixels)  "
                      "PSNR %6.2f  dE00 %6.3f  MAG %7d" % (
                          colours, tool, r["flat_faults"], r["flat_pixels"], r["step_faults"],
                          r["step_pixels"], r["psnr"], r["de2000"], r["mag"]))
        print()
    if args.json:
        with open(args.json, "w") as written:
            json.dump(results, written, indent=1)
    if args.markdown:
        markdown(results, photos, args.markdown)
    return 0


if __name__ == "__main__":
    sys.exit(main())
