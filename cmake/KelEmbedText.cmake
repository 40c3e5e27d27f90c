# Writes a C++ source that holds text files as constants, so that the program carries them and
# needs no file at run time. Each constant is the named files joined by a line break.
#
# Build step (the source is regenerated whenever a named file changes):
#   kel_embed_text(TARGET target OUTPUT file.cpp NAMESPACE ns INCLUDE header.hpp
#                  TEXT kName file.mjs [file.mjs...] [TEXT kOther ...])
# A constant's name is either kCamelCase or UPPER_CASE; anything else is a file.
# Script mode (what the build step runs): cmake -DKEL_EMBED_ARGS=... -P KelEmbedText.cmake

set(KEL_EMBED_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(kel_embed_text)
  cmake_parse_arguments(E "" "TARGET;OUTPUT;NAMESPACE;INCLUDE" "TEXT" ${ARGN})
  set(inputs)
  foreach(item IN LISTS E_TEXT)
    if(NOT item MATCHES "^(k[A-Za-z0-9_]*|[A-Z][A-Z0-9_]*)$")
      list(APPEND inputs ${item})
    endif()
  endforeach()
  # The argument list travels through the command line with "|" in place of ";".
  string(REPLACE ";" "|" packed "${E_OUTPUT};${E_NAMESPACE};${E_INCLUDE};${E_TEXT}")
  add_custom_command(
    OUTPUT ${E_OUTPUT}
    COMMAND ${CMAKE_COMMAND} "-DKEL_EMBED_ARGS=${packed}" -P ${KEL_EMBED_TEXT_SCRIPT}
    DEPENDS ${inputs} ${KEL_EMBED_TEXT_SCRIPT}
    COMMENT "Embedding text constants in ${E_OUTPUT}"
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE ${E_OUTPUT})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED KEL_EMBED_ARGS)
  string(REPLACE "|" ";" args "${KEL_EMBED_ARGS}")
  list(POP_FRONT args output namespace include)
  set(body "// Generated at build time from the files named below; edit those instead.\n")
  string(APPEND body "#include \"${include}\"\n\nnamespace ${namespace} {\n")
  set(name "")
  set(bytes "")
  set(sources "")
  macro(flush_constant)
    if(name)
      string(APPEND body "\n// ${sources}\nstatic const char ${name}_bytes[] = {${bytes}};\n")
      string(APPEND body "const std::string_view ${name}{${name}_bytes, sizeof ${name}_bytes};\n")
    endif()
  endmacro()
  foreach(item IN LISTS args)
    if(item MATCHES "^(k[A-Za-z0-9_]*|[A-Z][A-Z0-9_]*)$")
      flush_constant()
      set(name ${item})
      set(bytes "")
      set(sources "")
    else()
      file(READ ${item} hex HEX)
      string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," hex "${hex}")
      if(bytes)
        # Files of one constant are joined by a line break.
        string(APPEND bytes "'\\n',")
      endif()
      string(APPEND bytes "${hex}")
      get_filename_component(file_name ${item} NAME)
      string(APPEND sources "${file_name} ")
    endif()
  endforeach()
  flush_constant()
  string(APPEND body "\n}  // namespace ${namespace}\n")
  # Rewriting an unchanged file would rebuild its object for nothing.
  set(old "")
  if(EXISTS ${output})
    file(READ ${output} old)
  endif()
  if(NOT old STREQUAL body)
    file(WRITE ${output} "${body}")
  endif()
endif()
