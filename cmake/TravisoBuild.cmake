# Helpers shared by every folder of the build.

# trv_add_gtest(NAME name LABELS l... SOURCES s... LIBS l...)
# One test executable, run by ctest under Wine as one test.
function(trv_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "LABELS;SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # gtest_main defines main(), so tests link without -municode.
  target_link_options(${T_NAME} PRIVATE -mconsole)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_color=no)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  trv_set_test_timeout(${T_NAME} ${T_TIMEOUT})
endfunction()

# trv_set_test_timeout(test seconds): ctest's time limit of the test. Two minutes
# before it, the Wine wrapper ends a program still running and shows its output
# and the stacks of the Wine session (ctest would show nothing).
function(trv_set_test_timeout TEST SECONDS)
  math(EXPR limit "${SECONDS} - 120")
  set_tests_properties(${TEST} PROPERTIES TIMEOUT ${SECONDS})
  set_property(TEST ${TEST} APPEND PROPERTY ENVIRONMENT "TRV_TEST_LIMIT=${limit}")
endfunction()

# trv_add_idl(target file.idl) compiles an IDL into a header, IID source and a
# type library in the target's binary folder, and adds the first two to it.
function(trv_add_idl TARGET IDL)
  get_filename_component(base ${IDL} NAME_WE)
  get_filename_component(idl_abs ${IDL} ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_command(
    OUTPUT ${out}/${base}.h ${out}/${base}_i.c ${out}/${base}.tlb
    COMMAND ${TRV_TRIPLE}-widl -m64 -I${TRV_WINE_IDL_DIR} -L${TRV_STDOLE_DIR}
            -h -H ${out}/${base}.h ${idl_abs}
    COMMAND ${TRV_TRIPLE}-widl -m64 -I${TRV_WINE_IDL_DIR} -L${TRV_STDOLE_DIR}
            -u -U ${out}/${base}_i.c ${idl_abs}
    COMMAND ${TRV_TRIPLE}-widl -m64 -I${TRV_WINE_IDL_DIR} -L${TRV_STDOLE_DIR}
            -t -T ${out}/${base}.tlb ${idl_abs}
    DEPENDS ${idl_abs}
    COMMENT "widl ${base}.idl")
  target_sources(${TARGET} PRIVATE ${out}/${base}.h ${out}/${base}_i.c)
  target_include_directories(${TARGET} PUBLIC ${out})
endfunction()

# trv_add_program(name [WIN32] SOURCES s... LIBS l...)
# A program whose entry point is wmain or wWinMain.
function(trv_add_program)
  cmake_parse_arguments(P "WIN32" "NAME" "SOURCES;LIBS" ${ARGN})
  if(P_WIN32)
    add_executable(${P_NAME} WIN32 ${P_SOURCES})
    target_link_options(${P_NAME} PRIVATE -municode -mwindows)
  else()
    add_executable(${P_NAME} ${P_SOURCES})
    target_link_options(${P_NAME} PRIVATE -municode -mconsole)
  endif()
  target_link_libraries(${P_NAME} PRIVATE ${P_LIBS})
endfunction()

# trv_check_include_paths(dir...) enforces the dependency rule at configure
# time: no library or program below the given folders puts a source folder
# outside its own on its include path (it reaches other folders' headers only
# by linking their libraries).
function(trv_check_include_paths)
  foreach(dir ${ARGN})
    set(dir ${TRV_SOURCE_DIR}/${dir})
    if(NOT EXISTS ${dir}/CMakeLists.txt)
      continue()
    endif()
    set(pending ${dir})
    while(pending)
      list(POP_FRONT pending current)
      get_property(subdirs DIRECTORY ${current} PROPERTY SUBDIRECTORIES)
      list(APPEND pending ${subdirs})
      get_property(targets DIRECTORY ${current} PROPERTY BUILDSYSTEM_TARGETS)
      foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
          continue()
        endif()
        get_target_property(paths ${target} INCLUDE_DIRECTORIES)
        if(NOT paths)
          continue()
        endif()
        foreach(path ${paths})
          if(path MATCHES "\\$<")
            continue()
          endif()
          # Generated headers live in the build tree, which may lie inside the source tree.
          file(RELATIVE_PATH from_build ${CMAKE_BINARY_DIR} ${path})
          file(RELATIVE_PATH from_root ${TRV_SOURCE_DIR} ${path})
          file(RELATIVE_PATH from_own ${current} ${path})
          if(from_build MATCHES "^\\.\\./" AND NOT from_root MATCHES "^\\.\\./" AND from_own MATCHES "^\\.\\./")
            message(FATAL_ERROR "${target} (${current}) has ${path} on its include path: link that folder's library instead")
          endif()
        endforeach()
      endforeach()
    endwhile()
  endforeach()
endfunction()
