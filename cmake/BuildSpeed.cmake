# What makes a build of the tree quick on a small machine, none of it changing what is built:
# - the LLVM linker where it is installed (NORRICK_LINKER=lld, the default; "default" keeps the
#   compiler's own): the test programs are large with their debug information, and lld links them
#   several times faster than the GNU linker;
# - precompiled headers for Qt, the standard library and the test framework (NORRICK_PCH, on by
#   default): every source file of ours starts with the same few hundred thousand lines of headers.
set(NORRICK_LINKER "lld" CACHE STRING "lld, or default for the compiler's own linker")
if(NORRICK_LINKER STREQUAL "lld")
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" NORRICK_HAVE_LLD)
  if(NORRICK_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  else()
    message(STATUS "lld not found: linking with the compiler's own linker (scripts/install-deps installs lld)")
  endif()
elseif(NOT NORRICK_LINKER STREQUAL "default")
  message(FATAL_ERROR "NORRICK_LINKER must be lld or default")
endif()

option(NORRICK_PCH "Precompile the headers every source file includes" ON)

# The headers of the program's own sources.
set(NORRICK_PCH_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <functional> <memory> <mutex> <string> <vector>
  <QObject> <QString> <QWidget> <QPainter> <QCoreApplication> <QApplication>)
# The tests' on top of those.
set(NORRICK_TEST_PCH_HEADERS ${NORRICK_PCH_HEADERS}
  <thread> <QDir> <QFile> <QTemporaryDir> <QElapsedTimer> <QTest> <gtest/gtest.h> <gmock/gmock.h>)

# norrick_precompile(TARGET HEADERS...): TARGET's sources start with HEADERS precompiled.
function(norrick_precompile target)
  if(NORRICK_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
