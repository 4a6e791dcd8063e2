# Puts a set of folders into the program as read-only data, served from memory.
# The bytes go in through the assembler's .incbin, which stays fast for tens of
# megabytes where a generated array literal would crush the compiler.
#
# carried_files(<target> <dir> <url-prefix> [<dir> <url-prefix>]...)
function(carried_files target)
  set(args ${ARGN})
  set(asm "${CMAKE_CURRENT_BINARY_DIR}/${target}.S")
  set(table "${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp")
  set(asm_text "")
  set(decls "")
  set(rows "")
  set(deps "")
  set(index 0)
  if(APPLE)
    set(section ".const_data")
    set(sym_prefix "_")
  elseif(WIN32)
    set(section ".section .rdata,\"dr\"")
    set(sym_prefix "")
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(sym_prefix "_")
    endif()
  else()
    set(section ".section .rodata")
    set(sym_prefix "")
  endif()
  list(LENGTH args n)
  set(i 0)
  while(i LESS n)
    list(GET args ${i} dir)
    math(EXPR j "${i} + 1")
    list(GET args ${j} prefix)
    math(EXPR i "${i} + 2")
    if(dir STREQUAL "" OR NOT IS_DIRECTORY "${dir}")
      continue()
    endif()
    file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*")
    list(SORT files)
    foreach(rel IN LISTS files)
      set(abs "${dir}/${rel}")
      list(APPEND deps "${abs}")
      set(sym "vantrel_carried_${index}")
      string(APPEND asm_text "${section}\n.balign 16\n.globl ${sym_prefix}${sym}\n${sym_prefix}${sym}:\n.incbin \"${abs}\"\n.globl ${sym_prefix}${sym}_end\n${sym_prefix}${sym}_end:\n.byte 0\n")
      string(APPEND decls "extern \"C\" const unsigned char ${sym}[];\nextern \"C\" const unsigned char ${sym}_end[];\n")
      # A content hash lets browsers revalidate instead of fetching and compiling again.
      file(SHA256 "${abs}" hash)
      string(SUBSTRING "${hash}" 0 20 tag)
      string(APPEND rows "    {\"${prefix}${rel}\", \"\\\"${tag}\\\"\", ${sym}, ${sym}_end},\n")
      math(EXPR index "${index} + 1")
    endforeach()
  endwhile()
  if(NOT APPLE AND NOT WIN32)
    string(APPEND asm_text ".section .note.GNU-stack,\"\",@progbits\n")
  endif()
  file(WRITE "${asm}.new" "${asm_text}")
  configure_file("${asm}.new" "${asm}" COPYONLY)
  file(WRITE "${table}.new"
"#include \"server/carried_files.hpp\"
${decls}
namespace carried {
namespace {
struct Row { const char* path; const char* tag; const unsigned char* begin; const unsigned char* end; };
const Row rows[] = {
${rows}    {nullptr, nullptr, nullptr, nullptr},
};
}  // namespace

std::vector<File> allFiles() {
    std::vector<File> out;
    for (const Row* r = rows; r->path; ++r)
        out.push_back({r->path, std::string_view(reinterpret_cast<const char*>(r->begin),
                                                 static_cast<std::size_t>(r->end - r->begin)),
                       r->tag});
    return out;
}
}  // namespace carried
")
  configure_file("${table}.new" "${table}" COPYONLY)
  add_library(${target} STATIC "${asm}" "${table}")
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  # Rebuild the object when a carried file changes.
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${deps}")
endfunction()

# Stops the configure when <dir> lacks one of the studio's outside libraries: a build
# without them serves a page that can load neither its editor nor its sign-in.
function(require_studio_libraries dir)
  set(missing "")
  foreach(file monaco-editor/min/vs/loader.js firebase/firebase-app.js firebase/firebase-auth.js
               marked/marked.min.js dompurify/purify.min.js inter/inter.css)
    if(NOT EXISTS "${dir}/${file}")
      list(APPEND missing "${file}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing_text)
    message(FATAL_ERROR "VANTREL_VENDOR_DIR is \"${dir}\", which lacks the studio's libraries "
      "(${missing_text}). scripts/build.sh copies them there with scripts/vendor.sh; "
      "by hand, run scripts/vendor.sh on that folder first, or leave VANTREL_VENDOR_DIR empty "
      "for an agent without them.")
  endif()
endfunction()
