#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "opl2/opl2.h"
#include "songmodule/check.h"
#include "tools/songc/songanalysis.h"
#include "tools/songc/songnotation.h"
#include "vpcrun/play_run.h"

namespace sn = songnotation;

namespace {

// One instrument, an order list that plays pattern 0 and loops, and the given rows.
std::string song(const std::string& rows, const std::string& extra = "") {
  return extra +
         "instrument lead 3\n"
         "  carrier   tremolo on vibrato off sustain on ksr off mult 2 ksl 1 level 10\n"
         "            attack 15 decay 4 sustainLevel 3 release 6 waveform 1\n"
         "order 0 loop*50\n"
         "pattern 0\n" +
         rows;
}

std::size_t eventOffset(std::size_t pattern, std::size_t row, std::size_t channel) {
  return player::kPatternDataOffset + pattern * player::kPatternBytes + row * 18 + channel * 2;
}

sn::Diagnostic firstError(const std::string& text) {
  try {
    sn::compile(text, "t.song");
  } catch (const sn::CompileError& e) {
    return e.diagnostics().at(0);
  }
  ADD_FAILURE() << "compiled without error:\n" << text;
  return {};
}

}  // namespace

TEST(SongNotation, WorkedExampleGivesTheModuleBytes) {
  const std::string text =
      "; two bars of a bass line\n"
      "instrument bass 0\n"
      "  carrier   tremolo off vibrato off sustain on ksr off mult 1 ksl 0 level 0\n"
      "            attack 15 decay 4 sustainLevel 3 release 6 waveform 0\n"
      "  modulator tremolo off vibrato on sustain on ksr on mult 2 ksl 2 level 24\n"
      "            attack 14 decay 5 sustainLevel 4 release 7 waveform 2\n"
      "  channel   feedback 5 connection fm fineTune 7 tuneSpare 7\n"
      "instrument organ 9\n"
      "  channel   connection additive spare 15\n"
      "instrument empty 2\n"
      "order 0 1 j1 loop*47 17\n"
      "pattern 1\n"
      "pattern 0\n"
      "  00 | C-2 up3 | ins bass | ... | A#7 dn16 | off lvl60 | sil mod0 | ... car4 | ... spd4 | "
      "ins $85\n"
      "  05 | | | | | | | | | ... brk |\n"
      "  63 | ... $35 | ins empty | ... | ... | ... | ... | ... | ... | B-7\n";
  std::vector<std::uint8_t> m = sn::compile(text);
  ASSERT_EQ(m.size(), player::kPatternDataOffset + 2 * player::kPatternBytes);
  const std::vector<std::uint8_t> bass = {0x21, 0x72, 0x00, 0x98, 0xF4, 0xE5,
                                          0x36, 0x47, 0x0A, 0x00, 0x02, 0x77};
  EXPECT_EQ(std::vector<std::uint8_t>(m.begin(), m.begin() + 12), bass);
  EXPECT_EQ(m[9 * 12 + 8], 0xF1);
  for (int n : {1, 2, 3, 127}) {
    for (int b = 0; b < 12; ++b) EXPECT_EQ(m[n * 12 + b], 0) << "record " << n;
  }
  EXPECT_EQ(m[player::kOrderListOffset + 0], 0);
  EXPECT_EQ(m[player::kOrderListOffset + 1], 1);
  EXPECT_EQ(m[player::kOrderListOffset + 2], 0x81);
  EXPECT_EQ(m[player::kOrderListOffset + 49], 0xFF);
  EXPECT_EQ(m[player::kOrderListOffset + 50], 17);
  const std::vector<std::uint8_t> row0 = {26,   0x12, 0x80, 0x00, 0,    0, 96,   0x2F, 127,
                                          0xCF, 1,    0xB0, 0,    0xA1, 0, 0xF3, 0x80, 0x85};
  // A#7 is block 7, semitone 10: note byte 2 + 84 + 10.
  EXPECT_EQ(
      std::vector<std::uint8_t>(m.begin() + eventOffset(0, 0, 0), m.begin() + eventOffset(0, 1, 0)),
      row0);
  EXPECT_EQ(m[eventOffset(0, 5, 8) + 1], 0x01);
  EXPECT_EQ(m[eventOffset(0, 63, 0) + 1], 0x35);
  EXPECT_EQ(m[eventOffset(0, 63, 1)], 0x80);
  EXPECT_EQ(m[eventOffset(0, 63, 1) + 1], 2);
  EXPECT_EQ(m[eventOffset(0, 63, 8)], 97);
  EXPECT_EQ(m[eventOffset(0, 1, 0)], 0);
}

