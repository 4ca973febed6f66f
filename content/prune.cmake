# cmake -DFOLDER=... -DLIST=... -P prune.cmake
# Deletes every file below FOLDER that LIST (one path a line, relative to
# FOLDER) does not name, then the folders that leaves empty: whatever a
# renamed or removed source, or an earlier build's rules, left behind.
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${LIST}" keep)
file(GLOB_RECURSE present LIST_DIRECTORIES false RELATIVE "${FOLDER}" "${FOLDER}/*")
foreach(rel IN LISTS present)
    if(NOT rel IN_LIST keep)
        message(STATUS "${FOLDER}/${rel}: no source makes it any more, removed")
        file(REMOVE "${FOLDER}/${rel}")
    endif()
endforeach()
# Deepest first, so that a folder holding only empty folders goes too.
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${FOLDER}/*")
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
        file(GLOB inside "${folder}/*")
        if(NOT inside)
            file(REMOVE_RECURSE "${folder}")
        endif()
    endif()
endforeach()
