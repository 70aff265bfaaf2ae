// The layout in a model file's notes: a title, the delimiter, the header,
// the scaling, then a note per column with its role, its name and its
// least and greatest value or its classes; or the notes of a model trained
// on a sample file. Notes are read back whole or refused with their line.
#include "data_layout.h"
#include "errors.h"
#include "number_text.h"

#include <bpnet/file_error.h>
#include <bpnet/network.h>
#include <bpnet/network_file.h>
#include <charconv>
#include <utility>

namespace bpnet::cli {
namespace {

// Notes keep names and classes as single words: blanks, '%' and control
// characters are written as %XX.
std::string encoded(std::string_view text) {
    // Upper-case hex digits indexed by a half byte: a blank is 0x20, so "a b" becomes "a%20b".
    static const char hex[] = "0123456789ABCDEF";
    std::string word;
    for (const char c : text) {
        // Taken as unsigned so that bytes from 0x80 up, as in UTF-8 names, compare greater than a
        // blank and are kept as they are; a negative char would be escaped and would index `hex`
        // out of range.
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

// Undoes encoded(): "a%20b" gives "a b". A '%' that two hex digits do not follow is kept as a
// plain character, so decoding never fails.
std::string decoded(std::string_view word) {
    std::string text;
    for (std::size_t i = 0; i < word.size(); ++i) {
        unsigned value = 0;
        // The bound keeps both digits inside the word: in "%20", i is 0 and 2 < 3 holds, while
        // "%2" is left as it stands. The stop at i + 3 makes sure that both characters were hex
        // digits.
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

// The words between single blanks; an empty name is an empty word.
std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    for (std::size_t begin = 0;;) {
        const std::size_t blank = line.find(' ', begin);
        // At the last word `blank` is npos, and substr cuts the huge length down to what is left.
        // An empty line still gives one empty word, so the result is never empty.
        words.push_back(line.substr(begin, blank - begin));
        if (blank == std::string_view::npos) {
            return words;
        }
        begin = blank + 1;
    }
}

// The one table of role words: notes() writes them and roleOf() searches them, so a changed word
// changes both and makes the notes of saved models unreadable.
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
constexpr std::string_view samplesTitle = "bpnet-samples 1";

// One note of a model's file, in words, refused with the file, its line
// and its text.
class Note {
public:
    // Keeps references to `model` and to the note's text, and `words` are views into that text, so
    // the notes must outlive the Note and stay unchanged meanwhile.
    Note(const std::string& model, const std::vector<std::string>& notes, std::size_t index)
        : model(model), text(notes[index]), index(index), words(wordsOf(notes[index])) {}

    // Valid for every note, as wordsOf gives at least one word. The other words exist only after
    // expectWords or a check of size().
    std::string_view kind() const { return words[0]; }
    std::string_view word(std::size_t i) const { return words[i]; }
    std::size_t size() const { return words.size(); }

    // Index 0 is the note on line firstNoteLine of the model file, so the message points at the
    // line that a reader can open.
    [[noreturn]] void refuse(const std::string& what) const {
        throw UserError(model + ":" + std::to_string(firstNoteLine + static_cast<int>(index)) +
                        ": note " + quoted(text) + ": " + what);
    }
    void expectWords(std::size_t count, const char* what) const {
        if (words.size() != count) {
            refuse(std::string("expected ") + what + " after " + quoted(kind()));
        }
    }
    // The whole number in word `i`, within least ... greatest.
    int whole(std::size_t i, int least, int greatest, const char* what) const {
        // from_chars reports an overflow as an error, and the comparison of `end` refuses trailing
        // text such as "3x"; a value is thus never cut short without a message.
        int value = 0;
        const std::string_view w = words[i];
        const auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), value);
        if (error != std::errc() || end != w.data() + w.size() || value < least ||
            value > greatest) {
            refuse(quoted(w) + " is not " + what);
        }
        return value;
    }
    double number(std::size_t i) const {
        double value = 0;
        if (!readNumber(words[i], value)) {
            refuse(quoted(words[i]) + " is not a number");
        }
        return value;
    }

private:
    const std::string& model;
    const std::string& text;
    std::size_t index;
    std::vector<std::string_view> words;
};

// The settings of the notes, each given once.
struct Settings {
    bool delimiter = false, header = false, scale = false;
};

// The caller passes only the three setting kinds: whatever is neither the delimiter nor the header
// is taken here for the scaling.
void readSetting(const Note& note, DataLayout& layout, Settings& given) {
    note.expectWords(2, "one value");
    // A reference into `given`, so that setting it below also tells fromNotes that this setting
    // was there.
    bool& seen = note.kind() == "delimiter" ? given.delimiter
                 : note.kind() == "header"  ? given.header
                                            : given.scale;
    if (seen) {
        note.refuse("gives the " + std::string(note.kind()) + " a second time");
    }
    seen = true;
    if (note.kind() == "delimiter") {
        // Written as a code because a blank or a tab would be lost among the words: a comma is 44,
        // a tab 9.
        const int code = note.whole(1, 1, 255, "the character code of a delimiter");
        if (code == '"' || code == '\n' || code == '\r') {
            note.refuse("a delimiter is no quote or line break");
        }
        layout.delimiter = static_cast<char>(code);
    } else {
        (note.kind() == "header" ? layout.header : layout.scaleInputs) =
            note.whole(1, 0, 1, "0 or 1") == 1;
    }
}

// Tries each role's word against the note's first word. No return is needed at the end, as
// refuse() does not return.
ColumnRole roleOf(const Note& note) {
    for (const ColumnRole role : {ColumnRole::Input, ColumnRole::ClassTarget,
                                  ColumnRole::NumberTarget, ColumnRole::Ignored}) {
        if (note.kind() == roleWord(role)) {
            return role;
        }
    }
    note.refuse(quoted(note.kind()) + " is neither a setting nor a column's role");
}

// The words are the role, the name, then two numbers for an input or a number target, nothing for
// an ignored column, and the classes for a class target. The count is checked before any word past
// the first is read.
Column readColumn(const Note& note) {
    Column column;
    column.role = roleOf(note);
    if (column.role == ColumnRole::Input || column.role == ColumnRole::NumberTarget) {
        note.expectWords(4, "a name, then the least and the greatest value");
        column.least = note.number(2);
        column.greatest = note.number(3);
        if (column.least > column.greatest) {
            note.refuse("the least value is greater than the greatest");
        }
    } else if (column.role == ColumnRole::Ignored) {
        note.expectWords(2, "a name alone");
    } else if (note.size() < 4) {
        note.refuse("a class column needs a name and two classes or more");
    }
    column.name = note.size() > 1 ? decoded(note.word(1)) : "";
    // Word 2 is class 0, so word w is class w - 2. From word 3 on, each class is compared with the
    // one before it: at w = 3, classes[0] < classes[1]. The strict comparison refuses a repeated
    // class as well as a wrong order, and it works on the decoded names.
    for (std::size_t w = 2; column.role == ColumnRole::ClassTarget && w < note.size(); ++w) {
        column.classes.push_back(decoded(note.word(w)));
        if (w > 2 && !(column.classes[w - 3] < column.classes[w - 2])) {
            note.refuse("the classes are not in sorted order, each once");
        }
    }
    return column;
}

} // namespace

// Writes what fromNotes reads: the title first, then the settings, then the columns in their own
// order. A new setting or field has to be added on both sides.
std::vector<std::string> DataLayout::notes() const {
    std::vector<std::string> notes = {std::string(notesTitle),
                                      "delimiter " + std::to_string(int(delimiter)),
                                      std::string("header ") + (header ? "1" : "0"),
                                      std::string("scale-inputs ") + (scaleInputs ? "1" : "0")};
    for (const Column& column : columns) {
        // An empty name leaves a blank at the end or two blanks in a row, which wordsOf reads back
        // as an empty word, so the words after it keep their places.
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

// Settings may come in any order and between columns, but the columns keep the order of their
// notes. The title must match whole, so the notes of a sample file's model are refused here.
DataLayout DataLayout::fromNotes(const std::vector<std::string>& notes, const std::string& model) {
    if (notes.empty() || notes[0] != notesTitle) {
        throw UserError(model + ": is not a model of CSV data made by bpnet train (its notes do "
                                "not say how its columns map)");
    }
    DataLayout layout;
    Settings given;
    for (std::size_t n = 1; n < notes.size(); ++n) {
        const Note note(model, notes, n);
        const std::string_view kind = note.kind();
        if (kind == "delimiter" || kind == "header" || kind == "scale-inputs") {
            readSetting(note, layout, given);
        } else {
            layout.columns.push_back(readColumn(note));
        }
    }
    // A setting left out is refused rather than filled with a default, which might differ from
    // what the model was trained with.
    for (const auto& [seen, name] :
         {std::pair(given.delimiter, "delimiter"), std::pair(given.header, "header"),
          std::pair(given.scale, "scale-inputs")}) {
        if (!seen) {
            throw UserError(model + ": its notes do not give the " + name);
        }
    }
    if (layout.inputCount() == 0 || layout.outputCount() == 0) {
        throw UserError(model + ": its notes name no " +
                        (layout.inputCount() == 0 ? "input" : "target") + " column");
    }
    return layout;
}

std::vector<std::string> sampleNotes(int layout) {
    return {std::string(samplesTitle), "layout " + std::to_string(layout)};
}

// Null means only that the notes have another title. Once the title matches, anything wrong in the
// rest throws instead, so a damaged sample model is not mistaken for one of another kind.
std::optional<int> sampleLayoutOf(const std::vector<std::string>& notes, const std::string& model) {
    if (notes.empty() || notes[0] != samplesTitle) {
        return std::nullopt;
    }
    if (notes.size() != 2) {
        throw UserError(model + ": holds " + std::to_string(notes.size()) +
                        " notes, where a model of a sample file holds 2");
    }
    const Note note(model, notes, 1);
    if (note.kind() != "layout") {
        note.refuse("expected \"layout\"");
    }
    note.expectWords(2, "one value");
    // Works as a range check because the two layouts are neighbouring numbers, InputsFirst the
    // lower.
    return note.whole(1, InputsFirst, TargetsFirst, "a sample layout (3 or 4)");
}

} // namespace bpnet::cli
