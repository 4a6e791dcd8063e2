# The studio's own modules, found by following the static imports from the page's
# entry module. The page asks for all of them at once, as soon as its head is read,
# and under the build's version, so that a later visit takes them from the browser's
# cache without asking again (see public/studio/page-head.js). A module missed here
# still loads, only later and asked for again on every visit.
#
# page_module_graph(<out> <public-dir> <entry>): sets <out> to the addresses
# ("/studio/x.js") of the modules <entry> imports, directly or not, sorted; <entry>
# itself is not among them. Imports are read as the studio writes them: from './x.js'
# (or "./x.js"); an import inside a comment only adds a module to ask for early.
function(page_module_graph out public_dir entry)
  set(found "")
  set(pending "${entry}")
  while(pending)
    list(POP_FRONT pending address)
    set(file "${public_dir}${address}")
    if(NOT EXISTS "${file}")
      continue()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file(READ "${file}" text)
    string(REGEX MATCHALL "(from|import)[ \t\r\n]*['\"]\\.[^'\"]*\\.js['\"]" imports "${text}")
    get_filename_component(folder "${address}" DIRECTORY)
    foreach(import IN LISTS imports)
      string(REGEX REPLACE "^(from|import)[ \t\r\n]*['\"]([^'\"]*)['\"]$" "\\2" relative "${import}")
      # Addresses are kept rooted at the page; "./" and "../" are resolved by hand.
      set(target "${folder}/${relative}")
      string(REGEX REPLACE "/\\./" "/" target "${target}")
      while(target MATCHES "/[^/.][^/]*/\\.\\./")
        string(REGEX REPLACE "/[^/.][^/]*/\\.\\./" "/" target "${target}")
      endwhile()
      string(REGEX REPLACE "^//+" "/" target "${target}")
      if(NOT target IN_LIST found AND NOT target STREQUAL entry)
        list(APPEND found "${target}")
        list(APPEND pending "${target}")
      endif()
    endforeach()
  endwhile()
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
