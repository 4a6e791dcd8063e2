# Puts a set of folders into the program as read-only data, served from memory.
# The bytes go in through the assembler's .incbin, which stays fast for tens of
# megabytes where a generated array literal would crush the compiler.
# Text files are also carried gzip-compressed, when that makes them clearly smaller,
# for clients that accept it (the editor's script shrinks from 3.4 MB to under 1 MB).
#
# carried_files(<target> <dir> <url-prefix> [<dir> <url-prefix>]...)
# The program also learns VANTREL_CARRIED_VERSION (see carried_version below).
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
    carried_folder_files(files "${dir}")
    foreach(rel IN LISTS files)
      set(abs "${dir}/${rel}")
      list(APPEND deps "${abs}")
      set(sym "vantrel_carried_${index}")
      carried_incbin(${sym} "${abs}")
      # A content hash lets browsers revalidate instead of fetching and compiling again.
      file(SHA256 "${abs}" hash)
      string(SUBSTRING "${hash}" 0 20 tag)
      carried_gzip_form(gz "${abs}" "${hash}")
      if(gz)
        carried_incbin(${sym}_gz "${gz}")
        set(gz_row "\"\\\"${tag}-gzip\\\"\", ${sym}_gz, ${sym}_gz_end")
      else()
        set(gz_row "nullptr, nullptr, nullptr")
      endif()
      string(APPEND rows "    {\"${prefix}${rel}\", \"\\\"${tag}\\\"\", ${sym}, ${sym}_end, ${gz_row}},\n")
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
struct Row {
    const char* path;
    const char* tag;
    const unsigned char* begin;
    const unsigned char* end;
    const char* gzipTag;
    const unsigned char* gzipBegin;
    const unsigned char* gzipEnd;
};
const Row rows[] = {
${rows}    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

std::string_view bytesOf(const unsigned char* begin, const unsigned char* end) {
    if (!begin) return {};
    return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}
}  // namespace

std::string_view version() { return \"${VANTREL_CARRIED_VERSION}\"; }

std::vector<File> allFiles() {
    std::vector<File> out;
    for (const Row* r = rows; r->path; ++r)
        out.push_back({r->path, bytesOf(r->begin, r->end), r->tag, bytesOf(r->gzipBegin, r->gzipEnd),
                       r->gzipTag ? std::string_view(r->gzipTag) : std::string_view()});
    return out;
}
}  // namespace carried
")
  configure_file("${table}.new" "${table}" COPYONLY)
  add_library(${target} STATIC "${asm}" "${table}")
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  # Rebuild the object when a carried file changes, and configure again first: the
  # content tags and the compressed forms are made at configure time, and a stale
  # tag would let browsers keep the old file.
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${deps}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${deps})
endfunction()

# Sets <out> to a short hash of every file under the given folders, names and
# contents: a new value whenever any of them changes. The page asks for the files
# that never change within one build with it, so browsers may keep them for good.
function(carried_version out)
  set(listing "")
  foreach(dir IN LISTS ARGN)
    carried_folder_files(files "${dir}")
    foreach(rel IN LISTS files)
      file(SHA256 "${dir}/${rel}" hash)
      string(APPEND listing "${rel} ${hash}\n")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${dir}/${rel}")
    endforeach()
  endforeach()
  string(SHA256 version "${listing}")
  string(SUBSTRING "${version}" 0 16 version)
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

# Sets <out> to the files under <dir>, relative to it and sorted by name (so the
# carried set and its version never depend on the order the disk lists them in);
# empty when <dir> is empty or no folder. Configuring again follows added files.
function(carried_folder_files out dir)
  set(files "")
  if(NOT dir STREQUAL "" AND IS_DIRECTORY "${dir}")
    file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS RELATIVE "${dir}" "${dir}/*")
    list(SORT files)
  endif()
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# Appends to the caller's asm_text and decls the bytes of <file> under <sym>, with
# <sym>_end just after them.
macro(carried_incbin sym file)
  string(APPEND asm_text "${section}\n.balign 16\n.globl ${sym_prefix}${sym}\n${sym_prefix}${sym}:\n.incbin \"${file}\"\n.globl ${sym_prefix}${sym}_end\n${sym_prefix}${sym}_end:\n.byte 0\n")
  string(APPEND decls "extern \"C\" const unsigned char ${sym}[];\nextern \"C\" const unsigned char ${sym}_end[];\n")