TEST(SongNotation, NoteNamesCoverTheNoteBytes) {
  EXPECT_EQ(sn::noteName(2), "C-0");
  EXPECT_EQ(sn::noteName(13), "B-0");
  EXPECT_EQ(sn::noteName(14), "C-1");
  EXPECT_EQ(sn::noteName(51), "C#4");
  EXPECT_EQ(sn::noteName(97), "B-7");
  EXPECT_EQ(sn::noteName(1), "");
  EXPECT_EQ(sn::noteName(98), "");
}

TEST(SongNotation, RefusesWhatTheFormatDoesNotAllowWithLineAndColumn) {
  struct Case {
    std::string text;
    int line, column;
    std::string fragment;
  };
  const std::string r0 = "  00 | ";
  const std::string rest = " | ... | ... | ... | ... | ... | ... | ... | ...\n";
  const std::vector<Case> cases = {
      {song(r0 + "H-4" + rest), 6, 8, "is no note"},
      {song(r0 + "E#4" + rest), 6, 8, "is no note"},
      {song(r0 + "C-8" + rest), 6, 8, "is no note"},
      {song(r0 + "C-4 up17" + rest), 6, 12, "takes 1 to 16"},
      {song(r0 + "C-4 up0" + rest), 6, 12, "takes 1 to 16"},
      {song(r0 + "C-4 lvl62" + rest), 6, 12, "steps of 4"},
      {song(r0 + "C-4 mod64" + rest), 6, 12, "steps of 4"},
      {song(r0 + "C-4 vol3" + rest), 6, 12, "is no effect"},
      {song(r0 + "C-4 up3 brk" + rest), 6, 16, "at most one effect"},
      {song(r0 + "ins nobody" + rest), 6, 12, "no instrument is named"},
      {song(r0 + "ins lead up3" + rest), 6, 17, "fills the cell, with no room for `up3`"},
      {song(r0 + "ins lead C-4" + rest), 6, 17, "goes in this channel's cell on the next row"},
      {song(r0 + "$62" + rest), 6, 8, "is not valid"},
      {song(r0 + "$80" + rest), 6, 8, "ins NAME"},
      {song("  00 | ... | ...\n"), 6, 3, "has 9 channel cells, this one has 2"},
      {song("  64 | ..." + rest), 6, 3, "row number 0 to 63"},
      {song("  05 | ..." + rest + "  05 | ..." + rest), 7, 3, "rising order"},
      {song("  00 ..." + rest), 6, 6, "expected `|`"},
      {song("", "instrument x 128\n"), 1, 14, "0 to 127"},
      {song("", "instrument lead 4\n"), 2, 12, "already declared"},
      {song("", "instrument y 3\n"), 2, 17, "already declared as `y`"},
      {song("", "instrument 9x 5\n"), 1, 12, "is not a name"},
      {song("", "instrument x 5\n  carrier mult 16\n"), 2, 16, "0 to 15"},
      {song("", "instrument x 5\n  carrier sustain yes\n"), 2, 19, "on, off, 0 or 1"},
      {song("", "instrument x 5\n  channel connection both\n"), 2, 22, "fm, additive"},
      {song("", "instrument x 5\n  channel feedback 8\n"), 2, 20, "0 to 7"},
      {song("", "instrument x 5\n  carrier mult 1 mult 2\n"), 2, 18, "given twice"},
      {song("", "instrument x 5\n  carrier feedback 1\n"), 2, 11, "no field of a carrier line"},
      {song("", "instrument x 5\n  carrier mult\n"), 2, 11, "has no value"},
      {song("", "instrument x 5\n  carrier mult 1\n  carrier mult 2\n"), 3, 3,
       "already has a `carrier`"},
      {song("", "instrument x 5\n  wobble 3\n"), 2, 3,
       "expected `carrier`, `modulator` or `channel`"},
      {"  carrier mult 1\n", 1, 3, "expected `instrument`"},
      {"order 0 loop*49\npattern 0\n", 1, 1, "has 50 entries; it needs exactly 51"},
      {"order 0\npattern 0\n", 1, 1, "has 1 entry; it needs exactly 51"},
      {"order 0 j49 loop*49\npattern 0\n", 1, 9, "0 to 48"},
      {"order 0 128 loop*49\npattern 0\n", 1, 9, "0 to 127"},
      {"order 0 loop*52\npattern 0\n", 1, 14, "repeat count"},
      {"order 0 frob loop*49\npattern 0\n", 1, 9, "no order-list entry"},
      {"order j0 loop*50\npattern 0\n", 1, 7, "is a jump, but play starts here"},
      {"order 0 1 loop*49\npattern 0\n", 1, 9, "pattern 1 is beyond the module's 1 pattern"},
      {"order 0 j3 0 j2 loop*47\npattern 0\n", 1, 9, "lands on another jump"},
      {"order 0*51\npattern 0\n", 1, 7, "play runs past the end of the order list"},
      {"order 0 loop*50\npattern 0\npattern 2\n", 3, 1, "pattern 1 is missing"},
      {"order 0 loop*50\npattern 65535\n", 2, 1,
       "65535 patterns are missing, the first pattern 0: pattern 65535 makes the song 65536 "
       "patterns long"},
      {"pattern 0\n", 0, 0, "no order list"},
      {"order 0 loop*50\n", 1, 1, "the song has no patterns"},
      {"order 0 loop*50\norder 0\npattern 0\n", 2, 1, "already given on line 1"},
      {"order 0 loop*50\npattern 0\npattern 0\n", 3, 9, "already given on line 2"},
      {"allow everything\n" + song(""), 1, 1, "expected `allow invalid`"},
  };
  for (const Case& c : cases) {
    sn::Diagnostic d = firstError(c.text);
    EXPECT_EQ(d.file, "t.song");
    EXPECT_EQ(d.line, c.line) << c.text;
    EXPECT_EQ(d.column, c.column) << c.text;
    EXPECT_NE(d.message.find(c.fragment), std::string::npos) << d.format() << "\nfor\n" << c.text;
  }
}

