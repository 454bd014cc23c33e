# Common settings for every target of the project.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# A second build of everything, tests included, that stops at the first
# memory error or undefined behaviour (CI runs it beside the ordinary one).
option(TARNWICK_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TARNWICK_SANITIZE)
    # -O1 with line tables only: much quicker to build, still fast to run.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
                        -O1 -g1)
    add_link_options(-fsanitize=address,undefined)
endif()

# Added to every test's environment. Under the sanitizers everything runs
# several times slower: QTest's watchdog of each test function gets more
# time, a finding prints its stack, and leaks inside the Qt libraries are not
# ours to report.
set(TARNWICK_TEST_ENV "")
if(TARNWICK_SANITIZE)
    set(TARNWICK_TEST_ENV ";QTEST_FUNCTION_TIMEOUT=1800000;UBSAN_OPTIONS=print_stacktrace=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
endif()

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)

function(tarnwick_target_defaults target)
    target_compile_features(${target} PUBLIC cxx_std_20)
    set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wsuggest-override)
    target_compile_definitions(${target} PRIVATE
        QT_NO_KEYWORDS QT_DISABLE_DEPRECATED_UP_TO=0x060000
        TARNWICK_VERSION="${PROJECT_VERSION}")
endfunction()
