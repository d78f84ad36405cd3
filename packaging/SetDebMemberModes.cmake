# Run by cpack once it has made the packages: the members of a .deb (an ar
# archive) carry the modes of the files cpack made them from, which follow
# the umask. They get 0644, as Debian's own tools write them.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    file(SIZE ${package} size)
    set(offset 8)  # past "!<arch>\n"
    while(offset LESS size)
        # Each member's header: name 16, time 12, owner 6, group 6, mode 8,
        # size 10 and a closing 2 bytes; then the member, padded to even.
        file(READ ${package} header OFFSET ${offset} LIMIT 60)
        string(SUBSTRING "${header}" 48 10 member_size)
        string(STRIP "${member_size}" member_size)
        math(EXPR mode_at "${offset} + 40")
        execute_process(
            COMMAND sh -c "printf '100644  ' | dd of=\"$1\" bs=1 seek=$2 conv=notrunc status=none"
                sh ${package} ${mode_at}
            COMMAND_ERROR_IS_FATAL ANY)
        math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
    endwhile()
endforeach()
