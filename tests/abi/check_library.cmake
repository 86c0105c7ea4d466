# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)

# Checks the built library against the ABI hosts bind to, from its dynamic
# symbol table and dynamic section: exactly the exports of the version script,
# the data objects among them with these sizes and every other a function; the
# log call imported; no C++ runtime among the needed libraries.
#
# cmake -DLIBRARY=... -DMAP=src/zelrtp.map -DREADELF=... -DPOINTER_SIZE=8 -DMUTEX_SIZE=40
#       -DALLOWED_NEEDED="libc.so;libnoxlog.so" -DCHECK_SIZES=ON -P check_library.cmake
# (AddressSanitizer pads every global with a red zone, so its builds skip sizes.)

include(${CMAKE_CURRENT_LIST_DIR}/export_map.cmake)
zelrtp_export_map(${MAP} expected)
set(objects
  "sessionListHead=${POINTER_SIZE}"
  "sessionidEnable=92"
  "defaultClientHandle=4"
  "AppMessageHandler=${POINTER_SIZE}"
  "BcxMessageHandler=${POINTER_SIZE}"
  "BcxSendFunc=${POINTER_SIZE}"
  "rtp_socket_write_mutex=${MUTEX_SIZE}"
  "rtp_ion_memory_write_mutex=${MUTEX_SIZE}")

execute_process(COMMAND ${READELF} --dyn-syms -W ${LIBRARY}
                OUTPUT_VARIABLE symtab RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf --dyn-syms failed on ${LIBRARY}")
endif()

# Rows: Num: Value Size Type Bind Vis Ndx Name
set(defined "")
set(log_imported FALSE)
string(REPLACE "\n" ";" rows "${symtab}")
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^ *[0-9]+: +[0-9a-f]+ +([0-9]+|0x[0-9a-f]+) +([A-Z_]+) +([A-Z]+) +[A-Z]+ +([A-Z0-9]+) +([^ @]+)")
    continue()
  endif()
  set(size ${CMAKE_MATCH_1})
  set(type ${CMAKE_MATCH_2})
  set(ndx ${CMAKE_MATCH_4})
  set(name ${CMAKE_MATCH_5})
  if(CMAKE_MATCH_3 STREQUAL "LOCAL")
    continue()  # section symbols some linkers leave in .dynsym; not exports
  endif()
  if(ndx STREQUAL "UND")
    if(name STREQUAL "noxLogModuleEventSimple")
      set(log_imported TRUE)
    endif()
    continue()
  endif()
  list(APPEND defined "${name}")
  set(type_of_${name} ${type})
  set(size_of_${name} ${size})
endforeach()

set(errors "")
set(functions ${expected})
foreach(entry IN LISTS objects)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 want)
  list(REMOVE_ITEM functions ${name})
  if(NOT name IN_LIST expected)
    string(APPEND errors "  ${MAP} does not export the data object ${name}\n")
  elseif(DEFINED size_of_${name})
    if(NOT type_of_${name} STREQUAL "OBJECT")
      string(APPEND errors "  ${name} is ${type_of_${name}}, not a data object\n")
    elseif(CHECK_SIZES AND NOT size_of_${name} EQUAL want)
      string(APPEND errors "  ${name} is ${size_of_${name}} bytes, hosts expect ${want}\n")
    endif()
  endif()
endforeach()

foreach(fn IN LISTS functions)
  if(DEFINED type_of_${fn} AND NOT type_of_${fn} STREQUAL "FUNC")
    string(APPEND errors "  ${fn} is ${type_of_${fn}}, not a function\n")
  endif()
endforeach()
zelrtp_name_differences(errors expected defined "missing export" "unexpected export")
if(NOT log_imported)
  string(APPEND errors "  noxLogModuleEventSimple is not imported\n")
endif()

execute_process(COMMAND ${READELF} -d -W ${LIBRARY} OUTPUT_VARIABLE dynamic)
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dynamic}")
set(needed_names "")
foreach(entry IN LISTS needed)
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" lib "${entry}")
  list(APPEND needed_names ${lib})
  if(lib MATCHES "^lib(std\\+\\+|c\\+\\+|gcc_s)")
    string(APPEND errors "  needs the C++ runtime: ${lib}\n")
    continue()
  endif()
  set(allowed FALSE)
  foreach(prefix IN LISTS ALLOWED_NEEDED)
    string(FIND "${lib}" "${prefix}" at)
    if(at EQUAL 0)
      set(allowed TRUE)
    endif()
  endforeach()
  if(NOT allowed)
    string(APPEND errors "  unexpected needed library: ${lib}\n")
  endif()
endforeach()

if(errors)
  message(FATAL_ERROR "${LIBRARY} breaks the host ABI:\n${errors}")
endif()
list(LENGTH defined count)
message(STATUS "exports (${count}): ${defined}")
message(STATUS "needed: ${needed_names}")
