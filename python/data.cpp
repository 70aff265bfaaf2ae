// What bpnet train measures of its data and how it divides the rows, for
// Python code that trains as the tool does (bpnet.sklearn): the library's
// column statistics, which the tool's measuring pass gathers, its stratified
// folds, and numbers in the text that the tool's notes hold.
#include "arrays.h"
#include "bindings.h"

#include <algorithm>
#include <bpnet/column_statistics.h>
#include <bpnet/folds.h>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <pybind11/stl.h>
#include <string>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;

namespace bpnet::python {
namespace {

py::tuple columnStatistics(const py::object& x) {
    const DoubleRows rows = doubleRows(x, "X");
    if (rows.rows == 0) {
        throw py::value_error("X holds no sample");
    }
    std::vector<ColumnStatistics> columns(rows.columns);
    {
        py::gil_scoped_release released;
        const double* value = rows.data();
        for (std::size_t r = 0; r < rows.rows; ++r) {
            for (ColumnStatistics& column : columns) {
                column.add(*value++);
            }
        }
    }
    py::array_t<double> least(rows.columns), greatest(rows.columns), mean(rows.columns),
        deviation(rows.columns);
    for (std::size_t c = 0; c < rows.columns; ++c) {
        least.mutable_data()[c] = columns[c].least();
        greatest.mutable_data()[c] = columns[c].greatest();
        mean.mutable_data()[c] = columns[c].mean();
        deviation.mutable_data()[c] = columns[c].deviation();
    }
    return py::make_tuple(least, greatest, mean, deviation);
}

// StratifiedFolds, which gives a stratum no more rows than its count: a
// row beyond it is refused here, before the library sees it.
class Folds {
public:
    Folds(const std::vector<std::uint64_t>& stratumRows, int foldCount, const py::object& seed)
        : rows(stratumRows), given(stratumRows.size(), 0),
          folds(stratumRows, foldCount, wholeSeed(seed)) {
        if (stratumRows.empty()) {
            throw py::value_error("stratum_rows must give the rows of one stratum at least");
        }
    }

    int next(std::int64_t stratum) {
        const std::size_t s = checkedStratum(stratum, given);
        ++given[s];
        return folds.next(s);
    }

    // The folds of rows whose strata are these, in their order. Every row
    // is checked first, so that a refused one leaves the folds as they
    // were; then each stratum's rows are dealt at once, as next() would
    // deal them one by one (a row's fold follows from its place among its
    // stratum's rows), and put in the rows' order.
    py::array_t<std::uint8_t> foldsOf(const py::object& strata) {
        const py::array_t<std::int64_t> numbers =
            wholeNumbers(strata).cast<py::array_t<std::int64_t>>();
        if (numbers.ndim() != 1) {
            throw py::value_error("strata must be a 1-D array, a stratum per row");
        }
        const std::int64_t* const stratumOfRow = numbers.data();
        const auto count = static_cast<std::size_t>(numbers.shape(0));
        std::vector<std::uint64_t> after = given;
        for (std::size_t r = 0; r < count; ++r) {
            ++after[checkedStratum(stratumOfRow[r], after)];
        }
        std::vector<std::vector<std::uint8_t>> dealt(rows.size());
        for (std::size_t s = 0; s < rows.size(); ++s) {
            dealt[s].resize(after[s] - given[s]);
            folds.next(s, dealt[s].size(), dealt[s].data());
        }
        given = after;
        py::array_t<std::uint8_t> result(numbers.shape(0));
        std::uint8_t* const out = result.mutable_data();
        std::vector<std::size_t> taken(rows.size(), 0);
        for (std::size_t r = 0; r < count; ++r) {
            const auto s = static_cast<std::size_t>(stratumOfRow[r]);
            out[r] = dealt[s][taken[s]++];
        }
        return result;
    }

private:
    // `stratum` as an index, where it is one of the strata and has rows
    // left beyond the `givenSoFar` ones.
    std::size_t checkedStratum(std::int64_t stratum,
                               const std::vector<std::uint64_t>& givenSoFar) const {
        if (stratum < 0 || std::uint64_t(stratum) >= rows.size()) {
            throw py::value_error("stratum " + std::to_string(stratum) + " is not one of the " +
                                  std::to_string(rows.size()) + " strata (0 to " +
                                  std::to_string(rows.size() - 1) + ")");
        }
        const std::size_t s = std::size_t(stratum);
        if (givenSoFar[s] == rows[s]) {
            throw py::value_error("stratum " + std::to_string(stratum) + " has given all of its " +
                                  std::to_string(rows[s]) + " rows");
        }
        return s;
    }
    static std::uint64_t wholeSeed(const py::object& seed) {
        if (!py::isinstance<py::int_>(seed) || seed < py::int_(0) || seed > py::int_(UINT64_MAX)) {
            throw py::value_error("seed must be a whole number from 0 to 2**64 - 1, not " +
                                  py::repr(seed).cast<std::string>());
        }
        return seed.cast<std::uint64_t>();
    }
    // Integers of any dtype, as int64; anything else is refused.
    static py::object wholeNumbers(const py::object& values) {
        const py::array array = py::module_::import("numpy").attr("asarray")(values);
        const char kind = array.dtype().kind();
        if (kind != 'i' && kind != 'u' && !(kind == 'f' && array.size() == 0)) {
            throw py::value_error("strata must be whole numbers, not " +
                                  py::str(py::handle(array.dtype())).cast<std::string>());
        }
        return array.attr("astype")("int64");
    }

    std::vector<std::uint64_t> rows, given;
    StratifiedFolds folds;
};

// The shortest text that reads back to the same number, as bpnet train's
// notes write their numbers (std::to_chars): of the double, or of the
// float that it rounds to.
std::string shortestText(double value, bool float32) {
    char text[32];
    char* end = float32 ? std::to_chars(text, text + sizeof text, float(value)).ptr
                        : std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, static_cast<std::size_t>(end - text));
}

} // namespace

void bindData(py::module_& module) {
    module.def("column_statistics", &columnStatistics, "X"_a,
               "The least, the greatest and the mean value of every column of X and its "
               "population standard deviation, four float64 arrays, measured in double from "
               "the rows in their order by Welford's running method, as bpnet train measures "
               "the columns of a CSV file.");
    py::class_<Folds>(module, "StratifiedFolds",
                      "Rows dealt into folds evenly within every stratum (the rows of a class), "
                      "as bpnet train divides its rows: the library's StratifiedFolds.")
        .def(py::init<const std::vector<std::uint64_t>&, int, const py::object&>(),
             "stratum_rows"_a, "fold_count"_a, "seed"_a,
             "For strata of these row counts, into fold_count folds (1 to 64), from seed (0 to "
             "2**64 - 1).")
        .def("next", &Folds::next, "stratum"_a,
             "The fold of the next row of this stratum, the rows taken in the data's order.")
        .def("folds_of", &Folds::foldsOf, "strata"_a,
             "The folds of rows whose strata are these (a stratum per row, in the data's "
             "order), as a uint8 array: next() for each. Where one row is refused (ValueError), "
             "none is dealt.");
    module.def("_shortest_text", &shortestText, "value"_a, py::kw_only(), "float32"_a = false,
               "The shortest text that reads back to value (or to the float32 it rounds to), "
               "as bpnet train writes the numbers of its notes.");
}

} // namespace bpnet::python
