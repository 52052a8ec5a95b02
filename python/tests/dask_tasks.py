"""Tasks for the Dask tests, importable on the workers (the tests' folder is
on their PYTHONPATH): fw3.dask's own, slowed down so that a worker can be
stopped while it holds some of them."""

import time

import fw3.dask


def slow_convert(source, outdir, to, root, log, delay):
    time.sleep(delay)
    return fw3.dask.convert_one(source, outdir, to=to, root=root, log=log)
