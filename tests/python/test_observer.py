"""The observer of a training run: what it hears after every epoch, how its
answer stops the run, what it may do with the network it observes, and how
an exception or Ctrl-C ends the run."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import bpnet


def samples(rows=60, classes=3, seed=2):
    rng = np.random.default_rng(seed)
    X = rng.uniform(-1, 1, (rows, 5)).astype(np.float32)
    Y = np.eye(classes, dtype=np.float32)[rng.integers(0, classes, rows)]
    return X, Y


def network():
    return bpnet.Network([5, 8, 3], learning_rate=0.3, momentum=0.4, rate_adjust=0.2, seed=3)


def test_every_epoch_is_heard_with_the_networks_figures():
    X, Y = samples()
    net, heard = network(), []

    def observer(epoch):
        heard.append((epoch.epoch, epoch.average_error, epoch.learning_rate, epoch.reached_target,
                      net.average_error, net.learning_rate))

    outcome = net.train(X, Y, 7, observer=observer)
    assert [h[0] for h in heard] == list(range(1, 8))
    for epoch, error, rate, reached, network_error, network_rate in heard:
        assert (error, rate, reached) == (network_error, network_rate, False)
    assert len({h[1] for h in heard}) == 7  # the error moves; the rate is adjusted
    assert heard[-1][2] != np.float32(0.3)
    assert outcome.epochs == 7 and outcome.end == "max_epochs"


@pytest.mark.parametrize("answer, stops", [
    pytest.param(None, False, id="None goes on"),
    pytest.param(True, False, id="True goes on"),
    pytest.param(1, False, id="1 goes on"),
    pytest.param(False, True, id="False stops"),
    pytest.param(0, True, id="0 stops"),
    pytest.param(np.False_, True, id="numpy False stops"),
    pytest.param("", True, id="an empty string stops"),
])
def test_a_false_answer_stops_the_run_after_that_epoch(answer, stops):
    X, Y = samples()
    net = network()
    outcome = net.train(X, Y, 9, observer=lambda epoch: answer if epoch.epoch == 4 else None)
    assert (outcome.epochs, outcome.end) == ((4, "observer") if stops else (9, "max_epochs"))
    # Stopped after epoch 4, the network is as four epochs leave it.
    four = network()
    four.train(X, Y, outcome.epochs)
    assert net.__getstate__() == four.__getstate__()


def test_the_held_out_figures_are_there_only_when_asked():
    X, Y = samples()
    held_out = samples(30, seed=5)
    for arguments, error, accuracy in [
            (dict(), False, False),
            (dict(held_out=held_out), True, False),
            (dict(held_out=held_out, held_out_classes=True), True, True)]:
        heard = []
        outcome = network().train(X, Y, 4, observer=heard.append, **arguments)
        assert all((e.held_out_error is not None) == error for e in heard)
        assert all((e.held_out_accuracy is not None) == accuracy for e in heard)
        assert (outcome.best_epoch is not None) == error
        assert (outcome.best_held_out_error is not None) == error
        assert (outcome.best_held_out_accuracy is not None) == accuracy
        if error:
            assert heard[0].lowest_held_out_error
            best = min(heard, key=lambda e: e.held_out_error)
            assert (outcome.best_epoch, outcome.best_held_out_error) == (best.epoch,
                                                                          best.held_out_error)
        if accuracy:
            assert all(0 <= e.held_out_accuracy <= 1 for e in heard)
            # a share of the 30 samples, rounded to float32
            assert all(np.float32(round(e.held_out_accuracy * 30) / 30) == e.held_out_accuracy
                       for e in heard)
        assert repr(heard[0]).startswith("bpnet.Epoch(epoch=1, average_error=")
        assert repr(outcome).startswith("bpnet.TrainingOutcome(epochs=4, end='max_epochs'")


def test_the_observer_may_read_and_save_the_network_it_observes(tmp_path):
    X, Y = samples()
    net, snapshots = network(), {}

    def observer(epoch):
        if epoch.epoch == 3:
            snapshots["weights"] = net.weights
            snapshots["state"] = net.__getstate__()
            net.save(tmp_path / "epoch3.bpnet", notes=["epoch 3"])

    net.train(X, Y, 6, observer=observer)
    three = network()
    three.train(X, Y, 3)
    assert snapshots["state"] == three.__getstate__()
    for a, b in zip(snapshots["weights"], three.weights):
        np.testing.assert_array_equal(a, b)
    loaded, notes = bpnet.Network.load(tmp_path / "epoch3.bpnet")
    assert loaded.__getstate__() == three.__getstate__() and notes == ["epoch 3"]


@pytest.mark.parametrize("change", [
    pytest.param(lambda net, X, Y: net.run(X[0]), id="run"),
    pytest.param(lambda net, X, Y: net.train(X, Y, 1), id="train"),
    pytest.param(lambda net, X, Y: setattr(net, "learning_rate", 0.1), id="set the rate"),
    pytest.param(lambda net, X, Y: setattr(net, "weights", net.weights), id="set the weights"),
])
def test_the_observer_may_not_change_the_network_it_observes(change):
    X, Y = samples()
    net = network()
    with pytest.raises(RuntimeError, match=r"^an observer cannot change, run or train the "
                                           r"network it observes; it may read it"):
        net.train(X, Y, 5, observer=lambda epoch: change(net, X, Y))
    assert net.epochs_needed == 1  # the run ended after the first epoch
    net.train(X, Y, 1)  # and the network is free again


def test_an_exception_of_the_observer_ends_the_run_and_comes_out_of_train():
    X, Y = samples()
    net = network()

    class Enough(Exception):
        pass

    def observer(epoch):
        if epoch.epoch == 2:
            raise Enough("after two")

    with pytest.raises(Enough, match="after two"):
        net.train(X, Y, 10, observer=observer)
    two = network()
    two.train(X, Y, 2)
    assert net.__getstate__() == two.__getstate__()


def test_an_answer_without_a_truth_value_ends_the_run_with_its_error():
    X, Y = samples()
    with pytest.raises(ValueError, match="truth value of an array"):
        network().train(X, Y, 3, observer=lambda epoch: np.array([True, False]))


def test_ctrl_c_ends_the_run_after_the_epoch_it_comes_in():
    X, Y = samples(400)
    net = network()
    timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
    start = time.perf_counter()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        net.train(X, Y, 10**8)
    timer.join()
    assert time.perf_counter() - start < 10
    assert 0 < net.epochs_needed < 10**8
