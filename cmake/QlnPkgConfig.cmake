# Writes quillon.pc at install time (install(CODE) in api/CMakeLists.txt
# sets the QLN_PC_ variables and includes this file). The prefix is the one
# installed into, which cmake --install --prefix may change after the
# configure; the file goes to <libdir>/pkgconfig below DESTDIR, while the
# folders it names are those of the installed system, without DESTDIR.
#   QLN_PC_TEMPLATE   cmake/quillon.pc.in
#   QLN_PC_VERSION    the project's version
#   QLN_PC_LIBDIR     CMAKE_INSTALL_LIBDIR, relative to the prefix or absolute
#   QLN_PC_INCLUDEDIR CMAKE_INSTALL_INCLUDEDIR, the same

set(QLN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
# --prefix / reaches here empty; a relative --prefix lies below the folder
# cmake --install runs in.
if(QLN_PC_PREFIX STREQUAL "")
  set(QLN_PC_PREFIX "/")
endif()
cmake_path(ABSOLUTE_PATH QLN_PC_PREFIX NORMALIZE)
# "/usr/" names the prefix "/usr"; the root stays "/".
string(REGEX REPLACE "(.)/+$" "\\1" QLN_PC_PREFIX "${QLN_PC_PREFIX}")

# A folder as the file names it: below ${prefix} when the install names it
# relative to the prefix, else its plain absolute path; and that path.
foreach(kind LIBDIR INCLUDEDIR)
  set(folder "${QLN_PC_${kind}}")
  cmake_path(NORMAL_PATH folder)
  string(REGEX REPLACE "(.)/+$" "\\1" folder "${folder}")
  if(IS_ABSOLUTE "${folder}")
    set(QLN_PC_${kind} "${folder}")
    set(QLN_PC_FULL_${kind} "${folder}")
  else()
    if(QLN_PC_PREFIX STREQUAL "/")
      set(QLN_PC_${kind} "\${prefix}${folder}")
      set(QLN_PC_FULL_${kind} "/${folder}")
    else()
      set(QLN_PC_${kind} "\${prefix}/${folder}")
      set(QLN_PC_FULL_${kind} "${QLN_PC_PREFIX}/${folder}")
    endif()
  endif()
endforeach()

set(QLN_PC_FILE "$ENV{DESTDIR}${QLN_PC_FULL_LIBDIR}/pkgconfig/quillon.pc")
message(STATUS "Installing: ${QLN_PC_FILE}")
configure_file("${QLN_PC_TEMPLATE}" "${QLN_PC_FILE}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${QLN_PC_FILE}")
