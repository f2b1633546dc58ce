# Warnings for our own targets only; third-party headers are included as system headers.
function(quorvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast
    # Designated initialisers that leave fields at their defaults are how records are written here.
    -Wno-missing-field-initializers)
  if(QUORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# quorvane_headers(<target> <folder>) gives the target an include root of its own in the build tree
# that holds links to the headers of src/<folder> alone, as <folder>/<name>.h. A target sees the
# roots of the libraries it links (publicly, through them) and no others, so an include of a library
# it does not link fails to compile. The links follow the folder's headers on every build.
function(quorvane_headers target folder)
  string(REPLACE "/" "_" key ${folder})
  set(root ${PROJECT_BINARY_DIR}/quorvane-headers/${key})
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# One static library per source folder: quorvane_<name>, aliased quorvane::<name>. Sources are the
# folder's .cpp files, so adding a file needs no edit here.
function(quorvane_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LINKS;PRIVATE_LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # A folder whose first source has not been written yet still offers its target.
    add_library(quorvane_${name} INTERFACE)
    quorvane_headers(quorvane_${name} ${name})
    target_link_libraries(quorvane_${name} INTERFACE ${ARG_PUBLIC_LINKS})
    add_library(quorvane::${name} ALIAS quorvane_${name})
    return()
  endif()
  add_library(quorvane_${name} STATIC ${sources})
  add_library(quorvane::${name} ALIAS quorvane_${name})
  quorvane_headers(quorvane_${name} ${name})
  target_link_libraries(quorvane_${name} PUBLIC ${ARG_PUBLIC_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  quorvane_warnings(quorvane_${name})
endfunction()

# One test executable per source folder, from the folder's *Test.cpp files, registered with CTest.
function(quorvane_tests name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(quorvane_${name}_tests ${sources})
  target_link_libraries(quorvane_${name}_tests PRIVATE quorvane::${name} quorvane_test_support ${ARGN})
  quorvane_warnings(quorvane_${name}_tests)
  gtest_discover_tests(quorvane_${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
endfunction()

# Programs are built into bin/ with the application resources in share/quorvane/ beside it, the
# layout of an installed tree, so they run from the build tree as they do once installed.
set(QUORVANE_RESOURCE_FILES ${PROJECT_SOURCE_DIR}/resources/pgm-fx.bin ${PROJECT_SOURCE_DIR}/resources/empty442.img
    ${PROJECT_SOURCE_DIR}/resources/hfe442-header.bin)
function(quorvane_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  if(NOT TARGET quorvane_resource_files)
    add_custom_target(quorvane_resource_files
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/share/quorvane
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${QUORVANE_RESOURCE_FILES} ${PROJECT_BINARY_DIR}/share/quorvane
      COMMENT "Copying application resources")
  endif()
  add_dependencies(${target} quorvane_resource_files)
endfunction()
