"""Threads sharing one profile get the answers one thread gets."""
import sys
import threading

import vek_profile as vp
from vek_profile import _core
from conftest import random_profile_text
from test_query import KEYWORD_CASES, as_json


def test_two_threads_querying_one_profile_agree_with_one_thread(rng):
    profile = vp.loads(random_profile_text(rng, max_tiles=12, max_samples=4000))
    assert profile.sample_count > 10_000
    cases = [keywords for keywords, _ in KEYWORD_CASES] + [{"samples": 50}]
    alone = [as_json(vp.query(profile, **keywords)) for keywords in cases]
    alone_exchange = vp.exchange(profile)
    start = threading.Barrier(2)
    answers = [None, None]
    failures = []

    def work(slot):
        try:
            start.wait()
            # The two threads go through the cases in opposite orders, so that different
            # queries overlap as well as equal ones.
            order = list(range(len(cases)))[:: 1 if slot == 0 else -1]
            got = {}
            for _ in range(3):
                for i in order:
                    got[i] = as_json(vp.query(profile, **cases[i]))
                got["exchange"] = vp.exchange(profile)
            answers[slot] = got
        except Exception as error:  # reported by the main thread
            failures.append(error)

    threads = [threading.Thread(target=work, args=(slot,)) for slot in (0, 1)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
    for got in answers:
        assert [got[i] for i in range(len(cases))] == alone
        assert got["exchange"].equals(alone_exchange) and got["exchange"].total == alone_exchange.total


def runs_without_the_gil(call):
    """True when another thread ran Python code while `call` ran in a worker thread.

    With a long switch interval a thread holding the GIL is never asked to give it up within a
    short call, so the main thread can only count while the worker has released it itself."""
    done = threading.Event()
    started = threading.Event()

    failures = []

    def work():
        started.set()
        try:
            call()
        except Exception as error:  # raised again by the main thread
            failures.append(error)
        finally:
            done.set()

    worker = threading.Thread(target=work)
    worker.start()
    started.wait()
    count = 0
    while not done.is_set():
        count += 1
    worker.join()
    if failures:
        raise failures[0]
    return count > 0


def test_the_engine_releases_the_gil(rng, tmp_path):
    text = random_profile_text(rng, max_tiles=8, max_samples=4000)
    path = tmp_path / "profile.json"
    path.write_text(text)
    profile = vp.loads(text)
    blob = profile.__reduce__()[1][0]
    # The engine's own calls: the package's Python around them may let go of the GIL in numpy
    # or pandas, which would hide an engine that holds it.
    store = profile._store
    query_words = dict(group_by="kind", metadata_key=None, kind=None, kernel=None,
                       operation_contains=None, tile=[], phase=[], metadata=[], at_offset=None,
                       from_=None, to=None, shared_clock=False, sort_by="name", limit=None, samples="5")
    calls = {
        "load": lambda: _core.load_path(str(path), False),
        "loads": lambda: _core.load_text(text.encode(), "text", False),
        "query": lambda: _core.query(store, **query_words),
        "compare": lambda: _core.compare(
            store, store, **{k: v for k, v in query_words.items() if k != "samples"}
        ),
        "exchange": lambda: _core.exchange(store, tile=[], phase=[], operation_contains=None),
        "calibrate": lambda: _core.calibrate([store, store], target="", build_id=""),
        "unpickle": lambda: _core.from_binary(blob, "blob"),
        "samples": lambda: store.placement(False),
    }
    switch_interval = sys.getswitchinterval()
    sys.setswitchinterval(1.0)
    try:
        for name, call in calls.items():
            # A released GIL shows in one of a few tries; a held one never does.
            assert any(runs_without_the_gil(call) for _ in range(20)), name
        # The check itself: a call that holds the GIL throughout is told apart.
        assert not any(runs_without_the_gil(lambda: sorted(range(200_000))) for _ in range(3))
    finally:
        sys.setswitchinterval(switch_interval)
