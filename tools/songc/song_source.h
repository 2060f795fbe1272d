// Notation files as the tools take them: read bounded, a byte order mark left off, compiled,
// and the compiler's faults and warnings printed in one way. songc and fmplay both compile
// through here, so that a song gives the same module and the same messages in either.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hostio/diagnostics.h"
#include "hostio/input_file.h"
#include "tools/songc/songnotation.h"

namespace songnotation {

// Notation is text a person writes; even a module with every pattern the format allows prints
// as a few megabytes.
extern const hostio::InputLimit kNotationLimit;

// What names a notation source in messages when it comes from standard input.
constexpr char kStandardInputName[] = "standard input";

// Whether the name ends in ".song".
bool hasNotationName(std::string_view path);

// The module's name for a source: tune.song gives tune.bin (a source without the .song ending
// gets .bin added, so it is never the source). songc writes it there when no -o names
// another; fmplay names a compiled song so in a VGM's tag.
std::string moduleNameFor(const std::string& source);

// A notation file's bytes compiled (a byte order mark first is no part of the text); `name`
// names it in every diagnostic. Throws CompileError as compile() does.
std::vector<std::uint8_t> compileSource(std::string_view bytes, std::string_view name,
                                        std::vector<Diagnostic>* warnings);

// Prints faults or warnings (`what`: "fault", "warning") as the compiler words them,
// "file:line:column: error: ...", each on a line of its own: the first 20 of many, then one
// line saying how many more there are.
void printDiagnostics(const hostio::Diagnostics& report, const std::vector<Diagnostic>& all,
                      const std::string& what);

// The first of them, and how many more, in one line for a display that has room for one:
// "tune.song:3:7: error: ... (and 2 more faults)".
std::string inOneLine(const std::vector<Diagnostic>& all, const std::string& what);

}  // namespace songnotation
