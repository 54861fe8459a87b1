#!/usr/bin/env python3
"""Prints the CMake arguments of a configure preset of CMakePresets.json,
one per line, for scripts/configure: the builds are defined once, there,
and a CMake too old to read presets (Debian 11's 3.18) still gets them.

Usage: scripts/preset_args.py NAME"""
import json
import os
import sys


def resolve(presets, name):
    """The preset's generator, binary folder and cache variables, with
    those of the presets it inherits from (its own win)."""
    preset = presets.get(name)
    if preset is None:
        sys.exit("scripts/configure: unknown build '%s'" % name)
    parents = preset.get("inherits", [])
    merged = {"generator": None, "binaryDir": None, "cacheVariables": {}}
    for parent in [parents] if isinstance(parents, str) else parents:
        inherited = resolve(presets, parent)
        for key in ("generator", "binaryDir"):
            merged[key] = merged[key] or inherited[key]
        merged["cacheVariables"] = {**inherited["cacheVariables"], **merged["cacheVariables"]}
    for key in ("generator", "binaryDir"):
        merged[key] = preset.get(key, merged[key])
    merged["cacheVariables"] = {**merged["cacheVariables"], **preset.get("cacheVariables", {})}
    return merged


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(source, "CMakePresets.json")) as f:
        presets = {p["name"]: p for p in json.load(f)["configurePresets"]}
    name = sys.argv[1]
    if presets.get(name, {}).get("hidden"):
        sys.exit("scripts/configure: unknown build '%s'" % name)
    preset = resolve(presets, name)
    binary = preset["binaryDir"].replace("${sourceDir}", source).replace("${presetName}", name)
    print("-B" + binary)
    if preset["generator"]:
        print("-G" + preset["generator"])
    for key, value in preset["cacheVariables"].items():
        if isinstance(value, dict):
            value = value["value"]
        print("-D%s=%s" % (key, value))


if __name__ == "__main__":
    main()
