/*
 * Feeds argument lists to parseCommandLine() for one made-up program and compares the exit code
 * and both streams with what is expected, then checks the texts built from the same option
 * definitions: the Markdown table, the manual page and the bash completion. Each test builds a
 * fresh Program, since parsing writes into the variables bound to its options. Some descriptions
 * carry characters that are special to Markdown or roff, so the escaping of each format shows in
 * the results.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hostio/command_line.h"
#include "hostio/command_line_doc.h"
#include "hostio/version.h"

namespace hostio {
namespace {

// A program with each kind of option the front ends use: a flag, values a FILE, a DIR, a
// list of words, a number, a required argument, in two groups.
struct Program {
  CLI::App app{"Plays things.\nSecond line.", "prog"};
  bool fast = false;
  std::string file, dir, mode, count, input;
  Program() {
    app.add_option("INPUT", input, "What to play")->required()->type_name("");
    app.add_flag("--fast", fast, "Play it fast");
    // The bar would end a Markdown table cell and the angles would read as HTML, so the table test
    // expects \| and &lt;angles&gt;.
    app.add_option("-o,--out", file, "Write to FILE; a | and <angles>")->type_name("FILE");
    app.add_option("--dir", dir, "Folder for dumps")->option_text("DIR")->group("Dumps");
    app.add_option("--mode", mode, "How: a, b or c")->option_text("a|b|c");
    // A line that begins with a dot is a roff request and a backslash starts an escape, so the
    // manual page has to hold \&. and \e here.
    app.add_option("--count", count, ".starts with a dot, and a \\ in it")->type_name("N");
  }
};

struct Outcome {
  // Empty when the arguments were accepted and the program should go on.
  std::optional<int> code;
  std::string out, err;
};

Outcome run(std::vector<const char*> args) {
  Program p;
  args.insert(args.begin(), "/usr/bin/prog");
  // The last byte of each buffer lies outside its stream and stays zero, so the text is terminated
  // even when the stream is full.
  char out[16384] = {}, err[1024] = {};
  std::FILE* o = fmemopen(out, sizeof out - 1, "w");
  std::FILE* e = fmemopen(err, sizeof err - 1, "w");
  Outcome r;
  r.code = parseCommandLine(p.app, static_cast<int>(args.size()), args.data(), {"prog", e}, o);
  // Closing flushes the streams into the buffers, so it comes before they are read.
  std::fclose(o);
  std::fclose(e);
  r.out = out;
  r.err = err;
  return r;
}

TEST(CommandLine, VersionHelpAndDescriptionsEndTheRunWithTheirCodes) {
  struct Case {
    std::vector<const char*> args;
    int code;
    std::string outStart, err;
  } cases[] = {
      {{"--version"}, 0, versionLine("prog") + "\n", ""},
      {{"--help"}, 0, "Plays things.\nSecond line.\nUsage: prog [OPTIONS] INPUT", ""},
      {{"--help-as", "man", "player"}, 0, ".TH PLAYER 1 \"\" \"Snowfall ", ""},
      {{"--help-as", "bash"}, 0, "# bash completion for prog,", ""},
      {{"--help-as", "markdown"}, 0, "| Option | Group | Meaning |\n", ""},
      {{"--help-as", "pdf"}, 2, "", "prog: --help-as: pdf is not one of man, bash, markdown\n"},
      {{"--help-as"},
       2,
       "",
       "prog: --help-as takes a format (man, bash or markdown) and at most a name after it\n"},
      {{"--help-as", "man", "a", "b"},
       2,
       "",
       "prog: --help-as takes a format (man, bash or markdown) and at most a name after it\n"},
      {{}, 2, "", "prog: INPUT is required\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args);
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    ASSERT_TRUE(r.code.has_value());
    EXPECT_EQ(*r.code, c.code);
    // Only the start of the output is compared, while the error text must match whole.
    EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(run({"x"}).code.has_value());  // the run goes on
  // With position 0, rfind can match at the start alone, which makes this a prefix test.
  EXPECT_EQ(versionLine("prog").rfind("prog (Snowfall) ", 0), 0u);
}

TEST(CommandLine, TheDocsTableHasEveryOptionAsHelpShowsIt) {
  Program p;
  EXPECT_EQ(optionTable(p.app),
            "| Option | Group | Meaning |\n"
            "|---|---|---|\n"
            "| `INPUT` | Positionals | What to play |\n"
            "| `-h, --help` | Options | Print this help message and exit |\n"
            "| `--fast` | Options | Play it fast |\n"
            "| `-o, --out FILE` | Options | Write to FILE; a \\| and &lt;angles&gt; |\n"
            "| `--dir DIR` | Dumps | Folder for dumps |\n"
            "| `--mode a\\|b\\|c` | Options | How: a, b or c |\n"
            "| `--count N` | Options | .starts with a dot, and a \\ in it |\n");
}

TEST(CommandLine, TheManualPageEscapesWhatRoffWouldObey) {
  Program p;
  const std::string page = manPage(p.app, "prog");
  for (const char* part : {".SH NAME\nprog \\- Plays things\n", ".SH SYNOPSIS\n.B prog\n",
                           "\\fB\\-o\\fR, \\fB\\-\\-out\\fR \\fIFILE\\fR\n",
                           ".SS Dumps\n.TP\n\\fB\\-\\-dir\\fR \\fIDIR\\fR\n",
                           "\n\\&.starts with a dot, and a \\e in it\n", ".SH EXIT STATUS\n"})
    EXPECT_NE(page.find(part), std::string::npos) << part << "\nin:\n" << page;
}

// What is expected follows the value text given in Program: a|b|c becomes three words, DIR offers
// folders, FILE offers files, and N nothing.
TEST(CommandLine, TheCompletionOffersWhatEachValueTakes) {
  Program p;
  const std::string script = bashCompletion(p.app, "prog");
  for (const char* part :
       {"--mode) COMPREPLY=($(compgen -W 'a b c' -- \"$cur\"))",
        "--dir) COMPREPLY=($(compgen -d -- \"$cur\"))",
        "-o|--out) COMPREPLY=($(compgen -f -- \"$cur\"))", "--count) COMPREPLY=()",
        "compgen -W '-h --help --fast -o --out --dir --mode --count'",
        "complete -o filenames -F _prog prog\n"})
    EXPECT_NE(script.find(part), std::string::npos) << part << "\nin:\n" << script;
}

}  // namespace
}  // namespace hostio