// CR (old Macs), LF and CR LF each end a line: the same bytes and the same line numbers.
TEST(SongNotation, EveryKindOfLineEndEndsALine) {
  const std::string lf = song("  00 | C-4 | ... | ... | ... | ... | ... | ... | ... | ...\n");
  const std::string bad = song("  00 | H-4 | ... | ... | ... | ... | ... | ... | ... | ...\n");
  auto withEnds = [](std::string text, const std::string& end) {
    std::string out;
    for (char c : text) out += c == '\n' ? end : std::string(1, c);
    return out;
  };
  for (const std::string end : {"\r", "\r\n", "\n\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(end));
    EXPECT_EQ(sn::compile(withEnds(lf, end)), sn::compile(lf));
    EXPECT_EQ(firstError(withEnds(bad, end)).line, end == "\n\r\n" ? 11 : 6);
  }
}

// The largest module a reader takes is 1 MiB: 908 patterns fit, a 909th is refused at
// compile time in the readers' own words.
TEST(SongNotation, RefusesASongTooLargeForAModuleFile) {
  std::string text = "order 0 loop*50\n";
  for (int p = 0; p < 908; ++p) text += "pattern " + std::to_string(p) + "\n";
  EXPECT_EQ(sn::compile(text).size(), 1587u + 908u * 1152u);
  text += "pattern 908\n";
  const sn::Diagnostic d = firstError(text);
  EXPECT_EQ(d.line, 910);
  EXPECT_NE(d.message.find("pattern 908 makes the module too large: the file has 1048755 bytes, "
                           "more than the 1048576"),
            std::string::npos)
      << d.message;
}

// At the start channel k holds record k; a note on a record the song never declares plays
// the all-zero record, which sounds nothing. The compiler warns at the first such note of
// each channel, and only there.
TEST(SongNotation, WarnsOfANoteOnARecordNeverDeclared) {
  struct Case {
    std::string text;
    int line, column;  // of the warning; 0 for none
    std::string fragment;
  };
  const std::string rest = " | ... | ... | ... | ... | ... | ... | ... | ...\n";
  auto first = [&](const std::string& rows, const std::string& extra = "") {
    return song(rows, extra);  // record 3 declared as `lead`
  };
  const std::vector<Case> cases = {
      {first("  00 | C-4" + rest + "  01 | D-4" + rest), 6, 8,
       "channel 0 plays C-4 on record 0, which the song never declares"},
      {first("  00 | C-4" + rest + "  01 | D-4" + rest), 6, 8, "2 notes in the pass play it"},
      {first("  00 | ins lead" + rest + "  01 | C-4" + rest), 0, 0, ""},
      {first("  00 | C-4" + rest, "instrument empty 0\n"), 0, 0, ""},  // declared empty: meant
      {first("  00 | ... | ... | ... | C-4 | ... | ... | ... | ... | ...\n"), 0, 0, ""},
      {first("  00 | ... | ... | C-4 | ... | ... | ... | ... | ... | ...\n"), 6, 20,
       "channel 2 plays C-4 on record 2"},
      {first("  00 | ... brk" + rest + "  01 | C-4" + rest), 0, 0, ""},  // never played
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<sn::Diagnostic> warnings;
    sn::compile(c.text, "t.song", &warnings);
    if (c.line == 0) {
      EXPECT_TRUE(warnings.empty()) << warnings[0].format();
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].warning);
    EXPECT_EQ(warnings[0].line, c.line);
    EXPECT_EQ(warnings[0].column, c.column);
    EXPECT_NE(warnings[0].message.find(c.fragment), std::string::npos) << warnings[0].format();
    EXPECT_EQ(warnings[0].format().rfind("t.song:" + std::to_string(c.line) + ":", 0), 0u);
  }
}

