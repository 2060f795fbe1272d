# Writes the project's version and the commit the tree is at into a source file (OUT), run at
# every build so that --version names the commit the programs were built from. The file is
# rewritten only when that changes, so an unchanged tree relinks nothing. Outside a git
# checkout (a source archive) the commit is "unknown".
set(commit unknown)
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} describe --always --dirty --abbrev=12
                  OUTPUT_VARIABLE described RESULT_VARIABLE failed ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT failed AND described)
    set(commit ${described})
  endif()
endif()
file(CONFIGURE OUTPUT ${OUT} CONTENT "// Written by cmake/version_data.cmake at build time.
namespace hostio {
extern const char kProjectVersion[];
extern const char kProjectCommit[];
const char kProjectVersion[] = \"${VERSION}\";
const char kProjectCommit[] = \"${commit}\";
}  // namespace hostio
")
