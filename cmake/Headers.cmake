# SPDX-License-Identifier: GPL-3.0-or-later
# Each room (and the program, and the tests' helpers) reaches its headers
# through an include root of its own in the build tree, so that a header is
# found only by the targets that link its room. With the source tree as the
# include root, every room saw every other one.
#
# viduviza_headers(<target> <folder>) links each header of <folder> (relative
# to the calling CMakeLists.txt) into <build>/rooms/<target>/<folder's path in
# the source tree>/ and makes that root a PUBLIC include folder of <target>:
# "host/fs/Drives.h" names the same file in both trees, so include lines stay
# as they are. Subfolders are not linked; a subfolder that is a room of its
# own calls this for its own target. The links are symbolic, so an editor and
# the debugger land on the source file.
function(viduviza_headers target folder)
  get_filename_component(source_folder ${folder} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  file(RELATIVE_PATH prefix ${PROJECT_SOURCE_DIR} ${source_folder})
  set(root ${PROJECT_BINARY_DIR}/rooms/${target})
  set(link_folder ${root}/${prefix})
  file(MAKE_DIRECTORY ${link_folder})

  # A header moved or deleted leaves a dangling link; it must not be found.
  file(GLOB links LIST_DIRECTORIES false ${link_folder}/*)
  foreach(link IN LISTS links)
    if(NOT EXISTS ${link})
      file(REMOVE ${link})
    endif()
  endforeach()

  # A new header makes the build configure again and is linked then.
  file(GLOB headers CONFIGURE_DEPENDS ${source_folder}/*.h)
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${link_folder}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()
