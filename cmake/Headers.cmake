# SPDX-License-Identifier: GPL-3.0-or-later
# Each room (and the program, and the tests' helpers) reaches its headers
# through include roots of its own in the build tree, so that a header is
# found only by the targets allowed to see it. With the source tree as the
# include root, every room saw every other one.
#
# viduviza_headers(<target> <folder> [FRONT <header>...]) links the headers of
# <folder> (relative to the calling CMakeLists.txt) into include roots whose
# paths below the root are those in the source tree, so that include lines
# ("host/fs/Drives.h") stay as they are:
#
# - the front, <build>/rooms/<target>/: a PUBLIC include folder of <target>,
#   seen by <target> and whatever links it. Without FRONT it holds every
#   header of <folder>; with FRONT only the headers named.
# - the insides, <build>/rooms/<target>_private/: every other header of
#   <folder>, a PRIVATE include folder of <target>. The tests of a room's
#   pieces, and the tests' support for a seam inside a room, reach them by
#   linking the interface library <target>_private, which only tests may
#   link; IncludeProbe_* tests prove that the program and other rooms cannot
#   include them.
#
# So a new header is one of the insides until FRONT names it, and a removed
# one is forgotten at the next configure: the folder is globbed, and a new or
# removed header makes the build configure again. A FRONT header that does not
# exist stops the configure. Subfolders are not linked; a subfolder that is a
# room of its own calls this for its own target. The links are symbolic, so an
# editor and the debugger land on the source file.

# Makes link_folder hold links to exactly the given headers, nothing else: a
# header moved, removed or taken out of the front must not be found there.
function(viduviza_link_headers link_folder)
  file(MAKE_DIRECTORY ${link_folder})
  set(names "")
  foreach(header IN LISTS ARGN)
    get_filename_component(name ${header} NAME)
    list(APPEND names ${name})
    file(CREATE_LINK ${header} ${link_folder}/${name} SYMBOLIC)
  endforeach()
  file(GLOB links LIST_DIRECTORIES false ${link_folder}/*)
  foreach(link IN LISTS links)
    get_filename_component(name ${link} NAME)
    if(NOT name IN_LIST names)
      file(REMOVE ${link})
    endif()
  endforeach()
endfunction()

function(viduviza_headers target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" FRONT)
  get_filename_component(source_folder ${folder} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH prefix ${PROJECT_SOURCE_DIR} ${source_folder})
  file(GLOB headers CONFIGURE_DEPENDS ${source_folder}/*.h)

  set(front ${headers})
  set(insides "")
  if(DEFINED arg_FRONT)
    set(front "")
    foreach(name IN LISTS arg_FRONT)
      if(NOT EXISTS ${source_folder}/${name})
        message(FATAL_ERROR "The front of ${target} names ${prefix}/${name}, which does not exist")
      endif()
      list(APPEND front ${source_folder}/${name})
    endforeach()
    set(insides ${headers})
    list(REMOVE_ITEM insides ${front})
  endif()

  set(root ${PROJECT_BINARY_DIR}/rooms/${target})
  viduviza_link_headers(${root}/${prefix} ${front})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)

  if(DEFINED arg_FRONT)
    set(private_root ${PROJECT_BINARY_DIR}/rooms/${target}_private)
    viduviza_link_headers(${private_root}/${prefix} ${insides})
    target_include_directories(${target} PRIVATE ${private_root})
    if(NOT TARGET ${target}_private)
      add_library(${target}_private INTERFACE)
      target_include_directories(${target}_private INTERFACE $<BUILD_INTERFACE:${private_root}>)
      target_link_libraries(${target}_private INTERFACE ${target})
    endif()
  endif()
endfunction()
