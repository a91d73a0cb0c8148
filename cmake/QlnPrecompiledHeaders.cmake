# Precompiled headers: each is built once and reused by every target whose
# compile flags it matches (the optimisation level, position-independent
# code and symbol visibility must agree, or the compiler refuses the header
# and -Winvalid-pch, an error in our flavours, says so).
#
# qln_precompiled_header_donor(<name> HEADERS <headers...> [PIE] [HIDDEN])
# A small object library that only builds the precompiled header of
# <headers...> for the targets that name it in
# target_precompile_headers(REUSE_FROM): PIE for executables, HIDDEN for
# code built with hidden symbol visibility (inline functions too).
function(qln_precompiled_header_donor name)
  cmake_parse_arguments(D "PIE;HIDDEN" "" "HEADERS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header of ${name} is built beside this empty file.\n")
  add_library(${name} OBJECT ${source})
  target_precompile_headers(${name} PRIVATE ${D_HEADERS})
  if(D_PIE)
    # An executable's code: compiled as position-independent executable code,
    # not as a shared object's.
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  endif()
  if(D_HIDDEN)
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()

# The standard headers most of the library's files include, parsed once per
# build instead of once per file: with clang they are most of the time a
# file takes to compile. GCC loads its precompiled headers whole, which costs
# about what parsing them does, so its builds (a packager's, the release
# flavour) compile without them.
set(QLN_LIBRARY_PCH_HEADERS
    <algorithm> <array> <atomic> <chrono> <condition_variable> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread>
    <utility> <vector>)
set(QLN_LIBRARY_PCH OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
  set(QLN_LIBRARY_PCH ON)
  qln_precompiled_header_donor(qln_library_pch HEADERS ${QLN_LIBRARY_PCH_HEADERS})
  qln_precompiled_header_donor(qln_library_hidden_pch HEADERS ${QLN_LIBRARY_PCH_HEADERS} HIDDEN)
endif()

# qln_precompile_library(<target> [HIDDEN]): the library's code of <target>
# (a static, object or shared library) compiles with the standard headers
# above precompiled; HIDDEN for a target built with hidden visibility
# (-fvisibility=hidden -fvisibility-inlines-hidden).
function(qln_precompile_library target)
  if(NOT QLN_LIBRARY_PCH)
    return()
  endif()
  cmake_parse_arguments(L "HIDDEN" "" "" ${ARGN})
  if(L_HIDDEN)
    target_precompile_headers(${target} REUSE_FROM qln_library_hidden_pch)
  else()
    target_precompile_headers(${target} REUSE_FROM qln_library_pch)
  endif()
endfunction()
