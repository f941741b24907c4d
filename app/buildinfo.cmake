# Writes OUT, a source that defines myrk5::BuildText(): the commit the program is built
# from, its date, "modified" for uncommitted changes, and DETAILS (build type, compiler,
# system). Run at every build; the file changes only when that text does.
#   cmake -DSRC=... -DOUT=... -DDETAILS=... -P buildinfo.cmake
set(text "unknown commit")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SRC} log -1 "--format=%h of %cs"
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(NOT failed AND commit)
    set(text "${commit}")
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SRC} status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes ERROR_QUIET)
    if(changes)
      string(APPEND text ", modified")
    endif()
  endif()
endif()
file(WRITE ${OUT}.new "namespace myrk5 {\nconst char* BuildText();\nconst char* BuildText() { return \"${text}; ${DETAILS}\"; }\n}  // namespace myrk5\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
