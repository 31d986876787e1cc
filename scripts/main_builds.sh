# Sourced by the main job (scripts/main.sh) and the test command
# (scripts/test.sh): what the main job builds, configured one way for both, so
# a passing test command proves that the main job builds. Needs
# scripts/build_folder.sh sourced first.

# The deliverables and the programs the main job runs, per configuration.
main_windows_targets=(orvanta_clap orvanta-migrate-presets)
main_release_targets=(orvanta_clap orvanta-param-summary orvanta-render-phrase)

# Configures build/<preset> exactly as the presets say: the main job, the test
# command and developers configure alike (the benchmarks stay on in
# native-release, each library file compiles alone there, with -Werror).
configure_preset() {
  cmake --preset "$1" >/dev/null
}

# Builds the main job's Windows targets and what else the caller names, in
# build/windows, and leaves the folder held for the caller.
build_main_windows() {
  hold_build_folder windows
  configure_preset windows
  cmake --build --preset windows --target "${main_windows_targets[@]}" "$@"
}

# Builds the main job's Linux targets in build/native-release and leaves the
# folder held for the caller, which runs them.
build_main_release() {
  hold_build_folder native-release
  configure_preset native-release
  cmake --build --preset native-release --target "${main_release_targets[@]}"
}

# What the main job runs: the parameter table's summary, then a short phrase
# played through the built plug-in, as a host would drive it, into
# build/native-release/orvanta-phrase.wav.
run_main_programs() {
  build/native-release/tools/param_summary/orvanta-param-summary
  echo
  build/native-release/tools/render_phrase/orvanta-render-phrase --out build/native-release/orvanta-phrase.wav
}
