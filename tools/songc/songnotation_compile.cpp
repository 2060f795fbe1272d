// The compiler: notation text to module bytes, line by line, with every fault's place.
#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>

#include "player/state.h"
#include "songmodule/check.h"
#include "songmodule/module_file.h"
#include "tools/songc/songanalysis.h"
#include "tools/songc/songnotation.h"
#include "tools/songc/songnotation_tables.h"

namespace songnotation {
namespace {

// ---------------------------------------------------------------------------------------------
// Lexing: one line at a time, `;` to the end of the line is a comment, `|` is a token of its own.

struct Token {
  std::string text;
  // 1-based, counted in bytes of the line, so a tab is one column and a UTF-8 letter of two bytes
  // is two. Diagnostics print it as it stands.
  int column;
};

// Splits at blanks, bars and semicolons, so `C-4|` gives two tokens even without a space between.
// It never fails: a character with no meaning stays inside a word, and the parser that gets the
// word reports it with its column.
std::vector<Token> tokenize(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ';') break;
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '|') {
      tokens.push_back({"|", static_cast<int>(i) + 1});
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
           line[i] != '|' && line[i] != ';')
      ++i;
    tokens.push_back({std::string(line.substr(start, i - start)), static_cast<int>(start) + 1});
  }
  return tokens;
}

