# Run at install time, after every other install rule: writes
# share/brenlo/install.json, naming the application, its version and every
# file installed before it. The update service replaces an install folder only
# when it holds exactly these files (src/core/update_marker.hpp), so a prefix
# shared with other programs is never removed by an update.
set(brenlo_marker "share/brenlo/install.json")
# The manifest names files without DESTDIR; the marker is written under it.
get_filename_component(brenlo_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(brenlo_files "")
foreach(brenlo_file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  get_filename_component(brenlo_file "${brenlo_file}" ABSOLUTE)
  file(RELATIVE_PATH brenlo_relative "${brenlo_prefix}" "${brenlo_file}")
  if(brenlo_relative MATCHES "^\\.\\./" OR brenlo_relative STREQUAL brenlo_marker)
    continue()
  endif()
  list(APPEND brenlo_files "${brenlo_relative}")
endforeach()
list(REMOVE_DUPLICATES brenlo_files)
list(SORT brenlo_files)
set(brenlo_json "{\n  \"app\": \"app.brenlo\",\n  \"version\": \"${BRENLO_MARKER_VERSION}\",\n  \"files\": [")
set(brenlo_separator "")
foreach(brenlo_file IN LISTS brenlo_files)
  string(REPLACE "\\" "\\\\" brenlo_file "${brenlo_file}")
  string(REPLACE "\"" "\\\"" brenlo_file "${brenlo_file}")
  string(APPEND brenlo_json "${brenlo_separator}\n    \"${brenlo_file}\"")
  set(brenlo_separator ",")
endforeach()
string(APPEND brenlo_json "\n  ]\n}\n")
message(STATUS "Installing: $ENV{DESTDIR}${brenlo_prefix}/${brenlo_marker}")
file(WRITE "$ENV{DESTDIR}${brenlo_prefix}/${brenlo_marker}" "${brenlo_json}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${brenlo_prefix}/${brenlo_marker}")
