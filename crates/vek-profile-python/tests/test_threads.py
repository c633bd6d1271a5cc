"""Threads sharing one profile get the answers one thread gets."""
import threading

import vek_profile as vp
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
