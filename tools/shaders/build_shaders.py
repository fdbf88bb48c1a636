#!/usr/bin/env python3
"""The shader build of the Windows builds: every program of gen_shaders.py, compiled by the
compiler tool under wine64 or taken from the cache, then checked and packed by shaderpack into the
C++ source that the build compiles in.

  build_shaders.py --out <folder> --packer <shaderpack> [--jobs N]

Each program is cached outside the clone, in $ZEVUD_SHADER_CACHE (default ~/.cache/zevud-shaders),
as one file named by the SHA-256 of its source, macros, profile and rewrite, and of the compiler:
Wine's version, its d3dcompiler_47.dll and the compiler tool's own sources. wine64 must be installed,
since it names the compiler, but a run that finds every program there starts no Windows program.
The compiler tool is built with x86_64-w64-mingw32-g++ into the cache as well.

Writes <folder>/bin/<pack>/<place>.bin (the programs), <folder>/manifest.txt and, through
shaderpack, <folder>/MdShaderPackData.cpp (rewritten only when it changes).
"""
import argparse
import glob
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import gen_shaders  # noqa: E402

# The compiler tool and what it is built from: its output depends on all of them.
TOOL_SOURCES = ["tools/shaders/compiler/shadercc.cpp", "tools/lib/DxbcWriter.cpp", "tools/lib/DxbcWriter.h",
                "media/shader/MdShaderDxbc.cpp", "media/shader/MdShaderDxbc.h", "media/shader/MdShaderCheck.cpp",
                "media/shader/MdShaderCheck.h"]
DLL_PLACES = ["/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/lib/wine/x86_64-windows",
              "/usr/lib64/wine/x86_64-windows", "/usr/local/lib/wine/x86_64-windows", "/opt/wine*/lib*/wine/x86_64-windows"]


def fail(message):
    sys.stderr.write("shaders: %s\n" % message)
    sys.exit(1)


def sha256_of(*parts):
    h = hashlib.sha256()
    for p in parts:
        h.update(p if isinstance(p, bytes) else p.encode("utf-8"))
        h.update(b"\0")
    return h.hexdigest()


