# The desktop application on GTK 3 + WebKitGTK: the shell, the host, the
# embedded page and the program `brenlo`.
if(NOT BRENLO_APP)
  return()
endif()

pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(LAYER_SHELL REQUIRED IMPORTED_TARGET gtk-layer-shell-0)

set(BRENLO_PAGE_DIST ${CMAKE_CURRENT_SOURCE_DIR}/page/dist CACHE PATH
  "The page's build output, embedded in the program")
if(NOT EXISTS ${BRENLO_PAGE_DIST}/index.html)
  message(FATAL_ERROR "The page has not been built (${BRENLO_PAGE_DIST}/index.html is missing). "
    "Run scripts/build-page first, then configure again.")
endif()

# The page's files, Brotli-compressed into a table compiled into the program.
add_library(brenlo_asset_lookup STATIC src/shell/assets.cpp)
target_include_directories(brenlo_asset_lookup PUBLIC src)
target_link_libraries(brenlo_asset_lookup PUBLIC PkgConfig::BROTLI)

# The page's Content-Security-Policy is worked out here, at build time, from
# the built page: the program itself needs no hashing library to serve it.
add_executable(brenlo_embed_assets src/shell/tools/embed_assets.cpp src/shell/tools/page_policy.cpp)
target_link_libraries(brenlo_embed_assets PRIVATE brenlo_asset_lookup PkgConfig::SODIUM)

