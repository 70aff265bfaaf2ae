"""Shared fixtures of the Python module's tests, which CTest runs with the
module of the build tree on PYTHONPATH (tests/python/CMakeLists.txt)."""

import os

import pytest

import bpnet
from reference_support import Reference


def pytest_configure(config):
    expected = os.environ.get("BPNET_PYTHON_EXPECTED")
    if expected:
        found = os.path.dirname(os.path.realpath(bpnet.__file__))
        assert found == os.path.realpath(expected), (
            "bpnet was imported from %s, not from the build tree's %s" % (found, expected))


@pytest.fixture
def reference(tmp_path):
    """The C++ library's answers (reference_training), working in tmp_path."""
    program = os.environ.get("BPNET_REFERENCE_PROGRAM")
    if not program:
        pytest.fail("BPNET_REFERENCE_PROGRAM names no program: run the tests through ctest, "
                    "which sets it to the build's reference_training")
    return Reference(program, tmp_path)


@pytest.fixture
def test_data():
    """The folder of the C++ tests' data (tests/data)."""
    return os.environ.get("BPNET_TEST_DATA",
                          os.path.join(os.path.dirname(__file__), os.pardir, "data"))


@pytest.fixture
def tool(tmp_path):
    """The built bpnet tool, working in tmp_path; the test is skipped where
    the build has no tool (BPNET_BUILD_TOOL=OFF)."""
    from tool_support import Tool
    program = os.environ.get("BPNET_TOOL_PROGRAM")
    if not program:
        pytest.skip("the bpnet tool is not built, so nothing is compared with it")
    return Tool(program, tmp_path)


@pytest.fixture
def examples():
    """The repository's examples/ (iris.csv)."""
    return os.environ.get("BPNET_EXAMPLES",
                          os.path.join(os.path.dirname(__file__), os.pardir, os.pardir,
                                       "examples"))
