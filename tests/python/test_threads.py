"""Training and running release the GIL: another Python thread goes on
meanwhile; the same network is refused to other threads while it works,
and networks of their own train in parallel to the same bits."""

import threading
import time

import numpy as np
import pytest

import bpnet


def samples(rows, seed=0):
    rng = np.random.default_rng(seed)
    X = rng.uniform(-1, 1, (rows, 64)).astype(np.float32)
    Y = rng.uniform(-0.9, 0.9, (rows, 10)).astype(np.float32)
    return X, Y


def network():
    return bpnet.Network([64, 64, 10], learning_rate=0.1, momentum=0.5, seed=1)


def progress_of_another_thread_during(work):
    """How often a counting thread noted the time in the middle half of
    `work`, and how long `work` took. Holding the GIL throughout, `work`
    would leave it no moment there."""
    stamps, stop = [], threading.Event()

    def count():
        n = 0
        while not stop.is_set():
            n += 1
            if n % 64 == 0:
                stamps.append(time.perf_counter())

    counter = threading.Thread(target=count)
    counter.start()
    time.sleep(0.05)
    start = time.perf_counter()
    work()
    end = time.perf_counter()
    stop.set()
    counter.join()
    quarter = (end - start) / 4
    return sum(start + quarter < s < end - quarter for s in stamps), end - start


@pytest.mark.parametrize("work", [
    pytest.param(lambda net, X, Y: net.train(X, Y, 20), id="training"),
    pytest.param(lambda net, X, Y: net.train(X, Y, 20, held_out=(X[:500], Y[:500])),
                 id="training with a held-out set"),
    pytest.param(lambda net, X, Y: net.run(np.tile(X, (150, 1))), id="running"),
])
def test_another_thread_makes_progress_meanwhile(work):
    net, (X, Y) = network(), samples(2000)
    noted, seconds = progress_of_another_thread_during(lambda: work(net, X, Y))
    assert seconds > 0.1, "the work is too short to tell"
    assert noted > 100


def test_the_network_is_refused_to_another_thread_while_it_trains():
    net, (X, Y) = network(), samples(500)
    started, tried, answers = threading.Event(), threading.Event(), {}

    def observer(epoch):
        started.set()
        return not tried.is_set()  # trains on until the other thread has tried

    trainer = threading.Thread(target=lambda: answers.update(outcome=net.train(
        X, Y, 10**6, observer=observer)))
    trainer.start()
    started.wait()
    refused = []
    for attempt in (lambda: net.weights, lambda: net.run(X[0]), lambda: net.learning_rate,
                    lambda: net.save("never.bpnet"), lambda: net.train(X, Y, 1)):
        try:
            attempt()
        except RuntimeError as error:
            refused.append(str(error))
    still_training = trainer.is_alive()
    tried.set()
    trainer.join()
    assert still_training, "the run ended before the other thread tried"
    assert refused == ["the network is in use by another thread: a training run or a run on "
                       "it has not ended"] * 5
    assert answers["outcome"].end == "observer"
    assert net.run(X[0]).shape == (10,)  # free again


def test_networks_of_their_own_train_in_parallel_to_the_same_bits():
    data = [samples(400, seed) for seed in range(4)]
    alone = []
    for X, Y in data:
        net = network()
        net.train(X, Y, 5, shuffle=True, seed=9)
        alone.append(net.__getstate__())

    nets = [network() for _ in data]
    threads = [threading.Thread(target=net.train, args=(X, Y, 5), kwargs=dict(shuffle=True, seed=9))
               for net, (X, Y) in zip(nets, data)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert [net.__getstate__() for net in nets] == alone
