// The layout in a model file's notes: a title, the delimiter, the header,
// the scaling, then a note per column with its role, its name and its
// least and greatest value or its classes.
#include "data_layout.h"
#include "errors.h"
#include "number_text.h"

#include <charconv>

namespace bpnet::cli {
namespace {

// Notes keep names and classes as single words: blanks, '%' and control
// characters are written as %XX.
std::string encoded(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string word;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == '%' || byte == 0x7f) {
            word += '%';
            word += hex[byte >> 4];
            word += hex[byte & 15];
        } else {
            word += c;
        }
    }
    return word;
}

std::string decoded(std::string_view word) {
    std::string text;
    for (std::size_t i = 0; i < word.size(); ++i) {
        unsigned value = 0;
        if (word[i] == '%' && i + 2 < word.size() &&
            std::from_chars(word.data() + i + 1, word.data() + i + 3, value, 16).ptr ==
                word.data() + i + 3) {
            text += static_cast<char>(value);
            i += 2;
        } else {
            text += word[i];
        }
    }
    return text;
}

std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const std::size_t blank = line.find(' ');
        words.push_back(line.substr(0, blank));
        line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    }
    return words;
}

const char* roleWord(ColumnRole role) {
    switch (role) {
    case ColumnRole::Input:
        return "input";
    case ColumnRole::ClassTarget:
        return "class";
    case ColumnRole::NumberTarget:
        return "number";
    default:
        return "ignored";
    }
}

constexpr std::string_view notesTitle = "bpnet-csv 1";

} // namespace

std::vector<std::string> DataLayout::notes() const {
    std::vector<std::string> notes = {std::string(notesTitle),
                                      "delimiter " + std::to_string(int(delimiter)),
                                      std::string("header ") + (header ? "1" : "0"),
                                      std::string("scale-inputs ") + (scaleInputs ? "1" : "0")};
    for (const Column& column : columns) {
        std::string note = std::string(roleWord(column.role)) + " " + encoded(column.name);
        if (column.role == ColumnRole::Input || column.role == ColumnRole::NumberTarget) {
            note += " " + numberText(column.least) + " " + numberText(column.greatest);
        }
        for (const std::string& name : column.classes) {
            note += " " + encoded(name);
        }
        notes.push_back(note);
    }
    return notes;
}

DataLayout DataLayout::fromNotes(const std::vector<std::string>& notes, const std::string& model) {
    const auto broken = [&](const std::string& what) { return UserError(model + ": " + what); };
    if (notes.empty() || notes[0] != notesTitle) {
        throw broken("is not a model of CSV data made by bpnet train (its notes do not say how its "
                     "columns map)");
    }
    DataLayout layout;
    for (std::size_t n = 1; n < notes.size(); ++n) {
        const std::vector<std::string_view> words = wordsOf(notes[n]);
        if (words.size() < 2) {
            throw broken("note " + std::to_string(n + 1) + " is broken");
        }
        const std::string_view kind = words[0];
        if (kind == "delimiter") {
            layout.delimiter = static_cast<char>(std::stoi(std::string(words[1])));
        } else if (kind == "header") {
            layout.header = words[1] == "1";
        } else if (kind == "scale-inputs") {
            layout.scaleInputs = words[1] == "1";
        } else {
            Column column;
            column.name = decoded(words[1]);
            const bool numbered = kind == "input" || kind == "number";
            if (numbered && (words.size() != 4 || !readNumber(words[2], column.least) ||
                             !readNumber(words[3], column.greatest))) {
                throw broken("note " + std::to_string(n + 1) + " is broken");
            }
            column.role = kind == "input"    ? ColumnRole::Input
                          : kind == "number" ? ColumnRole::NumberTarget
                          : kind == "class"  ? ColumnRole::ClassTarget
                                             : ColumnRole::Ignored;
            for (std::size_t w = 2; kind == "class" && w < words.size(); ++w) {
                column.classes.push_back(decoded(words[w]));
            }
            layout.columns.push_back(column);
        }
    }
    return layout;
}

} // namespace bpnet::cli
