# Run by the install: writes the menu entry with the installed program's
# full path and installs it. Its inputs are set just before it runs.

# An Exec path is quoted, so a prefix with blanks stays one word; inside
# the quotes \ " ` $ are escaped, and the entry's own string escaping then
# doubles every backslash. A % starts a field code, so it is doubled.
set(EXEC "${CMAKE_INSTALL_PREFIX}/${entry_program}")
string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" EXEC "${EXEC}")
string(REPLACE "\\" "\\\\" EXEC "${EXEC}")
string(REPLACE "%" "%%" EXEC "${EXEC}")
set(EXEC "\"${EXEC}\"")

configure_file("${entry_template}" "${entry}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${entry_destination}" TYPE FILE FILES "${entry}")
