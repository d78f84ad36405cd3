# shellcheck shell=bash
# Sourced by what builds or runs the release's container image
# (packaging/build-image, the image check): podman's and buildah's
# settings and storage, private to FOLDER, so that nothing of the
# machine's own is read or left behind: vfs storage (no overlay module
# needed), runc with cgroupfs (no systemd), events in a file. Each
# further argument is a line for the [containers] table (the image check
# gives the README's limits on open files and processes there).
# Usage: private_containers FOLDER [LINE...]
private_containers() {
    local folder=$1 line
    shift
    mkdir -p "$folder"
    export CONTAINERS_CONF=$folder/containers.conf CONTAINERS_STORAGE_CONF=$folder/storage.conf
    {
        echo "[containers]"
        for line in "$@"; do
            echo "$line"
        done
        echo "[engine]"
        echo 'cgroup_manager = "cgroupfs"'
        echo 'events_logger = "file"'
        echo 'runtime = "runc"'
    } >"$CONTAINERS_CONF"
    printf '%s\n' "[storage]" 'driver = "vfs"' "graphroot = \"$folder/root\"" \
        "runroot = \"$folder/run\"" >"$CONTAINERS_STORAGE_CONF"
}
