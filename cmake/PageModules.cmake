# The studio's own modules, found by following the imports from the page's entry
# module. The page asks for the first screen's (the static imports) all at once, as
# soon as its head is read, and for every one under the build's version, so that a
# later visit takes them from the browser's cache without asking again (see
# public/studio/page-head.js); those the page imports when first used (import('./x.js'))
# are only mapped to their versioned addresses. A module missed here still loads,
# only asked for again on every visit.
#
# page_module_graph(<first> <later> <public-dir> <entry>): sets <first> to the
# addresses ("/studio/x.js") of the modules <entry> imports statically, directly or
# not, and <later> to those reached only through an import(), both sorted; <entry>
# itself is in neither. Imports are read as the studio writes them: from './x.js'
# (or "./x.js") and import('./x.js'); an import inside a comment only adds a module
# to ask for early.

# The rooted address of <relative> as imported from a module in <folder>.
function(page_module_address out folder relative)
  # Addresses are kept rooted at the page; "./" and "../" are resolved by hand.
  set(target "${folder}/${relative}")
  string(REGEX REPLACE "/\\./" "/" target "${target}")
  while(target MATCHES "/[^/.][^/]*/\\.\\./")
    string(REGEX REPLACE "/[^/.][^/]*/\\.\\./" "/" target "${target}")
  endwhile()
  string(REGEX REPLACE "^//+" "/" target "${target}")
  set(${out} "${target}" PARENT_SCOPE)
endfunction()

# The rooted addresses a module in <folder> imports where <text> has <before>, a
# quoted relative name ending in .js, then <after>.
function(page_module_imports out folder text before after)
  string(REGEX MATCHALL "${before}['\"]\\.[^'\"]*\\.js['\"]${after}" imports "${text}")
  set(targets "")
  foreach(import IN LISTS imports)
    string(REGEX MATCH "['\"][^'\"]*['\"]" quoted "${import}")
    string(REGEX REPLACE "^.(.*).$" "\\1" relative "${quoted}")
    page_module_address(target "${folder}" "${relative}")
    list(APPEND targets "${target}")
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()

# <found>: what <starts> import statically, directly or not (<starts> among them);
# <dynamic>: what any of those imports with import().
function(page_module_walk found_out dynamic_out public_dir starts)
  set(found "")
  set(dynamic "")
  set(pending ${starts})
  while(pending)
    list(POP_FRONT pending address)
    if(address IN_LIST found)
      continue()
    endif()
    list(APPEND found "${address}")
    set(file "${public_dir}${address}")
    if(NOT EXISTS "${file}")
      continue()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file(READ "${file}" text)
    get_filename_component(folder "${address}" DIRECTORY)
    page_module_imports(static "${folder}" "${text}" "(from|import)[ \t\r\n]*" "")
    list(APPEND pending ${static})
    page_module_imports(later "${folder}" "${text}" "import\\([ \t\r\n]*" "[ \t\r\n]*\\)")
    list(APPEND dynamic ${later})
  endwhile()
  list(REMOVE_DUPLICATES dynamic)
  set(${found_out} "${found}" PARENT_SCOPE)
  set(${dynamic_out} "${dynamic}" PARENT_SCOPE)
endfunction()

function(page_module_graph first_out later_out public_dir entry)
  page_module_walk(first dynamic "${public_dir}" "${entry}")
  set(later "")
  # What a module loaded later imports, statically or not, loads later too.
  while(dynamic)
    page_module_walk(reached more "${public_dir}" "${dynamic}")
    list(APPEND later ${reached})
    list(REMOVE_DUPLICATES later)
    set(dynamic "")
    foreach(address IN LISTS more)
      if(NOT address IN_LIST later AND NOT address IN_LIST first)
        list(APPEND dynamic "${address}")
      endif()
    endforeach()
  endwhile()
  list(REMOVE_ITEM first "${entry}")
  foreach(address IN LISTS first)
    list(REMOVE_ITEM later "${address}")
  endforeach()
  list(REMOVE_ITEM later "${entry}")
  list(SORT first)
  list(SORT later)
  set(${first_out} "${first}" PARENT_SCOPE)
  set(${later_out} "${later}" PARENT_SCOPE)
endfunction()
