"""Converting a collection on many machines with Dask (docs/many-machines.md).

Each task converts one document; its output lands in the output folder
under a temporary name and is renamed into place once complete, so a worker
that dies leaves no half output, and a task run again elsewhere finds the
output there and leaves it alone: nothing is written twice.

    from dask.distributed import Client
    import fw3.dask
    client = Client("tcp://scheduler:8786")
    sources = fw3.dask.find_documents("/shared/archive")
    results = fw3.dask.convert_all(client, sources, "/shared/site", to="html", root="/shared/archive")
    failed = [r for r in results if r.error]

Nothing here imports Dask: the functions run on the workers, and
convert_all only calls client.map and client.gather.
"""

import os
from typing import NamedTuple, Optional

import fw3


class Result(NamedTuple):
    source: str
    output: Optional[str]  # None when the document failed
    written: bool          # False: the output was there already
    error: Optional[str]   # one line, when the document failed


def find_documents(root):
    """The documents below root that `fw3 convert` converts in it: regular
    files named *.fw3 in any case, no symbolic links, sorted."""
    found = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            if name.lower().endswith(".fw3") and not os.path.islink(path) and os.path.isfile(path):
                found.append(path)
    return found


_EXTENSIONS = {"text": ".txt", "html": ".html", "md": ".md", "json": ".json", "info": ".info",
               "trace": ".trace", "odt": ".odt", "ods": ".ods", "xlsx": ".xlsx"}


def output_path(source, outdir, to, root):
    """Where `fw3 convert --to TO -o OUTDIR` run in root puts the output of
    source: its folders below root kept, .fw3 (any case) replaced."""
    relative = os.path.relpath(source, root)
    if relative.startswith(os.pardir + os.sep) or os.path.isabs(relative):
        raise ValueError("%s is not below %s" % (source, root))
    folder, name = os.path.split(relative)
    stem = name[:-4] if len(name) > 4 and name.lower().endswith(".fw3") else name
    return os.path.join(outdir, folder, (stem or "document") + _EXTENSIONS[to])


def convert_one(source, outdir, to="html", root=".", log=None, **options):
    """Converts one document into outdir as `fw3 convert` does (the options
    of fw3.convert pass on). The output appears complete or not at all;
    one that is there already is left alone. `log`: a file that gets a line
    "NAME" for each output written (appended, for checks). Returns a
    Result; a document that fails gives its error, and raises nothing."""
    if to not in _EXTENSIONS:
        raise ValueError("to=%r: convert_one writes one output a document (%s)" % (to, ", ".join(_EXTENSIONS)))
    try:
        final = output_path(source, outdir, to, root)
        if os.path.exists(final):
            return Result(source, final, False, None)
        os.makedirs(os.path.dirname(final) or ".", exist_ok=True)
        # fw3.convert writes to a temporary (or nameless) file in the
        # output's folder and renames it into place when complete.
        fw3.convert(source, to=to, output=final, **options)
    except (fw3.Error, OSError, ValueError) as e:
        return Result(source, None, False, str(e).splitlines()[0] if str(e) else type(e).__name__)
    if log is not None:
        with open(log, "a") as f:
            f.write(os.path.relpath(final, outdir) + "\n")
    return Result(source, final, True, None)


def tables_one(source, outdir, root=".", format="parquet"):
    """Writes each table section of source as a file of its own,
    OUTDIR/FOLDERS/STEM.N.parquet (or .csv with format="csv"), through
    pandas (Parquet needs pyarrow); each appears complete or not at all.
    Returns the paths written; a document that fails raises."""
    if format not in ("parquet", "csv"):
        raise ValueError("format must be \"parquet\" or \"csv\"")
    base = output_path(source, outdir, "text", root)[:-len(".txt")]
    os.makedirs(os.path.dirname(base) or ".", exist_ok=True)
    written = []
    with fw3.open(source) as doc:
        for index, frame in doc.tables().items():
            final = "%s.%d.%s" % (base, index, format)
            folder, name = os.path.split(final)
            temporary = os.path.join(folder, ".%s.%d.part" % (name, os.getpid()))
            try:
                if format == "parquet":
                    _uniform(frame).to_parquet(temporary, index=False)
                else:
                    frame.to_csv(temporary, index=False)
                os.replace(temporary, final)
            finally:
                if os.path.exists(temporary):
                    os.unlink(temporary)
            written.append(final)
    return written


def _uniform(frame):
    """The frame with a type a column for Parquet: a column of texts and
    numbers (a database field holding 5 and "12a") becomes texts; names
    that two columns share are told apart."""
    frame = frame.copy()
    names, seen = [], set()
    for name in map(str, frame.columns):
        unique, n = name, 2
        while unique in seen:
            unique, n = "%s (%d)" % (name, n), n + 1
        seen.add(unique)
        names.append(unique)
    frame.columns = names
    for name in names:
        kinds = {type(v) for v in frame[name] if v is not None and v == v}
        if str in kinds and len(kinds) > 1:
            frame[name] = [v if v is None or isinstance(v, str) else str(v) for v in frame[name]]
    return frame


def convert_all(client, sources, outdir, to="html", root=".", **options):
    """Converts every document of sources on the client's workers
    (convert_one each) and returns their Results in the same order. A
    worker that dies has its tasks run again by the others."""
    futures = client.map(convert_one, sources, outdir=outdir, to=to, root=root, **options)
    return client.gather(futures)
