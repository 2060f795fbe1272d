// songc: compiles song notation to a song module and prints a module back as notation.
//   songc compile FILE.song -o OUT.bin
//   songc decompile IN.bin [-o OUT.song]
//   songc stats FILE.song|IN.bin
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "songmodule/module_file.h"
#include "tools/songc/songanalysis.h"
#include "tools/songc/songnotation.h"

namespace {

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool writeFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Song notation compiler and decompiler"};
  app.require_subcommand(1);

  std::string source, output;
  auto* compileCmd = app.add_subcommand("compile", "compile notation to module bytes");
  compileCmd->add_option("FILE", source, "notation source")->required();
  compileCmd->add_option("-o,--output", output, "module file to write")->required();

  std::string moduleFile, textOut;
  auto* decompileCmd = app.add_subcommand("decompile", "print a module as notation");
  decompileCmd->add_option("FILE", moduleFile, "module file")->required();
  decompileCmd->add_option("-o,--output", textOut, "notation file to write (default: standard output)");

  std::string statsFile;
  auto* statsCmd = app.add_subcommand("stats", "walk one pass of a song and report what it plays");
  statsCmd->add_option("FILE", statsFile, "notation source (.song) or module file")->required();

  CLI11_PARSE(app, argc, argv);

  std::string data;
  if (*compileCmd) {
    if (!readFile(source, data)) {
      std::fprintf(stderr, "%s: cannot read\n", source.c_str());
      return 1;
    }
    try {
      std::vector<std::uint8_t> bytes = songnotation::compile(data, source);
      if (!writeFile(output, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "%s: cannot write\n", output.c_str());
        return 1;
      }
    } catch (const songnotation::CompileError& e) {
      std::fputs(e.what(), stderr);
      return 1;
    }
    return 0;
  }

  const std::string& in = *decompileCmd ? moduleFile : statsFile;
  if (!readFile(in, data)) {
    std::fprintf(stderr, "%s: cannot read\n", in.c_str());
    return 1;
  }
  std::vector<std::uint8_t> bytes(data.begin(), data.end());
  if (*statsCmd && in.size() > 5 && in.compare(in.size() - 5, 5, ".song") == 0) {
    try {
      bytes = songnotation::compile(data, in);
    } catch (const songnotation::CompileError& e) {
      std::fputs(e.what(), stderr);
      return 1;
    }
  }
  if (*statsCmd) {
    // A module file as it is found: a SAUCE record or padding after the module is left off.
    const songmodule::ModuleFile file = songmodule::readModuleFile(bytes);
    if (file.fault) {
      std::fprintf(stderr, "%s: %s\n", in.c_str(), file.fault->text().c_str());
      return 1;
    }
    if (!file.warning().empty()) std::fprintf(stderr, "%s: %s\n", in.c_str(), file.warning().c_str());
    bytes.resize(file.moduleBytes);
    std::fputs(songnotation::describe(songnotation::analysePass(bytes)).c_str(), stdout);
    return 0;
  }
  if (!songnotation::isModuleSize(bytes.size())) {
    std::fprintf(stderr, "%s: %s\n", in.c_str(), songmodule::sizeFault(std::to_string(bytes.size())).c_str());
    return 1;
  }
  std::string text = songnotation::decompile(bytes);
  if (textOut.empty()) {
    std::fputs(text.c_str(), stdout);
  } else if (!writeFile(textOut, text.data(), text.size())) {
    std::fprintf(stderr, "%s: cannot write\n", textOut.c_str());
    return 1;
  }
  return 0;
}
