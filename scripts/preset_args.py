#!/usr/bin/env python3
"""Prints the CMake arguments of a configure preset of CMakePresets.json,
one per line, for scripts/configure: the builds are defined once, there,
and a CMake too old to read presets (Debian 11's 3.18) still gets them.
With --test-environment, prints the environment of the test preset NAME
instead (the sanitizers' options), one VAR=VALUE a line, for scripts/test;
nothing when there is no such test preset.

Usage: scripts/preset_args.py [--test-environment] NAME"""
import json
import os
import sys


def parents_of(preset):
    parents = preset.get("inherits", [])
    return [parents] if isinstance(parents, str) else parents


def test_environment(presets, name):
    """The test preset's environment, with that of the presets it inherits
    from (its own wins)."""
    preset = presets.get(name, {})
    merged = {}
    for parent in parents_of(preset):
        merged.update(test_environment(presets, parent))
    merged.update(preset.get("environment", {}))
    return merged


def resolve(presets, name):
    """The preset's generator, binary folder and cache variables, with
    those of the presets it inherits from (its own win)."""
    preset = presets.get(name)
    if preset is None:
        sys.exit("scripts/configure: unknown build '%s'" % name)
    merged = {"generator": None, "binaryDir": None, "cacheVariables": {}}
    for parent in parents_of(preset):
        inherited = resolve(presets, parent)
        for key in ("generator", "binaryDir"):
            merged[key] = merged[key] or inherited[key]
        merged["cacheVariables"] = {**inherited["cacheVariables"], **merged["cacheVariables"]}
    for key in ("generator", "binaryDir"):
        merged[key] = preset.get(key, merged[key])
    merged["cacheVariables"] = {**merged["cacheVariables"], **preset.get("cacheVariables", {})}
    return merged


def main():
    args = sys.argv[1:]
    environment = args[:1] == ["--test-environment"]
    if environment:
        args = args[1:]
    if len(args) != 1:
        sys.exit(__doc__)
    name = args[0]
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(source, "CMakePresets.json")) as f:
        all_presets = json.load(f)
    if environment:
        tests = {p["name"]: p for p in all_presets.get("testPresets", [])}
        for key, value in test_environment(tests, name).items():
            print("%s=%s" % (key, value))
        return
    presets = {p["name"]: p for p in all_presets["configurePresets"]}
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
