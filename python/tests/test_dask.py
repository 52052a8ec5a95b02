"""The Dask recipe of docs/many-machines.md on a real cluster on loopback:
`dask scheduler` and two `dask worker` processes on 127.0.0.1, a tree of a
few hundred documents converted with fw3.dask, one worker killed in the
middle. Every output is as one `fw3 convert` over the tree writes it,
written once, never half."""

import collections
import os
import pathlib
import shutil
import signal
import subprocess
import time

import pytest

import fw3
import fw3.dask
from conftest import COMMAND, build

pytestmark = pytest.mark.dask
distributed = pytest.importorskip("distributed")

HERE = pathlib.Path(__file__).resolve().parent


@pytest.fixture(scope="module")
def tree(documents, tmp_path_factory):
    """300 documents in 12 folders, two levels deep: the examples, a few
    made for it, each under several names (one name in capitals)."""
    root = tmp_path_factory.mktemp("archive")
    made = tmp_path_factory.mktemp("made")
    sources = [documents[n] for n in ("memo", "outline", "budget", "addresses", "german850")]
    for i in range(7):
        sources.append(build({"frames": [
            {"type": "text", "name": "Letter %d" % i, "text": ["Letter number %d, " % i + "words " * (i * 40),
                                                               {"lineEnd": True}]},
            {"type": "spreadsheet", "name": "Sheet %d" % i,
             "rows": [[r, r * i, "row %d" % r, "%d.%02d" % (r, i)] for r in range(5 + i * 30)]}]},
            made / ("made%d.fw3" % i)))
    for n in range(300):
        folder = root / ("part%d" % (n % 4)) / ("box%d" % (n % 3))
        folder.mkdir(parents=True, exist_ok=True)
        name = ("DOC%03d.FW3" if n % 50 == 0 else "doc%03d.fw3") % n
        shutil.copyfile(sources[n % len(sources)], folder / name)
    return root


def start(args, env, log):
    return subprocess.Popen(args, env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    work = tmp_path_factory.mktemp("cluster")
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(pathlib.Path(fw3.__file__).parent.parent), str(HERE)])
    scheduler_file = work / "scheduler.json"
    log = open(work / "cluster.log", "w")
    # Debian's `dask` command (python3-distributed), as the recipe runs it.
    dask = shutil.which("dask")
    assert dask, "the dask command is not installed (Debian: python3-distributed)"
    processes = [start([dask, "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                               "--scheduler-file", str(scheduler_file)], env, log)]
    try:
        deadline = time.monotonic() + 60
        while not scheduler_file.exists():
            assert time.monotonic() < deadline, (work / "cluster.log").read_text()
            assert processes[0].poll() is None, (work / "cluster.log").read_text()
            time.sleep(0.1)
        for name in ("w1", "w2"):
            processes.append(start([dask, "worker",
                                    "--scheduler-file", str(scheduler_file), "--host", "127.0.0.1",
                                    "--nthreads", "2", "--no-nanny", "--no-dashboard", "--name", name,
                                    "--local-directory", str(work / name)], env, log))
        client = distributed.Client(scheduler_file=str(scheduler_file), timeout=60)
        client.wait_for_workers(2, timeout=60)
        yield client, {name: p for name, p in zip(("w1", "w2"), processes[1:])}
        client.close()
    finally:
        for p in reversed(processes):
            if p.poll() is None:
                p.terminate()
        for p in processes:
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        log.close()


def files_below(root):
    return sorted(str(p.relative_to(root)) for p in pathlib.Path(root).rglob("*") if p.is_file())


def test_a_tree_converted_on_two_workers_one_killed_midway(cluster, tree, tmp_path):
    client, workers = cluster
    sources = fw3.dask.find_documents(str(tree))
    assert len(sources) == 300
    outdir, log = tmp_path / "site", tmp_path / "written.log"
    futures = client.map(__import__("dask_tasks").slow_convert, sources, outdir=str(outdir), to="html",
                         root=str(tree), log=str(log), delay=0.02)
    # Once a fifth of the outputs are there, w1 dies with tasks in hand.
    deadline = time.monotonic() + 120
    while not log.exists() or len(log.read_text().splitlines()) < 60:
        assert time.monotonic() < deadline
        time.sleep(0.01)
    workers["w1"].send_signal(signal.SIGKILL)
    assert workers["w1"].wait(timeout=30) == -signal.SIGKILL
    at_kill = len(log.read_text().splitlines())
    assert at_kill < 250, "w1 was killed after the work was done"
    results = client.gather(futures)

    assert [r.source for r in results] == sources
    assert [r.error for r in results] == [None] * 300
    # As one `fw3 convert` over the tree writes them: the same files, the
    # same bytes, nothing else (no temporary file left).
    reference = tmp_path / "reference"
    subprocess.run([COMMAND, "convert", "--to", "html", "-q", "-o", str(reference), str(tree)], check=True)
    assert files_below(outdir) == files_below(reference)
    assert len(files_below(outdir)) == 300
    for name in files_below(reference):
        assert (outdir / name).read_bytes() == (reference / name).read_bytes(), name
    # Each output written once: a task run again after w1 died found its
    # output there.
    counts = collections.Counter(log.read_text().splitlines())
    assert sorted(counts) == files_below(outdir)
    assert set(counts.values()) == {1}


def test_tables_gathered_to_a_folder(cluster, tree, tmp_path):
    client, _ = cluster
    try:
        import pyarrow  # noqa: F401
        format = "parquet"
    except ImportError:
        format = "csv"
    pandas = pytest.importorskip("pandas")
    sources = fw3.dask.find_documents(str(tree))[:40]
    written = client.gather(client.map(fw3.dask.tables_one, sources, outdir=str(tmp_path), root=str(tree),
                                       format=format))
    assert [p for paths in written for p in paths] and all(os.path.isabs(p) for paths in written for p in paths)
    for source, paths in zip(sources, written):
        with fw3.open(source) as doc:
            tables = doc.tables()
        assert len(paths) == len(tables)
        for (index, frame), path in zip(tables.items(), paths):
            assert path.endswith(".%d.%s" % (index, format))
            back = pandas.read_parquet(path) if format == "parquet" else pandas.read_csv(path)
            assert back.shape == frame.shape
            assert len(back.columns) == len(frame.columns)
            assert back.iloc[:, 0].astype(str).tolist() == frame.iloc[:, 0].astype(str).tolist()
    assert not [p for p in files_below(tmp_path) if p.endswith(".part")]


def test_tables_for_parquet_have_one_type_a_column_and_unique_names(documents):
    with fw3.open(documents["german850"]) as doc:
        frame = doc.tables()[2]
    assert list(frame.columns) == ["Stra\u00dfe", "Nummer", "Stra\u00dfe"]
    assert frame["Nummer"].tolist() == [5, "12a"]
    uniform = fw3.dask._uniform(frame)
    assert list(uniform.columns) == ["Stra\u00dfe", "Nummer", "Stra\u00dfe (2)"]
    assert uniform["Nummer"].tolist() == ["5", "12a"]
    assert uniform["Stra\u00dfe (2)"].tolist() == ["S\u00f8ndergade", None]
    assert list(frame.columns)[2] == "Stra\u00dfe"  # the caller's frame is left as it was