def file_hash(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def find_wine64():
    for candidate in [os.environ.get("ZV_WINE64"), "/usr/lib/wine/wine64", shutil.which("wine64")]:
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


def compiler_identity(wine64):
    """Wine's version, its d3dcompiler_47.dll and the compiler tool's sources; None without wine64."""
    if not wine64:
        return None
    dlls = [p for place in DLL_PLACES for p in glob.glob(os.path.join(place, "d3dcompiler_47.dll"))]
    if not dlls:
        fail("wine64 is installed but its d3dcompiler_47.dll was not found in %s" % ", ".join(DLL_PLACES))
    version = subprocess.run([wine64, "--version"], capture_output=True, text=True).stdout.strip()
    tool = sha256_of(*[file_hash(os.path.join(ROOT, p)) for p in TOOL_SOURCES])
    return sha256_of("zevud shader compiler 1", version, file_hash(dlls[0]), tool)


def job_key(identity, job):
    return sha256_of(identity, job.tool, job.profile or "-", "lower" if job.lower else "plain",
                     " ".join("%s=%s" % d for d in job.defines), job.source_text())


def build_tool(cache):
    """The compiler tool, built once per version of its sources."""
    tool_hash = sha256_of(*[file_hash(os.path.join(ROOT, p)) for p in TOOL_SOURCES])[:16]
    exe = os.path.join(cache, "tools", tool_hash, "shadercc.exe")
    if os.path.exists(exe):
        return exe
    cxx = shutil.which("x86_64-w64-mingw32-g++")
    if not cxx:
        fail("x86_64-w64-mingw32-g++ is needed to build the compiler tool (scripts/setup.sh installs it)")
    os.makedirs(os.path.dirname(exe), exist_ok=True)
    part = "%s.%d.part" % (exe, os.getpid())
    cmd = [cxx, "-std=c++17", "-O2", "-static", "-I", os.path.join(ROOT, "media/shader"), "-I",
           os.path.join(ROOT, "tools/lib")] + [os.path.join(ROOT, p) for p in TOOL_SOURCES if p.endswith(".cpp")] + \
          ["-o", part]
    if subprocess.run(cmd).returncode != 0:
        fail("building the compiler tool failed")
    os.replace(part, exe)
    return exe


def compile_misses(misses, keys, cache, wine64, jobs, out_dir):
    """Runs the compiler tool under wine64 over the programs not in the cache, `jobs` at a time,
    and puts what it built into the cache. The Wine prefix is one of this build folder's own, so
    that a test run or another build using Wine at the same time is not disturbed."""
    exe = build_tool(cache)
    env = dict(os.environ)
    env["ZEVUD_WINEPREFIX"] = os.path.join(os.path.expanduser("~"), ".cache",
                                           "zevud-wine-shaders-" + sha256_of(os.path.abspath(out_dir))[:8])
    work = tempfile.mkdtemp(prefix="zevud-shaders-")
    try:
        chunks = [misses[i::jobs] for i in range(min(jobs, len(misses)))]
        outputs = {}
        job_files = []
        for c, chunk in enumerate(chunks):
            lines = []
            for job in chunk:
                n = len(outputs)
                source = job.source
                if job.text is not None:
                    source = os.path.join(work, "%d.src" % n)
                    with open(source, "w", encoding="utf-8") as f:
                        f.write(job.text)
                built = os.path.join(work, "%d.bin" % n)
                outputs[job.name] = built
                lines.append(" ".join([job.tool, job.profile or "-", "1" if job.lower else "0", "Z:" + source,
                                       "Z:" + built] + ["%s=%s" % d for d in job.defines]))
            path = os.path.join(work, "jobs-%d.txt" % c)
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
            job_files.append("Z:" + path)
        script = ('. "%s/scripts/wine-env.sh"; ZV_WINE64="%s"; zv_wine_start; trap zv_wine_stop EXIT; rc=0; pids=; '
                  'for f in "$@"; do "$ZV_WINE64" "%s" "$f" & pids="$pids $!"; done; '
                  'for p in $pids; do wait $p || rc=1; done; exit $rc') % (ROOT, wine64, exe)
        result = subprocess.run(["bash", "-c", script, "shaders"] + job_files, env=env)
        for job in misses:
            built = outputs[job.name]
            if os.path.exists(built):
                # A name of this process's own: two builds may put the same program at once.
                part = os.path.join(cache, "%s.%d.part" % (keys[job.name], os.getpid()))
                shutil.copyfile(built, part)
                os.replace(part, os.path.join(cache, keys[job.name]))
        if result.returncode != 0:
            fail("the compiler tool failed (its messages are above)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".part", "wb") as f:
        f.write(data)
    os.replace(path + ".part", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--packer", required=True)
    parser.add_argument("--jobs", type=int,
                        default=int(os.environ.get("ZV_SHADER_JOBS", str(min(4, os.cpu_count() or 1)))))
    args = parser.parse_args()
    started = time.time()
    cache = os.environ.get("ZEVUD_SHADER_CACHE") or os.path.join(os.path.expanduser("~"), ".cache", "zevud-shaders")
    os.makedirs(cache, exist_ok=True)

    jobs = gen_shaders.all_jobs()
    wine64 = find_wine64()
    identity = compiler_identity(wine64)
    if identity is None:
        fail("wine64 was not found. The Windows builds compile their shaders with Wine's d3dcompiler_47.dll "
             "under wine64 (scripts/setup.sh installs wine64); set ZV_WINE64 to its path if it lies elsewhere.")
    keys = {job.name: job_key(identity, job) for job in jobs}
    misses = [job for job in jobs if not os.path.exists(os.path.join(cache, keys[job.name]))]
    # Programs with the same key are built once.
    unique = list({keys[j.name]: j for j in misses}.values())
    if unique:
        print("shaders: compiling %d of %d programs under wine64" % (len(unique), len(jobs)), flush=True)
        compile_misses(unique, keys, cache, wine64, max(1, args.jobs), args.out)
    compiled_at = time.time()

    manifest = ["# The shader programs of this build, by pack (tools/shaders/build_shaders.py)."]
    pack = None
    for job in jobs:
        if job.pack != pack:
            pack = job.pack
            manifest.append("pack " + pack)
        place = "%03d" % job.place if isinstance(job.place, int) else job.place
        rel = "bin/%s/%s.bin" % (job.pack, place)
        with open(os.path.join(cache, keys[job.name]), "rb") as f:
            write_if_changed(os.path.join(args.out, rel), f.read())
        if isinstance(job.place, int):
            manifest.append("slot %d %s" % (job.place, rel))
        else:
            manifest.append("file %s %s" % (job.place, rel))
    manifest_path = os.path.join(args.out, "manifest.txt")
    write_if_changed(manifest_path, ("\n".join(manifest) + "\n").encode("utf-8"))
    result = subprocess.run([args.packer, manifest_path, os.path.join(args.out, "MdShaderPackData.cpp")])
    if result.returncode != 0:
        fail("shaderpack refused the programs (its message is above)")
    print("shaders: %d programs, %d compiled (%.1f s), packed in %.1f s" %
          (len(jobs), len(unique), compiled_at - started, time.time() - compiled_at), flush=True)


if __name__ == "__main__":
    main()
