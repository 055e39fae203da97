# Sourced by the scripts that run the real program: moves to the top of the
# repository and builds, incrementally, what they run.
#   build_app test|bench TARGET...
# sets $here and $build. A test build (BRENLO_E2E_BUILD, else build/test) has
# debugging information; a bench build (BRENLO_BENCH_BUILD, else build/bench)
# is Release, without the tests.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$here"

build_app() {
  local kind=$1 configure
  shift
  case $kind in
    test)
      build=${BRENLO_E2E_BUILD:-$here/build/test}
      configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENLO_SETTINGS_FROM_ENV=ON) ;;
    bench)
      build=${BRENLO_BENCH_BUILD:-$here/build/bench}
      configure=(-DCMAKE_BUILD_TYPE=Release -DBRENLO_TESTS=OFF -DBRENLO_SETTINGS_FROM_ENV=OFF) ;;
    *)
      echo "build_app: test or bench, not $kind" >&2
      return 2 ;;
  esac
  if [ -x scripts/build-page ]; then scripts/build-page >/dev/null; fi
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" "${configure[@]}" >/dev/null
  fi
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "$@" >/dev/null
}
