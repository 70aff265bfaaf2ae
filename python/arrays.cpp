// The one road of an array from Python into the floats the library reads
// (arrays.h says the rules).
#include "arrays.h"

#include <cmath>
#include <string>

namespace py = pybind11;

namespace bpnet::python {
namespace {

// Turns a Python argument into checked rows of floats in steps whose order matters. floatArray
// settles the dtype, the two entry points floatRows and doubleRows then settle the shape, and
// after that the values are made contiguous and scanned by checkFinite. The array as given is kept
// beside the converted one to the end, because messages quote the value the caller passed, not its
// rounded form. Refusals leave as ValueError, and no state is kept between calls.
std::string shapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t d = 0; d < array.ndim(); ++d) {
        text += (d ? ", " : "") + std::to_string(array.shape(d));
    }
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// `value` as a NumPy array of float32 or float64; a refusal advises
// converting it to `advised`.
py::array floatArray(py::handle value, const std::string& name, const char* advised) {
    py::object array = py::reinterpret_borrow<py::object>(value);
    // An integer array that is already a NumPy array skips this block and is refused by the dtype
    // check below; the widening to float64 is for lists and other objects that asarray has to
    // convert. A list of bools has kind 'b', so it is refused too.
    if (!py::isinstance<py::array>(value)) {
        try {
            array = py::module_::import("numpy").attr("asarray")(value);
        } catch (py::error_already_set& e) {
            throw py::value_error(name + " cannot be made an array of numbers: " + e.what());
        }
        // A list of Python ints becomes integers; they are numbers all the same.
        const char kind = array.cast<py::array>().dtype().kind();
        if (kind == 'i' || kind == 'u') {
            array = array.attr("astype")("float64");
        }
    }
    py::array checked = array.cast<py::array>();
    const py::dtype type = checked.dtype();
    // Kind 'f' also covers half and extended precision, so the item size is checked as well: 4
    // bytes is float32, 8 is float64.
    if (type.kind() != 'f' || (type.itemsize() != 4 && type.itemsize() != 8)) {
        throw py::value_error(name + " holds " + py::str(py::handle(type)).cast<std::string>() +
                              " values; it must be float32 or float64 (convert it with "
                              "numpy.asarray(" +
                              name + ", dtype=numpy." + advised + "), say)");
    }
    return checked;
}

// The array as C-contiguous float32, rounded to the nearest by NumPy, which
// is not to warn of a value that overflows: checkFinite refuses it.
py::array_t<float, py::array::c_style> contiguousFloat32(const py::array& given) {
    const py::module_ numpy = py::module_::import("numpy");
    // errstate is a Python context manager driven by hand, so __exit__ has to run on both ways
    // out; otherwise the caller's NumPy would go on ignoring overflow after this call.
    const py::object quiet = numpy.attr("errstate")(py::arg("over") = "ignore");
    quiet.attr("__enter__")();
    py::object converted;
    try {
        // An array that is already contiguous float32 comes back without a copy, so the result may
        // share the caller's memory.
        converted = numpy.attr("ascontiguousarray")(given, py::arg("dtype") = "float32");
    } catch (...) {
        quiet.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    quiet.attr("__exit__")(py::none(), py::none(), py::none());
    return converted.cast<py::array_t<float, py::array::c_style>>();
}

// Where value `index` of an array of `columns` values a row stands, in
// NumPy's indexing.
std::string placeText(const std::string& name, bool oneRow, std::size_t columns,
                      std::size_t index) {
    if (oneRow) {
        return name + "[" + std::to_string(index) + "]";
    }
    // Index 7 with 3 columns is row 7 / 3 = 2, column 7 % 3 = 1, written name[2, 1]. With zero
    // columns there are no values to place, so the division is not reached.
    return name + "[" + std::to_string(index / columns) + ", " + std::to_string(index % columns) +
           "]";
}

// Refuses the first value that is not finite, saying where it stands and,
// for a float64 that became an infinite float32, that it does not fit.
template <typename Value>
void checkFinite(const Value* values, std::size_t size, bool oneRow, std::size_t columns,
                 const py::array& given, const std::string& name) {
    for (std::size_t i = 0; i < size; ++i) {
        if (std::isfinite(values[i])) {
            continue;
        }
        const py::object place =
            oneRow ? py::object(py::int_(i)) : py::object(py::make_tuple(i / columns, i % columns));
        const double original = given[place].cast<double>();
        // 1e39 is finite as a float64 but infinite as a float32, so it gets the message about
        // range; a NaN or an infinity in the input gets the other one. For doubleRows the scanned
        // value equals the original, so the range message does not arise there.
        if (std::isfinite(original)) {
            throw py::value_error(placeText(name, oneRow, columns, i) + " is " +
                                  py::repr(py::float_(original)).cast<std::string>() +
                                  ", beyond the range of a 32-bit float");
        }
        throw py::value_error(placeText(name, oneRow, columns, i) + " is " +
                              py::repr(py::float_(original)).cast<std::string>() +
                              "; every value must be a finite number");
    }
}

} // namespace

FloatRows floatRows(py::handle value, const std::string& name, std::size_t columns,
                    const char* what, Shape shape) {
    const py::array given = floatArray(value, name, "float32");
    FloatRows rows;
    if (given.ndim() == 2) {
        rows.rows = static_cast<std::size_t>(given.shape(0));
        rows.columns = static_cast<std::size_t>(given.shape(1));
    } else if (given.ndim() == 1 && shape == Shape::RowsOrOneRow) {
        rows.rows = 1;
        rows.columns = static_cast<std::size_t>(given.shape(0));
        rows.oneRow = true;
    } else if (given.ndim() == 1 && shape == Shape::RowsOrOneColumn && columns == 1) {
        // Five targets in a 1-D array become 5 rows of 1 column. A caller passing anyColumns does
        // not get here, as that is not 1, and its 1-D array is refused.
        rows.rows = static_cast<std::size_t>(given.shape(0));
        rows.columns = 1;
    } else {
        const std::string rowsText =
            "a 2-D array, a row per sample and a column per " + std::string(what);
        const std::string shapes =
            shape == Shape::RowsOrOneRow
                ? "a 1-D array of one sample's " + std::string(what) + "s or " + rowsText
            : shape == Shape::RowsOrOneColumn
                ? rowsText + " (or 1-D, where the network has one " + what + ")"
                : rowsText;
        throw py::value_error(name + " must be " + shapes + "; its shape is " + shapeText(given));
    }
    // With anyColumns the caller takes whatever width the array has. Zero rows pass here, and the
    // scan below then finds nothing to refuse.
    if (columns != anyColumns && rows.columns != columns) {
        throw py::value_error(name + " holds " + std::to_string(rows.columns) + " " + what + "s" +
                              (rows.oneRow ? "" : " a sample") + ", but the network has " +
                              std::to_string(columns));
    }
    rows.values = contiguousFloat32(given);
    // The converted floats are scanned, not the given ones, since a float64 too large for a
    // float32 becomes infinite in the conversion.
    checkFinite(rows.data(), rows.size(), rows.oneRow, rows.columns, given, name);
    return rows;
}

DoubleRows doubleRows(py::handle value, const std::string& name) {
    const py::array given = floatArray(value, name, "float64");
    if (given.ndim() != 2) {
        throw py::value_error(name +
                              " must be a 2-D array, a row per sample and a column per "
                              "input; its shape is " +
                              shapeText(given));
    }
    // Zero rows are accepted, so a caller that needs a sample must check for it, as
    // columnStatistics does.
    DoubleRows rows;
    rows.rows = static_cast<std::size_t>(given.shape(0));
    rows.columns = static_cast<std::size_t>(given.shape(1));
    // Widening float32 to float64 cannot overflow, so this conversion needs no errstate around it.
    rows.values = py::module_::import("numpy")
                      .attr("ascontiguousarray")(given, py::arg("dtype") = "float64")
                      .cast<py::array_t<double, py::array::c_style>>();
    checkFinite(rows.data(), rows.rows * rows.columns, false, rows.columns, given, name);
    return rows;
}

} // namespace bpnet::python
