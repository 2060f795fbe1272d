// A program's command line described for people and shells, from the very CLI11 app that
// reads it: the manual page, the bash completion and the option table of the docs. None of
// them lists an option of its own, so they cannot drift from --help.
//
// Every front end prints them when its first argument is kDescribeFlag (see
// hostio/command_line.h): `fmplay --help-as man fmplay`. The build writes the manual pages
// and completions that way, and a test holds the docs' tables to the program's.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace hostio {

constexpr const char* kDescribeFlag = "--help-as";

// Section 1 manual page (roff), under the name the program is installed as.
std::string manPage(const CLI::App& app, const std::string& name);

// A bash completion script for `name`: options, subcommands, the values of an option whose
// text lists them ("auto|ansi|plain"), files for FILE, folders for DIR.
std::string bashCompletion(const CLI::App& app, const std::string& name);

// The docs' table: "| Option | Meaning |" and a row for each option and argument, in the
// order of --help; a program with subcommands gets one row for each and then its options.
std::string optionTable(const CLI::App& app);

// What `--help-as FORMAT [NAME]` prints, for FORMAT man, bash or markdown; false for another.
bool describeCommandLine(const CLI::App& app, const std::string& format, const std::string& name,
                         std::string& text);

}  // namespace hostio
