#!/usr/bin/python3
"""Reads the resources of a built VESTRAL .exe back with pefile and checks them: icon
images 1-6 as the PNG files, icon group 32512, the version block, the manifest, and
language 1033 for every one of them; and the main thread's stack reservation in the header.

Usage: check_resources.py EXE PNG_DIR MANIFEST
"""

import os
import struct
import sys

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SIDES = (16, 24, 32, 48, 64, 256)
STRINGS = [(b"CompanyName", b"halvercove"), (b"FileDescription", b"VESTRAL"), (b"FileVersion", b"0.1.0"),
           (b"ProductName", b"VESTRAL"), (b"ProductVersion", b"0.1.0")]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def resources(pe):
    """{(type, id): [(language, bytes)]}"""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                entry = language.data.struct
                found.setdefault((kind.id, name.id), []).append(
                    (language.id, pe.get_data(entry.OffsetToData, entry.Size)))
    return found


def main():
    exe, png_dir, manifest = sys.argv[1:4]
    pe = pefile.PE(exe)
    found = resources(pe)
    pngs = [open(os.path.join(png_dir, "%d.png" % side), "rb").read() for side in SIDES]

    check(sorted(found) == sorted([(RT_ICON, i) for i in range(1, 7)] +
                                  [(RT_GROUP_ICON, 32512), (RT_VERSION, 1), (RT_MANIFEST, 1)]),
          "resource set: %s" % sorted(found))
    for key, entries in found.items():
        check([language for language, _ in entries] == [1033], "languages of %s: %s" % (key, entries and
              [language for language, _ in entries]))

    for icon_id, png in enumerate(pngs, start=1):
        data = found.get((RT_ICON, icon_id), [(0, b"")])[0][1]
        check(data == png, "RT_ICON %d is not %d.png" % (icon_id, SIDES[icon_id - 1]))

    group = found.get((RT_GROUP_ICON, 32512), [(0, b"")])[0][1]
    check(len(group) == 6 + 6 * 14, "group size %d" % len(group))
    if len(group) == 6 + 6 * 14:
        check(struct.unpack_from("<HHH", group, 0) == (0, 1, 6), "group header")
        for index, side in enumerate(SIDES):
            entry = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
            expected = (side % 256, side % 256, 0, 0, 1, 32, len(pngs[index]), index + 1)
            check(entry == expected, "group entry %d: %s, wanted %s" % (index, entry, expected))

    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS, fixed.ProductVersionLS) ==
          (0x00000001, 0, 0x00000001, 0), "versions 0.1.0.0")
    check((fixed.FileFlagsMask, fixed.FileFlags, fixed.FileOS, fixed.FileType, fixed.FileSubtype) ==
          (0x3F, 0, 0x40004, 1, 0), "fixed part flags/os/type")
    check((fixed.FileDateMS, fixed.FileDateLS) == (0, 0), "file date")
    tables = []
    translations = []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                tables.append((table.LangID, list(table.entries.items())))
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                translations.append(var.entry)
    check(tables == [(b"000004b0", STRINGS)], "string tables: %s" % tables)
    check(translations == [{b"Translation": "0x0000 0x04b0"}], "translations: %s" % translations)

    stored = found.get((RT_MANIFEST, 1), [(0, b"")])[0][1]
    check(stored == open(manifest, "rb").read(), "manifest text")
    text = stored.decode("utf-8")
    check(text.count("<assemblyIdentity") == 1 and 'name="Microsoft.Windows.Common-Controls"' in text and
          'version="6.0.0.0"' in text and 'publicKeyToken="6595b64144ccf1df"' in text and
          'processorArchitecture="*"' in text and 'language="*"' in text and 'type="win32"' in text,
          "manifest's one dependency")
    for absent in ("requestedExecutionLevel", "compatibility", "dpiAware", "dpiAwareness"):
        check(absent not in text, "manifest mentions " + absent)

    reserve = pe.OPTIONAL_HEADER.SizeOfStackReserve
    check(reserve == 1 << 20, "main thread's stack reservation %d, wanted 1 MiB" % reserve)

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
