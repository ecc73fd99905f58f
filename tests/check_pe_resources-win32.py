#!/usr/bin/env python3
"""Checks the resources and the subsystem of a Windows executable from the Linux side.

usage: check_pe_resources.py <exe> <manifest> <window-icon.png> <objdump>
Needs wrestool and icotool (icoutils) and ImageMagick's compare.
"""
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def wrestool(exe, *options):
    return subprocess.run(["wrestool", *options, str(exe)], check=True,
                          capture_output=True).stdout


def read_block(data, offset):
    """One version-information block: (key, value bytes, children, end offset)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    position = offset + 6
    key_end = position
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[position:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    size = value_length * 2 if kind == 1 else value_length
    value = data[position:position + size]
    position = (position + size + 3) & ~3
    children = []
    while position < end:
        child = read_block(data, position)
        children.append(child)
        position = (child[3] + 3) & ~3
    return key, value, children, end


def check_version(exe):
    data = wrestool(exe, "-x", "--raw", "--type=16")
    key, value, children, _ = read_block(data, 0)
    check(key == "VS_VERSION_INFO", "version information present")
    fields = struct.unpack_from("<13I", value)
    check(fields[0] == 0xFEEF04BD, "fixed version part present")
    check(fields[2:6] == (0x00010000, 0x00010000, 0x00010000, 0x00010000),
          "file and product version 1.0.1.0 in the fixed part")
    check(fields[8] == 0x00040004, "file system VOS_NT_WINDOWS32")
    check(fields[9] == 1, "file type application")
    tables = [c for c in children if c[0] == "StringFileInfo"]
    check(len(tables) == 1 and [t[0] for t in tables[0][2]] == ["000004b0"],
          "one string table, language neutral, Unicode")
    if tables and tables[0][2]:
        strings = {k: v.decode("utf-16-le").rstrip("\0") for k, v, _, _ in tables[0][2][0][2]}
        check(strings == {"ProductVersion": "1.0.1", "FileVersion": "1.0.1",
                          "ProductName": "kilnbox", "FileDescription": "Kilnbox"},
              "version strings " + repr(strings))


def check_icon(exe, window_icon):
    listing = wrestool(exe, "-l").decode()
    groups = [line for line in listing.splitlines() if "type=group_icon" in line]
    check(len(groups) == 1 and "--name=32512 " in groups[0], "one icon group, identifier 32512")
    with tempfile.TemporaryDirectory() as scratch:
        icon = Path(scratch) / "icon.ico"
        icon.write_bytes(wrestool(exe, "-x", "--type=14", "--name=32512"))
        images = subprocess.run(["icotool", "-l", str(icon)], check=True,
                                capture_output=True, text=True).stdout.splitlines()
        check(len(images) == 1 and "--width=128 --height=128 --bit-depth=32" in images[0],
              "the group holds one 128 x 128 picture of 32 bits")
        subprocess.run(["icotool", "-x", "-o", scratch, str(icon)], check=True)
        picture = next(Path(scratch).glob("*.png"))
        compare = subprocess.run(["/usr/bin/compare", "-metric", "AE", str(picture),
                                  str(window_icon), "null:"], capture_output=True, text=True)
        check(compare.returncode == 0 and compare.stderr.strip() == "0",
              "the same picture as the window icon")


def main():
    exe, manifest, window_icon, objdump = (Path(a) for a in sys.argv[1:5])
    check_version(exe)
    check_icon(exe, window_icon)
    embedded = wrestool(exe, "-x", "--raw", "--type=24", "--name=1")
    check(embedded == manifest.read_bytes(), "the manifest, unchanged")
    check(b'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' in embedded
          and b'processorArchitecture="*"' in embedded, "the Common Controls 6.0.0.0 dependency")
    headers = subprocess.run([str(objdump), "-p", str(exe)], check=True, capture_output=True,
                             text=True).stdout
    check("(Windows GUI)" in headers, "a GUI-subsystem program")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