// Takes the whole string or nothing: `12x` stops from_chars early and is refused. The limit of six
// characters keeps the value at 999999 or below, far inside an int, so callers need to check only
// their own upper limit. Leading zeros count towards the six.
std::optional<int> parseDecimal(std::string_view s) {
  if (s.empty() || s.size() > 6) return std::nullopt;
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

// "$HH": a raw byte in hexadecimal.
std::optional<std::uint8_t> parseRaw(std::string_view s) {
  if (s.size() != 3 || s[0] != '$') return std::nullopt;
  int v = 0;
  auto [p, ec] = std::from_chars(s.data() + 1, s.data() + 3, v, 16);
  // Both characters after the `$` must be used up, or `$4G` would pass as 4.
  if (ec != std::errc() || p != s.data() + 3) return std::nullopt;
  return static_cast<std::uint8_t>(v);
}

// Compares plain ASCII ranges, so the result does not hang on the locale. A name cannot start with
// `$`, which is why an `ins` cell can tell a raw byte from a name.
bool isIdentifier(std::string_view s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  return std::all_of(s.begin(), s.end(),
                     [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}

// The inverse of noteName for note bytes 2 to 97: 2 + octave * 12 + semitone. `C-4` gives 2 + 48 +
// 0 = 50, and `B-7` gives 2 + 84 + 11 = 97, the highest. Letters must match the table's case.
std::optional<std::uint8_t> parseNoteName(std::string_view s) {
  if (s.size() != 3) return std::nullopt;
  for (int i = 0; i < 12; ++i) {
    if (s[0] == kSemitoneNames[i][0] && s[1] == kSemitoneNames[i][1] && s[2] >= '0' && s[2] <= '7')
      return static_cast<std::uint8_t>(2 + (s[2] - '0') * 12 + i);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// The compiler.

class Compiler {
 public:
  // Keeps views of the text and the file name, not copies, so both must outlive the Compiler,
  // including a later call of warnings().
  Compiler(std::string_view text, std::string_view file) : text_(text), file_(file) {}

  std::vector<std::uint8_t> run();
  // Notes that one pass plays on records the song never declares, one warning for each channel
  // and record.
  std::vector<Diagnostic> warnings(std::span<const std::uint8_t> module) const;

 private:
  // Says which parser gets a line that starts with no top-level word. None, the state at the start
  // and after a broken header, makes such a line a fault.
  enum class Block { None, Instrument, Order, Pattern };

  // One declared record. Its bytes start at zero, so a field that the text leaves out is 0 in the
  // module. The three flags exist to refuse a second line of the same kind.
  struct Instrument {
    std::string name;
    int number;
    std::array<std::uint8_t, player::kInstrumentRecordBytes> bytes{};
    bool hasCarrier = false, hasModulator = false, hasChannel = false;
  };
  // An `ins NAME` cell whose record number is not looked up yet. The name may be declared further
  // down in the text, so run() fills in the byte after the last line is read.
  struct NameUse {
    std::size_t pattern;
    int row, channel;
    std::string name;
    int line, column;
  };
  // A note byte outside the valid set, kept with its place until the end, because an `allow
  // invalid` line that accepts it may still follow.
  struct RawNote {
    std::uint8_t value;
    int line, column;
  };

  // Only records the fault and returns, so that one run can report many. The caller must itself
  // leave or skip what it was parsing.
  void error(int line, int column, std::string message) {
    diagnostics_.push_back({std::string(file_), line, column, std::move(message)});
  }

  void topLevel(int line, const std::vector<Token>& t);
  void instrumentLine(int line, const std::vector<Token>& t);
  void orderLine(int line, const std::vector<Token>& t, std::size_t first);
  void rowLine(int line, const std::vector<Token>& t);
  // `event` points at the channel's two bytes inside the current pattern: the note first, then the
  // effect or the instrument number.
  void cell(int line, int column, const std::vector<Token>& t, std::uint8_t* event, int row,
            int channel);

  std::string_view text_;
  std::string_view file_;
  std::vector<Diagnostic> diagnostics_;
  Block block_ = Block::None;
  bool allowInvalid_ = false;
  int allowLine_ = 0;

  std::vector<Instrument> instruments_;
  std::string lineKind_;  // carrier, modulator or channel: the line that a field line goes on with
  // Field names already used on the current carrier, modulator or channel line, its continuation
  // lines included, so a field repeated on a later line is caught too.
  std::set<std::string> given_;
  // Both maps hold indexes into instruments_, not pointers, because the vector moves its elements
  // as it grows.
  std::map<std::string, std::size_t> instrumentByName_;
  std::map<int, std::size_t> instrumentByNumber_;

  // Kept apart from order_ being empty: an `order` line without entries is a list of the wrong
  // length, not a missing one.
  bool haveOrder_ = false;
  int orderLine_ = 0;
  std::vector<std::uint8_t> order_;
  std::vector<std::pair<int, int>> orderWhere_;  // line, column of each entry

  // Sorted by pattern number, so the last key gives the song's length, and fewer entries than that
  // length means a gap. Each value is a full pattern of 64 rows of 18 bytes.
  std::map<std::size_t, std::vector<std::uint8_t>> patterns_;
  std::map<std::size_t, int> patternLine_;
  std::size_t currentPattern_ = 0;
  int lastRow_ = -1;
  std::vector<NameUse> nameUses_;
  std::vector<RawNote> rawNotes_;
  // Where each note was written: (pattern, row, channel) -> (line, column).
  std::map<std::tuple<std::size_t, int, int>, std::pair<int, int>> noteWhere_;
};

// Reads all lines first, then settles what needs the whole text: instrument names, raw notes, gaps
// between patterns, the order list and the size. The module is built only when no fault was
// recorded. The state gathers in the members, so one Compiler serves one run.
std::vector<std::uint8_t> Compiler::run() {
  int lineNumber = 0;
  std::size_t pos = 0;
  // CR, LF and CR LF each end a line, as the editors of every system save them.
  while (pos <= text_.size()) {
    std::size_t end = text_.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text_.size();
    ++lineNumber;
    std::vector<Token> tokens = tokenize(text_.substr(pos, end - pos));
    // At the end of the text the compare sees an empty string, so pos becomes size + 1 and the
    // loop ends. For "a\r\nb" the first line ends at 1 and the next starts at 3; a step of 1 there
    // would count an extra empty line and shift every later line number.
    pos = end + (text_.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (tokens.empty()) continue;
    const std::string& head = tokens[0].text;
    // These four words are tested before the block, so they end whatever block is open, and no
    // blank line or end mark is needed between blocks.
    if (head == "instrument" || head == "order" || head == "pattern" || head == "allow") {
      topLevel(lineNumber, tokens);
    } else if (block_ == Block::Instrument) {
      instrumentLine(lineNumber, tokens);
    } else if (block_ == Block::Order) {
      orderLine(lineNumber, tokens, 0);
    } else if (block_ == Block::Pattern) {
      rowLine(lineNumber, tokens);
    } else {
      error(lineNumber, tokens[0].column,
            "expected `instrument`, `order`, `pattern` or `allow invalid`, found `" + head + "`");
    }
    // Tested between lines only: a single line can take the count past 50, and the checks after
    // the loop still add theirs.
    if (diagnostics_.size() >= 50) break;
  }

  // Names used in instrument changes.
  for (const NameUse& use : nameUses_) {
    auto it = instrumentByName_.find(use.name);
    if (it == instrumentByName_.end()) {
      error(use.line, use.column, "no instrument is named `" + use.name + "`");
      continue;
    }
    // The second byte of the event: row 2, channel 3 is 2 * 18 + 3 * 2 + 1 = 43. The pattern
    // exists already, since a NameUse is stored only while its pattern is open.
    patterns_[use.pattern][use.row * 18 + use.channel * 2 + 1] =
        static_cast<std::uint8_t>(instruments_[it->second].number);
  }

  if (!allowInvalid_) {
    for (const RawNote& r : rawNotes_)
      error(r.line, r.column,
            "note byte $" + hex2(r.value) +
                " is not valid (allowed: 0 to 97, 127 and 128); `allow invalid` keeps it");
  }

  if (!haveOrder_) error(0, 0, "the song has no order list");
  // The highest number plus one, not the number of patterns given; the two differ exactly when
  // there is a gap.
  std::size_t patternCount = patterns_.empty() ? 0 : patterns_.rbegin()->first + 1;
  // One fault for all the gaps: `pattern 65535` alone leaves 65,535 of them.
  if (patterns_.size() < patternCount) {
    // With patterns 0, 1 and 4 the count is 5, two are missing and the first gap is 2. The search
    // ends before the last pattern because the size test has shown that a gap exists.
    std::size_t first = 0;
    while (patterns_.count(first)) ++first;
    const std::size_t missing = patternCount - patterns_.size(), last = patternCount - 1;
    // Placed at the highest pattern's line, since that number sets the length that the others fail
    // to fill.
    error(patternLine_[last], 1,
          (missing == 1 ? "pattern " + std::to_string(first) + " is missing"
                        : std::to_string(missing) + " patterns are missing, the first pattern " +
                              std::to_string(first)) +
              ": pattern " + std::to_string(last) + " makes the song " + std::to_string(last + 1) +
              " patterns long, and patterns are numbered from 0 without gaps");
  }
  // `allow invalid` does not lift this one: the list has a fixed size in the module, and the
  // pattern data has a fixed offset behind it.
  if (haveOrder_ && order_.size() != player::kOrderEntries) {
    error(orderLine_, 1,
          "the order list has " + std::to_string(order_.size()) +
              (order_.size() == 1 ? " entry" : " entries") + "; it needs exactly " +
              std::to_string(player::kOrderEntries));
  }
  if (haveOrder_ && order_.size() == player::kOrderEntries && patternCount == 0 && !allowInvalid_) {
    error(orderLine_, 1,
          "the song has no patterns: the order list plays pattern " + std::to_string(order_[0]) +
              ", and no `pattern` line gives one");
  } else if (haveOrder_ && order_.size() == player::kOrderEntries && !allowInvalid_) {
    // Runs only on a list of full length. A fault's position indexes orderWhere_, which has one
    // place for each entry of order_.
    for (const songmodule::Fault& f : songmodule::orderFaults(order_, patternCount)) {
      const auto [line, column] = orderWhere_[f.place.position];
      error(line, column, f.text());
    }
  }

  // A module no reader takes in is refused here, in the readers' words, not written.
  const std::size_t moduleBytes = songmodule::moduleSize(patternCount);
  if (moduleBytes > songmodule::kMaxFileBytes) {
    const std::size_t last = patterns_.rbegin()->first;
    error(patternLine_[last], 1,
          "pattern " + std::to_string(last) +
              " makes the module too large: " + songmodule::tooLargeFault(moduleBytes).what);
  }

  // The code below relies on this: past it the order list has its exact length, the patterns have
  // no gaps and every instrument name has its number.
  if (!diagnostics_.empty()) throw CompileError(diagnostics_);

  // Starts as zeros, so a record that no `instrument` line declares is all zero in the module.
  // warnings() looks for notes played on such records.
  std::vector<std::uint8_t> module(moduleBytes, 0);
  for (const Instrument& ins : instruments_)
    std::copy(ins.bytes.begin(), ins.bytes.end(),
              module.begin() + ins.number * player::kInstrumentRecordBytes);
  std::copy(order_.begin(), order_.end(), module.begin() + player::kOrderListOffset);
  for (const auto& [number, bytes] : patterns_)
    std::copy(bytes.begin(), bytes.end(),
              module.begin() + player::kPatternDataOffset + number * player::kPatternBytes);
  return module;
}

// Handles a line that starts with one of the four top-level words and sets block_, which decides
// where run() sends the lines after it.
void Compiler::topLevel(int line, const std::vector<Token>& t) {
  const std::string& head = t[0].text;
  if (head == "allow") {
    if (t.size() != 2 || t[1].text != "invalid") {
      error(line, t[0].column, "expected `allow invalid`");
    } else if (allowInvalid_) {
      error(line, t[0].column,
            "`allow invalid` is already given on line " + std::to_string(allowLine_));
    } else {
      allowInvalid_ = true;
      allowLine_ = line;
    }
    block_ = Block::None;
    return;
  }
  if (head == "instrument") {
    block_ = Block::None;  // a broken header leaves its lines without a block
    if (t.size() != 3) {
      error(line, t[0].column, "expected `instrument NAME NUMBER`");
      return;
    }
    if (!isIdentifier(t[1].text)) {
      error(line, t[1].column,
            "`" + t[1].text + "` is not a name (letters, digits and _, not starting with a digit)");
      return;
    }
    auto n = parseDecimal(t[2].text);
    if (!n || *n > 127) {
      error(line, t[2].column,
            "instrument record number must be 0 to 127, found `" + t[2].text + "`");
      return;
    }
    // Name and number are both checked before either map is changed, so a refused header leaves no
    // half-made entry behind.
    if (instrumentByName_.count(t[1].text)) {
      error(line, t[1].column, "instrument `" + t[1].text + "` is already declared");
      return;
    }
    if (instrumentByNumber_.count(*n)) {
      error(line, t[2].column,
            "instrument record " + std::to_string(*n) + " is already declared as `" +
                instruments_[instrumentByNumber_[*n]].name + "`");
      return;
    }
    instrumentByName_[t[1].text] = instruments_.size();
    instrumentByNumber_[*n] = instruments_.size();
    instruments_.push_back({t[1].text, *n, {}, false, false, false});
    // Without this a field line right after the header would go on with the last line kind of the
    // previous instrument instead of being refused.
    lineKind_.clear();
    block_ = Block::Instrument;
    return;
  }
  if (head == "order") {
    if (haveOrder_) {
      error(line, t[0].column,
            "the order list is already given on line " + std::to_string(orderLine_));
      block_ = Block::None;
      return;
    }
    haveOrder_ = true;
    orderLine_ = line;
    block_ = Block::Order;
    // Entries may stand on the `order` line itself, so parsing starts at token 1 here, while run()
    // passes 0 for the lines that follow.
    orderLine(line, t, 1);
    return;
  }
  // pattern
  block_ = Block::None;
  if (t.size() != 2) {
    error(line, t[0].column, "expected `pattern NUMBER`");
    return;
  }
  auto n = parseDecimal(t[1].text);
  if (!n || *n > 65535) {
    error(line, t[1].column, "pattern number must be a decimal number, found `" + t[1].text + "`");
    return;
  }
  if (patterns_.count(*n)) {
    error(line, t[1].column,
          "pattern " + std::to_string(*n) + " is already given on line " +
              std::to_string(patternLine_[*n]));
    return;
  }
  // Zero-filled, so rows left out of the text hold no note and no effect.
  patterns_[*n] = std::vector<std::uint8_t>(player::kPatternBytes, 0);
  patternLine_[*n] = line;
  currentPattern_ = *n;
  lastRow_ = -1;
  block_ = Block::Pattern;
}

// The instrument is the last one added: block_ becomes Instrument only after a header has pushed
// its entry, so back() is never called on an empty vector.
void Compiler::instrumentLine(int line, const std::vector<Token>& t) {
  Instrument& ins = instruments_.back();
  std::string kind = t[0].text;
  std::size_t first = 1;
  // Stays null on a continuation line, which must neither count as a second line of its kind nor
  // clear the fields given so far.
  bool* seen = nullptr;
  if (kind == "carrier") {
    seen = &ins.hasCarrier;
  } else if (kind == "modulator") {
    seen = &ins.hasModulator;
  } else if (kind == "channel") {
    seen = &ins.hasChannel;
  } else if (!lineKind_.empty()) {
    // A line that starts with a field goes on with the fields of the line before.
    kind = lineKind_;
    first = 0;
  } else {
    error(line, t[0].column,
          "expected `carrier`, `modulator` or `channel` in instrument `" + ins.name + "`, found `" +
              kind + "`");
    return;
  }
  if (seen) {
    if (*seen) {
      error(line, t[0].column, "instrument `" + ins.name + "` already has a `" + kind + "` line");
      // The field lines that follow a refused second line then have no kind to go on with, and are
      // reported instead of changing the first line's values.
      lineKind_.clear();
      return;
    }
    *seen = true;
    lineKind_ = kind;
    given_.clear();
  }
  // The field table holds the carrier's byte indexes; the modulator's byte for the same field is
  // the one right after.
  int byteOffset = kind == "modulator" ? 1 : 0;
  std::span<const Field> fields = kind == "channel" ? std::span<const Field>(kChannelFields)
                                                    : std::span<const Field>(kOperatorFields);
  std::set<std::string>& given = given_;
  // Tokens go in pairs of name and value. After a fault the loop still steps over both, so one bad
  // field does not throw the rest of the line out of step.
  for (std::size_t i = first; i < t.size(); i += 2) {
    const Token& key = t[i];
    auto f = std::find_if(fields.begin(), fields.end(),
                          [&](const Field& fd) { return key.text == fd.name; });
    if (f == fields.end()) {
      std::string known;
      for (const Field& fd : fields) known += std::string(known.empty() ? "" : ", ") + fd.name;
      error(line, key.column,
            "`" + key.text + "` is no field of a " + kind + " line (fields: " + known + ")");
      continue;
    }
    if (!given.insert(key.text).second) {
      error(line, key.column, "field `" + key.text + "` is given twice");
      continue;
    }
    if (i + 1 >= t.size()) {
      error(line, key.column, "field `" + key.text + "` has no value");
      break;
    }
    const Token& val = t[i + 1];
    // The largest value that fits the field: a width of 4 bits gives 15. The same number serves as
    // the mask below.
    int max = (1 << f->width) - 1;
    std::optional<int> v;
    if (f->kind == Field::Flag) {
      if (val.text == "on") v = 1;
      else if (val.text == "off") v = 0;
    } else if (f->kind == Field::Connection) {
      if (val.text == "fm") v = 0;
      else if (val.text == "additive") v = 1;
    }
    if (!v) v = parseDecimal(val.text);
    if (!v || *v > max) {
      std::string allowed = f->kind == Field::Flag         ? "on, off, 0 or 1"
                            : f->kind == Field::Connection ? "fm, additive, 0 or 1"
                                                           : "0 to " + std::to_string(max);
      error(line, val.column,
            "`" + val.text + "` is no value for `" + key.text + "` (" + allowed + ")");
      continue;
    }
    std::uint8_t& b = ins.bytes[f->byteIndex + byteOffset];
    // Clears the field's bits, then sets them, and leaves the other fields of the byte alone.
    // Width 2, shift 6 and value 2 on byte 0x05: the mask 3 << 6 is 0xC0, and the result is 0x85.
    b = static_cast<std::uint8_t>((b & ~(max << f->shift)) | (*v << f->shift));
  }
}

void Compiler::orderLine(int line, const std::vector<Token>& t, std::size_t first) {
  for (std::size_t i = first; i < t.size(); ++i) {
    std::string text = t[i].text;
    int repeat = 1;
    if (auto star = text.find('*'); star != std::string::npos) {
      auto r = parseDecimal(std::string_view(text).substr(star + 1));
      if (!r || *r < 1 || *r > 51) {
        error(line, t[i].column + static_cast<int>(star) + 1, "repeat count must be 1 to 51");
        continue;
      }
      repeat = *r;
      // The count was read from a view into this string, so the cut must come after it.
      text.resize(star);
    }
    std::optional<std::uint8_t> value;
    if (text == "loop") {
      value = 0xFF;
    } else if (auto raw = parseRaw(text)) {
      value = raw;
    } else if (text.size() > 1 && text[0] == 'j') {
      // A word of two or more characters that starts with `j` is judged as a jump, so `jx` gets
      // the message about jump targets. A lone `j` falls through to the general one.
      auto n = parseDecimal(std::string_view(text).substr(1));
      if (!n || *n >= player::kFirstTargetMeaningStart) {
        error(line, t[i].column, "a jump goes to order position 0 to 48, found `" + text + "`");
        continue;
      }
      value = static_cast<std::uint8_t>(player::kJumpBit + *n);
    } else if (auto n = parseDecimal(text)) {
      if (*n > 127) {
        error(line, t[i].column,
              "pattern number in the order list must be 0 to 127, found `" + text + "`");
        continue;
      }
      value = static_cast<std::uint8_t>(*n);
    } else {
      error(line, t[i].column,
            "`" + text + "` is no order-list entry (a pattern number, jN, loop or $HH)");
      continue;
    }
    for (int k = 0; k < repeat; ++k) {
      // order_ and orderWhere_ must grow together. `12*3` adds three entries that share one place,
      // so a fault in any of them points at the same word.
      order_.push_back(*value);
      orderWhere_.push_back({line, t[i].column});
    }
  }
}

void Compiler::rowLine(int line, const std::vector<Token>& t) {
  auto row = parseDecimal(t[0].text);
  if (!row || *row > 63) {
    error(line, t[0].column, "expected a row number 0 to 63, found `" + t[0].text + "`");
    return;
  }
  if (*row <= lastRow_) {
    error(line, t[0].column,
          "row " + std::to_string(*row) + " comes after row " + std::to_string(lastRow_) +
              "; rows go in rising order, each once");
    return;
  }
  // Set before the cells are checked, so a row with broken cells still counts as given. A row
  // refused for its order leaves the value as it was.
  lastRow_ = *row;
  if (t.size() < 2 || t[1].text != "|") {
    // With nothing after the number, the place is the column just behind it: `12` at column 3
    // gives column 5.
    error(line, t.size() < 2 ? t[0].column + static_cast<int>(t[0].text.size()) : t[1].column,
          "expected `|` after the row number");
    return;
  }
  // Cells: the tokens between bars; a bar at the end of the line closes the last cell.
  std::vector<std::vector<Token>> cells;
  std::vector<int> cellColumns;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i].text == "|") {
      // A closing bar opens no cell: `| a | b |` makes two cells, not three. The first token after
      // the row number is known to be a bar, so cells.back() below always has a cell to add to.
      if (i + 1 == t.size()) break;
      cells.emplace_back();
      cellColumns.push_back(t[i].column + 1);
    } else {
      cells.back().push_back(t[i]);
    }
  }
  if (cells.size() != player::kChannels) {
    error(line, t[0].column,
          "a row has 9 channel cells, this one has " + std::to_string(cells.size()));
    return;
  }
  // Row 5 starts at byte 90, and channel 3 in it at 96. The pointer stays good for the loop, since
  // cell() writes through it and does not resize the pattern.
  std::uint8_t* rowBytes = patterns_[currentPattern_].data() + *row * 18;
  for (std::size_t c = 0; c < player::kChannels; ++c)
    cell(line, cellColumns[c], cells[c], rowBytes + c * 2, *row, static_cast<int>(c));
}

// Fills one event, or records a fault and returns. Bytes written before a fault do no harm,
// because run() gives no module once there is a diagnostic.
void Compiler::cell(int line, int column, const std::vector<Token>& t, std::uint8_t* event, int row,
                    int channel) {
  if (t.empty()) return;  // an empty cell: no note, no effect
  const Token& n = t[0];
  if (n.text == "ins") {
    if (t.size() != 2) {
      error(line, t.size() < 2 ? n.column : t[2].column,
            t.size() < 2 ? "`ins` needs the name of an instrument"
                         : "an instrument change fills the cell, with no room for `" + t[2].text +
                               "`: it goes in this channel's cell on the next row, which plays "
                               "it with the new instrument");
      return;
    }
    event[0] = player::kInstrumentChange;
    if (auto raw = parseRaw(t[1].text)) {
      event[1] = *raw;
    } else if (isIdentifier(t[1].text)) {
      // The second byte stays 0 until run() knows the number that belongs to the name.
      nameUses_.push_back({currentPattern_, row, channel, t[1].text, line, t[1].column});
    } else {
      error(line, t[1].column, "`" + t[1].text + "` is not an instrument name");
    }
    return;
  }
  if (n.text == "...") {
    event[0] = player::kNoNote;
  } else if (n.text == "off") {
    event[0] = player::kKeyOff;
  } else if (n.text == "sil") {
    event[0] = player::kSilentNote;
  } else if (auto note = parseNoteName(n.text)) {
    event[0] = *note;
    // Kept so that warnings() can point at the note when the analysis gives back only pattern, row
    // and channel.
    noteWhere_[{currentPattern_, row, channel}] = {line, n.column};
  } else if (auto raw = parseRaw(n.text)) {
    // After this byte the second one is an instrument number, not an effect, so the parsing below
    // would misread it.
    if (*raw == player::kInstrumentChange) {
      error(line, n.column, "write an instrument change as `ins NAME`");
      return;
    }
    event[0] = *raw;
    if (!player::isValidNote(*raw)) rawNotes_.push_back({*raw, line, n.column});
  } else {
    error(line, n.column,
          "`" + n.text +
              "` is no note (C-0 to B-7 with - or #, `...`, `off`, `sil`, `ins NAME` or $HH)");
    return;
  }
  if (t.size() > 2) {
    error(line, t[2].column, "a cell holds a note and at most one effect");
    return;
  }
  if (t.size() < 2) return;
  const Token& e = t[1];
  if (e.text == "...") {
    event[1] = 0;
    return;
  }
  if (e.text == "brk") {
    event[1] = 0x01;
    return;
  }
  if (auto raw = parseRaw(e.text)) {
    event[1] = *raw;
    return;
  }
  for (const auto& m : kMnemonics) {
    std::string_view name(m.name);
    // The longer-than test makes sure that something follows the name. The first name that matches
    // decides, so in kMnemonics a name that begins with another one would have to stand before it.
    if (e.text.size() > name.size() && e.text.compare(0, name.size(), name) == 0) {
      auto v = parseDecimal(std::string_view(e.text).substr(name.size()));
      bool ok = v.has_value();
      int x = 0;
      // Written values count from 1 and are stored from 0: 3 is stored as 2, and 16 as 15. The
      // other scale divides by 4, so 20 is stored as 5 and 60 as 15.
      if (ok && m.scale == Mnemonic::Plus1) {
        ok = *v >= 1 && *v <= 16;
        x = ok ? *v - 1 : 0;
      } else if (ok) {
        ok = *v % 4 == 0 && *v <= 60;
        x = ok ? *v / 4 : 0;
      }
      if (!ok) {
        error(line, e.column,
              "`" + e.text + "`: " + std::string(name) +
                  (m.scale == Mnemonic::Plus1 ? " takes 1 to 16"
                                              : " takes a level 0 to 60 in steps of 4"));
        return;
      }
      // x is at most 15 on both scales, so the OR needs a base whose low four bits are clear.
      event[1] = static_cast<std::uint8_t>(m.base | x);
      return;
    }
  }
  error(line, e.column,
        "`" + e.text + "` is no effect (brk, upN, dnN, carN, modN, lvlN, spdN or $HH)");
  (void)column;
}

}  // namespace

std::string Diagnostic::format() const {
  const std::string kind = warning ? ": warning: " : ": error: ";
  if (line == 0) return file + kind + message;
  return file + ":" + std::to_string(line) + ":" + std::to_string(column) + kind + message;
}

static std::string joinDiagnostics(const std::vector<Diagnostic>& d) {
  std::string s;
  for (const auto& x : d) s += x.format() + "\n";
  return s;
}

// The base class is initialised before the member, so the text is joined while the list is still
// whole, and only then is the list moved.
CompileError::CompileError(std::vector<Diagnostic> diagnostics)
    : std::runtime_error(joinDiagnostics(diagnostics)), diagnostics_(std::move(diagnostics)) {}

// Plays the finished module through analysePass and turns its notes on empty records into
// warnings. Call it after run(), with the module run() returned: it reads the declared numbers and
// the note places that run() gathered.
std::vector<Diagnostic> Compiler::warnings(std::span<const std::uint8_t> module) const {
  std::vector<Diagnostic> out;
  std::map<std::pair<int, int>, std::size_t> first;  // (channel, record) -> index in out
  std::map<std::pair<int, int>, int> count;
  for (const SongSpot& spot : analysePass(module).emptyRecordNotes) {
    if (instrumentByNumber_.count(spot.record)) continue;  // declared empty: meant so
    const std::pair<int, int> key{spot.channel, spot.record};
    // The first note of a channel and record pair makes the warning; later ones only raise the
    // count.
    if (count[key]++ > 0) continue;
    const auto where =
        noteWhere_.find({static_cast<std::size_t>(spot.pattern), spot.row, spot.channel});
    const auto [line, column] = where == noteWhere_.end() ? std::pair{0, 0} : where->second;
    first[key] = out.size();
    out.push_back({std::string(file_), line, column,
                   "channel " + std::to_string(spot.channel) + " plays " + spot.what +
                       ", which the song never declares: channel k starts on record k, and a "
                       "record not declared is all zero and sounds nothing (declare `instrument "
                       "NAME " +
                       std::to_string(spot.record) + "`, or give the channel one with `ins NAME` " +
                       "on an earlier row)",
                   true});
  }
  // The totals are known only after the whole pass, so they are added here: four notes of one pair
  // leave a single warning that ends with "4 notes in the pass play it".
  for (const auto& [key, n] : count)
    if (n > 1) out[first[key]].message += "; " + std::to_string(n) + " notes in the pass play it";
  return out;
}

// When run() throws, `warnings` is left untouched; otherwise its old contents are replaced, not
// added to. Without it the song is not played through at all, which saves the analysis.
std::vector<std::uint8_t> compile(std::string_view text, std::string_view fileName,
                                  std::vector<Diagnostic>* warnings) {
  Compiler compiler(text, fileName);
  std::vector<std::uint8_t> module = compiler.run();
  if (warnings) *warnings = compiler.warnings(module);
  return module;
}

}  // namespace songnotation
