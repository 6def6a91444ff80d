#!/usr/bin/env python3
"""Speed-up of every form against the plain form, from brisk_dsp_bench JSON.

    brisk_dsp_bench --benchmark_format=json --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true > dsp.json
    bench/dsp/speedups.py dsp.json
"""
import json
import sys


def main(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    times = {}
    for r in runs:
        if r.get("aggregate_name", "median") != "median":
            continue
        name = r.get("run_name", r["name"]).split("_median")[0]
        kernel, form = name.split("/", 1)
        times.setdefault(kernel, {})[form] = r["cpu_time"]
    print("| kernel | form | ns | speed-up vs c |")
    print("|---|---|---:|---:|")
    for kernel, forms in times.items():
        base = forms.get("c")
        for form, t in forms.items():
            ratio = f"{base / t:.2f}x" if base else "-"
            print(f"| {kernel} | {form} | {t:.1f} | {ratio} |")


if __name__ == "__main__":
    main(sys.argv[1])
