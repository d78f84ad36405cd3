# Run by cpack once the files are staged, before it packs them: every file
# and folder gets the pinned time, and a mode that does not depend on the
# umask (0755 for folders and programs, 0644 for the rest), so that packages
# carry neither the time of the build nor the builder's umask.
execute_process(
    COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -exec
        touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(
    COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY}
        "(" -type d -o -type f -perm /111 ")" -exec chmod 0755 {} + ,
        -type f ! -perm /111 -exec chmod 0644 {} +
    COMMAND_ERROR_IS_FATAL ANY)