TEST(SongNotation, ReportsEveryFaultNotJustTheFirst) {
  const std::string text = song(
      "  00 | H-4 | ... | ... | ... | ... | ... | ... | ... | ...\n"
      "  01 | ... | C-4 up99 | ... | ... | ... | ... | ... | ... | ...\n");
  try {
    sn::compile(text, "many.song");
    FAIL();
  } catch (const sn::CompileError& e) {
    ASSERT_EQ(e.diagnostics().size(), 2u);
    EXPECT_EQ(e.diagnostics()[1].line, 7);
    EXPECT_NE(std::string(e.what()).find("many.song:6:8: error:"), std::string::npos);
  }
}

TEST(SongNotation, AllowInvalidKeepsWhatAPlayerCannotPlay) {
  const std::string text =
      "allow invalid\norder j0 $C8 loop*49\npattern 0\n"
      "  00 | $62 | $FF $35 | ... | ... | ... | ... | ... | ... | ...\n";
  std::vector<std::uint8_t> m = sn::compile(text);
  EXPECT_EQ(m[player::kOrderListOffset], 0x80);
  EXPECT_EQ(m[player::kOrderListOffset + 1], 200);
  EXPECT_EQ(m[eventOffset(0, 0, 0)], 0x62);
  EXPECT_EQ(m[eventOffset(0, 0, 1)], 0xFF);
  EXPECT_EQ(m[eventOffset(0, 0, 1) + 1], 0x35);
  EXPECT_FALSE(songmodule::moduleFaults(m).empty());
}

// Decompiling and compiling again must give back every byte, whatever the module holds.
TEST(SongNotation, DecompileThenCompileGivesTheSameBytes) {
  std::mt19937 rng(20261220);
  auto check = [](const std::vector<std::uint8_t>& m, const std::string& what) {
    std::string text = sn::decompile(m);
    std::vector<std::uint8_t> back;
    try {
      back = sn::compile(text, what);
    } catch (const sn::CompileError& e) {
      FAIL() << what << ":\n" << e.what();
    }
    EXPECT_EQ(back, m) << what;
  };
  for (std::size_t patterns : {0u, 1u, 3u, 130u}) {
    std::vector<std::uint8_t> m(player::kPatternDataOffset + patterns * player::kPatternBytes);
    for (auto& b : m) b = static_cast<std::uint8_t>(rng());
    check(m, "random bytes, " + std::to_string(patterns) + " patterns");
  }
  // A module that a player can play: valid notes of every kind, every effect byte.
  std::vector<std::uint8_t> m(player::kPatternDataOffset + 2 * player::kPatternBytes, 0);
  for (std::size_t i = 0; i < player::kOrderListOffset; ++i)
    m[i] = static_cast<std::uint8_t>(rng() & (rng() & 1 ? 0xFF : 0));
  m[player::kOrderListOffset] = 0;
  m[player::kOrderListOffset + 1] = 1;
  for (std::size_t i = 2; i < player::kOrderEntries; ++i)
    m[player::kOrderListOffset + i] = static_cast<std::uint8_t>(0x80 + rng() % 128);
  m[player::kOrderListOffset + 2] = 0xB1;
  const std::uint8_t notes[] = {0, 1, 2, 50, 97, 127, 128};
  for (std::size_t i = player::kPatternDataOffset; i < m.size(); i += 2) {
    m[i] = notes[rng() % 7];
    m[i + 1] = static_cast<std::uint8_t>((i / 2) & 0xFF);
  }
  EXPECT_TRUE(songmodule::moduleFaults(m).empty());
  EXPECT_EQ(sn::decompile(m).find("allow invalid"), std::string::npos);
  check(m, "playable module");
  check(std::vector<std::uint8_t>(player::kPatternDataOffset + player::kPatternBytes, 0),
        "all zero");
  check(std::vector<std::uint8_t>(player::kPatternDataOffset + player::kPatternBytes, 0xFF),
        "all 0xFF");
}

