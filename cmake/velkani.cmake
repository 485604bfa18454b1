# Project-wide compile rules and the helpers every folder uses.

# Strictness applied to every target of the project.
add_library(velkani_options INTERFACE)
target_compile_options(velkani_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers -Werror=return-type)
# __FILE__ names a file from the checkout's root: unity batches include
# their files by absolute path, and every test's assertions carry __FILE__,
# so without the map a clone in another folder missed the compiler cache
# for each test object.
target_compile_options(velkani_options INTERFACE -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)
target_compile_definitions(velkani_options INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH QT_NO_KEYWORDS)

# The libraries with a C interface export only their entry points. The app
# library exports everything, so that tests and benchmarks link it whole.
add_library(velkani_hidden_symbols INTERFACE)
target_compile_options(velkani_hidden_symbols INTERFACE -fvisibility=hidden -fvisibility-inlines-hidden)

# Build facts stamped into the binaries. The build time is SOURCE_DATE_EPOCH
# when set, else the commit's time: configuring the same commit again changes
# no compile flag, so nothing rebuilds. Without either it is the time now.
execute_process(COMMAND git rev-parse --short=12 HEAD
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE VELKANI_COMMIT
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT VELKANI_COMMIT)
  set(VELKANI_COMMIT "000000000000")
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP VELKANI_BUILD_TIME "%Y-%m-%dT%H:%M:%SZ" UTC)
else()
  execute_process(COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE _velkani_commit_time
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set.
  set(ENV{SOURCE_DATE_EPOCH} "${_velkani_commit_time}")
  string(TIMESTAMP VELKANI_BUILD_TIME "%Y-%m-%dT%H:%M:%SZ" UTC)
  unset(ENV{SOURCE_DATE_EPOCH})
endif()

# Unity builds: a module's or a test's files are compiled a few at a time as
# one file, so the templates and inline code of the headers they share
# (JSON, coroutines, Qt) are instantiated and generated once per batch
# instead of once per file: about a quarter of the compile time. File-local
# names must therefore differ between the files of one target.
# velkani_unity_build(<target> [BATCH n]): batches of 8 files; with BATCH,
# batches of up to n files whose file-local names differ (see
# _velkani_unity_groups), for programs of many small files.
option(VELKANI_UNITY "Compile each module's and test's files in batches" ON)
function(velkani_unity_build target)
  cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
  if(VELKANI_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A type of one file's anonymous namespace held by another's coroutine
    # frame is fine: both are in the same batch.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    # Once the folder has added all its sources (QML files add theirs as
    # they are listed).
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _velkani_generated_sources_last [[${target}]])")
    if(ARG_BATCH)
      set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
      cmake_language(EVAL CODE "cmake_language(DEFER CALL _velkani_unity_groups [[${target}]] ${ARG_BATCH})")
    endif()
  endif()
endfunction()

# The build's custom commands run through cmake/generator_launcher, which
# gives qmlcachegen's C++ one order of declarations in every folder, so a
# clone in another folder hits the compiler cache a session filled. They run
# with address randomisation off where that works, so that a generator whose
# output follows the addresses of its run writes the same output each time.
# Generated files go last, in batches of their own, so that a changed QML
# file recompiles only generated batches.
set(_velkani_generator_launcher "${CMAKE_CURRENT_LIST_DIR}/generator_launcher")
execute_process(COMMAND setarch -R true RESULT_VARIABLE _velkani_setarch OUTPUT_QUIET ERROR_QUIET)
if(_velkani_setarch EQUAL 0)
  set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM "setarch -R ${_velkani_generator_launcher}")
else()
  set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM "${_velkani_generator_launcher}")
endif()
function(_velkani_generated_sources_last target)
  get_target_property(sources ${target} SOURCES)
  set(written "")
  set(generated "")
  foreach(source ${sources})
    if(source MATCHES "/\\.rcc/qmlcache/")
      list(APPEND generated ${source})
    else()
      list(APPEND written ${source})
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${written} ${generated})
endfunction()

