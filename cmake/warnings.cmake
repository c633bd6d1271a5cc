# Warnings are on for the project's own code, and fatal with VEK_WARNINGS_AS_ERRORS (set by the
# presets and CI; off by default so that a newer compiler's new warnings never stop someone else's
# build of the library).
function(vek_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(VEK_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
