# Sourced by the main job and the test command, which build into the same
# folders under build/ and may run at the same time: each holds a build
# folder's lock while it configures, builds and runs what is in it, so one
# never links or runs files the other is writing.

# Waits for build/<preset> and holds it until release_build_folder or the
# script's end.
hold_build_folder() {
  mkdir -p build
  exec {build_folder_lock}>"build/.$1.lock"
  flock "$build_folder_lock"
}

release_build_folder() {
  exec {build_folder_lock}>&-
}
