/*
 * Writes a program's command line out as a man page, a bash completion script or a Markdown option
 * table, drawn from the CLI11 app itself so that the result follows its options.
 * describeCommandLine picks the format, and each writer covers the app and its named subcommands
 * through the same helpers, which select the visible options and build their labels. optionLabel
 * and valueText return plain text, which the roff and Markdown writers escape. The app is only
 * read.
 */
#include "hostio/command_line_doc.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "hostio/diagnostics.h"
#include "hostio/version.h"

namespace hostio {
namespace {

// The options --help shows (an option in the group "" is hidden), positional arguments last
// as in the usage line.
std::vector<const CLI::Option*> shownOptions(const CLI::App& app, bool positional) {
  // An option with a short or long name counts as nonpositional even if it has a positional name
  // too, so a shown option lands in exactly one of the two lists.
  return app.get_options([positional](const CLI::Option* o) {
    return !o->get_group().empty() && o->nonpositional() != positional;
  });
}

std::vector<const CLI::App*> subcommandsOf(const CLI::App& app) {
  // Given a filter, CLI11 looks through the subcommands defined, not those parsed;
  // parseCommandLine gets here before any parsing. Option groups are nameless subcommands and drop
  // out.
  return app.get_subcommands([](const CLI::App* s) { return !s->get_name().empty(); });
}

// What follows the option's name in --help: its option text, or the name of its value's type.
std::string valueText(const CLI::Option* o) {
  if (!o->get_option_text().empty()) return o->get_option_text();
  // A flag has type size 0 and takes no value. Callers rely on the empty result to tell it from an
  // option that wants one.
  if (o->get_type_size() == 0) return {};
  std::string type = o->get_type_name();
  return type.substr(0, type.find(':'));  // "TEXT:{a,b}": the checks' part is left off
}

bool takesMany(const CLI::Option* o) {
  // CLI11 gives an option with no upper limit on its values this huge maximum; one that takes at
  // most 2 stays far below it and gets no dots.
  return o->get_expected_max() >= CLI::detail::expected_max_vector_size;
}

// "-o, --output FILE", "--frames N", "FILE ..."
std::string optionLabel(const CLI::Option* o) {
  std::string label;
  if (!o->nonpositional()) {
    label = o->get_name(true);
  } else {
    for (const std::string& s : o->get_snames()) label += (label.empty() ? "-" : ", -") + s;
    for (const std::string& l : o->get_lnames()) label += (label.empty() ? "--" : ", --") + l;
    if (const std::string v = valueText(o); !v.empty()) label += " " + v;
  }
  if (takesMany(o)) label += " ...";
  return label;
}

std::string firstLine(const std::string& text) {
  // Without a newline find gives npos and substr keeps the whole text.
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '.') line.pop_back();
  return line;
}

// Text for roff: a backslash as \e, a dash that begins an option as \-, and no line that
// begins with a control character.
std::string roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The \& prints nothing but keeps the dot or quote from being the line's first character:
    // ".wav input" would otherwise be read as a request and vanish from the page.
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    lineStart = c == '\n';
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && (i == 0 || text[i - 1] == '-' ||
                            std::isspace(static_cast<unsigned char>(text[i - 1])) ||
                            text[i - 1] == '(' || text[i - 1] == ',')) {
      // "--dry-run" becomes "\-\-dry-run": the first dash is at index 0, the second follows a
      // dash, and the third follows a letter, so it stays a plain hyphen.
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// "\fB\-o\fR, \fB\-\-output\fR \fIFILE\fR": the names in bold, the value in italics.
std::string manLabel(const CLI::Option* o) {
  if (!o->nonpositional()) return "\\fI" + roff(optionLabel(o)) + "\\fR";
  std::string label;
  for (const std::string& s : o->get_snames())
    label += (label.empty() ? "" : ", ") + std::string("\\fB") + roff("-" + s) + "\\fR";
  for (const std::string& l : o->get_lnames())
    label += (label.empty() ? "" : ", ") + std::string("\\fB") + roff("--" + l) + "\\fR";
  if (const std::string v = valueText(o); !v.empty()) label += " \\fI" + roff(v) + "\\fR";
  return label;
}

// The options under their --help headings (.SS) where there are several.
void manOptions(std::ostream& out, const CLI::App& app) {
  for (const CLI::Option* o : shownOptions(app, true))
    out << ".TP\n" << manLabel(o) << "\n" << roff(o->get_description()) << "\n";
  // Headings are kept in the order in which the options first use them. The search is linear,
  // which is enough for a handful of groups.
  std::vector<std::string> groups;
  for (const CLI::Option* o : shownOptions(app, false))
    if (std::find(groups.begin(), groups.end(), o->get_group()) == groups.end())
      groups.push_back(o->get_group());
  for (const std::string& group : groups) {
    if (groups.size() > 1) out << ".SS " << roff(group) << "\n";
    for (const CLI::Option* o : shownOptions(app, false))
      if (o->get_group() == group)
        out << ".TP\n" << manLabel(o) << "\n" << roff(o->get_description()) << "\n";
  }
}

std::string usageLine(const CLI::App& app) {
  // Every part brings its own leading space, so any of them can be absent; manPage cuts the first
  // space off with substr(1).
  std::string line;
  if (!shownOptions(app, false).empty()) line += " [\\fIOPTIONS\\fR]";
  if (!subcommandsOf(app).empty()) line += " \\fICOMMAND\\fR";
  for (const CLI::Option* o : shownOptions(app, true)) {
    std::string arg = "\\fI" + roff(o->get_name(true)) + "\\fR" + (takesMany(o) ? " ..." : "");
    // A required FILE is shown bare, an optional one as [FILE].
    line += o->get_required() ? " " + arg : " [" + arg + "]";
  }
  return line;
}

// Text for a table cell: the column bar escaped, one line; in prose (not a code span) the
// angle brackets as entities, which a renderer would take for tags.
std::string markdown(const std::string& text, bool code) {
  std::string out;
  for (const char c : text) {
    // The bar is escaped in code spans too, because Markdown tables are split into cells before
    // the spans are read: `auto|ansi` would break the row in two.
    if (c == '|') out += '\\';
    if (!code && c == '<') out += "&lt;";
    else if (!code && c == '>') out += "&gt;";
    else out += c == '\n' ? ' ' : c;
  }
  return out;
}

// Whether the options come under several --help headings ("Options", "Window").
bool severalGroups(const CLI::App& app) {
  const auto options = shownOptions(app, false);
  // Comparing with the first option is enough, since if any two groups differ, one of them differs
  // from the first. front() is reached only when the list has an option.
  for (const CLI::Option* o : options)
    if (o->get_group() != options.front()->get_group()) return true;
  return false;
}

void tableRows(std::ostream& out, const CLI::App& app, const std::string& prefix, bool groups) {
  for (const bool positional : {true, false})
    for (const CLI::Option* o : shownOptions(app, positional)) {
      // The prefix goes inside the code span, so a subcommand's option reads as it is typed, the
      // command's name first.
      out << "| `" << markdown(prefix + optionLabel(o), true) << "` | ";
      if (groups) out << (positional ? "Positionals" : markdown(o->get_group(), false)) << " | ";
      out << markdown(o->get_description(), false) << " |\n";
    }
}

// Words of an option text that are values to type: "auto|ansi|plain" but not "N" or "FILE".
std::vector<std::string> choices(const std::string& text) {
  std::vector<std::string> words;
  std::stringstream in(text);
  for (std::string w; std::getline(in, w, '|');) {
    // A word made of capitals alone is a placeholder: "N|auto" yields only "auto". Digits are not
    // capitals, so "22050" counts as a value. Words with a space are dropped, as compgen -W would
    // split them.
    bool placeholder = !w.empty();
    for (const char c : w) placeholder = placeholder && std::isupper(static_cast<unsigned char>(c));
    if (!placeholder && !w.empty() && w.find(' ') == std::string::npos) words.push_back(w);
  }
  return words;
}

// The bash lines that complete the words of one app (the program or one subcommand).
void completionCase(std::ostream& out, const CLI::App& app, const std::string& indent) {
  // The value cases are collected first, so that the case block is written only if some option
  // takes a value.
  std::ostringstream values;
  for (const CLI::Option* o : shownOptions(app, false)) {
    const std::string text = valueText(o);
    // After a flag the next word is a fresh one, so it gets no case and falls through to the
    // option names below.
    if (text.empty()) continue;
    std::string names;
    // The names form one bash pattern, such as -o|--output, so either spelling before the cursor
    // selects the same case.
    for (const std::string& s : o->get_snames()) names += (names.empty() ? "-" : "|-") + s;
    for (const std::string& l : o->get_lnames()) names += (names.empty() ? "--" : "|--") + l;
    std::string words;
    for (const std::string& w : choices(text)) words += (words.empty() ? "" : " ") + w;
    values << indent << "  " << names << ") ";
    // Listed words come first; only a text that is exactly DIR or FILE gets folder or file names.
    // compgen keeps the candidates that begin with the word being typed.
    if (!words.empty()) values << "COMPREPLY=($(compgen -W '" << words << "' -- \"$cur\"))";
    else if (text == "DIR") values << "COMPREPLY=($(compgen -d -- \"$cur\"))";
    else if (text == "FILE") values << "COMPREPLY=($(compgen -f -- \"$cur\"))";
    else values << "COMPREPLY=()";  // a number or a name of its own: nothing to offer
    values << "; return ;;\n";
  }
  if (!values.str().empty())
    out << indent << "case \"$prev\" in\n" << values.str() << indent << "esac\n";
  std::string words;
  for (const CLI::Option* o : shownOptions(app, false)) {
    for (const std::string& s : o->get_snames()) words += " -" + s;
    for (const std::string& l : o->get_lnames()) words += " --" + l;
  }
  // Each name was added with a space before it, which substr(1) removes. The test for empty is
  // needed because substr(1) on an empty string throws.
  out << indent << "if [[ $cur == -* ]]; then\n"
      << indent << "  COMPREPLY=($(compgen -W '" << (words.empty() ? "" : words.substr(1))
      << "' -- \"$cur\"))\n";
  // Subcommand names win over positional arguments. Without subcommands, any positional argument
  // is completed with file names, whatever it stands for.
  if (!subcommandsOf(app).empty()) {
    std::string names;
    for (const CLI::App* sub : subcommandsOf(app))
      names += (names.empty() ? "" : " ") + sub->get_name();
    out << indent << "else\n"
        << indent << "  COMPREPLY=($(compgen -W '" << names << "' -- \"$cur\"))\n";
  } else if (!shownOptions(app, true).empty()) {
    out << indent << "else\n" << indent << "  COMPREPLY=($(compgen -f -- \"$cur\"))\n";
  }
  out << indent << "fi\n";
}

std::string shellName(const std::string& name) {
  std::string out;
  // The result becomes part of a bash function's name, so "my-tool" turns into "my_tool".
  for (const char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

}  // namespace

std::string manPage(const CLI::App& app, const std::string& name) {
  // roff knows a request only at the start of a line, so each piece below ends with a newline
  // before the next request begins.
  std::ostringstream out;
  std::string upper;
  for (const char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  out << ".TH " << upper << " 1 \"\" \"Snowfall " << kProjectVersion << "\" \"User Commands\"\n"
      << ".SH NAME\n"
      << roff(name) << " \\- " << roff(firstLine(app.get_description())) << "\n"
      << ".SH SYNOPSIS\n"
      << ".B " << roff(name) << "\n"
      << usageLine(app).substr(1) << "\n";
  // The .br breaks the line, as roff would otherwise fill the synopsis and run the commands
  // together.
  for (const CLI::App* sub : subcommandsOf(app))
    out << ".br\n.B " << roff(name) << " " << roff(sub->get_name()) << "\n"
        << usageLine(*sub).substr(1) << "\n";
  out << ".SH DESCRIPTION\n" << roff(app.get_description()) << "\n";
  if (!app.get_footer().empty()) out << ".PP\n" << roff(app.get_footer()) << "\n";
  out << ".SH OPTIONS\n";
  manOptions(out, app);
  if (!subcommandsOf(app).empty()) {
    out << ".SH COMMANDS\n";
    for (const CLI::App* sub : subcommandsOf(app)) {
      out << ".SS " << roff(sub->get_name()) << "\n" << roff(sub->get_description()) << "\n";
      manOptions(out, *sub);
    }
  }
  // The fault and usage codes come from the constants, so the page changes with them.
  out << ".SH EXIT STATUS\n"
      << ".TP\n.B 0\ndone (unless said otherwise above)\n"
      << ".TP\n.B " << kExitFault << "\na fault: a file refused, an output not written\n"
      << ".TP\n.B " << kExitUsage << "\na usage error: the command line was wrong\n"
      << ".TP\n.B 128 + n\nended by signal n (130 for Ctrl+C), in order: no output half written\n"
      << ".SH SEE ALSO\n";
  const char* const programs[] = {"snowfall", "fmplay", "songc", "opl2render"};
  // The page's own program is left out: for "songc" the list is snowfall, fmplay and opl2render.
  // The separator holds a newline because each .BR must begin a line, and the comma ends up right
  // after the "(1)" before it.
  std::string seeAlso;
  for (const char* p : programs)
    if (name != p) seeAlso += std::string(seeAlso.empty() ? "" : ",\n") + ".BR " + p + " (1)";
  out << seeAlso << "\n";
  return out.str();
}

std::string bashCompletion(const CLI::App& app, const std::string& name) {
  std::ostringstream out;
  const std::string fn = "_" + shellName(name);
  out << "# bash completion for " << name << ", written from its command line (--help-as bash)\n"
      << fn << "() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} i\n";
  const auto subs = subcommandsOf(app);
  if (!subs.empty()) {
    // Looks for a subcommand among the words before the cursor, skipping the program's name at
    // index 0. The first match completes with that subcommand's options and returns, so the
    // program's own completion after the loop runs only while no subcommand has been typed.
    out << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
        << "    case \"${COMP_WORDS[i]}\" in\n";
    for (const CLI::App* sub : subs) {
      out << "      " << sub->get_name() << ")\n";
      completionCase(out, *sub, "        ");
      out << "        return ;;\n";
    }
    out << "    esac\n  done\n";
  }
  completionCase(out, app, "  ");
  // With -o filenames bash treats the offered words as file names, quoting special characters and
  // adding a slash to folders.
  out << "}\ncomplete -o filenames -F " << fn << " " << name << "\n";
  return out.str();
}

std::string optionTable(const CLI::App& app) {
  std::ostringstream out;
  const bool groups = severalGroups(app);
  out << (groups ? "| Option | Group | Meaning |\n|---|---|---|\n"
                 : "| Option | Meaning |\n|---|---|\n");
  tableRows(out, app, "", groups);
  for (const CLI::App* sub : subcommandsOf(app)) {
    out << "| `" << markdown(sub->get_name(), true) << "` | "
        << markdown(sub->get_description(), false) << " |\n";
    tableRows(out, *sub, sub->get_name() + " ", false);
  }
  return out.str();
}

bool describeCommandLine(const CLI::App& app, const std::string& format, const std::string& name,
                         std::string& text) {
  // parseCommandLine has set the app's name from argv[0] by now, so that is the default. The
  // Markdown table doesn't use the name.
  const std::string program = name.empty() ? app.get_name() : name;
  if (format == "man") text = manPage(app, program);
  else if (format == "bash") text = bashCompletion(app, program);
  else if (format == "markdown") text = optionTable(app);
  else return false;
  return true;
}

}  // namespace hostio
