# A fully static executable starts without the dynamic loader's work of finding, mapping and
# relocating libraries, which is most of a short run's time. The runner's link options keep the C
# library's thread creation in such a link. Sanitizer runtimes expect a dynamic program, so
# sanitizer builds stay dynamic.
function(prc_static_executable target)
    if(NOT PRC_SANITIZE)
        target_link_options(${target} PRIVATE -static-pie)
    endif()
endfunction()