TEST(SongNotation, DecompileMarksThePatternsPlayNeverReaches) {
  // Order: pattern 2, then back to 0: patterns 0 and 1 are never played.
  const std::string text =
      sn::decompile(sn::compile("order 2 loop*50\npattern 0\npattern 1\npattern 2\n"));
  EXPECT_NE(text.find("pattern 0  ; play never reaches it\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pattern 1  ; play never reaches it\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pattern 2\n"), std::string::npos) << text;
}

// A pattern cut short by a break prints the rows it plays, and after them only the rows that
// hold something; a pattern play never reaches prints only what it holds.
TEST(SongNotation, DecompileLeavesOutRowsThatNeverPlayAndHoldNothing) {
  const std::string rest = " | ... | ... | ... | ... | ... | ... | ... | ...\n";
  const std::vector<std::uint8_t> m =
      sn::compile("order 0 loop*50\npattern 0\n  15 | ... brk" + rest + "  40 | C-4" + rest +
                  "pattern 1\n  07 | D-4" + rest);
  const std::string text = sn::decompile(m);
  EXPECT_NE(text.find("pattern 0  ; a break on row 15: the rows after it never play\n"),
            std::string::npos)
      << text;
  for (const char* row :
       {"\n  00 |", "\n  14 |", "\n  15 | ... brk", "\n  40 | C-4", "\n  07 | D-4"})
    EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
  for (const char* row : {"\n  16 |", "\n  39 |", "\n  63 |"})
    EXPECT_EQ(text.find(row), std::string::npos) << row << "\n" << text;
  const std::string unplayed = text.substr(text.find("\npattern 1"));
  EXPECT_EQ(std::count(unplayed.begin(), unplayed.end(), '\n'), 4) << unplayed;  // header, 07
  EXPECT_EQ(sn::compile(text), m);
}

TEST(SongNotation, DecompileRefusesSizesNoModuleHas) {
  EXPECT_THROW(sn::decompile(std::vector<std::uint8_t>(1586)), std::invalid_argument);
  EXPECT_THROW(sn::decompile(std::vector<std::uint8_t>(1588)), std::invalid_argument);
  EXPECT_TRUE(sn::isHeadAndWholePatterns(14259));
  EXPECT_TRUE(sn::isHeadAndWholePatterns(1587));  // no pattern: notation, not a module to play
}

