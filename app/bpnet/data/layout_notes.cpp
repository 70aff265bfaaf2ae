// The layout in a model file's notes: a title, the delimiter, the header,
// the scaling, then a note per column with its role, its name and its
// least and greatest value or its classes; or the notes of a model trained
// on a sample file. Notes are read back whole or refused with their line.
#include "data/data_layout.h"
#include "reports/number_text.h"
#include "system/errors.h"

#include <algorithm>
#include <bpnet/file_error.h>
#include <bpnet/network.h>
#include <bpnet/network_file.h>
#include <charconv>
#include <optional>
#include <utility>

namespace bpnet::cli {
namespace {

// Notes keep names and classes as single words: blanks, '%' and control
// characters are written as %XX.
std::string encoded(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string word;
    for (const char c : text) {
        // Taken as unsigned so that the bytes of a UTF-8 letter, 0x80 and above, are kept as they
        // are. Where char is signed they would be negative, pass the test below and index `hex`
        // before its start.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == '%' || byte == 0x7f) {
            word += '%';
            // The high four bits come first, as decoded reads them: a blank, 0x20, becomes "%20"
            // and '%' itself "%25", so no '%' in a written word stands for itself.
            word += hex[byte >> 4];
            word += hex[byte & 15];
        } else {
            word += c;
        }
    }
    return word;
}

// Undoes encoded, and refuses nothing: a '%' that two hex digits do not follow is kept as text, so
// "50%" and "%zz" come back unchanged.
std::string decoded(std::string_view word) {
    std::string text;
    for (std::size_t i = 0; i < word.size(); ++i) {
        unsigned value = 0;
        // Both digits must lie within the word before from_chars may look at them, and its end
        // pointer tells whether it took both. In "a%20b" the '%' is at 1, 1 + 2 < 5 holds, the
        // value is 32, and the step of 2 with the loop's own goes on at the 'b'.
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
    // The words are views of `line`, whose text must outlive them. Even an empty line gives one
    // word, so Note::kind can read words[0] unchecked.
    std::vector<std::string_view> words;
    for (std::size_t begin = 0;;) {
        const std::size_t blank = line.find(' ', begin);
        // At the last word `blank` is npos, and substr cuts the overlong count to what is left. A
        // blank at the end gives an empty last word: "ignored " is "ignored" and "", which is how
        // a column without a name keeps its word count.
        words.push_back(line.substr(begin, blank - begin));
        if (blank == std::string_view::npos) {
            return words;
        }
        begin = blank + 1;
    }
}

// notes() writes these words and roleOf compares with them, so changing one makes models saved
// with the old word unreadable.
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

// The notes' first line names their format: the first gave no bias, classes
// as 1 and 0, inputs scaled to -1 ... 1 or kept; the second gives them.
constexpr std::string_view firstCsvTitle = "bpnet-csv 1";
// The title that DataLayout::notes writes; fromNotes takes either.
constexpr std::string_view csvTitle = "bpnet-csv 2";
constexpr std::string_view firstSamplesTitle = "bpnet-samples 1";
constexpr std::string_view samplesTitle = "bpnet-samples 2";

// One note of a model's file, in words, refused with the file, its line
// and its text.
class Note {
public:
    // Holds references to the model's name and to the note, and views of the note's text, so
    // `model` and `notes` must outlive it and stay unchanged.
    Note(const std::string& model, const std::vector<std::string>& notes, std::size_t index)
        : model(model), text(notes[index]), index(index), words(wordsOf(notes[index])) {}

    std::string_view kind() const { return words[0]; }
    // Does not check `i`: callers make sure of the count first, by expectWords or size().
    std::string_view word(std::size_t i) const { return words[i]; }
    std::size_t size() const { return words.size(); }

    // Being noreturn, it lets scalingOf and roleOf end in a call to it with no value to return.
    [[noreturn]] void refuse(const std::string& what) const {
        throw UserError(model + ":" + std::to_string(firstNoteLine + static_cast<int>(index)) +
                        ": note " + quoted(text) + ": " + what);
    }
    // `count` includes the kind itself, so a setting with one value has 2 words.
    void expectWords(std::size_t count, const char* what) const {
        if (words.size() != count) {
            refuse(std::string("expected ") + what + " after " + quoted(kind()));
        }
    }
    // The whole number in word `i`, within least ... greatest.
    int whole(std::size_t i, int least, int greatest, const char* what) const {
        int value = 0;
        const std::string_view w = words[i];
        const auto [end, error] = std::from_chars(w.data(), w.data() + w.size(), value);
        // The number must use up the whole word: "12x" parses as 12 but leaves `end` at the x and
        // is refused, as are an empty word and a number too large for an int.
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

// The settings that notes give, each once, and in which formats.
enum class Setting { Delimiter, Header, ScaleInputs, Scale, Bias, ClassTargets, Members, Layout };

// The range includes both ends: "scale-inputs" is a setting in format 1 alone, "scale" in format 2
// alone.
struct SettingName {
    Setting setting;
    const char* word;
    int firstFormat, lastFormat; // of the notes that give it
};

// Settings::checkAll demands what this table lists, so an entry whose range takes in an existing
// format makes models already saved without that note unreadable, wherever the setting is
// expected.
constexpr SettingName settingNames[] = {
    {Setting::Delimiter, "delimiter", 1, 2},
    {Setting::Header, "header", 1, 2},
    {Setting::ScaleInputs, "scale-inputs", 1, 1},
    {Setting::Scale, "scale", 2, 2},
    {Setting::Bias, "bias", 2, 2},
    {Setting::ClassTargets, "class-targets", 2, 2},
    {Setting::Members, "members", 2, 2},
    {Setting::Layout, "layout", 1, 2},
};

// The settings read so far, and which notes may give them.
class Settings {
public:
    Settings(int format, std::vector<Setting> expected) : format(format), expected(expected) {}

    // The setting that `note` gives, or none where its kind is not a
    // setting of these notes; a setting given twice is refused.
    std::optional<Setting> take(const Note& note) {
        // A setting of the other format counts as unknown: "scale-inputs" in notes of format 2
        // gives none, and fromNotes then passes it to readColumn, where roleOf refuses it.
        for (const SettingName& name : settingNames) {
            const bool ours =
                std::find(expected.begin(), expected.end(), name.setting) != expected.end();
            if (note.kind() == name.word && ours && format >= name.firstFormat &&
                format <= name.lastFormat) {
                if (std::find(seen.begin(), seen.end(), name.setting) != seen.end()) {
                    note.refuse("gives the " + std::string(name.word) + " a second time");
                }
                seen.push_back(name.setting);
                return name.setting;
            }
        }
        return std::nullopt;
    }
    // Refuses notes that leave a setting of their format out.
    void checkAll(const std::string& model) const {
        // To be called once all notes have gone through take. For CSV notes, format 1 must give
        // delimiter, header and scale-inputs; the first one missing in the table's order is named.
        for (const SettingName& name : settingNames) {
            const bool ours =
                std::find(expected.begin(), expected.end(), name.setting) != expected.end();
            if (ours && format >= name.firstFormat && format <= name.lastFormat &&
                std::find(seen.begin(), seen.end(), name.setting) == seen.end()) {
                throw UserError(model + ": its notes do not give the " + name.word);
            }
        }
    }

private:
    int format;
    std::vector<Setting> expected, seen;
};

Scaling scalingOf(const Note& note) {
    // Compares with the names that notes() writes. Word 1 is there because readSetting has checked
    // the count.
    for (const Scaling scaling : {Scaling::Standard, Scaling::MinMax, Scaling::None}) {
        if (note.word(1) == scalingName(scaling)) {
            return scaling;
        }
    }
    note.refuse(quoted(note.word(1)) + " is not standard, minmax or none");
}

void readSetting(const Note& note, Setting setting, DataLayout& layout, int& members) {
    // Checked before any value is read, since Note::word does not look at the count.
    note.expectWords(setting == Setting::ClassTargets ? 3 : 2,
                     setting == Setting::ClassTargets ? "two values" : "one value");
    switch (setting) {
    case Setting::Delimiter: {
        // Kept as a code because a space written as itself would be taken for the blank between
        // words: "delimiter 32" is a space, "delimiter 59" a semicolon.
        const int code = note.whole(1, 1, 255, "the character code of a delimiter");
        if (code == '"' || code == '\n' || code == '\r') {
            note.refuse("a delimiter is no quote or line break");
        }
        layout.delimiter = static_cast<char>(code);
        break;
    }
    case Setting::Header:
        layout.header = note.whole(1, 0, 1, "0 or 1") == 1;
        break;
    case Setting::ScaleInputs:
        layout.scaling = note.whole(1, 0, 1, "0 or 1") == 1 ? Scaling::MinMax : Scaling::None;
        break;
    case Setting::Scale:
        layout.scaling = scalingOf(note);
        break;
    case Setting::Bias:
        layout.bias = note.whole(1, 0, 1, "0 or 1") == 1;
        break;
    case Setting::ClassTargets:
        // The order, on before off, is that of notes(); swapped, the two would still read without
        // an error.
        layout.classOn = static_cast<float>(note.number(1));
        layout.classOff = static_cast<float>(note.number(2));
        break;
    default:
        // Only Members is left for this case: sampleModelOf handles Layout itself, and fromNotes
        // does not expect it.
        members = note.whole(1, 1, 1000, "a count of networks from 1 to 1000");
    }
}

ColumnRole roleOf(const Note& note) {
    // Any word that take did not know arrives here, so a misspelt setting is refused as well as a
    // misspelt role.
    for (const ColumnRole role : {ColumnRole::Input, ColumnRole::ClassTarget,
                                  ColumnRole::NumberTarget, ColumnRole::Ignored}) {
        if (note.kind() == roleWord(role)) {
            return role;
        }
    }
    note.refuse(quoted(note.kind()) + " is neither a setting nor a column's role");
}

Column readColumn(const Note& note, int format) {
    Column column;
    column.role = roleOf(note);
    // Inputs of format 1 have no mean or deviation in their notes; the column then keeps those it
    // was created with.
    const bool withMean = column.role == ColumnRole::Input && format >= 2;
    if (column.role == ColumnRole::Input || column.role == ColumnRole::NumberTarget) {
        // The kind and the name count too: "input age 18 90 41 12" has 6 words, "number price 0
        // 900" has 4.
        note.expectWords(withMean ? 6 : 4,
                         withMean ? "a name, then the least, the greatest and the mean value and "
                                    "the standard deviation"
                                  : "a name, then the least and the greatest value");
        column.least = note.number(2);
        column.greatest = note.number(3);
        // Equal values pass, as does a deviation of 0 below: a column may hold one value
        // throughout.
        if (column.least > column.greatest) {
            note.refuse("the least value is greater than the greatest");
        }
        if (withMean) {
            column.mean = note.number(4);
            column.deviation = note.number(5);
            if (column.deviation < 0) {
                note.refuse("the standard deviation is below 0");
            }
        }
    } else if (column.role == ColumnRole::Ignored) {
        note.expectWords(2, "a name alone");
    } else if (note.size() < 4) {
        note.refuse("a class column needs a name and two classes or more");
    }
    column.name = note.size() > 1 ? decoded(note.word(1)) : "";
    for (std::size_t w = 2; column.role == ColumnRole::ClassTarget && w < note.size(); ++w) {
        column.classes.push_back(decoded(note.word(w)));
        // Class w - 2 was just added, so from the second class on each is compared with the one
        // before. "class pet cat dog" passes; "dog cat" and "cat cat" are refused, since < must
        // hold strictly.
        if (w > 2 && !(column.classes[w - 3] < column.classes[w - 2])) {
            note.refuse("the classes are not in sorted order, each once");
        }
    }
    return column;
}

} // namespace

const char* scalingName(Scaling scaling) {
    return scaling == Scaling::Standard ? "standard"
           : scaling == Scaling::MinMax ? "minmax"
                                        : "none";
}

std::vector<std::string> DataLayout::notes(int members) const {
    // The title must come first, as fromNotes looks for it in notes[0]. The settings after it
    // could stand in any order.
    std::vector<std::string> notes = {std::string(csvTitle),
                                      "delimiter " + std::to_string(int(delimiter)),
                                      std::string("header ") + (header ? "1" : "0"),
                                      std::string("scale ") + scalingName(scaling),
                                      std::string("bias ") + (bias ? "1" : "0"),
                                      "class-targets " + numberText(classOn) + " " +
                                          numberText(classOff),
                                      "members " + std::to_string(members)};
    for (const Column& column : columns) {
        // One note per column, in the columns' order, which fromNotes restores. An input "net
        // price" may give "input net%20price 0 10 4 2".
        std::string note = std::string(roleWord(column.role)) + " " + encoded(column.name);
        if (column.role == ColumnRole::Input || column.role == ColumnRole::NumberTarget) {
            note += " " + numberText(column.least) + " " + numberText(column.greatest);
        }
        if (column.role == ColumnRole::Input) {
            note += " " + numberText(column.mean) + " " + numberText(column.deviation);
        }
        // Only a class target may have classes here: after another role, readColumn would refuse
        // the extra words.
        for (const std::string& name : column.classes) {
            note += " " + encoded(name);
        }
        notes.push_back(note);
    }
    return notes;
}

DataLayout DataLayout::fromNotes(const std::vector<std::string>& notes, const std::string& model,
                                 int& members) {
    // 0 stands for notes that are missing or have an unknown title, a sample file's model
    // included.
    const int format = notes.empty()               ? 0
                       : notes[0] == firstCsvTitle ? 1
                       : notes[0] == csvTitle      ? 2
                                                   : 0;
    if (format == 0) {
        throw UserError(model + ": is not a model of CSV data made by bpnet train (its notes do "
                                "not say how its columns map)");
    }
    DataLayout layout;
    // These four values hold for format 1, which has no notes for them. In format 2 checkAll makes
    // sure that notes have replaced them all.
    layout.bias = false; // the first format's
    layout.classOn = 1;
    layout.classOff = 0;
    members = 1;
    Settings settings(format,
                      {Setting::Delimiter, Setting::Header, Setting::ScaleInputs, Setting::Scale,
                       Setting::Bias, Setting::ClassTargets, Setting::Members});
    for (std::size_t n = 1; n < notes.size(); ++n) {
        const Note note(model, notes, n);
        if (const std::optional<Setting> setting = settings.take(note)) {
            readSetting(note, *setting, layout, members);
        } else {
            layout.columns.push_back(readColumn(note, format));
        }
    }
    settings.checkAll(model);
    // inputCount takes in the bias, which is no column, so it is taken off before the test. Where
    // inputs and targets are both missing, the message names the target.
    if (layout.inputCount() - (layout.bias ? 1 : 0) == 0 || layout.outputCount() == 0) {
        throw UserError(model + ": its notes name no " +
                        (layout.outputCount() != 0 ? "input" : "target") + " column");
    }
    return layout;
}

std::vector<std::string> sampleNotes(const SampleModel& model, int members) {
    // The settings here must be those that sampleModelOf expects, as it refuses others.
    return {std::string(samplesTitle), "layout " + std::to_string(model.layout),
            std::string("bias ") + (model.bias ? "1" : "0"), "members " + std::to_string(members)};
}

std::optional<SampleModel> sampleModelOf(const std::vector<std::string>& notes,
                                         const std::string& model, int& members) {
    const int format = notes.empty()                   ? 0
                       : notes[0] == firstSamplesTitle ? 1
                       : notes[0] == samplesTitle      ? 2
                                                       : 0;
    if (format == 0) {
        // Another title is no error here, unlike in fromNotes; under a known title, a bad note
        // throws.
        return std::nullopt;
    }
    SampleModel sample;
    // Takes what readSetting stores in a layout; only its bias is used.
    DataLayout unused;
    members = 1;
    Settings settings(format, {Setting::Layout, Setting::Bias, Setting::Members});
    for (std::size_t n = 1; n < notes.size(); ++n) {
        const Note note(model, notes, n);
        const std::optional<Setting> setting = settings.take(note);
        if (!setting) {
            note.refuse(quoted(note.kind()) + " is not a setting of a sample file's model");
        }
        if (*setting == Setting::Layout) {
            note.expectWords(2, "one value");
            sample.layout = note.whole(1, InputsFirst, TargetsFirst, "a sample layout (3 or 4)");
        } else {
            readSetting(note, *setting, unused, members);
            // Copied only at a bias note. Otherwise a members note that came first would bring in
            // the bias that a new DataLayout starts with.
            sample.bias = *setting == Setting::Bias ? unused.bias : sample.bias;
        }
    }
    // Format 1 needs the layout alone, format 2 the bias and the members too.
    settings.checkAll(model);
    return sample;
}

} // namespace bpnet::cli
