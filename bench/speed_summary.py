#!/usr/bin/env python3
"""The speed figures of bench/README.md's summary, each beside its peer, in one sitting.

    python3 bench/speed_summary.py [--build build] [--core 3] [--rounds 3] [--thread-cores 0-7]

Needs a Release build with the benchmarks (the default). Each pkit figure is the median over
the rounds of Google Benchmark's median of 5 repetitions, pinned to one core; the peers run in
the same rounds on the same core (the best round is printed too: on a shared machine it is the
least disturbed one): `openssl speed -mr` for the digests (MD5, SHA-1, SHA-256, SHA-512 through
-evp), the ECDSA curves, RSA-2048/3072 and DSA-2048, and
Bouncy Castle's DSTU4145Signer (bench/peer/DstuBench.java) where java and bcprov.jar are
installed. Throughputs are in MB/s of 10^6 bytes.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys

BCPROV = "/usr/share/java/bcprov.jar"


def run(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def bench(args, binary, pattern, cores=None):
    """{name: figure} of one benchmark binary: items/s, or bytes/s for throughput runs."""
    out = run(["taskset", "-c", cores or str(args.core), os.path.join(args.build, "bench", binary),
               "--benchmark_filter=" + pattern, "--benchmark_repetitions=5",
               "--benchmark_report_aggregates_only=true", "--benchmark_format=json"])
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"]
        figures[name] = b.get("bytes_per_second") or b.get("items_per_second")
    return figures


def openssl(args, what):
    """Digest throughputs {name: bytes/s} and public-key rates {(kind, bits): (sign/s, verify/s)},
    from -mr's lines for RSA (F2), DSA (F3) and ECDSA (F4)."""
    out = run(["taskset", "-c", str(args.core), "openssl", "speed", "-mr", "-seconds", "1"] + what)
    digests, keys = {}, {}
    for line in out.splitlines():
        if m := re.match(r"\+F:\d+:(\w+):([\d.]+)", line):
            digests[m.group(1)] = float(m.group(2))
        elif m := re.match(r"\+F([234]):\d+:(\d+):([\d.]+):([\d.]+)", line):
            kind = {"2": "rsa", "3": "dsa", "4": "ecdsa"}[m.group(1)]
            keys[(kind, int(m.group(2)))] = (float(m.group(3)), float(m.group(4)))
    return digests, keys


def bouncy_castle(args):
    if shutil.which("java") is None or not os.path.exists(BCPROV):
        return {}
    out = run(["taskset", "-c", str(args.core), "java", "-cp", BCPROV, "bench/peer/DstuBench.java",
               "0", "6", "9"])
    figures = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[0].isdigit():
            figures[int(parts[0])] = (float(parts[2]), float(parts[3]))
    return figures


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", default="build")
    p.add_argument("--core", type=int, default=3)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--thread-cores", default="0-7")
    args = p.parse_args()
    rounds = []
    for r in range(args.rounds):
        print(f"round {r + 1} of {args.rounds}", file=sys.stderr)
        f = {}
        f.update(bench(args, "gf2m_bench", "BM_(Sign|Verify)/"))
        # The threaded run gets as many cores as it has threads.
        f.update(bench(args, "gf2m_bench", "BM_SignThreads", args.thread_cores))
        f.update(bench(args, "sha_random_bench",
                       "digestThroughput<pkit::T(sha1|sha256|sha512|md5)md>/65536"))
        f.update(bench(args, "gost_bench", "BM_Gost28147_(ECB|CFB)/"))
        f.update(bench(args, "ecdsa_prime_bench", "BM_EcdsaP(256|384)(Sign|Verify)"))
        f.update(bench(args, "ecdsa_binary_bench", "BM_EcdsaBinary"))
        f.update(bench(args, "rsa_bench", "BM_Rsa(Sign|Verify)/"))
        f.update(bench(args, "dsa_bench", "BM_Dsa(Sign|Verify)/2048"))
        digests = {}
        for d in ("md5", "sha1", "sha256", "sha512"):
            digests.update(openssl(args, ["-bytes", "65536", "-evp", d])[0])
        curves = {}
        for c in ("p256", "p384", "k283", "b283"):
            for s, v in openssl(args, ["ecdsa" + c])[1].values():
                curves[c] = (s, v)
        keys = openssl(args, ["rsa2048", "rsa3072", "dsa2048"])[1]
        for name, v in digests.items():
            f["openssl " + name] = v
        for c, (s, v) in curves.items():
            f[f"openssl ecdsa {c} sign"] = s
            f[f"openssl ecdsa {c} verify"] = v
        for (kind, bits), (s, v) in keys.items():
            f[f"openssl {kind}{bits} sign"] = s
            f[f"openssl {kind}{bits} verify"] = v
        for idx, (s, v) in bouncy_castle(args).items():
            f[f"bc dstu {idx} sign"] = s
            f[f"bc dstu {idx} verify"] = v
        rounds.append(f)
    names = sorted(set().union(*rounds))
    print(f"{'':60s} {'median':>12s} {'best':>12s}")
    for name in names:
        values = [r[name] for r in rounds if name in r]
        unit = ("MB/s" if ("Throughput" in name or "Gost28147" in name or "openssl sha" in name
                         or "openssl md5" in name) else "/s")
        scale = 1e6 if unit == "MB/s" else 1
        med, best = statistics.median(values) / scale, max(values) / scale
        print(f"{name:60s} {med:12.1f} {best:12.1f} {unit}")
    os_load = os.getloadavg()
    print(f"load average at the end: {os_load[0]:.1f} {os_load[1]:.1f} {os_load[2]:.1f}")


if __name__ == "__main__":
    main()