# A program's files are batched in groups of up to <size> whose names at
# namespace scope differ: a test file's constants, helpers and fixtures (found
# as the declarations that start a line, in the file and in the headers of
# `tests/` or of the target's own folder that it includes) are its own to
# name, so two files that both name a `kChat` go to different batches
# instead of being renamed for the batch's sake. A name
# that two files take from one header is no clash. A file that another
# program of the folder already grouped stays in that group, alone here.
function(_velkani_namespace_names path out)
  file(STRINGS ${path} lines REGEX "^[A-Za-z_#]")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(namespace|using namespace|TEST|TYPED_TEST|INSTANTIATE|template|static_assert|extern|Q_|#include|#if|#endif|#else|#elif|#pragma|#undef)")
      continue()
    elseif(line MATCHES "^(struct|class|enum class|enum struct|union) [A-Za-z_0-9]+;")
      # A declaration of a type defined elsewhere may be repeated.
      continue()
    elseif(line MATCHES "^#define ([A-Za-z_0-9]+)")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "^(struct|class|enum class|enum struct|enum|union) ([A-Za-z_0-9]+)[^;]*$")
      list(APPEND names ${CMAKE_MATCH_2})
    elseif(line MATCHES "^using ([A-Za-z_0-9]+) =")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(line MATCHES "^[^(=;{]*[ *&]([A-Za-z_][A-Za-z_0-9]*)[ ]*([(={[;]|$)")
      if(NOT CMAKE_MATCH_1 STREQUAL "operator")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(_velkani_unity_groups target size)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH own_folder ${CMAKE_SOURCE_DIR} ${dir})
  set(count 0)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
    get_source_file_property(taken ${path} TARGET_DIRECTORY ${target} UNITY_GROUP)
    get_source_file_property(apart ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(taken OR apart)
      continue()
    endif()
    # Each name with where it is defined: the header it comes from, or the
    # file, unless the file defines what one of its headers declares.
    set(names "")
    set(origins "")
    file(STRINGS ${path} includes REGEX "^#include \"(tests|${own_folder})/[^\"]*\\.h\"")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" header "${include}")
      if(EXISTS ${CMAKE_SOURCE_DIR}/${header})
        _velkani_namespace_names(${CMAKE_SOURCE_DIR}/${header} from_header)
        foreach(name IN LISTS from_header)
          list(APPEND names ${name})
          list(APPEND origins ${header})
        endforeach()
      endif()
    endforeach()
    _velkani_namespace_names(${path} own)
    foreach(name IN LISTS own)
      if(NOT name IN_LIST names)
        list(APPEND names ${name})
        list(APPEND origins ${path})
      endif()
    endforeach()
    set(chosen "")
    foreach(group RANGE ${count})
      if(group EQUAL count)
        set(chosen ${group})
        math(EXPR count "${count} + 1")
        set(group_${group}_files 0)
        break()
      endif()
      if(group_${group}_files GREATER_EQUAL size)
        continue()
      endif()
      set(clash FALSE)
      foreach(name origin IN ZIP_LISTS names origins)
        if(DEFINED group_${group}_${name} AND NOT group_${group}_${name} STREQUAL origin)
          set(clash TRUE)
          break()
        endif()
      endforeach()
      if(NOT clash)
        set(chosen ${group})
        break()
      endif()
    endforeach()
    foreach(name origin IN ZIP_LISTS names origins)
      set(group_${chosen}_${name} ${origin})
    endforeach()
    math(EXPR group_${chosen}_files "${group_${chosen}_files} + 1")
    set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${chosen})
  endforeach()
  # A program whose files all fit one batch keeps the plain batch.
  if(count GREATER 1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  endif()
endfunction()

# velkani_module(<name> [DEPS ...]): a static part of the app library, one per
# app folder. Sources are added by the folder with target_sources().
function(velkani_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_library(velkani_${name} STATIC)
  target_include_directories(velkani_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(velkani_${name} PUBLIC velkani_options ${ARG_DEPS})
  velkani_unity_build(velkani_${name})
  set_property(GLOBAL APPEND PROPERTY VELKANI_APP_MODULES velkani_${name})
endfunction()

# velkani_qml_sources(<target> [FOLDER <folder>] FILES ...): adds QML files
# to the target's QML module under their bare file names, in the module's
# resource folder or in its <folder>, whichever source subfolder each sits
# in. Source subfolders only sort the files: the files of one resource
# folder keep finding each other through that folder's implicit import, and
# code keeps opening them as qrc:/qt/qml/<module>/[<folder>/]<name>.qml.
function(velkani_qml_sources target)
  cmake_parse_arguments(ARG "" "FOLDER" "FILES" ${ARGN})
  foreach(file ${ARG_FILES})
    get_filename_component(name ${file} NAME)
    if(ARG_FOLDER)
      set(name ${ARG_FOLDER}/${name})
    endif()
    set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name})
  endforeach()
  qt_target_qml_sources(${target} QML_FILES ${ARG_FILES})
endfunction()

# velkani_add_test(<name> SOURCES ... LIBS ... [TIMEOUT s] [LABELS ...] [PROCESSORS n] [COST s] [SERIAL] [BATCH n])
# One GoogleTest binary linked with the shared test main; every case gets a
# CTest timeout. PROCESSORS is how many of the run's parallel slots a case
# takes: a case whose programs together keep more than one core busy takes
# more than one, so that a parallel run does not starve them. COST is a
# case's usual seconds times its slots: a run without CTest's timings of an
# earlier run (a fresh build folder) starts the costliest first, so that no
# long case starts last and runs alone, and the cases of more than one slot,
# costliest of all, start one after another at the front: CTest fills a
# single free slot with the next case that fits, so such cases met later
# waited for the end of the run.
# SERIAL runs each case alone, for real-time media that no load may thin.
function(velkani_add_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT;PROCESSORS;COST;ENVIRONMENT;BATCH" "SOURCES;LIBS;LABELS;RUN_UNDER" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # Sanitized code runs two to three times slower.
  if(VELKANI_SANITIZE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velkani_test_main ${ARG_LIBS})
  # RUN_UNDER program args...: the cases (and their listing) run under it,
  # such as xvfb-run for a display of their own.
  if(ARG_RUN_UNDER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_RUN_UNDER}")
  endif()
  # BATCH n: a program that gathers the cases of a folder that can share a
  # process's set-up compiles its files in batches of up to n, so that the
  # heavy headers (Qt, coroutines, gtest, the state's) are parsed once per
  # batch rather than once per small program.
  if(ARG_BATCH)
    velkani_unity_build(${name} BATCH ${ARG_BATCH})
  else()
    velkani_unity_build(${name})
  endif()
  # The shared test main sets QT_QPA_PLATFORM, VELKANI_SOURCE_DIR and
  # VELKANI_BINARY_DIR when they are not set.
  # VELKANI_TEST_RUN marks a test run; only the ambient background reads it.
  set(props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "VELKANI_TEST_RUN=true")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_PROCESSORS)
    list(APPEND props PROCESSORS ${ARG_PROCESSORS})
  endif()
  if(ARG_COST)
    list(APPEND props COST ${ARG_COST})
  endif()
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  # ENVIRONMENT NAME=value: one more variable for the test's cases.
  if(ARG_ENVIRONMENT)
    string(REPLACE "=" "=set:" modification "${ARG_ENVIRONMENT}")
    list(APPEND props ENVIRONMENT_MODIFICATION "${modification}")
  endif()
  # Cases are listed when the tests run, not when they build, so a build does
  # not start every test program.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# velkani_test_fixture(<name> SOURCES ... LIBS ...): fixture code that several
# test programs share, compiled once as an object library instead of once in
# each program. A test names it in its LIBS, which links its objects.
function(velkani_test_fixture name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC velkani_test_main ${ARG_LIBS})
  velkani_unity_build(${name})
endfunction()

# velkani_check_layers(CORE ... UI ...): fails the configure step when a core
# target reaches a UI target through its link libraries, directly or through
# another target. Core code (protocol and storage) must build without the UI.
function(_velkani_link_closure target out)
  set(seen "")
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(usage ${current} INTERFACE_LINK_LIBRARIES)
    if(usage)
      list(APPEND links ${usage})
    endif()
    foreach(link ${links})
      # $<LINK_ONLY:x> and similar wrappers name a target all the same.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
      list(APPEND queue ${link})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(velkani_check_layers)
  cmake_parse_arguments(ARG "" "" "CORE;UI" ${ARGN})
  foreach(core ${ARG_CORE})
    if(NOT TARGET ${core})
      message(FATAL_ERROR "velkani_check_layers: ${core} is not a target")
    endif()
    _velkani_link_closure(${core} reached)
    foreach(ui ${ARG_UI})
      if(ui IN_LIST reached)
        message(FATAL_ERROR "Core target ${core} links the UI target ${ui}; core code must build without the UI")
      endif()
    endforeach()
  endforeach()
endfunction()

# velkani_link_app_library(DIRS ...): every target under DIRS that links a part
# of the app (a module or an aggregate of app/) links the app's shared library
# instead, with the usage requirements of every module. Tests and benchmarks
# name the module they exercise; linking the library in its place keeps one
# copy of the app in each process and one large link in the build.
function(_velkani_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    _velkani_targets_under(${subdir} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(velkani_link_app_library)
  cmake_parse_arguments(ARG "" "" "DIRS" ${ARGN})
  _velkani_targets_under(${CMAKE_SOURCE_DIR}/app app_parts)
  list(REMOVE_ITEM app_parts velkani_app velkani_app_api)
  foreach(dir ${ARG_DIRS})
    _velkani_targets_under(${dir} targets)
    foreach(target ${targets})
      foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(links ${target} ${property})
        if(NOT links)
          continue()
        endif()
        set(rewritten "")
        set(changed FALSE)
        foreach(link ${links})
          # $<LINK_ONLY:x> keeps its wrapper around the library's name.
          string(REGEX REPLACE "^(\\$<[A-Z_]+:)?([A-Za-z0-9_:]+)(>)?$" "\\2" name "${link}")
          if(name IN_LIST app_parts)
            string(REPLACE "${name}" velkani_app_api link "${link}")
            set(changed TRUE)
            if(link IN_LIST rewritten)
              continue()
            endif()
          endif()
          list(APPEND rewritten "${link}")
        endforeach()
        if(changed)
          set_property(TARGET ${target} PROPERTY ${property} "${rewritten}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

# velkani_moc_where_needed(DIRS ...): a target under DIRS none of whose files
# that moc would read (its sources, and the headers named like them) declares
# a Q_OBJECT, Q_GADGET or Q_NAMESPACE builds without moc: most test programs
# have none, nor do the resource libraries of the QML modules, and each one's
# moc step and its empty compile cost a fresh build folder about a tenth of a
# second. rcc's output needs no moc; any other source that does not exist yet
# (a generated one) and a QML module keep moc.
function(velkani_moc_where_needed)
  cmake_parse_arguments(ARG "" "" "DIRS" ${ARGN})
  foreach(dir ${ARG_DIRS})
    _velkani_targets_under(${dir} targets)
    foreach(target ${targets})
      get_target_property(automoc ${target} AUTOMOC)
      get_target_property(qml_uri ${target} QT_QML_MODULE_URI)
      if(NOT automoc OR qml_uri)
        continue()
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      set(needs_moc FALSE)
      foreach(source ${sources})
        if(source MATCHES "^\\$<" OR source MATCHES "/\\.rcc/qrc_[^/]*\\.cpp$")
          continue()
        endif()
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        get_filename_component(stem "${path}" NAME_WLE)
        get_filename_component(folder "${path}" DIRECTORY)
        if(NOT EXISTS "${path}")
          set(needs_moc TRUE)
          break()
        endif()
        foreach(file "${path}" "${folder}/${stem}.h" "${folder}/${stem}_p.h" "${folder}/${stem}.hpp")
          if(EXISTS "${file}")
            file(STRINGS "${file}" declarations REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
            if(declarations)
              set(needs_moc TRUE)
              break()
            endif()
          endif()
        endforeach()
        if(needs_moc)
          break()
        endif()
      endforeach()
      if(NOT needs_moc)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
      endif()
    endforeach()
  endforeach()
endfunction()

# velkani_depend_on_programs(<target> DIR <dir>): <target> builds every program
# under <dir>.
function(velkani_depend_on_programs target)
  cmake_parse_arguments(ARG "" "DIR" "" ${ARGN})
  _velkani_targets_under(${ARG_DIR} programs)
  foreach(program ${programs})
    get_target_property(type ${program} TYPE)
    if(type STREQUAL "EXECUTABLE")
      add_dependencies(${target} ${program})
    endif()
  endforeach()
endfunction()
