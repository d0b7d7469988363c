"""Makes the streams under test of the client comparisons: for every test stream X.ts, X.ts in the
output folder is what `sectab dump --json X.ts | sectab gen -` writes; the bundled sample that the
build made is listed as it is. streams.txt in the output folder lists them all.

A stream whose dump or generation fails is a failure: sectab could not rebuild the tables of a
stream it decoded."""

import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "oracle"))

import oracle_common as oc  # noqa: E402


def arguments(p):
    p.add_argument("--sample", required=True, help="the sample stream of the build")
    p.add_argument("--out", required=True, help="the folder to write the streams into")


def rebuild(sectab, source, out):
    """Writes out from the dump of source; the failures (empty when it went well)."""
    dump = subprocess.run([sectab, "dump", "--json", str(source)], capture_output=True)
    if dump.returncode != 0:
        return [f"{source.name}: sectab dump --json exited with {dump.returncode}: {dump.stderr.decode().strip()}"]
    if not dump.stdout.strip():
        return [f"{source.name}: sectab dump --json delivers no table: there is nothing to rebuild"]
    gen = subprocess.run([sectab, "gen", "-", "-o", str(out)], input=dump.stdout, capture_output=True)
    if gen.returncode != 0:
        return [f"{source.name}: sectab gen - exited with {gen.returncode}: {gen.stderr.decode().strip()}"]
    return []


def main():
    args = oc.parse_args(__doc__, arguments)

    def body():
        _, sources = oc.streams_dir(args.root)
        sample = Path(args.sample)
        if not sample.is_file():
            return [f"the sample stream {sample} is missing (the build makes it)"]
        out = Path(args.out)
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir(parents=True)
        failures, made = [], []
        for source in sources:
            target = out / source.name
            f = rebuild(args.sectab, source, target)
            print(f"{source.name:20} {'rebuilt' if not f else 'FAILED'}")
            failures += f
            if not f:
                made.append(target)
        made.append(sample.resolve())
        (out / "streams.txt").write_text("".join(f"{p}\n" for p in made))
        return failures

    return oc.run_main(body)


if __name__ == "__main__":
    sys.exit(main())