file(GLOB_RECURSE BRENLO_PAGE_FILES CONFIGURE_DEPENDS ${BRENLO_PAGE_DIST}/*)
set(BRENLO_DOCK_ICON ${CMAKE_CURRENT_SOURCE_DIR}/icons/512x512.png)
set(BRENLO_TRAY_ICON ${CMAKE_CURRENT_SOURCE_DIR}/icons/32x32.png)
set(BRENLO_EMBEDDED ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(OUTPUT ${BRENLO_EMBEDDED}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND brenlo_embed_assets ${BRENLO_EMBEDDED} ${BRENLO_PAGE_DIST} ${BRENLO_DOCK_ICON} ${BRENLO_TRAY_ICON}
  DEPENDS brenlo_embed_assets ${BRENLO_PAGE_FILES} ${BRENLO_DOCK_ICON} ${BRENLO_TRAY_ICON}
  COMMENT "Embedding the page's assets")
add_library(brenlo_resources STATIC ${BRENLO_EMBEDDED})
target_link_libraries(brenlo_resources PUBLIC brenlo_asset_lookup)

add_library(brenlo_config STATIC config/app_config.cpp)
target_include_directories(brenlo_config PUBLIC src)
target_compile_definitions(brenlo_config PRIVATE BRENLO_APP_VERSION="${BRENLO_VERSION}")

# The shell: GTK and WebKitGTK stay inside it. What the end-to-end tests and
# the benchmarks drive and measure it by is built only where they run: a
# release (no tests, no benchmarks) has test_hooks_none.cpp instead.
file(GLOB BRENLO_SHELL_SOURCES CONFIGURE_DEPENDS src/shell/gtk/*.cpp)
set(BRENLO_SHELL_TEST_HOOKS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/gtk/test_hooks_gtk.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/gtk/focus_probe_linux.cpp)
set(BRENLO_SHELL_NO_TEST_HOOKS ${CMAKE_CURRENT_SOURCE_DIR}/src/shell/gtk/test_hooks_none.cpp)
if(BRENLO_TESTS OR BRENLO_BENCH)
  list(REMOVE_ITEM BRENLO_SHELL_SOURCES ${BRENLO_SHELL_NO_TEST_HOOKS})
else()
  list(REMOVE_ITEM BRENLO_SHELL_SOURCES ${BRENLO_SHELL_TEST_HOOKS})
endif()
add_library(brenlo_shell STATIC ${BRENLO_SHELL_SOURCES})
target_link_libraries(brenlo_shell
  PUBLIC brenlo_base brenlo_config brenlo_resources
  PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::X11 PkgConfig::APPINDICATOR
    PkgConfig::LIBNOTIFY PkgConfig::LAYER_SHELL)

# The host, written against src/shell/shell.hpp only.
file(GLOB BRENLO_HOST_SOURCES CONFIGURE_DEPENDS src/host/*.cpp)
list(FILTER BRENLO_HOST_SOURCES EXCLUDE REGEX "${BRENLO_OTHER_PLATFORMS_REGEX}")
add_library(brenlo_host STATIC ${BRENLO_HOST_SOURCES})
target_link_libraries(brenlo_host PUBLIC brenlo_core_offline brenlo_config brenlo_resources)

# The page's typed command client and its contract (the records' types, the
# events, the shared limits), written from the program's tables by a build step
# and checked in (page/src/*.gen.ts): every build checks that they still match,
# and the target brenlo_commands_gen writes them anew.
add_executable(brenlo_command_list src/tools/command_list.cpp src/core/net_library_loader.cpp)
target_link_libraries(brenlo_command_list PRIVATE brenlo_host ${CMAKE_DL_LIBS})
set(BRENLO_COMMANDS_GEN ${CMAKE_CURRENT_SOURCE_DIR}/page/src/commands.gen.ts
  ${CMAKE_CURRENT_SOURCE_DIR}/page/src/contract.gen.ts)
add_custom_target(brenlo_commands_gen_check ALL
  COMMAND brenlo_command_list --check ${BRENLO_COMMANDS_GEN}
  DEPENDS brenlo_command_list
  COMMENT "Checking the page's command list against the command table")
add_custom_target(brenlo_commands_gen
  COMMAND brenlo_command_list ${BRENLO_COMMANDS_GEN}
  DEPENDS brenlo_command_list
  COMMENT "Writing the page's command list from the command table")

# The core's network part as a module of its own (see src/core/net_library.hpp),
# beside the program in the build tree and under lib/brenlo when installed.
# Only its two entry points are exported; the core's code inside keeps to
# itself, whatever the program that loads it defines.
set(BRENLO_NET_MODULE_DIR lib/brenlo)
function(brenlo_add_net_module target version folder)
  add_library(${target} MODULE src/core/net_library_export.cpp)
  target_link_libraries(${target} PRIVATE brenlo_net)
  target_compile_definitions(${target} PRIVATE BRENLO_APP_VERSION="${version}")
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,-Bsymbolic -Wl,--no-undefined)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME brenlo-net PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${folder})
endfunction()
brenlo_add_net_module(brenlo_net_module ${BRENLO_VERSION} ${CMAKE_CURRENT_BINARY_DIR})
set_source_files_properties(src/core/net_library_loader.cpp PROPERTIES COMPILE_DEFINITIONS
  "BRENLO_APP_VERSION=\"${BRENLO_VERSION}\";BRENLO_NET_MODULE_NAME=\"brenlo-net.so\";BRENLO_NET_MODULE_INSTALLED_PATH=\"../${BRENLO_NET_MODULE_DIR}\"")

# The desktop program, which the launcher becomes when Brenlo must start:
# beside it in the build tree, under lib/brenlo when installed.
add_executable(brenlo_app src/main.cpp src/core/net_library_loader.cpp)
target_link_libraries(brenlo_app PRIVATE brenlo_host brenlo_shell ${CMAKE_DL_LIBS})
set_target_properties(brenlo_app PROPERTIES OUTPUT_NAME brenlo-app)
add_dependencies(brenlo_app brenlo_net_module)

# `brenlo` itself: GIO and the core only, so that handing a command line to
# the running app, or running a call without it, never loads GTK or WebKit.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
add_executable(brenlo src/launcher/main.cpp src/launcher/bus_linux.cpp src/shell/gtk/gio_linux.cpp
  src/shell/gtk/call_bus_linux.cpp src/core/net_library_loader.cpp)
target_include_directories(brenlo PRIVATE src)
target_link_libraries(brenlo PRIVATE brenlo_core_offline brenlo_config PkgConfig::GIO ${CMAKE_DL_LIBS})
target_compile_definitions(brenlo PRIVATE BRENLO_APP_PROGRAM_NAME="brenlo-app"
  BRENLO_APP_PROGRAM_INSTALLED_PATH="../${BRENLO_NET_MODULE_DIR}")
add_dependencies(brenlo brenlo_app brenlo_net_module)
# The application answers `brenlo call` itself; the display-free command
# line keeps its own name beside it.
set_target_properties(brenlo_cli PROPERTIES OUTPUT_NAME brenlo-cli)

if(BRENLO_TESTS)
  enable_testing()
  include(cmake/googletest.cmake)
  include(GoogleTest)
  file(GLOB BRENLO_HOST_TESTS CONFIGURE_DEPENDS tests/host/*_test.cpp)
  add_executable(brenlo_host_tests ${BRENLO_HOST_TESTS} src/shell/tools/page_policy.cpp)
  # GLib only to read desktop entries back as a launcher does.
  target_link_libraries(brenlo_host_tests PRIVATE brenlo_host brenlo_core GTest::gtest GTest::gtest_main GTest::gmock
    PkgConfig::GLIB)
  target_include_directories(brenlo_host_tests PRIVATE tests)
  target_compile_definitions(brenlo_host_tests PRIVATE BRENLO_PAGE_DIST="${BRENLO_PAGE_DIST}")
  gtest_discover_tests(brenlo_host_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS host)

  # The shell's GLib-level code, with no display: GNOME's custom shortcuts
  # against GSettings' memory backend.
  file(GLOB BRENLO_SHELL_TESTS CONFIGURE_DEPENDS tests/shell/*_test.cpp)
  add_executable(brenlo_shell_tests ${BRENLO_SHELL_TESTS})
  target_link_libraries(brenlo_shell_tests PRIVATE brenlo_shell PkgConfig::GTK3 PkgConfig::WEBKIT
    GTest::gtest GTest::gtest_main)
  target_include_directories(brenlo_shell_tests PRIVATE tests)
  gtest_discover_tests(brenlo_shell_tests DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS host ENVIRONMENT "GSETTINGS_BACKEND=memory")

  # A shared module links no sanitizer runtime of its own: a sanitized build
  # leaves the loader's test to the plain one.
  if(NOT BRENLO_SANITIZE)
    # The network module loaded as the program loads it, from beside the tests,
    # and the same module as another version builds it, as an install updated
    # under a running program holds it.
    add_executable(net_library_loader_tests tests/net_module/net_library_loader_test.cpp
      src/core/net_library_loader.cpp)
    target_link_libraries(net_library_loader_tests PRIVATE brenlo_core_offline GTest::gtest GTest::gmock ${CMAKE_DL_LIBS})
    brenlo_add_net_module(brenlo_net_module_other 0.0.0-other ${CMAKE_CURRENT_BINARY_DIR}/other-version)
    target_compile_definitions(net_library_loader_tests PRIVATE
      BRENLO_OTHER_VERSION_MODULE="${CMAKE_CURRENT_BINARY_DIR}/other-version/brenlo-net.so")
    add_dependencies(net_library_loader_tests brenlo_net_module brenlo_net_module_other)
    gtest_discover_tests(net_library_loader_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS host)
  endif()
endif()

if(BRENLO_BENCH AND NOT BRENLO_FUZZ AND NOT BRENLO_SANITIZE)
  # A bare WebKitGTK window, the yardstick of the start-up benchmark.
  add_executable(bench_bare_webview bench/bare_webview.cpp)
  target_link_libraries(bench_bare_webview PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT)
endif()