TEST(SongAnalysis, CountsRowsAndTicksOfOnePass) {
  // Pattern 0 breaks after row 3 and sets 4 ticks per row on row 1; pattern 1 plays whole,
  // sets 2 again on row 0, and the jump leads back to position 0.
  const std::string text =
      "instrument a 0\n  channel fineTune 7\n"
      "order 0 1 j0 loop*48\n"
      "pattern 0\n"
      "  00 | C-4 | ... | ... | ... | ... | ... | ... | ... | ...\n"
      "  01 | F#4 up3 | ... | ... | ... | ... | ... | ... | ... | ... spd4\n"
      "  03 | ... dn16 | ... | ... | ... | ... | ... | ... | ... brk | ...\n"
      "pattern 1\n"
      "  00 | off | ... | ... | ... | ... | ... | ... | ... | ... spd2\n"
      "  01 | ins a | ... | ... | ... | ... | ... | ... | ... | ...\n";
  sn::PassReport r = sn::analysePass(sn::compile(text));
  EXPECT_TRUE(r.loopsToStart);
  EXPECT_EQ(r.rows, 4u + 64u);
  EXPECT_EQ(r.ticks, 2u + 4u + 4u + 4u + 64u * 2u);
  EXPECT_EQ(r.positions, (std::vector<int>{0, 1}));
  EXPECT_EQ(r.noteBytes[127], 1u);
  EXPECT_EQ(r.effectBytes[0x12], 1u);
  EXPECT_EQ(r.speedChanges.size(), 2u);
  ASSERT_EQ(r.slideWraps.size(), 1u);  // F#4 is 0x202: 0x02 + 3 - 16 borrows
  EXPECT_EQ(r.slideWraps[0].row, 3);
  EXPECT_EQ(r.endSpeed, 2);
  EXPECT_EQ(r.startState, r.endState);
  // Channel 0 holds record 0, fine tune 7: C-4 and F#4 21.7 and 14.2 cents over C#4 and G4.
  EXPECT_EQ(r.tuning[7].notes, 2u);
  EXPECT_NEAR(r.tuning[7].highest, 21.7, 0.05);
  EXPECT_NEAR(r.tuning[7].lowest, 14.2, 0.05);
  // Timed as fmplay times a pass: its ticks and the period before the first.
  EXPECT_EQ(r.fromStartNs, vpc::tickDueNs(r.ticks + 1));
  const std::string report = sn::describe(r);
  for (const char* line :
       {"\nlength: 0:07.854 from the start, as fmplay times it: the ticks take 0:07.799, and the "
        "first comes 54.9 ms after the start\n",
        "\neffects: brk x1 up3 x1 dn16 x1 spd2 x1 spd4 x1\n",
        "\ntuning: notes sound a semitone above their names (A-4 near A#4), and from that with "
        "fineTune 7 +18.0 cents on average (+14.2 to +21.7, 2 notes)\n"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\nin\n" << report;
}

// The pass after the first, held against it: a speed left over from the end slows the next
// pass unless its first row sets the speed again; the same start plays the same.
TEST(SongAnalysis, SaysWhetherTheNextPassPlaysAsTheFirst) {
  const std::string rest = " | ... | ... | ... | ... | ... | ... | ... | ...\n";
  auto pattern = [&](const std::string& firstEffect) {
    return "instrument a 0\n  carrier attack 15\norder 0 loop*50\npattern 0\n  00 | C-4" +
           firstEffect + rest + "  04 | D-4" + rest + "  05 | ... spd6" + rest + "  07 | ... brk" +
           rest;
  };
  struct Case {
    std::string text;
    bool same;
    std::uint32_t nextTicks;
    int row, channel;  // where the next pass first plays otherwise
    std::string says;
  } cases[] = {
      {pattern(""), false, 48, 1, 0, "and it plays otherwise from position 0 pattern 0 row 1"},
      {pattern(" spd2"), true, 28, 0, 0,
       "  and it plays as this one did from position 0: the "
       "difference changes nothing\n"},
      {song("  00 | ... | ... | ... | C-4 | ... | ... | ... | ... | ...\n"), true, 128, 0, 0,
       "the next pass starts with the same instruments, levels and speed, and it plays as this "
       "one did from position 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const sn::PassReport r = sn::analysePass(sn::compile(c.text));
    EXPECT_EQ(r.nextPassPlaysTheSame, c.same);
    EXPECT_EQ(r.nextPassTicks, c.nextTicks);
    if (!c.same) {
      EXPECT_EQ(r.nextPassDiffers.row, c.row);
      EXPECT_EQ(r.nextPassDiffers.channel, c.channel);
    }
    const std::string text = sn::describe(r);
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
  }
}

// The pitch the docs' table gives is the pitch the chip plays: a sine on the carrier alone,
// played by the player on the virtual PC's card and measured by its rising zero crossings.
TEST(SongAnalysis, APitchIsWhatTheChipSounds) {
  EXPECT_NEAR(sn::pitchHz(2 + 4 * 12 + 9, 0), 463.51, 0.01);  // F-number 611 at block 4
  EXPECT_NEAR(sn::pitchHz(2 + 4 * 12 + 9, 7), 468.82, 0.01);
  EXPECT_NEAR(sn::centsFromSemitoneAbove(2 + 4 * 12, 3), 2.9, 0.05);  // C-4 near C#4
  EXPECT_NEAR(sn::centsFromSemitoneAbove(2 + 1 * 12, 3), 2.9, 0.05);  // the same an octave down
  EXPECT_NEAR(sn::centsFromSemitoneAbove(2 + 4 * 12 + 11, 7), 8.1, 0.05);  // B-4
  for (const int fineTune : {0, 7}) {
    SCOPED_TRACE(fineTune);
    const std::vector<std::uint8_t> m = sn::compile(
        "instrument sine 0\n"
        "  carrier   sustain on mult 1 attack 15\n"
        "  modulator level 63 attack 15\n"
        "  channel   fineTune " +
        std::to_string(fineTune) +
        "\norder 0 loop*50\npattern 0\n"
        "  00 | A-4 | ... | ... | ... | ... | ... | ... | ... | ...\n");
    struct Listen : vpcrun::PlayHost {
      std::vector<std::int16_t> samples;
      Command idle(vpcrun::PlayRun& run) override {
        if (samples.size() >= 2 * opl2::kSampleRate) return Command::kStop;
        run.advanceToNextTick();
        return Command::kWait;
      }
      void onSamples(const std::int16_t* s, std::size_t n) override {
        samples.insert(samples.end(), s, s + n);
      }
    } listen;
    vpcrun::PlayRun run(m, {.renderAudio = true});
    run.run(listen);
    // Whole periods between the first and the last rising crossing of the second half second on.
    std::vector<double> rises;
    const auto& x = listen.samples;
    for (std::size_t i = opl2::kSampleRate / 2; i + 1 < x.size(); ++i)
      if (x[i] < 0 && x[i + 1] >= 0) rises.push_back(i + double(-x[i]) / (x[i + 1] - x[i]));
    ASSERT_GT(rises.size(), 100u);
    const double hz = (rises.size() - 1) * double(opl2::kMasterClockHz) / opl2::kClocksPerSample /
                      (rises.back() - rises.front());
    EXPECT_NEAR(hz, sn::pitchHz(2 + 4 * 12 + 9, fineTune), 0.05);
  }
}

// The worked example of the notation reference compiles to the bytes the reference gives.
TEST(SongNotation, TheReferenceExampleCompilesAsDescribed) {
  std::ifstream in(SNOW_NOTATION_DOC);
  ASSERT_TRUE(in) << SNOW_NOTATION_DOC;
  std::string doc{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::size_t from = doc.find("## Worked example"), to = doc.find("What it compiles to:");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::string example;
  std::istringstream lines(doc.substr(from, to - from));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("    ", 0) == 0) example += line.substr(4) + "\n";
  }
  std::vector<std::uint8_t> m = sn::compile(example, "example");
  ASSERT_EQ(m.size(), player::kPatternDataOffset + player::kPatternBytes);
  const std::vector<std::uint8_t> bass = {0x21, 0x02, 0x00, 0x18, 0xF4, 0xE5,
                                          0x36, 0x47, 0x0A, 0x00, 0x00, 0x77};
  EXPECT_EQ(std::vector<std::uint8_t>(m.begin(), m.begin() + 12), bass);
  EXPECT_EQ(m[eventOffset(0, 0, 0)], 35);
  EXPECT_EQ(m[eventOffset(0, 0, 1)], 47);
  EXPECT_EQ(m[eventOffset(0, 0, 1) + 1], 0xCA);
  EXPECT_EQ(m[eventOffset(0, 0, 2)], 0x80);
  EXPECT_EQ(m[eventOffset(0, 0, 2) + 1], 1);
  EXPECT_EQ(m[eventOffset(0, 8, 0) + 1], 0x13);
  EXPECT_EQ(m[eventOffset(0, 8, 1) + 1], 0xC6);
  EXPECT_EQ(m[eventOffset(0, 30, 8) + 1], 0xF3);
  EXPECT_EQ(m[eventOffset(0, 31, 2) + 1], 0x01);
  sn::PassReport r = sn::analysePass(m);
  EXPECT_EQ(r.rows, 32u);
  EXPECT_EQ(r.ticks, 68u);
}