endmacro()

# Sets <out> to a gzip form of <file> when it is text and the form saves at least a
# tenth of its size, else to "". Forms are kept by content hash, so configuring
# again compresses only what changed.
function(carried_gzip_form out file hash)
  set(${out} "" PARENT_SCOPE)
  string(TOLOWER "${file}" lower)
  if(NOT lower MATCHES "\\.(html|htm|css|js|mjs|json|map|svg|xml|txt|ttf|otf|wasm)$")
    return()
  endif()
  set(gz "${CMAKE_CURRENT_BINARY_DIR}/carried-gzip/${hash}.gz")
  if(NOT EXISTS "${gz}")
    file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/carried-gzip")
    file(ARCHIVE_CREATE OUTPUT "${gz}.new" PATHS "${file}" FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
    file(RENAME "${gz}.new" "${gz}")
  endif()
  file(SIZE "${file}" size)
  file(SIZE "${gz}" gz_size)
  math(EXPR saved "${size} - ${gz_size}")
  math(EXPR enough "${size} / 10")
  if(saved GREATER_EQUAL enough AND saved GREATER 0)
    set(${out} "${gz}" PARENT_SCOPE)
  endif()
endfunction()

set(VANTREL_STUDIO_LIBRARIES monaco-editor/min/vs/loader.js firebase/firebase-app.js firebase/firebase-auth.js
    marked/marked.min.js dompurify/purify.min.js inter/inter.css)

# Copies the studio's outside libraries from <source>/node_modules into <out> with
# scripts/vendor.sh (which does nothing when they are already there), or stops the
# configure saying what to run when the npm packages are not installed.
function(bring_studio_libraries source out)
  set(modules "${source}/node_modules")
  if(NOT EXISTS "${modules}/monaco-editor/min/vs/loader.js" OR NOT EXISTS "${modules}/firebase/firebase-auth.js"
     OR NOT EXISTS "${modules}/marked/marked.min.js" OR NOT EXISTS "${modules}/dompurify/dist/purify.min.js"
     OR NOT EXISTS "${modules}/@fontsource/inter/400.css")
    message(FATAL_ERROR "The studio's libraries (editor, sign-in, Markdown, sanitiser, font) come from npm, "
      "and ${modules} does not hold them. Run scripts/build.sh ${CMAKE_BINARY_DIR}, which installs what is "
      "missing and builds, or run scripts/ensure-npm.sh and configure again. For an agent without them "
      "(its studio cannot load its editor or sign in), configure with -DVANTREL_WITHOUT_STUDIO_LIBRARIES=ON.")
  endif()
  execute_process(COMMAND sh "${source}/scripts/vendor.sh" "${out}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "scripts/vendor.sh ${out} failed (${failed}): the studio's libraries were not copied.")
  endif()
  # Copied again when the packages change.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}/package-lock.json")
endfunction()

# Stops the configure when <dir> lacks one of the studio's outside libraries: a build
# without them serves a page that can load neither its editor nor its sign-in.
function(require_studio_libraries dir)
  set(missing "")
  foreach(file ${VANTREL_STUDIO_LIBRARIES})
    if(NOT EXISTS "${dir}/${file}")
      list(APPEND missing "${file}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing_text)
    message(FATAL_ERROR "VANTREL_VENDOR_DIR is \"${dir}\", which lacks the studio's libraries "
      "(${missing_text}). scripts/build.sh copies them there with scripts/vendor.sh; "
      "by hand, run scripts/vendor.sh on that folder first, or leave VANTREL_VENDOR_DIR empty "
      "and the configure copies them into the build folder.")
  endif()
endfunction()
