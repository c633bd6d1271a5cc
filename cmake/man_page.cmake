# Writes a manual page (section 1) from a command's --help text: run as
#   cmake -DTOOL=path/prog [-DSUBCOMMAND=sub] -DNAME=prog-sub -DVERSION="prog x.y.z"
#         -DSEE_ALSO="prog,prog-other" -DOUT=file.1 -P man_page.cmake
# The first line of the help text is the page's one-line description; the whole text follows
# as the description, unfilled, so the page reads as the help does.
execute_process(COMMAND ${TOOL} ${SUBCOMMAND} --help
    OUTPUT_VARIABLE help
    RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR help STREQUAL "")
    message(FATAL_ERROR "man_page.cmake: `${TOOL} ${SUBCOMMAND} --help` failed (${status})")
endif()

# roff: a backslash is written \e, a minus \-, and a line may not start with . or '.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REGEX MATCH "^[^\n]*" summary "${help}")
string(REGEX REPLACE "\\.$" "" summary "${summary}")
string(TOUPPER "${NAME}" title)
string(REPLACE "-" "\\-" name_text "${NAME}")

set(page ".TH ${title} 1 \"\" \"${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${name_text} \\- ${summary}\n")
string(APPEND page ".SH DESCRIPTION\n.nf\n${help}")
if(NOT help MATCHES "\n$")
    string(APPEND page "\n")
endif()
string(APPEND page ".fi\n")
if(SEE_ALSO)
    string(REPLACE "," ";" SEE_ALSO "${SEE_ALSO}")
    string(APPEND page ".SH SEE ALSO\n")
    set(first TRUE)
    foreach(other IN LISTS SEE_ALSO)
        string(REPLACE "-" "\\-" other_text "${other}")
        if(NOT first)
            string(APPEND page ",\n")
        endif()
        string(APPEND page ".BR ${other_text} (1)")
        set(first FALSE)
    endforeach()
    string(APPEND page "\n")
endif()
file(WRITE "${OUT}" "${page}")
