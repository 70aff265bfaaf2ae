// Arrays from Python as the floats the library reads. One road for every
// array, so that training, running and setting weights see the same
// floats: float32 is used as it is, float64 is rounded to float32 to the
// nearest (as numpy.astype does), an array that is not C-contiguous is
// copied, and anything that is not a NumPy array is made one first (a list
// of Python ints as float64). Every other dtype, a shape that does not fit
// and a value that is not a finite number are refused with ValueError,
// naming the argument and, for a value, where it stands.
#pragma once

#include <cstddef>
#include <pybind11/numpy.h>
#include <string>

namespace bpnet::python {

// A checked array of rows: `rows` x `columns` finite floats, C-contiguous.
struct FloatRows {
    pybind11::array_t<float, pybind11::array::c_style> values; // keeps the floats alive
    std::size_t rows = 0;
    std::size_t columns = 0;
    bool oneRow = false; // given as one sample, a 1-D array of its values

    const float* data() const { return values.data(); }
    std::size_t size() const { return rows * columns; }
};

// What shapes an argument may have besides (rows, columns).
enum class Shape {
    Rows,            // 2-D only
    RowsOrOneRow,    // or 1-D, one sample of `columns` values
    RowsOrOneColumn, // or 1-D, a value per sample, where `columns` is 1
};

// Any number of columns, for floatRows.
inline constexpr std::size_t anyColumns = static_cast<std::size_t>(-1);

// `value` as rows of `columns` values; `name` names it in messages and
// `what` says what a column is ("input", "output").
FloatRows floatRows(pybind11::handle value, const std::string& name, std::size_t columns,
                    const char* what, Shape shape);

// The same road for what is measured in double, as bpnet train measures the
// numbers of a CSV file: float64 is used as it is, float32 widened exactly,
// other dtypes, a shape that is not 2-D and values that are not finite are
// refused alike.
struct DoubleRows {
    pybind11::array_t<double, pybind11::array::c_style> values;
    std::size_t rows = 0;
    std::size_t columns = 0;

    const double* data() const { return values.data(); }
};
DoubleRows doubleRows(pybind11::handle value, const std::string& name);

} // namespace bpnet::python
